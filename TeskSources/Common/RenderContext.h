// A window the renderer draws into (one per window, on one device); not the
// scene's Qel::RenderContext.
#pragma once
#include <cstdint>

class RenderContext
{
public:
    virtual ~RenderContext() {}
    virtual bool HasSurfaces() = 0;
    virtual void SetFullscreen(bool) {}
    virtual void* CaptureBackBuffer(uint32_t& width, uint32_t& height) = 0;
    virtual void MakeCurrent() = 0;
    virtual bool BeginRenderFrame() = 0;
    // Presents; false when the device was lost.
    virtual bool EndRenderFrame() = 0;
    virtual void ReleaseSurfaces() {}
};

// A device resource released before a device reset.
class DiscardableResource
{
public:
    virtual ~DiscardableResource() {}
    virtual void Discard() = 0;
};
