// The device and its additional swap chains.
//
// World x view x projection is formed once per change of a matrix; the product before the last world change
// is kept in a second slot (the two swap roles by index), so a world set for one draw and set back finds
// its product again. The draw state is gathered again only after a state changes. DrawPrimitiveUP is three
// steps: count the vertices, transform them (positions four at a time, each lane the same operations as one
// vertex alone), queue the primitives.
#pragma once
#include "Platforms/Linux/D3D8/Internal.h"
#include <cstring>

namespace D3D8Detail
{
// Fills in what zero means (window size, one back buffer) and checks the
// rest against what the device supports.
bool ValidatePresentParameters(D3DPRESENT_PARAMETERS& pp, HWND fallbackWindow);

class SwapChain : public RefCounted<IDirect3DSwapChain8>
{
public:
    SwapChain(DeviceCorePtr core, const D3DPRESENT_PARAMETERS& pp, UINT adapter);
    ~SwapChain() override;

    HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                    const void* pDirtyRegion) override;
    HRESULT GetBackBuffer(UINT BackBuffer, D3DBACKBUFFER_TYPE Type,
                          IDirect3DSurface8** ppBackBuffer) override;

private:
    DeviceCorePtr core;
    D3DPRESENT_PARAMETERS params;
    UINT adapter;
    Surface* backBuffer = nullptr;
    Presenter presenter;
};

class Device : public RefCounted<IDirect3DDevice8>
{
public:
    Device(UINT adapter, const D3DPRESENT_PARAMETERS& pp);
    ~Device() override;

    HRESULT TestCooperativeLevel() override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) override;
    HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                    const void* pDirtyRegion) override;
    HRESULT GetBackBuffer(UINT BackBuffer, D3DBACKBUFFER_TYPE Type,
                          IDirect3DSurface8** ppBackBuffer) override;
    HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pPresentationParameters,
                                      IDirect3DSwapChain8** pSwapChain) override;
    HRESULT CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                          IDirect3DTexture8** ppTexture) override;
    HRESULT CreateImageSurface(UINT Width, UINT Height, D3DFORMAT Format,
                               IDirect3DSurface8** ppSurface) override;
    HRESULT SetRenderTarget(IDirect3DSurface8* pRenderTarget, IDirect3DSurface8* pNewZStencil) override;
    HRESULT GetRenderTarget(IDirect3DSurface8** ppRenderTarget) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface8** ppZStencilSurface) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z,
                  DWORD Stencil) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) override;
    HRESULT SetViewport(const D3DVIEWPORT8* pViewport) override;
    HRESULT GetViewport(D3DVIEWPORT8* pViewport) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override;
    HRESULT SetTexture(DWORD Stage, IDirect3DBaseTexture8* pTexture) override;
    HRESULT GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override;
    HRESULT SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override;
    HRESULT SetVertexShader(DWORD Handle) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount,
                            const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) override;

    const DeviceCorePtr& Core() const { return core; }

private:
    void CreateBuffers(const D3DPRESENT_PARAMETERS& pp);
    void ReleaseBindings();
    void ResetStates();
    void BindTarget();
    int DefaultResourcesHeldOutside();
    D3DMATRIX* Transform(D3DTRANSFORMSTATETYPE State);
    // The states a draw is queued with, gathered again only after a change.
    const DrawState& CurrentDrawState();
    // The steps of DrawPrimitiveUP.
    const D3DXMATRIX& WorldViewProjection();
    void TransformVertices(const uint8_t* data, UINT stride, UINT count, ScreenVertex* out,
                           std::vector<bool>& behind);
    void QueuePrimitives(D3DPRIMITIVETYPE type, UINT primitives, UINT count, const ScreenVertex* vertices,
                         const std::vector<bool>& behind);

    DeviceCorePtr core;
    UINT adapter;
    D3DPRESENT_PARAMETERS params{};
    Surface* backBuffer = nullptr;
    Surface* autoDepth = nullptr;
    Surface* renderTarget = nullptr;
    Surface* depthTarget = nullptr;
    IDirect3DBaseTexture8* textures[8] = {};
    DWORD renderStates[256] = {};
    DWORD stageStates[8][32] = {};
    D3DMATRIX world{}, view{}, projection{}, textureTransforms[8]{};
    // World x view x projection, formed once per change of a matrix. The
    // one before the last world change is kept too: a world set for one draw
    // and set back finds its product again. The two change roles by index,
    // not by copying.
    struct Combined
    {
        D3DMATRIX world{};
        D3DXMATRIX product{};
        bool valid = false;
    } combinedSlots[2];
    unsigned combinedNow = 0;
    D3DVIEWPORT8 viewport{};
    DWORD fvf = 0;
    bool inScene = false;
    DrawState drawState;
    bool drawStateStale = true;
    Presenter presenter;
};
} // namespace D3D8Detail
