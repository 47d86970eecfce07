/*
 * Manages one window's presentation on a DX8Device. Present parameters come from the window's
 * client rectangle and the adapter's current display format. The constructor registers with the
 * device, which creates the Direct3D device on the first registration and decides whether the
 * context is the default; only then are surfaces acquired. A default context draws into the
 * device's back buffer, and any other context into an additional swap chain. SetFullscreen,
 * Resize, Restore and the default switches rebuild parameters or surfaces through
 * FillPresentParameters and AcquireSurfaces.
 */
#include "TeskSources/Platforms/Win32/Win32DX8RenderContext.h"
#include "Common/CoreUtils.h"
#include "Common/Diagnostics.h"
#include "Platforms/Win32/WinApi.h"
#include "TeskSources/Platforms/Win32/Win32DX8Device.h"
#include "TeskSources/Platforms/Win32/Win32DX8Renderer.h"
#include <cstring>
#include <new>

namespace
{
template <class T> void ReleaseAndClear(T*& object)
{
    // Releasing and then nulling makes a second call harmless.
    if (object)
        object->Release();
    object = nullptr;
}
} // namespace

DX8RenderContext::DX8RenderContext(DX8Renderer* renderer_, DX8Device* device_, HWND window, bool fullscreen)
    : renderer(renderer_), device(device_)
{
    // Zeroing first leaves every field that FillPresentParameters does not set at 0.
    std::memset(&presentParameters, 0, sizeof(presentParameters));
    presentParameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    FillPresentParameters(window, fullscreen);
    // Registration must come first: the device may not exist until then, and registration sets
    // isDefault, which chooses between the back buffer and a swap chain.
    device->AddContext(this);
    AcquireSurfaces();
}

DX8RenderContext::~DX8RenderContext()
{
    // Only the references are released here. DX8Renderer::RemoveRenderContext is what takes the
    // context off its device's list.
    ReleaseAndClear(colourSurface);
    ReleaseAndClear(depthSurface);
    ReleaseAndClear(swapChain);
}

void DX8RenderContext::FillPresentParameters(HWND window, bool fullscreen)
{
    RECT client = {};
    GetClientRect(window, &client);
    D3DDISPLAYMODE mode = {};
    uint32_t adapter = device->GetAdapter();
    // The back buffer takes the desktop's current format, so palettized 8-bit desktops are refused
    // outright.
    if (FAILED(device->GetD3D()->GetAdapterDisplayMode(adapter, &mode)))
        QEL_PANIC_AT(254, Qel::Sprintf("Failed to get current display mode for adapter %u", adapter));
    if (mode.Format == D3DFMT_A8P8 || mode.Format == D3DFMT_P8)
        QEL_PANIC_AT(261,
                     "This game does not support 8 bit color quality. Please change your display settings "
                     "to 16 bit or above");
    // For example, a client rectangle of (0,0)-(800,600) gives an 800x600 back buffer.
    presentParameters.BackBufferWidth = UINT(client.right - client.left);
    presentParameters.BackBufferHeight = UINT(client.bottom - client.top);
    presentParameters.BackBufferFormat = mode.Format;
    presentParameters.BackBufferCount = 1;
    presentParameters.MultiSampleType = D3DMULTISAMPLE_NONE;
    presentParameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    presentParameters.hDeviceWindow = window;
    presentParameters.Windowed = !fullscreen;
    presentParameters.EnableAutoDepthStencil = FALSE;
    presentParameters.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    // A refresh rate of 0 means the default, which is the value Direct3D 8 requires when windowed.
    // In full screen, frames present immediately rather than waiting for the vertical retrace.
    presentParameters.FullScreen_RefreshRateInHz = 0;
    presentParameters.FullScreen_PresentationInterval = fullscreen ? D3DPRESENT_INTERVAL_IMMEDIATE : 0;
}

void DX8RenderContext::AcquireSurfaces()
{
    // Existing references are released first so that repeated calls do not leak. Without a device,
    // the context is left with no surfaces and HasSurfaces returns false.
    ReleaseSurfaces();
    IDirect3DDevice8* d3dDevice = device->GetDevice();
    if (!d3dDevice)
        return;
    if (isDefault)
    {
        if (FAILED(d3dDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &colourSurface)))
            QEL_PANIC_AT(
                118, "Failed to get a back buffer from the DirectX8 device for the default render context");
        // This is the device's own depth surface, shared by every context on it; a failure here
        // leaves it null.
        d3dDevice->GetDepthStencilSurface(&depthSurface);
        return;
    }
    if (FAILED(d3dDevice->CreateAdditionalSwapChain(&presentParameters, &swapChain)))
    {
        swapChain = nullptr;
        return;
    }
    if (FAILED(swapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &colourSurface)))
        QEL_PANIC_AT(136, "Failed to get a back buffer from the DirectX8 swap chain");
    d3dDevice->GetDepthStencilSurface(&depthSurface);
}

void DX8RenderContext::ReleaseSurfaces()
{
    ReleaseAndClear(colourSurface);
    ReleaseAndClear(depthSurface);
    ReleaseAndClear(swapChain);
}

void DX8RenderContext::MakeCurrent()
{
    if (colourSurface)
    {
        IDirect3DDevice8* d3dDevice = device->GetDevice();
        // The target is tried with the depth surface first, then without it, before panicking. A
        // context with no colour surface skips this step and only selects its device.
        if (FAILED(d3dDevice->SetRenderTarget(colourSurface, depthSurface)) &&
            FAILED(d3dDevice->SetRenderTarget(colourSurface, nullptr)))
            QEL_PANIC_AT(154, "Failed to set a render target on the d3d device.");
    }
    // The renderer drops the textures it holds when this call changes its current device.
    renderer->SelectDevice(device);
}

bool DX8RenderContext::BeginRenderFrame()
{
    // BeginScene's result is ignored, and the frame always counts as begun.
    device->GetDevice()->BeginScene();
    return true;
}

bool DX8RenderContext::EndRenderFrame()
{
    IDirect3DDevice8* d3dDevice = device->GetDevice();
    d3dDevice->EndScene();
    // A swap chain presents itself; the default context presents the device's back buffer to its
    // own window.
    HRESULT result = swapChain
                         ? swapChain->Present(nullptr, nullptr, nullptr, nullptr)
                         : d3dDevice->Present(nullptr, nullptr, presentParameters.hDeviceWindow, nullptr);
    // A lost device is reported as false so the caller can handle the loss. Other failures assert
    // and still return true.
    if (result == D3DERR_DEVICELOST)
        return false;
    if (FAILED(result))
        QEL_ASSERT_AT(186, false, "DX8RenderContext::EndRenderFrame failed");
    return true;
}

void* DX8RenderContext::CaptureBackBuffer(uint32_t& width, uint32_t& height)
{
    width = presentParameters.BackBufferWidth;
    height = presentParameters.BackBufferHeight;
    IDirect3DSurface8* image = nullptr;
    // D3DX converts whatever format the back buffer uses into 32-bit A8R8G8B8, so each pixel
    // copied below is 4 bytes.
    if (FAILED(device->GetDevice()->CreateImageSurface(width, height, D3DFMT_A8R8G8B8, &image)) ||
        FAILED(D3DXLoadSurfaceFromSurface(image, nullptr, nullptr, colourSurface, nullptr, nullptr,
                                          D3DX_FILTER_NONE, 0)))
    {
        if (image)
            image->Release();
        QEL_PANIC_AT(278, "DX8RenderContext::CaptureBackBuffer failed");
    }
    D3DLOCKED_RECT locked = {};
    if (FAILED(image->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
    {
        image->Release();
        QEL_PANIC_AT(281, "DX8RenderContext::CaptureBackBuffer failed");
    }
    // The caller owns this array and frees it with delete[].
    uint32_t* pixels = new uint32_t[size_t(width) * height];
    // Rows are copied one at a time because Pitch can exceed the row width. At 800 pixels, each
    // row is 3200 bytes, read from offset y * Pitch.
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(pixels + size_t(y) * width,
                    static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch, size_t(width) * 4);
    image->UnlockRect();
    image->Release();
    return pixels;
}

void DX8RenderContext::SetFullscreen(bool fullscreen)
{
    // Only the default context owns the device's back buffer, and only the back buffer can go full
    // screen.
    if (fullscreen && !isDefault)
        QEL_ASSERT_AT(
            86, false,
            "Trying to create a full screen window on a device that already has a window registered as "
            "the default render context");
    presentParameters.Windowed = !fullscreen;
    FillPresentParameters(presentParameters.hDeviceWindow, fullscreen);
    AcquireSurfaces();
    // Renderer resources are discarded once the surfaces have changed.
    renderer->DiscardResources();
}

void DX8RenderContext::Resize(uint32_t width, uint32_t height, bool fullscreen)
{
    // The window's parameters are refilled, then the back buffer size is overridden with the
    // requested one.
    FillPresentParameters(presentParameters.hDeviceWindow, fullscreen);
    presentParameters.BackBufferWidth = width;
    presentParameters.BackBufferHeight = height;
    ReleaseSurfaces();
    // Going full screen makes this context the default, which reacquires its surfaces from the
    // device's back buffer.
    if (fullscreen)
        device->SetDefaultContext(this);
    // If there are still no surfaces, as when windowed, SetFullscreen acquires them; it refills
    // the parameters from the window again.
    if (!HasSurfaces())
        SetFullscreen(fullscreen);
    // The reset uses the default context's parameters.
    device->Reset();
}

void DX8RenderContext::Restore()
{
    // Runs after a device reset, keeping the windowed flag as it was.
    FillPresentParameters(presentParameters.hDeviceWindow, !presentParameters.Windowed);
    AcquireSurfaces();
    renderer->DiscardResources();
}

void DX8RenderContext::SetDefault()
{
    isDefault = true;
    AcquireSurfaces();
}

void DX8RenderContext::ClearDefault()
{
    // Swap chains cannot be full screen, so a full-screen context asserts before giving up the
    // back buffer.
    if (!presentParameters.Windowed)
        QEL_ASSERT_AT(228, false, "Trying to make a full screen render context use a swap chain");
    isDefault = false;
    AcquireSurfaces();
}
