// One window the Direct3D renderer draws into: the device's own back buffer
// for the first window on a device, an additional swap chain for the others.
#pragma once
#include "TeskSources/Common/RenderContext.h"
#include "TeskSources/Platforms/Win32/D3D8Api.h"

class DX8Renderer;
class DX8Device;

// Wraps a window with Direct3D 8 present parameters and the colour, depth and swap-chain objects
// it draws into, behind the RenderContext interface.
class DX8RenderContext : public RenderContext
{
public:
    // Registers with the device and acquires surfaces during construction.
    DX8RenderContext(DX8Renderer* renderer, DX8Device* device, HWND window, bool fullscreen);
    ~DX8RenderContext() override;

    // Surfaces count as present whenever a colour surface is held; the depth surface may still be
    // null.
    bool HasSurfaces() override { return colourSurface != nullptr; }
    void SetFullscreen(bool fullscreen) override;
    void* CaptureBackBuffer(uint32_t& width, uint32_t& height) override;
    void MakeCurrent() override;
    bool BeginRenderFrame() override;
    bool EndRenderFrame() override;
    void ReleaseSurfaces() override;

    void AcquireSurfaces();
    void Resize(uint32_t width, uint32_t height, bool fullscreen);
    void Restore();
    void SetDefault();
    void ClearDefault();
    void FillPresentParameters(HWND window, bool fullscreen);

    // Returned by reference because device creation and reset read these parameters in place.
    D3DPRESENT_PARAMETERS& GetPresentParameters() { return presentParameters; }
    DX8Device* GetDevice() const { return device; }
    IDirect3DSurface8* GetColourSurface() const { return colourSurface; }
    IDirect3DSurface8* GetDepthSurface() const { return depthSurface; }
    IDirect3DSwapChain8* GetSwapChain() const { return swapChain; }
    bool IsDefault() const { return isDefault; }
    // Sets only the flag; SetDefault and ClearDefault also reacquire surfaces.
    void SetIsDefault(bool value) { isDefault = value; }
    HWND GetWindow() const { return presentParameters.hDeviceWindow; }
    bool IsFullscreen() const { return !presentParameters.Windowed; }

private:
    DX8Renderer* renderer;
    D3DPRESENT_PARAMETERS presentParameters;
    DX8Device* device;
    // Null for the default context, which uses the device's back buffer.
    IDirect3DSwapChain8* swapChain = nullptr;
    IDirect3DSurface8* colourSurface = nullptr;
    // A counted reference to the device's depth stencil surface.
    IDirect3DSurface8* depthSurface = nullptr;
    bool isDefault = false;
};
