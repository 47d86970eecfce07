// The Direct3D 8 renderer: every draw operation is one DrawPrimitiveUP from
// a vertex array on the stack, on the device of the current render context.
//
// Cached texture and colour mode, the transform stack; RendererSubsystem's default factory. Win32DX8Device
// (DX8Device: default states, blend factors, loss and reset; default-pool resources are discarded before
// every reset) and Win32DX8RenderContext (DX8RenderContext: back buffer or swap chain per window, capture)
// complete it. Clipping: contexts ask for a 16-bit auto depth buffer (Z testing stays off until used);
// SetClipRect clears it to 0 outside the rectangle and 1 inside and tests LESS, so geometry at z = 0 passes
// only inside. Render-target textures have no depth buffer and are not clipped. ResetViewport sets the
// viewport only.
//
// Tests: tests/render (test_render): DX8Renderer_test (pixels, states, render targets, device loss,
// contexts), Texture_test, TextureManager_test, Golden_test (frame capture against
// tests/render/reference/*.png; the README there has the command that regenerates them). Shared start-up:
// tests/render/RenderingLayer.h. Every golden-frame test compares through tests/render/GoldenFrames.h,
// which keeps a differing frame in the build directory (golden-frames/ under the reference directory's
// path) and names it in the failure.
#pragma once
#include "TeskSources/Common/PlatformRenderer.h"
#include "TeskSources/Platforms/Win32/D3D8Api.h"
#include <vector>

class DX8Device;
class DX8RenderContext;

class DX8Renderer : public PlatformRenderer
{
public:
    DX8Renderer();
    ~DX8Renderer() override;

    void ResetViewport() override;
    void SetProjection2D(float left, float top, float right, float bottom) override;
    void DrawAabb2d(const Qel::Vector2& min, const Qel::Vector2& max, const Qel::Color& color,
                    bool filled) override;
    void DrawTexturedQuad2D(Qel::Texture* texture, const Qel::Vector2 positions[4], const Qel::Vector2 uvs[4],
                            const Qel::Color colors[4], int textureColorMode) override;
    void DrawTexturedRect2d(Qel::Texture* texture, const Qel::Vector2& min, const Qel::Vector2& max,
                            const Qel::Vector2& uvMin, const Qel::Vector2& uvMax, float angleDegrees,
                            const Qel::Vector2& scale, const Qel::Color& color,
                            int textureColorMode) override;
    void Resize(uint32_t width, uint32_t height, bool fullscreen) override;
    void GetViewport(Qel::IntVector2& origin, Qel::IntVector2& size) override;
    void SetViewport(const Qel::IntVector2& origin, const Qel::IntVector2& size) override;
    void SetClipRect(const Qel::IntVector2& origin, const Qel::IntVector2& size) override;
    void ClearScreen(const Qel::Color& color) override;
    void MultiplyTransform(const Qel::Matrix32& matrix) override;
    void PushTransform(bool projection) override;
    void PopTransform(bool projection) override;
    void SetCurrentTexture(Qel::Texture* texture, int stage, int ignored = 0) override;
    void DrawVector2d(const Qel::Vector2& from, const Qel::Vector2& to, const Qel::Color& fromColor,
                      const Qel::Color& toColor, float width) override;
    void DrawCircle2d(const Qel::Vector2& centre, float radius, const Qel::Color& color,
                      int segments) override;
    void DrawGradientCircle2d(const Qel::Vector2& centre, float radius, const Qel::Color& centreColor,
                              const Qel::Color& rimColor, int segments) override;
    void DrawLines(const Qel::Vector2* positions, int numPositions, int width,
                   const Qel::Color& color) override;
    void SetBlendFunc(int sourceFactor, int destinationFactor) override;
    int GetDeviceIndexForWindow(HWND window) override;
    bool HasDeviceChanged(RenderContext* context) override;
    void SetRenderTargetTexture(Qel::Texture* texture) override;
    void Init() override;
    void Deinit() override;
    void HandleDeviceState(bool frameSucceeded) override;
    void RemoveRenderContext(RenderContext* context) override;
    bool IsDeviceReady() override;
    RenderContext* NewRenderContext(HWND window, bool fullscreen) override;

    // A context was made current: drawing goes to its device from now on.
    void SelectDevice(DX8Device* device);
    void SetTextureColorMode(int mode);

    IDirect3D8* GetD3D() const { return d3d; }
    DX8Device* GetCurrentDevice() const;
    IDirect3DDevice8* GetCurrentD3DDevice() const;
    const std::vector<DX8Device*>& GetDevices() const { return devices; }
    RenderContext* GetDefaultRenderContext() const { return defaultRenderContext; }
    Qel::Texture* GetRenderTargetTexture() const { return renderTargetTexture; }
    int GetTextureColorMode() const { return textureColorMode; }

    // Segments a circle of this radius is drawn with (segments -1: automatic).
    static int CircleSegments(float radius, int segments, bool capped);

private:
    void SetFVF(uint32_t fvf);
    bool ClipsWholeWindow(const Qel::IntVector2& origin, const Qel::IntVector2& size) const;
    bool ApplyClipRect();
    void HoldTexture(Qel::Texture*& slot, Qel::Texture* texture);
    void Draw(D3DPRIMITIVETYPE type, unsigned count, const void* vertices, unsigned stride, const char* name,
              int line);

    IDirect3D8* d3d = nullptr;
    RenderContext* defaultRenderContext = nullptr;
    std::vector<DX8Device*> devices;
    uint32_t currentDevice = 0;
    std::vector<D3DXMATRIX*> transformStack;
    Qel::Texture* currentTexture = nullptr;
    Qel::Texture* renderTargetTexture = nullptr;
    uint32_t currentFVF = 0;
    int textureColorMode = -1;
    // A clip set while a texture was the target, applied when the frame is again.
    bool clipPending = false;
    Qel::IntVector2 clipOrigin, clipSize;
};

PlatformRenderer* CreateDX8Renderer();
