// The device: its states, the fixed-function vertex transform, and the hand
// over of screen-space primitives to the rasterizer.
#include "Platforms/Linux/D3D8/Device.h"
#include "Platforms/Linux/WinApi/WindowBridge.h"
#include <SDL.h>
#include <algorithm>
#include <emmintrin.h>
#include <new>

namespace D3D8Detail
{
namespace
{
// The largest width and height accepted for back buffers, textures and image surfaces.
constexpr UINT maxSize = 16384;
// The number of texture stages; it bounds textures[], stageStates and every stage index the
// setters accept.
constexpr DWORD stageCount = 8;
// The sizes of the state tables (Device.h): every D3DRENDERSTATETYPE and
// D3DTEXTURESTAGESTATETYPE value the interface defines is below them; a
// larger one is a caller's error, not an index.
constexpr DWORD renderStateCount = 256;
constexpr DWORD stageStateCount = 32;
// A draw call's cap: far above what a 2D frame draws, low enough that the
// vertex count cannot overflow and a hostile count is refused before any
// vertex is read.
constexpr UINT maxPrimitives = 1u << 20;
// Bytes of a vertex's position: x, y, z, plus rhw for transformed vertices;
// the diffuse colour and the texture coordinates follow in that order.
constexpr UINT positionBytes = 12;
constexpr UINT transformedPositionBytes = 16;

// The new object is AddRef'd before the old one is Released. Rebinding the object already in the
// slot, whose last reference may be that slot, therefore never destroys it in between. Either
// pointer may be null.
template <class T> void Hold(T*& slot, T* value)
{
    if (value)
        value->AddRef();
    if (slot)
        slot->Release();
    slot = value;
}

// Example: XYZRHW | DIFFUSE | TEX1 is 16 + 4 + 8 = 28 bytes, and XYZ | DIFFUSE is 16.
// DrawPrimitiveUP requires the stride to equal this exactly.
UINT VertexSize(DWORD fvf)
{
    UINT size = (fvf & D3DFVF_XYZRHW) ? transformedPositionBytes : positionBytes;
    if (fvf & D3DFVF_DIFFUSE)
        size += 4;
    if (fvf & D3DFVF_TEX1)
        size += 8;
    return size;
}

// Accepts exactly one of XYZ and XYZRHW, with both bits set counting as neither, plus optional
// DIFFUSE and TEX1 and no other bits.
bool IsDrawableFormat(DWORD fvf)
{
    DWORD position = fvf & (D3DFVF_XYZ | D3DFVF_XYZRHW);
    return (position == D3DFVF_XYZ || position == D3DFVF_XYZRHW) &&
           (fvf & ~DWORD(D3DFVF_XYZ | D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1)) == 0;
}

D3DMATRIX Identity()
{
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}
} // namespace

// Fills defaults into pp in place (window, zero sizes, buffer count), then checks it. It requires
// one back buffer of at most maxSize per side in a target format, no multisampling, a swap effect
// in range, and a depth format when auto depth is on. It returns false when a zero size cannot be
// resolved because the window has no SDL window.
bool ValidatePresentParameters(D3DPRESENT_PARAMETERS& pp, HWND fallbackWindow)
{
    if (!pp.hDeviceWindow)
        pp.hDeviceWindow = fallbackWindow;
    if (pp.BackBufferWidth == 0 || pp.BackBufferHeight == 0)
    {
        // Zero takes the window's client size, as for a windowed device.
        SDL_Window* window = WinApiStandIn::GetSdlWindow(pp.hDeviceWindow);
        if (!window)
            return false;
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        if (pp.BackBufferWidth == 0)
            pp.BackBufferWidth = UINT(std::max(w, 1));
        if (pp.BackBufferHeight == 0)
            pp.BackBufferHeight = UINT(std::max(h, 1));
    }
    if (pp.BackBufferCount == 0)
        pp.BackBufferCount = 1;
    return pp.BackBufferWidth <= maxSize && pp.BackBufferHeight <= maxSize && pp.BackBufferCount == 1 &&
           IsTargetFormat(pp.BackBufferFormat) && pp.MultiSampleType == D3DMULTISAMPLE_NONE &&
           pp.SwapEffect >= D3DSWAPEFFECT_DISCARD && pp.SwapEffect <= D3DSWAPEFFECT_COPY_VSYNC &&
           (!pp.EnableAutoDepthStencil || IsDepthFormat(pp.AutoDepthStencilFormat));
}

namespace
{
// Builds a render-target surface in the default pool, lockable only if the flag asks for it. The
// caller keeps the new object's reference, which the SwapChain and Device destructors release.
Surface* NewBackBuffer(const DeviceCorePtr& core, const D3DPRESENT_PARAMETERS& pp)
{
    return new Surface(
        core, std::make_shared<PixelBuffer>(pp.BackBufferFormat, pp.BackBufferWidth, pp.BackBufferHeight),
        D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, (pp.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0,
        nullptr);
}

// Only back buffer 0 of mono type exists. The caller receives its own reference and must Release
// it, which Reset's hold count depends on.
HRESULT HandOutBackBuffer(Surface* backBuffer, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** out)
{
    if (!out || index != 0 || type != D3DBACKBUFFER_TYPE_MONO)
        return D3DERR_INVALIDCALL;
    *out = backBuffer;
    backBuffer->AddRef();
    return D3D_OK;
}

} // namespace

SwapChain::SwapChain(DeviceCorePtr core_, const D3DPRESENT_PARAMETERS& pp, UINT adapter_)
    : core(std::move(core_)), params(pp), adapter(adapter_), backBuffer(NewBackBuffer(core, pp))
{
    // Reset refuses while this counter is above zero, so every additional swap chain must be
    // destroyed first.
    ++core->extraSwapChains;
}

SwapChain::~SwapChain()
{
    backBuffer->Release();
    --core->extraSwapChains;
}

HRESULT SwapChain::Present(const RECT*, const RECT*, HWND hDestWindowOverride, const void*)
{
    if (core->state != D3D8StandIn::DeviceState::Ok)
        return D3DERR_DEVICELOST;
    // Queued primitives are flushed so they are in the back buffer when it is shown.
    core->Flush();
    PresentTarget target{hDestWindowOverride ? hDestWindowOverride : params.hDeviceWindow, adapter, false};
    presenter.Present(target, *backBuffer->Buffer());
    return D3D_OK;
}

HRESULT SwapChain::GetBackBuffer(UINT BackBuffer, D3DBACKBUFFER_TYPE Type, IDirect3DSurface8** ppBackBuffer)
{
    return HandOutBackBuffer(backBuffer, BackBuffer, Type, ppBackBuffer);
}

Device::Device(UINT adapter_, const D3DPRESENT_PARAMETERS& pp)
    : core(std::make_shared<DeviceCore>()), adapter(adapter_)
{
    // CreateBuffers must run before ResetStates, which binds the new back buffer and auto depth
    // surface as the targets.
    core->device = this;
    CreateBuffers(pp);
    ResetStates();
}

// Bindings are released and queued work is flushed before the rasterizer's target and the core's
// back-pointer are cleared under the lock. The core is shared with the surfaces and swap chains
// built from it, so it may outlive the device and must not point back to it.
Device::~Device()
{
    ReleaseBindings();
    core->Flush();
    {
        std::lock_guard<std::mutex> guard(core->lock);
        core->rasterizer.SetTarget(nullptr, nullptr);
        core->device = nullptr;
    }
    if (backBuffer)
        backBuffer->Release();
    if (autoDepth)
        autoDepth->Release();
}

// The old implicit surfaces are released before their replacements are built; any slot still
// holding them keeps them alive through its own reference.
void Device::CreateBuffers(const D3DPRESENT_PARAMETERS& pp)
{
    params = pp;
    if (backBuffer)
        backBuffer->Release();
    if (autoDepth)
        autoDepth->Release();
    autoDepth = nullptr;
    backBuffer = NewBackBuffer(core, pp);
    if (pp.EnableAutoDepthStencil)
        autoDepth = new Surface(
            core,
            std::make_shared<PixelBuffer>(pp.AutoDepthStencilFormat, pp.BackBufferWidth, pp.BackBufferHeight),
            D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, false, nullptr);
}

// Every texture and target slot is emptied, dropping the references the slots held.
void Device::ReleaseBindings()
{
    for (auto& texture : textures)
        Hold<IDirect3DBaseTexture8>(texture, nullptr);
    Hold<Surface>(renderTarget, nullptr);
    Hold<Surface>(depthTarget, nullptr);
}

// The tables are zeroed first and only the non-zero defaults are set afterwards. Stage 0 modulates
// and selects texture alpha, the other stages start disabled, and each stage reads the coordinate
// set with its own index. The targets return to the back buffer and the auto depth surface (null
// if there is none), and BindTarget then resets the viewport.
void Device::ResetStates()
{
    ReleaseBindings();
    std::fill(std::begin(renderStates), std::end(renderStates), 0);
    renderStates[D3DRS_ZENABLE] = params.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    renderStates[D3DRS_FILLMODE] = 3;  // solid
    renderStates[D3DRS_SHADEMODE] = 2; // Gouraud
    renderStates[D3DRS_ZWRITEENABLE] = TRUE;
    renderStates[D3DRS_LASTPIXEL] = TRUE;
    renderStates[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    renderStates[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    renderStates[D3DRS_CULLMODE] = D3DCULL_CCW;
    renderStates[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    renderStates[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    renderStates[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    renderStates[D3DRS_LIGHTING] = TRUE;
    renderStates[D3DRS_COLORVERTEX] = TRUE;
    for (DWORD s = 0; s < stageCount; ++s)
    {
        DWORD* st = stageStates[s];
        std::fill(st, st + stageStateCount, 0);
        st[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        st[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        st[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        st[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        st[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        st[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        st[D3DTSS_TEXCOORDINDEX] = s;
        st[D3DTSS_ADDRESSU] = D3DTADDRESS_WRAP;
        st[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
        st[D3DTSS_MAGFILTER] = D3DTEXF_POINT;
        st[D3DTSS_MINFILTER] = D3DTEXF_POINT;
        st[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
        st[D3DTSS_MAXANISOTROPY] = 1;
    }
    world = view = projection = Identity();
    combinedSlots[0].valid = combinedSlots[1].valid = false;
    for (auto& m : textureTransforms)
        m = Identity();
    fvf = 0;
    inScene = false;
    Hold(renderTarget, backBuffer);
    Hold(depthTarget, autoDepth);
    BindTarget();
}

// The rasterizer is changed only under core->lock, as in Clear and QueuePrimitives. The viewport
// becomes the whole new target with depth 0..1, and the draw state is marked stale because its
// clip rectangle comes from the viewport.
void Device::BindTarget()
{
    std::lock_guard<std::mutex> guard(core->lock);
    core->rasterizer.SetTarget(renderTarget->Buffer(), depthTarget ? depthTarget->Buffer() : nullptr);
    viewport = {0, 0, renderTarget->Buffer()->width, renderTarget->Buffer()->height, 0.0f, 1.0f};
    drawStateStale = true;
}

// Any state other than Lost and NotReset reports D3D_OK.
HRESULT Device::TestCooperativeLevel()
{
    switch (core->state)
    {
    case D3D8StandIn::DeviceState::Lost:
        return D3DERR_DEVICELOST;
    case D3D8StandIn::DeviceState::NotReset:
        return D3DERR_DEVICENOTRESET;
    default:
        return D3D_OK;
    }
}

// Holds on a default-pool texture that only our own bindings make are not the
// caller's: a reset drops them with the other states.
int Device::DefaultResourcesHeldOutside()
{
    // Starts from the count of live default-pool resources and subtracts each distinct
    // default-pool texture whose reference count is no more than the holds this device's bindings
    // explain. Example: a texture bound to stages 0 and 1 with 2 references is subtracted; with 3
    // references the caller holds one, so it still counts. The seen list stops a texture bound
    // several times from being subtracted twice.
    int held = core->defaultPoolResources;
    std::vector<IUnknownStandIn*> seen;
    auto consider = [&](Texture* texture, ULONG ourHolds)
    {
        if (!texture || texture->Pool() != D3DPOOL_DEFAULT ||
            std::find(seen.begin(), seen.end(), texture) != seen.end())
            return;
        seen.push_back(texture);
        if (texture->References() <= ourHolds)
            --held;
    };
    for (auto* bound : textures)
    {
        auto* texture = dynamic_cast<Texture*>(bound);
        if (!texture)
            continue;
        ULONG holds = ULONG(std::count(std::begin(textures), std::end(textures), bound));
        // A bound render target that is one of this texture's levels counts as one more hold on
        // the texture.
        if (renderTarget && renderTarget->Container() == texture)
            ++holds;
        consider(texture, holds);
    }
    // Covers a render-target texture bound to no stage; one already counted in the loop is skipped
    // by seen.
    if (renderTarget)
        if (auto* texture = dynamic_cast<Texture*>(renderTarget->Container()))
            consider(texture, 1 + ULONG(std::count(std::begin(textures), std::end(textures), texture)));
    return held;
}

HRESULT Device::Reset(D3DPRESENT_PARAMETERS* pPresentationParameters)
{
    // Only Lost refuses here; NotReset is the state a reset exists to leave.
    if (core->state == D3D8StandIn::DeviceState::Lost)
        return D3DERR_DEVICELOST;
    if (!pPresentationParameters)
        return D3DERR_INVALIDCALL;
    D3DPRESENT_PARAMETERS pp = *pPresentationParameters;
    if (!ValidatePresentParameters(pp, params.hDeviceWindow))
        return D3DERR_INVALIDCALL;
    // The implicit surfaces may be held only by the device itself.
    ULONG backHolds = 1 + (renderTarget == backBuffer ? 1 : 0);
    ULONG depthHolds = autoDepth ? 1 + (depthTarget == autoDepth ? 1 : 0) : 0;
    if (DefaultResourcesHeldOutside() > 0 || core->extraSwapChains > 0 ||
        backBuffer->References() > backHolds || (autoDepth && autoDepth->References() > depthHolds))
        return D3DERR_INVALIDCALL;
    *pPresentationParameters = pp;
    // Bindings are dropped and queued work is flushed before the buffers are rebuilt, so no queued
    // primitive is left aimed at a replaced surface.
    ReleaseBindings();
    core->Flush();
    CreateBuffers(pp);
    ResetStates();
    core->state = D3D8StandIn::DeviceState::Ok;
    return D3D_OK;
}

HRESULT Device::Present(const RECT*, const RECT*, HWND hDestWindowOverride, const void*)
{
    if (core->state != D3D8StandIn::DeviceState::Ok)
        return D3DERR_DEVICELOST;
    // Presenting is refused between BeginScene and EndScene.
    if (inScene)
        return D3DERR_INVALIDCALL;
    core->Flush();
    PresentTarget target{hDestWindowOverride ? hDestWindowOverride : params.hDeviceWindow, adapter, true};
    presenter.Present(target, *backBuffer->Buffer());
    return D3D_OK;
}

HRESULT Device::GetBackBuffer(UINT BackBuffer, D3DBACKBUFFER_TYPE Type, IDirect3DSurface8** ppBackBuffer)
{
    return HandOutBackBuffer(backBuffer, BackBuffer, Type, ppBackBuffer);
}

HRESULT Device::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pPresentationParameters,
                                          IDirect3DSwapChain8** pSwapChain)
{
    if (!pPresentationParameters || !pSwapChain)
        return D3DERR_INVALIDCALL;
    D3DPRESENT_PARAMETERS pp = *pPresentationParameters;
    // Additional chains must be windowed and name their window, since no fallback window is passed
    // for resolving a zero size.
    if (!pp.Windowed || !pp.hDeviceWindow || !ValidatePresentParameters(pp, nullptr))
        return D3DERR_INVALIDCALL;
    // A non-zero result from TakeInjectedFailure is returned as is, and nothing is created; the
    // same check guards the other create calls.
    if (HRESULT injected = TakeInjectedFailure())
        return injected;
    try
    {
        *pSwapChain = new SwapChain(core, pp, adapter);
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
    *pPresentationParameters = pp;
    return D3D_OK;
}

// Levels 0 means the complete chain, and more than the chain is refused. A render target must be
// in the default pool and in a target format. Running out of memory in the default pool is
// reported as D3DERR_OUTOFVIDEOMEMORY.
HRESULT Device::CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format,
                              D3DPOOL Pool, IDirect3DTexture8** ppTexture)
{
    if (!ppTexture || Width == 0 || Height == 0 || Width > maxSize || Height > maxSize ||
        !IsStorableFormat(Format) || Pool > D3DPOOL_SYSTEMMEM)
        return D3DERR_INVALIDCALL;
    UINT full = FullChainLength(Width, Height);
    if (Levels == 0)
        Levels = full;
    if (Levels > full)
        return D3DERR_INVALIDCALL;
    if ((Usage & D3DUSAGE_RENDERTARGET) && (Pool != D3DPOOL_DEFAULT || !IsTargetFormat(Format)))
        return D3DERR_INVALIDCALL;
    if (HRESULT injected = TakeInjectedFailure())
        return injected;
    try
    {
        *ppTexture = new Texture(core, Width, Height, Levels, Usage, Format, Pool);
    }
    catch (const std::bad_alloc&)
    {
        return Pool == D3DPOOL_DEFAULT ? D3DERR_OUTOFVIDEOMEMORY : E_OUTOFMEMORY;
    }
    return D3D_OK;
}

// Image surfaces always live in system memory and are lockable, and R8G8B8 is allowed for them
// besides the storable formats.
HRESULT Device::CreateImageSurface(UINT Width, UINT Height, D3DFORMAT Format, IDirect3DSurface8** ppSurface)
{
    if (!ppSurface || Width == 0 || Height == 0 || Width > maxSize || Height > maxSize ||
        !(IsStorableFormat(Format) || Format == D3DFMT_R8G8B8))
        return D3DERR_INVALIDCALL;
    if (HRESULT injected = TakeInjectedFailure())
        return injected;
    try
    {
        *ppSurface = new Surface(core, std::make_shared<PixelBuffer>(Format, Width, Height), 0,
                                 D3DPOOL_SYSTEMMEM, true, nullptr);
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
    return D3D_OK;
}

HRESULT Device::SetRenderTarget(IDirect3DSurface8* pRenderTarget, IDirect3DSurface8* pNewZStencil)
{
    // A null colour target keeps the current one, while a null depth surface unbinds depth. The
    // colour surface must be a render target in a target format and must belong to this device's
    // core.
    Surface* color = pRenderTarget ? dynamic_cast<Surface*>(pRenderTarget) : renderTarget;
    Surface* depth = pNewZStencil ? dynamic_cast<Surface*>(pNewZStencil) : nullptr;
    if (!color || !(color->Usage() & D3DUSAGE_RENDERTARGET) || !IsTargetFormat(color->Buffer()->format) ||
        color->Core() != core)
        return D3DERR_INVALIDCALL;
    // A depth surface must be at least as large as the colour target in both dimensions.
    if (pNewZStencil && (!depth || !IsDepthFormat(depth->Buffer()->format) ||
                         depth->Buffer()->width < color->Buffer()->width ||
                         depth->Buffer()->height < color->Buffer()->height))
        return D3DERR_INVALIDCALL;
    Hold(renderTarget, color);
    Hold(depthTarget, depth);
    BindTarget();
    return D3D_OK;
}

HRESULT Device::GetRenderTarget(IDirect3DSurface8** ppRenderTarget)
{
    if (!ppRenderTarget)
        return D3DERR_INVALIDCALL;
    *ppRenderTarget = renderTarget;
    // renderTarget is null only inside Reset and destruction, between ReleaseBindings and
    // ResetStates, so the AddRef here has an object to act on.
    renderTarget->AddRef();
    return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface8** ppZStencilSurface)
{
    if (!ppZStencilSurface)
        return D3DERR_INVALIDCALL;
    *ppZStencilSurface = depthTarget;
    // With no depth target bound, null is written out and D3DERR_NOTFOUND is returned.
    if (!depthTarget)
        return D3DERR_NOTFOUND;
    depthTarget->AddRef();
    return D3D_OK;
}

// Begin and end must alternate. Only Present looks at inScene; draws and clears do not check it.
HRESULT Device::BeginScene()
{
    if (inScene)
        return D3DERR_INVALIDCALL;
    inScene = true;
    return D3D_OK;
}

HRESULT Device::EndScene()
{
    if (!inScene)
        return D3DERR_INVALIDCALL;
    inScene = false;
    return D3D_OK;
}

HRESULT Device::Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD)
{
    // Flags must name the target or the z-buffer, and may add nothing beyond those and stencil. Z
    // and stencil clears need a bound depth target.
    if ((Count != 0 && !pRects) || (Flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER)) == 0 ||
        (Flags & ~DWORD(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0)
        return D3DERR_INVALIDCALL;
    if ((Flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depthTarget)
        return D3DERR_INVALIDCALL;
    // A lost device validates the arguments, then returns success without clearing.
    if (core->state != D3D8StandIn::DeviceState::Ok)
        return D3D_OK;
    RECT view{LONG(viewport.X), LONG(viewport.Y), LONG(viewport.X + viewport.Width),
              LONG(viewport.Y + viewport.Height)};
    std::lock_guard<std::mutex> guard(core->lock);
    // With no rectangles the whole viewport is cleared; otherwise each rectangle is first
    // intersected with the viewport.
    if (Count == 0)
    {
        core->rasterizer.Clear(view, Flags, Color, Z);
        return D3D_OK;
    }
    for (DWORD i = 0; i < Count; ++i)
    {
        RECT r{std::max(view.left, pRects[i].x1), std::max(view.top, pRects[i].y1),
               std::min(view.right, pRects[i].x2), std::min(view.bottom, pRects[i].y2)};
        core->rasterizer.Clear(r, Flags, Color, Z);
    }
    return D3D_OK;
}

// Returns the stored matrix for a transform state, or null for one this device does not keep.
D3DMATRIX* Device::Transform(D3DTRANSFORMSTATETYPE State)
{
    switch (State)
    {
    case D3DTS_WORLD:
        return &world;
    case D3DTS_VIEW:
        return &view;
    case D3DTS_PROJECTION:
        return &projection;
    default:
        if (State >= D3DTS_TEXTURE0 && State < D3DTS_TEXTURE0 + 8)
            return &textureTransforms[State - D3DTS_TEXTURE0];
        return nullptr;
    }
}

// Setting a byte-identical matrix is a no-op. Two cached slots each hold the world*view*projection
// product for one world matrix. Setting a new world moves to the other slot when it already holds
// that matrix, and otherwise reuses a slot while keeping the last valid product. Example: draw
// with A, set B, draw, set A again, and A's product is reused without recomputing.
HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix)
{
    D3DMATRIX* slot = Transform(State);
    if (!slot || !pMatrix)
        return D3DERR_INVALIDCALL;
    if (std::memcmp(slot, pMatrix, sizeof(D3DMATRIX)) == 0)
        return D3D_OK;
    if (State == D3DTS_WORLD)
    {
        const Combined& previous = combinedSlots[combinedNow ^ 1];
        if (previous.valid && std::memcmp(&previous.world, pMatrix, sizeof(D3DMATRIX)) == 0)
            combinedNow ^= 1;
        else
        {
            if (combinedSlots[combinedNow].valid)
                combinedNow ^= 1;
            combinedSlots[combinedNow].valid = false;
        }
    }
    else if (State == D3DTS_VIEW || State == D3DTS_PROJECTION)
        combinedSlots[0].valid = combinedSlots[1].valid = false;
    *slot = *pMatrix;
    return D3D_OK;
}

// Computed lazily on the first draw after a change, in world, view, projection order. The world it
// was built from is recorded so SetTransform can recognise it later.
const D3DXMATRIX& Device::WorldViewProjection()
{
    Combined& combined = combinedSlots[combinedNow];
    if (!combined.valid)
    {
        D3DXMATRIX wv;
        D3DXMatrixMultiply(&wv, static_cast<const D3DXMATRIX*>(&world),
                           static_cast<const D3DXMATRIX*>(&view));
        D3DXMatrixMultiply(&combined.product, &wv, static_cast<const D3DXMATRIX*>(&projection));
        combined.world = world;
        combined.valid = true;
    }
    return combined.product;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix)
{
    D3DMATRIX* slot = Transform(State);
    if (!slot || !pMatrix)
        return D3DERR_INVALIDCALL;
    *pMatrix = *slot;
    return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT8* pViewport)
{
    if (!pViewport)
        return D3DERR_INVALIDCALL;
    const PixelBuffer& target = *renderTarget->Buffer();
    const D3DVIEWPORT8& v = *pViewport;
    // The 64-bit sum keeps X + Width from wrapping. The viewport must be non-empty and fit inside
    // the current target, and both depths must lie in [0, 1]; a NaN depth fails the comparisons.
    if (uint64_t(v.X) + v.Width > target.width || uint64_t(v.Y) + v.Height > target.height || v.Width == 0 ||
        v.Height == 0 || !(v.MinZ >= 0.0f && v.MinZ <= 1.0f && v.MaxZ >= 0.0f && v.MaxZ <= 1.0f))
        return D3DERR_INVALIDCALL;
    viewport = v;
    drawStateStale = true;
    return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT8* pViewport)
{
    if (!pViewport)
        return D3DERR_INVALIDCALL;
    *pViewport = viewport;
    return D3D_OK;
}

// Any value is stored as given; only the states CurrentDrawState reads affect drawing.
HRESULT Device::SetRenderState(D3DRENDERSTATETYPE State, DWORD Value)
{
    if (DWORD(State) >= renderStateCount)
        return D3DERR_INVALIDCALL;
    renderStates[State] = Value;
    drawStateStale = true;
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue)
{
    if (DWORD(State) >= renderStateCount || !pValue)
        return D3DERR_INVALIDCALL;
    *pValue = renderStates[State];
    return D3D_OK;
}

// Only Texture objects, or null to unbind, are accepted.
HRESULT Device::SetTexture(DWORD Stage, IDirect3DBaseTexture8* pTexture)
{
    if (Stage >= stageCount || (pTexture && !dynamic_cast<Texture*>(pTexture)))
        return D3DERR_INVALIDCALL;
    Hold(textures[Stage], pTexture);
    drawStateStale = true;
    return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue)
{
    if (Stage >= stageCount || DWORD(Type) >= stageStateCount || !pValue)
        return D3DERR_INVALIDCALL;
    *pValue = stageStates[Stage][Type];
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value)
{
    if (Stage >= stageCount || DWORD(Type) >= stageStateCount)
        return D3DERR_INVALIDCALL;
    stageStates[Stage][Type] = Value;
    drawStateStale = true;
    return D3D_OK;
}

// Only fixed-function FVF codes are taken. fvf stays 0 until this succeeds, and DrawPrimitiveUP
// refuses a draw while it is 0.
HRESULT Device::SetVertexShader(DWORD Handle)
{
    if (!IsDrawableFormat(Handle))
        return D3DERR_INVALIDCALL;
    fvf = Handle;
    return D3D_OK;
}

// Rebuilt only after a setter marks it stale, and cached in drawState otherwise; transforms and
// the FVF are not part of it. Only stage 0's states and texture are read, and each value is
// truncated to 8 bits.
const DrawState& Device::CurrentDrawState()
{
    if (!drawStateStale)
        return drawState;
    drawStateStale = false;
    DrawState& s = drawState;
    s = DrawState();
    s.blend = renderStates[D3DRS_ALPHABLENDENABLE] != 0;
    s.srcBlend = uint8_t(renderStates[D3DRS_SRCBLEND]);
    s.dstBlend = uint8_t(renderStates[D3DRS_DESTBLEND]);
    const DWORD* st = stageStates[0];
    s.colorOp = uint8_t(st[D3DTSS_COLOROP]);
    s.colorArg1 = uint8_t(st[D3DTSS_COLORARG1]);
    s.colorArg2 = uint8_t(st[D3DTSS_COLORARG2]);
    s.alphaOp = uint8_t(st[D3DTSS_ALPHAOP]);
    s.alphaArg1 = uint8_t(st[D3DTSS_ALPHAARG1]);
    s.alphaArg2 = uint8_t(st[D3DTSS_ALPHAARG2]);
    s.magFilter = uint8_t(st[D3DTSS_MAGFILTER]);
    s.minFilter = uint8_t(st[D3DTSS_MINFILTER]);
    s.mipFilter = uint8_t(st[D3DTSS_MIPFILTER]);
    s.addressU = uint8_t(st[D3DTSS_ADDRESSU]);
    s.addressV = uint8_t(st[D3DTSS_ADDRESSV]);
    s.textureFactor = renderStates[D3DRS_TEXTUREFACTOR];
    if (auto* texture = dynamic_cast<Texture*>(textures[0]))
        s.texture = texture->Levels();
    // Depth testing needs both ZENABLE and a bound depth target.
    s.zTest = renderStates[D3DRS_ZENABLE] != D3DZB_FALSE && depthTarget;
    s.zWrite = renderStates[D3DRS_ZWRITEENABLE] != 0;
    s.zFunc = uint8_t(renderStates[D3DRS_ZFUNC]);
    s.clipX0 = int(viewport.X);
    s.clipY0 = int(viewport.Y);
    s.clipX1 = int(viewport.X + viewport.Width);
    s.clipY1 = int(viewport.Y + viewport.Height);
    return s;
}

namespace
{
// Vertices a draw reads; false for a primitive type we do not draw.
bool VertexCount(D3DPRIMITIVETYPE type, UINT primitives, UINT& count)
{
    switch (type)
    {
    case D3DPT_POINTLIST:
        count = primitives;
        return true;
    case D3DPT_LINELIST:
        count = primitives * 2;
        return true;
    case D3DPT_LINESTRIP:
        count = primitives + 1;
        return true;
    case D3DPT_TRIANGLELIST:
        count = primitives * 3;
        return true;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        count = primitives + 2;
        return true;
    default:
        return false;
    }
}
} // namespace

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount,
                                const void* pVertexStreamZeroData, UINT VertexStreamZeroStride)
{
    UINT count = 0;
    // The stride must match the FVF exactly, and the primitive type must be one VertexCount knows.
    if (!pVertexStreamZeroData || PrimitiveCount == 0 || fvf == 0 ||
        VertexStreamZeroStride != VertexSize(fvf) || PrimitiveCount > maxPrimitives ||
        !VertexCount(PrimitiveType, PrimitiveCount, count))
        return D3DERR_INVALIDCALL;
    // A lost device takes draws without drawing.
    if (core->state != D3D8StandIn::DeviceState::Ok)
        return D3D_OK;
    // Up to four vertices (one quad) go in a stack array, so a sprite needs no heap allocation.
    ScreenVertex local[4];
    std::vector<ScreenVertex> many;
    ScreenVertex* out = local;
    if (count > 4)
    {
        many.resize(count);
        out = many.data();
    }
    std::vector<bool> behind;
    TransformVertices(static_cast<const uint8_t*>(pVertexStreamZeroData), VertexStreamZeroStride, count, out,
                      behind);
    QueuePrimitives(PrimitiveType, PrimitiveCount, count, out, behind);
    return D3D_OK;
}

namespace
{
// Vertex positions to the screen four at a time: in each lane the very
// operations, in the same order, of one vertex on its own, so the same
// bits. False, with nothing written, when one of them is behind the eye.
struct FourVertices
{
    __m128 m[4][4]; // the matrix's elements, each in every lane
    // The viewport's origin, half size and depth range, broadcast to every lane for the screen
    // mapping.
    __m128 originX, originY, halfW, halfH, minZ, rangeZ;

    FourVertices(const D3DXMATRIX& matrix, const D3DVIEWPORT8& viewport)
    {
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                m[row][column] = _mm_set1_ps(matrix.m[row][column]);
        originX = _mm_set1_ps(float(viewport.X));
        originY = _mm_set1_ps(float(viewport.Y));
        halfW = _mm_set1_ps(float(viewport.Width) * 0.5f);
        halfH = _mm_set1_ps(float(viewport.Height) * 0.5f);
        minZ = _mm_set1_ps(viewport.MinZ);
        rangeZ = _mm_set1_ps(viewport.MaxZ - viewport.MinZ);
    }

    // Reads x, y and z of four consecutive vertices with memcpy, so they need no alignment. The
    // sum order (x*m0 + y*m1) + z*m2 + m3, followed by the divide and the viewport mapping,
    // matches the scalar code in TransformVertices step for step.
    bool Project(const uint8_t* data, UINT stride, ScreenVertex* out) const
    {
        auto axis = [&](size_t offset)
        {
            float c[4];
            for (size_t i = 0; i < 4; ++i)
                std::memcpy(&c[i], data + i * stride + offset, 4);
            return _mm_set_ps(c[3], c[2], c[1], c[0]);
        };
        __m128 x = axis(0), y = axis(4), z = axis(8);
        auto row = [&](int c)
        {
            return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, m[0][c]), _mm_mul_ps(y, m[1][c])),
                                         _mm_mul_ps(z, m[2][c])),
                              m[3][c]);
        };
        __m128 cw = row(3);
        // The mask is 0xF only when all four w values are above zero; a NaN fails as well.
        if (_mm_movemask_ps(_mm_cmpgt_ps(cw, _mm_setzero_ps())) != 0xF)
            return false;
        __m128 one = _mm_set1_ps(1.0f);
        alignas(16) float sx[4], sy[4], sz[4];
        _mm_store_ps(sx, _mm_add_ps(originX, _mm_mul_ps(_mm_add_ps(one, _mm_div_ps(row(0), cw)), halfW)));
        _mm_store_ps(sy, _mm_add_ps(originY, _mm_mul_ps(_mm_sub_ps(one, _mm_div_ps(row(1), cw)), halfH)));
        _mm_store_ps(sz, _mm_add_ps(minZ, _mm_mul_ps(_mm_div_ps(row(2), cw), rangeZ)));
        for (int i = 0; i < 4; ++i)
        {
            out[i].x = sx[i];
            out[i].y = sy[i];
            out[i].z = sz[i];
        }
        return true;
    }
};
} // namespace

// To the screen. Vertices behind the eye (w <= 0) are marked in `behind`
// (left empty when there are none); the primitives using them are dropped.
void Device::TransformVertices(const uint8_t* data, UINT stride, UINT count, ScreenVertex* out,
                               std::vector<bool>& behind)
{
    const D3DXMATRIX& m = WorldViewProjection();
    bool rhw = (fvf & D3DFVF_XYZRHW) != 0;
    // Colour follows the position, and the coordinates follow the colour when there is one.
    UINT colorOffset = rhw ? transformedPositionBytes : positionBytes;
    UINT uvOffset = colorOffset + ((fvf & D3DFVF_DIFFUSE) ? 4 : 0);
    float halfW = float(viewport.Width) * 0.5f, halfH = float(viewport.Height) * 0.5f;
    // Positions of whole fours first (a sprite is one); the rest, and
    // attributes, one at a time below.
    UINT projected = 0;
    // Pre-transformed vertices are never projected. The four-wide path stops at the first group
    // with a vertex at w <= 0, leaving it and everything after to the scalar loop. Example: 6
    // vertices give one group of four and two scalar vertices.
    if (!rhw && count >= 4)
    {
        FourVertices four(m, viewport);
        while (projected + 4 <= count &&
               four.Project(data + size_t(projected) * stride, stride, out + projected))
            projected += 4;
    }
    for (UINT i = 0; i < count; ++i)
    {
        const uint8_t* vertex = data + size_t(i) * stride;
        float p[3];
        std::memcpy(p, vertex, sizeof p);
        ScreenVertex& s = out[i];
        // Without a diffuse colour a vertex is opaque white, and without coordinates u and v are
        // 0.
        s.color = 0xFFFFFFFFu;
        if (fvf & D3DFVF_DIFFUSE)
            std::memcpy(&s.color, vertex + colorOffset, 4);
        s.u = s.v = 0.0f;
        if (fvf & D3DFVF_TEX1)
        {
            std::memcpy(&s.u, vertex + uvOffset, 4);
            std::memcpy(&s.v, vertex + uvOffset + 4, 4);
        }
        // Pre-transformed x, y and z are used directly as screen coordinates; rhw itself is not
        // read.
        if (rhw)
        {
            s.x = p[0];
            s.y = p[1];
            s.z = p[2];
            continue;
        }
        if (i < projected)
            continue;
        float cx = p[0] * m._11 + p[1] * m._21 + p[2] * m._31 + m._41;
        float cy = p[0] * m._12 + p[1] * m._22 + p[2] * m._32 + m._42;
        float cz = p[0] * m._13 + p[1] * m._23 + p[2] * m._33 + m._43;
        float cw = p[0] * m._14 + p[1] * m._24 + p[2] * m._34 + m._44;
        // The negated test also catches NaN. A vertex caught here keeps no screen position, and it
        // is never used because each primitive touching it is dropped.
        if (!(cw > 0.0f))
        {
            if (behind.empty())
                behind.assign(count, false);
            behind[i] = true;
            continue;
        }
        float nx = cx / cw, ny = cy / cw, nz = cz / cw;
        s.x = float(viewport.X) + (1.0f + nx) * halfW;
        s.y = float(viewport.Y) + (1.0f - ny) * halfH;
        s.z = viewport.MinZ + nz * (viewport.MaxZ - viewport.MinZ);
    }
}

// Screen-space primitives to the rasterizer's queue, culled as the state says.
void Device::QueuePrimitives(D3DPRIMITIVETYPE type, UINT primitives, UINT count, const ScreenVertex* out,
                             const std::vector<bool>& behind)
{
    auto visible = [&](UINT i) { return behind.empty() || !behind[i]; };
    const DrawState& state = CurrentDrawState();
    // The cull mode is read straight from the render states, because DrawState carries no cull
    // field.
    DWORD cull = renderStates[D3DRS_CULLMODE];
    auto culled = [&](const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c)
    {
        if (cull == D3DCULL_NONE)
            return false;
        // Clockwise on the screen (y down) has a positive area.
        double area = (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
        // Example: a(0,0), b(1,0), c(0,1) gives area 1, which is clockwise with y pointing down,
        // so D3DCULL_CW culls it and the default D3DCULL_CCW keeps it. Double precision keeps the
        // sign exact for float inputs.
        return cull == D3DCULL_CW ? area > 0 : area < 0;
    };
    // The lock is held for the whole batch, so the primitives of one draw are queued together.
    std::lock_guard<std::mutex> guard(core->lock);
    Rasterizer& r = core->rasterizer;
    auto triangle = [&](UINT a, UINT b, UINT c)
    {
        if (visible(a) && visible(b) && visible(c) && !culled(out[a], out[b], out[c]))
            r.Triangle(state, out[a], out[b], out[c]);
    };
    switch (type)
    {
    case D3DPT_POINTLIST:
        for (UINT i = 0; i < count; ++i)
            if (visible(i))
                r.Point(state, out[i]);
        break;
    case D3DPT_LINELIST:
    case D3DPT_LINESTRIP:
        for (UINT i = 0; i < primitives; ++i)
        {
            // A list uses the pairs (0,1), (2,3) and so on, while a strip uses (i, i+1).
            UINT a = type == D3DPT_LINELIST ? 2 * i : i;
            if (visible(a) && visible(a + 1))
                r.Line(state, out[a], out[a + 1]);
        }
        break;
    case D3DPT_TRIANGLELIST:
        for (UINT i = 0; i < primitives; ++i)
            triangle(3 * i, 3 * i + 1, 3 * i + 2);
        break;
    case D3DPT_TRIANGLESTRIP:
        // Odd triangles in a strip swap their first two vertices, so every triangle keeps the same
        // winding for culling.
        for (UINT i = 0; i < primitives; ++i)
            if (i % 2 == 0)
                triangle(i, i + 1, i + 2);
            else
                triangle(i + 1, i, i + 2);
        break;
    // Only fans reach this branch. Two fan triangles with nothing behind the eye and no culling go
    // to the rasterizer as one quad of four vertices in fan order; any other fan is split into
    // triangles (0, i+1, i+2).
    default:
        if (primitives == 2 && behind.empty() && cull == D3DCULL_NONE)
            r.Quad(state, out);
        else
            for (UINT i = 0; i < primitives; ++i)
                triangle(0, i + 1, i + 2);
        break;
    }
}
} // namespace D3D8Detail

// Sets the shared core's state, and pointers that are not a Device are ignored. Lost makes Reset
// and both Present calls fail with D3DERR_DEVICELOST, while NotReset still lets Reset succeed,
// which returns the state to Ok.
void D3D8StandIn::SetDeviceState(IDirect3DDevice8* device, DeviceState state)
{
    if (auto* d = dynamic_cast<D3D8Detail::Device*>(device))
        d->Core()->state = state;
}
