/*
 * Wraps one display adapter's Direct3D device and the render contexts (windows) registered on it.
 * The first context added becomes the default: its present parameters create the device, and its
 * window owns the device's back buffer. When the default is removed or replaced, another context
 * is promoted through SetDefault. TestCooperativeLevel is polled to notice device loss and calls
 * Reset. Reset releases every context's surfaces and the renderer's resources, resets with the
 * default context's parameters, then reapplies render states and restores each context.
 */
#include "TeskSources/Platforms/Win32/Win32DX8Device.h"
#include "Common/CoreUtils.h"
#include "Common/Diagnostics.h"
#include "Platforms/Win32/WinApi.h"
#include "TeskSources/Common/GameRenderWindow.h"
#include "TeskSources/Common/PlatformRenderer.h"
#include "TeskSources/Platforms/Win32/Win32DX8RenderContext.h"
#include <algorithm>

D3DBLEND GetD3DBlendFactor(int factor)
{
    static const D3DBLEND factors[] = {
        D3DBLEND_ZERO,      D3DBLEND_ONE,          D3DBLEND_SRCCOLOR,  D3DBLEND_INVSRCCOLOR,
        D3DBLEND_SRCALPHA,  D3DBLEND_INVSRCALPHA,  D3DBLEND_DESTCOLOR, D3DBLEND_INVDESTCOLOR,
        D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA,
    };
    // Codes outside 0..9 would index past the table, so they panic instead; for example, 4 gives
    // D3DBLEND_SRCALPHA.
    if (factor < 0 || factor > 9)
        QEL_PANIC_AT(
            34, Qel::Sprintf("`anonymous-namespace'::GetD3DBlendFactor: Invalid blend factor %d", factor));
    return factors[factor];
}

DX8Device::DX8Device(IDirect3D8* d3d_, uint32_t adapter_) : d3d(d3d_), adapter(adapter_)
{
    // The monitor is read once here; the renderer matches windows to devices by comparing it.
    monitor = d3d->GetAdapterMonitor(adapter);
}

DX8Device::~DX8Device()
{
    if (device)
        device->Release();
    device = nullptr;
    // The contexts are only forgotten here, not deleted.
    contexts.clear();
}

void DX8Device::AddContext(DX8RenderContext* context)
{
    // The first context becomes the default before the device exists, and CreateDevice uses its
    // parameters and window. Only the flag is set here; the context acquires its surfaces itself
    // afterwards.
    if (contexts.empty())
    {
        defaultContext = context;
        context->SetIsDefault(true);
        CreateDevice(context->GetPresentParameters(), context->GetWindow());
    }
    else
        context->SetIsDefault(false);
    // A context that is already in the list is not added twice.
    if (std::find(contexts.begin(), contexts.end(), context) == contexts.end())
        contexts.push_back(context);
}

bool DX8Device::RemoveContext(DX8RenderContext* context)
{
    auto found = std::find(contexts.begin(), contexts.end(), context);
    if (found == contexts.end())
        return false;
    contexts.erase(found);
    // The oldest remaining context takes over the back buffer through SetDefault, which reacquires
    // its surfaces. With no contexts left, the device has no default.
    if (context == defaultContext)
    {
        defaultContext = nullptr;
        if (!contexts.empty())
        {
            defaultContext = contexts.front();
            defaultContext->SetDefault();
        }
    }
    return true;
}

void DX8Device::SetDefaultContext(DX8RenderContext* context)
{
    if (context == defaultContext)
        return;
    DX8RenderContext* old = defaultContext;
    defaultContext = context;
    // The old default moves to a swap chain before the new one takes the back buffer. The new
    // context must be non-null, since it is dereferenced.
    if (old)
        old->ClearDefault();
    context->SetDefault();
}

bool DX8Device::CreateDevice(D3DPRESENT_PARAMETERS& presentParameters, HWND contextWindow)
{
    // An existing device is kept, and only the render states are applied again.
    if (!device)
    {
        // The game window, when it exists and has a handle, is used as the focus window in place
        // of the context's own window.
        HWND focus = contextWindow;
        if (GameRenderWindow* window = GameRenderWindowSubsystem.instance)
            if (HWND gameWindow = window->GetWindowHandle())
                focus = gameWindow;
        static const DWORD behaviours[] = {D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                           D3DCREATE_MIXED_VERTEXPROCESSING,
                                           D3DCREATE_SOFTWARE_VERTEXPROCESSING};
        // Hardware vertex processing is tried first, then mixed, then software. The first that
        // succeeds is kept, and if all three fail the code panics.
        for (DWORD behaviour : behaviours)
            if (SUCCEEDED(d3d->CreateDevice(adapter, D3DDEVTYPE_HAL, focus, behaviour, &presentParameters,
                                            &device)))
                break;
        if (!device)
            QEL_PANIC_AT(240, "Failed to create d3dDevice");
    }
    SetDefaultRenderStates();
    return true;
}

void DX8Device::SetDefaultRenderStates()
{
    if (!device)
        return;
    struct State
    {
        bool stage;
        DWORD type;
        DWORD value;
        const char* message;
        int line;
    };
    // Each entry names a render state, or a texture stage 0 state when stage is set, along with
    // its value. Any failure panics with that entry's own message.
    static const State states[] = {
        {false, D3DRS_LIGHTING, FALSE, "Failed to disable lighting", 283},
        {false, D3DRS_ZENABLE, FALSE, "Failed to disable Z", 293},
        {false, D3DRS_ALPHABLENDENABLE, TRUE, "Failed to enable alpha blending", 297},
        {true, D3DTSS_ALPHAOP, D3DTOP_MODULATE, "Failed to set alpha modulation on texture stage 0", 300},
        {false, D3DRS_CULLMODE, D3DCULL_NONE, "Failed to disable culling", 303},
        {true, D3DTSS_MINFILTER, D3DTEXF_LINEAR, "Failed to set minfilter", 306},
        {true, D3DTSS_MAGFILTER, D3DTEXF_LINEAR, "Failed to set magfilter", 309},
        {true, D3DTSS_MIPFILTER, D3DTEXF_LINEAR, "Failed to set mipfilter", 312},
        {true, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP, "Failed to set addressU", 315},
        {true, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP, "Failed to set addressV", 318},
    };
    for (const State& state : states)
    {
        HRESULT result =
            state.stage ? device->SetTextureStageState(0, D3DTEXTURESTAGESTATETYPE(state.type), state.value)
                        : device->SetRenderState(D3DRENDERSTATETYPE(state.type), state.value);
        if (FAILED(result))
            QEL_PANIC_AT(state.line, state.message);
    }
    // These set standard alpha blending, source alpha over inverse source alpha; their results are
    // not checked.
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

void DX8Device::SetBlendFunc(int source, int destination)
{
    // Both codes are validated before either state is set. A created device is required.
    D3DBLEND sourceFactor = GetD3DBlendFactor(source);
    D3DBLEND destinationFactor = GetD3DBlendFactor(destination);
    device->SetRenderState(D3DRS_SRCBLEND, sourceFactor);
    device->SetRenderState(D3DRS_DESTBLEND, destinationFactor);
}

void DX8Device::TestCooperativeLevel()
{
    if (contexts.empty() || !device)
        return;
    HRESULT result = device->TestCooperativeLevel();
    // A lost device cannot be reset yet, and the short sleep keeps a polling loop from spinning.
    // The lost flag is not cleared here; only Reset clears it.
    if (result == D3DERR_DEVICELOST)
    {
        lost = true;
        ::Sleep(10);
    }
    else if (result == D3DERR_DEVICENOTRESET)
        Reset();
    else if (result != D3D_OK)
        QEL_PANIC_AT(136, "Unhandled error returned from TestCooperativeLevel!");
}

void DX8Device::Reset()
{
    // A default context is required, since the device is reset with its present parameters.
    if (contexts.empty() || !device || !defaultContext)
        return;
    for (DX8RenderContext* context : contexts)
        context->ReleaseSurfaces();
    // Default-pool resources must be gone before a reset, or it is refused.
    if (PlatformRenderer* renderer = RendererSubsystem.instance)
        renderer->DiscardResources();
    HRESULT result = device->Reset(&defaultContext->GetPresentParameters());
    // An invalid-call result passes without a panic. Because lost then stays false, the code goes
    // on to restore states and contexts as it would after a success.
    lost = result == D3DERR_DEVICELOST;
    if (FAILED(result) && result != D3DERR_DEVICELOST && result != D3DERR_INVALIDCALL)
        QEL_PANIC_AT(155, "Failed to reset D3D device");
    if (lost)
        return;
    // A reset loses the render states, so they are applied again before each context refills its
    // parameters and reacquires its surfaces.
    SetDefaultRenderStates();
    for (DX8RenderContext* context : contexts)
        context->Restore();
}
