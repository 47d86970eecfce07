// The Direct3D object and the device: adapters, formats, creation, states,
// device loss and reset, resources and their references.
#include "Platforms/Linux/WinApi/Display.h"
#include "tests/d3d8/D3D8TestSupport.h"
#include <gtest/gtest.h>

using namespace D3D8Test;

namespace
{
// Direct3DCreate8 returns nullptr for any version but D3D_SDK_VERSION. The first Release returning
// 0 shows the new object starts with a single reference.
TEST(Direct3D, CreatesOnlyForItsSdkVersion)
{
    EXPECT_EQ(Direct3DCreate8(D3D_SDK_VERSION - 1), nullptr);
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    EXPECT_EQ(d3d->Release(), 0u);
}

// Each display becomes one adapter, in the order given. The list is emptied at the end so it does
// not carry into other tests.
TEST(Direct3D, AdaptersAreTheDisplays)
{
    WinApiStandIn::DisplayInfo first, second;
    first.currentMode = {1280, 720, 32, 75};
    first.modes = {{640, 480, 32, 60}, {1280, 720, 32, 75}};
    // The second display is 16-bit with a refresh rate of 0 and lists no modes.
    second.currentMode = {800, 600, 16, 0};
    WinApiStandIn::SetDisplaysForTesting({first, second});
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_EQ(d3d->GetAdapterCount(), 2u);
    D3DDISPLAYMODE mode;
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, 1280u);
    EXPECT_EQ(mode.Height, 720u);
    EXPECT_EQ(mode.RefreshRate, 75u);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    ASSERT_EQ(d3d->GetAdapterDisplayMode(1, &mode), D3D_OK);
    // A 16-bit desktop is given as X8R8G8B8: back buffers are 32-bit.
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    // Index 2 is one past the last of two adapters, so the mode query fails and the monitor query
    // gives nullptr.
    EXPECT_EQ(d3d->GetAdapterDisplayMode(2, &mode), D3DERR_INVALIDCALL);
    for (UINT i = 0; i < 2; ++i)
        EXPECT_EQ(d3d->GetAdapterMonitor(i), WinApiStandIn::GetDisplay(i).monitor);
    EXPECT_EQ(d3d->GetAdapterMonitor(2), nullptr);
    // Only the first display lists modes. EnumAdapterModes index 0 gives the first mode in the
    // order listed, 640x480.
    ASSERT_EQ(d3d->GetAdapterModeCount(0), 2u);
    ASSERT_EQ(d3d->EnumAdapterModes(0, 0, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, 640u);
    d3d->Release();
    WinApiStandIn::SetDisplaysForTesting({});
}

TEST(Direct3D, CheckDeviceFormat)
{
    // Each row holds a usage, a resource type, a format and the expected result against adapter 0
    // with an X8R8G8B8 adapter format. R8G8B8 and the DXT formats are refused even as plain
    // textures. As a render target A8R8G8B8 passes and A4R4G4B4 does not.
    struct Case
    {
        DWORD usage;
        D3DRESOURCETYPE type;
        D3DFORMAT format;
        HRESULT expected;
    } cases[] = {
        {0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_A4R4G4B4, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_R5G6B5, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_R8G8B8, D3DERR_NOTAVAILABLE},
        {0, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3DERR_NOTAVAILABLE},
        {0, D3DRTYPE_TEXTURE, D3DFMT_DXT5, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A4R4G4B4, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D16, D3D_OK},
    };
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    // The format is streamed into the failure message so a failing row can be told apart.
    for (const Case& c : cases)
        EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, c.type, c.format),
                  c.expected)
            << c.format;
    // The adapter format is part of the check: with P8, a texture format accepted above is
    // refused.
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_P8, 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8),
              D3DERR_NOTAVAILABLE);
    d3d->Release();
}

TEST(Direct3D, CreateDeviceTakesEachVertexProcessingKind)
{
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    // Exactly one vertex processing kind must be given. Giving none, or giving hardware and
    // software together, fails.
    struct Case
    {
        DWORD behaviour;
        HRESULT expected;
    } cases[] = {
        {D3DCREATE_HARDWARE_VERTEXPROCESSING, D3D_OK},
        {D3DCREATE_MIXED_VERTEXPROCESSING, D3D_OK},
        {D3DCREATE_SOFTWARE_VERTEXPROCESSING, D3D_OK},
        {0, D3DERR_INVALIDCALL},
        {D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_SOFTWARE_VERTEXPROCESSING, D3DERR_INVALIDCALL}};
    for (const Case& c : cases)
    {
        // The parameters are rebuilt on each pass, so every case starts from the same windowed
        // 32x16 request.
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 32;
        pp.BackBufferHeight = 16;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.Windowed = TRUE;
        IDirect3DDevice8* device = nullptr;
        // The focus window is nullptr here too, and that is accepted because width and height are
        // given.
        EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, c.behaviour, &pp, &device), c.expected);
        // device starts null on each pass, so only a device that was actually returned is
        // released.
        if (device)
            device->Release();
    }
    // A back buffer size of zero needs a window to take it from.
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    IDirect3DDevice8* device = nullptr;
    // With width and height at zero, and both the focus window and hDeviceWindow null, there is no
    // window to size from, so creation fails.
    EXPECT_EQ(
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device),
        D3DERR_INVALIDCALL);
    d3d->Release();
}

// Before losing the device the test changes the renderer states, sets a 4x4 viewport at 1,1 and
// clears, so the checks after Reset can show that the reset undid all of this.
TEST(Device, LossAndReset)
{
    TestDevice device(16, 16);
    device.SetRendererStates();
    D3DVIEWPORT8 small{1, 1, 4, 4, 0.0f, 1.0f};
    device->SetViewport(&small);
    device.Clear(0xFF0000FF);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);

    // While the device is Lost, TestCooperativeLevel and Present report D3DERR_DEVICELOST, draws
    // still return, and Reset is refused with the same code.
    D3D8StandIn::SetDeviceState(device.Get(), D3D8StandIn::DeviceState::Lost);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    // Drawing is taken and ignored.
    device.FillRect(0, 0, 16, 16, 0xFFFFFFFF);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 24;
    pp.BackBufferHeight = 20;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    EXPECT_EQ(device->Reset(&pp), D3DERR_DEVICELOST);

    // In NotReset, Present still reports D3DERR_DEVICELOST, but Reset now succeeds and resizes to
    // 24x20 with a lockable A8R8G8B8 back buffer.
    D3D8StandIn::SetDeviceState(device.Get(), D3D8StandIn::DeviceState::NotReset);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    ASSERT_EQ(device->Reset(&pp), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);

    // Every state is back at its default, the viewport covers the new buffer.
    DWORD value;
    // The expected defaults are alpha blending off, counter-clockwise culling and a point
    // minification filter on stage 0.
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
    EXPECT_EQ(value, DWORD(FALSE));
    device->GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(value, DWORD(D3DCULL_CCW));
    device->GetTextureStageState(0, D3DTSS_MINFILTER, &value);
    EXPECT_EQ(value, DWORD(D3DTEXF_POINT));
    D3DVIEWPORT8 viewport;
    device->GetViewport(&viewport);
    EXPECT_EQ(viewport.X, 0u);
    EXPECT_EQ(viewport.Width, 24u);
    EXPECT_EQ(viewport.Height, 20u);
    // The back buffer handed out after the reset has the width given to Reset, 24, not the
    // original 16.
    IDirect3DSurface8* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DSURFACE_DESC desc;
    back->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 24u);
    back->Release();
}

// Reset fails with D3DERR_INVALIDCALL while the caller holds a reference to a default-pool render
// target texture, an additional swap chain or the back buffer. It succeeds once only the device's
// own bindings remain.
TEST(Device, ResetRefusedWhileDefaultPoolResourcesLive)
{
    TestDevice device(16, 16);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 16;
    pp.BackBufferHeight = 16;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;

    IDirect3DTexture8* target = nullptr;
    ASSERT_EQ(
        device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target),
        D3D_OK);
    // The caller still holds target here, so the reset is refused.
    EXPECT_EQ(device->Reset(&pp), D3DERR_INVALIDCALL);
    // Bound as texture and render target by the device alone: the reset drops it.
    IDirect3DSurface8* level = nullptr;
    target->GetSurfaceLevel(0, &level);
    device->SetRenderTarget(level, nullptr);
    device->SetTexture(0, target);
    level->Release();
    target->Release();
    EXPECT_EQ(device->Reset(&pp), D3D_OK);

    // The chain is made from a copy, so pp, used for the resets, keeps no window handle.
    D3DPRESENT_PARAMETERS chainParameters = pp;
    chainParameters.hDeviceWindow = reinterpret_cast<HWND>(0x1234);
    IDirect3DSwapChain8* chain = nullptr;
    ASSERT_EQ(device->CreateAdditionalSwapChain(&chainParameters, &chain), D3D_OK);
    EXPECT_EQ(device->Reset(&pp), D3DERR_INVALIDCALL);
    chain->Release();

    // Even the back buffer blocks Reset while a reference from GetBackBuffer is held. After that
    // reference is released, the reset passes.
    IDirect3DSurface8* back = nullptr;
    device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back);
    EXPECT_EQ(device->Reset(&pp), D3DERR_INVALIDCALL);
    back->Release();
    EXPECT_EQ(device->Reset(&pp), D3D_OK);
}

// Resources outlive the TestDevice that made them, which ends at the closing brace. Locks still
// work and contents are kept, but GetDevice fails.
TEST(Device, ResourcesOutliveTheDevice)
{
    IDirect3DTexture8* texture = nullptr;
    IDirect3DSurface8* image = nullptr;
    {
        TestDevice device(8, 8);
        // The 2x2 texture is filled from {1, 2, 3, 4}. The second texel of the first row is read
        // back later as 2.
        texture = device.MakeTexture(2, 2, {1, 2, 3, 4});
        ASSERT_EQ(device->CreateImageSurface(4, 4, D3DFMT_A8R8G8B8, &image), D3D_OK);
        // The texture is bound and drawn with first, so the check covers a texture the device
        // actually used.
        device->SetTexture(0, texture);
        device.TexturedRect(0, 0, 8, 8, 0xFFFFFFFF);
    }
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(static_cast<uint32_t*>(locked.pBits)[1], 2u);
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    IDirect3DDevice8* gone = nullptr;
    EXPECT_EQ(texture->GetDevice(&gone), D3DERR_INVALIDCALL);
    // Release returns 0 for both, so these were the last references once the device was gone.
    EXPECT_EQ(texture->Release(), 0u);
    ASSERT_EQ(image->LockRect(&locked, nullptr, 0), D3D_OK);
    image->UnlockRect();
    EXPECT_EQ(image->Release(), 0u);
}

TEST(Device, ReferencesAndLocks)
{
    TestDevice device(8, 8);
    IDirect3DTexture8* texture = nullptr;
    // A level count of 0 asks for the full chain. 8x4 halves to 4x2, 2x1 and 1x1, giving 4 levels,
    // and level 2 is 2x1. Level 4 is past the end.
    ASSERT_EQ(device->CreateTexture(8, 4, 0, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &texture), D3D_OK);
    EXPECT_EQ(texture->GetLevelCount(), 4u);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(texture->GetLevelDesc(2, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 2u);
    EXPECT_EQ(desc.Height, 1u);
    EXPECT_EQ(desc.Format, D3DFMT_A4R4G4B4);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(texture->GetLevelDesc(4, &desc), D3DERR_INVALIDCALL);

    // A level holds its texture.
    IDirect3DSurface8* level = nullptr;
    // GetSurfaceLevel adds a reference to the texture: the caller's Release returns 1, and the
    // texture lives on through level.
    ASSERT_EQ(texture->GetSurfaceLevel(1, &level), D3D_OK);
    EXPECT_EQ(texture->Release(), 1u);
    D3DLOCKED_RECT locked;
    // Level 1 is 4x2, so a rect with right edge 5 reaches outside it.
    RECT outside{0, 0, 5, 2};
    EXPECT_EQ(level->LockRect(&locked, &outside, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(level->LockRect(&locked, nullptr, 0), D3D_OK);
    // A full lock of level 1 covers 4 texels of 2-byte A4R4G4B4 per row, so the pitch is 8.
    EXPECT_EQ(locked.Pitch, 8);
    // A surface takes one lock at a time. A second LockRect, or an UnlockRect with nothing locked,
    // fails.
    EXPECT_EQ(level->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(level->UnlockRect(), D3D_OK);
    EXPECT_EQ(level->UnlockRect(), D3DERR_INVALIDCALL);
    EXPECT_EQ(level->Release(), 0u);

    // Render targets and a back buffer without the lockable flag refuse locks.
    IDirect3DTexture8* target = nullptr;
    ASSERT_EQ(
        device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target),
        D3D_OK);
    EXPECT_EQ(target->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    target->Release();
    // A render target texture must be in D3DPOOL_DEFAULT, so the managed pool is refused.
    EXPECT_EQ(
        device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &target),
        D3DERR_INVALIDCALL);
    // DXT1 is refused at creation too, as CheckDeviceFormat refuses it.
    EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &target), D3DERR_INVALIDCALL);
    // A 4x4 texture has only three levels (4, 2 and 1), so asking for four fails.
    EXPECT_EQ(device->CreateTexture(4, 4, 4, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &target),
              D3DERR_INVALIDCALL);
}

TEST(Device, InjectedCreationFailures)
{
    TestDevice device(8, 8);
    // Exactly the next three creations fail with the given code, D3DXCreateTexture's included, and
    // the fourth succeeds.
    D3D8StandIn::FailNextCreations(3, D3DERR_OUTOFVIDEOMEMORY);
    IDirect3DTexture8* texture = nullptr;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(D3DXCreateTexture(device.Get(), 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture),
                  D3DERR_OUTOFVIDEOMEMORY);
    ASSERT_EQ(D3DXCreateTexture(device.Get(), 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture),
              D3D_OK);
    texture->Release();
}

// This test draws into a render target texture, then samples it across the back buffer.
TEST(Device, RenderTargetTexturesAreDrawnIntoAndSampled)
{
    TestDevice device(8, 8);
    device.SetRendererStates();
    IDirect3DTexture8* target = nullptr;
    ASSERT_EQ(
        device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target),
        D3D_OK);
    IDirect3DSurface8* surface = nullptr;
    target->GetSurfaceLevel(0, &surface);
    IDirect3DSurface8* back = nullptr;
    // GetRenderTarget adds a reference to the back buffer. That reference is kept so the target
    // can be restored further down, then released.
    device->GetRenderTarget(&back);
    ASSERT_EQ(device->SetRenderTarget(surface, nullptr), D3D_OK);
    D3DVIEWPORT8 viewport;
    device->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 4u); // the viewport follows the target
    // Clearing to 0 leaves the texture transparent black.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    device.SetProjection2D(4, 4);
    // ONE/ZERO writes the opaque green as is, and only into columns 2 to 3 of the 4x4 target.
    device.SetBlend(D3DBLEND_ONE, D3DBLEND_ZERO);
    device.FillRect(2, 0, 4, 4, 0xFF00FF00);
    surface->Release();
    ASSERT_EQ(device->SetRenderTarget(back, nullptr), D3D_OK);
    back->Release();
    // The projection goes back to the 8x8 back buffer after the 4x4 target.
    device.SetProjection2D(8, 8);
    device.Clear(0xFF000000);
    device.SetBlend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    device->SetTexture(0, target);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
    // With point filtering the 4x4 texture stretches to 8x8. The left half samples transparent
    // black, which SRCALPHA blending leaves as the opaque black below, and the right half samples
    // green.
    device.TexturedRect(0, 0, 8, 8, 0xFFFFFFFF);
    auto pixels = device.Read();
    EXPECT_EQ(pixels[0], 0xFF000000u); // transparent black over black
    EXPECT_EQ(pixels[7], 0xFF00FF00u);
    // The texture is unbound before the last Release, so the device keeps no reference to it.
    device->SetTexture(0, nullptr);
    target->Release();
}

TEST(Device, RejectsMalformedDraws)
{
    TestDevice device(8, 8);
    ColoredVertex v[3] = {};
    device->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    // XYZ plus DIFFUSE is 16 bytes a vertex, so a stride of 24 does not match. A zero primitive
    // count or null vertex data also fails.
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, 24), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 0, v, sizeof(ColoredVertex)), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, nullptr, sizeof(ColoredVertex)),
              D3DERR_INVALIDCALL);
    // A vertex shader value the device does not take is refused.
    EXPECT_EQ(device->SetVertexShader(0x12), D3DERR_INVALIDCALL);
    // Scenes do not nest. A second BeginScene, or an EndScene with no open scene, fails.
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->EndScene(), D3D_OK);
    EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
    IDirect3DSurface8* depth = nullptr;
    // This device has no depth-stencil surface: the getter reports D3DERR_NOTFOUND and sets the
    // pointer to nullptr.
    EXPECT_EQ(device->GetDepthStencilSurface(&depth), D3DERR_NOTFOUND);
    EXPECT_EQ(depth, nullptr);
    // Huge and non-finite positions are dropped, not drawn.
    const float inf = 1e30f;
    ColoredVertex wild[3] = {{-inf, 0, 0, ~0u}, {inf, 0, 0, ~0u}, {0, inf, 0, ~0u}};
    // The draw still returns D3D_OK even though the triangle is dropped.
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, wild, sizeof(ColoredVertex)), D3D_OK);
}
} // namespace

namespace
{
// The product of the three matrices is kept between draws: whatever order
// the matrices change in, a draw lands where a device seeing its matrices
// for the first time puts it.
TEST(Device, DrawsFollowEveryChangeOfAMatrix)
{
    // A device that has seen every change is compared step by step with a new device given only
    // the current three matrices.
    D3DXMATRIX a, b, c, projection, view, identity;
    D3DXMatrixTranslation(&a, 10.0f, 4.0f, 0.0f);
    D3DXMatrixTranslation(&b, 30.0f, 20.0f, 0.0f);
    D3DXMatrixTranslation(&c, 3.0f, 40.0f, 0.0f);
    D3DXMatrixIdentity(&identity);
    D3DXMatrixTranslation(&view, 5.0f, 0.0f, 0.0f);
    // This off-center projection is only set in the last step, where it replaces the one from
    // SetProjection2D.
    D3DXMatrixOrthoOffCenterRH(&projection, 0.5f, 64.5f, 64.5f, 0.5f, 0.0f, 1.0f);
    // Each step sets one matrix, then draws a 4x4 square at the origin.
    struct Step
    {
        D3DTRANSFORMSTATETYPE which;
        const D3DXMATRIX* matrix;
    } steps[] = {{D3DTS_WORLD, &a},
                 {D3DTS_WORLD, &b},
                 {D3DTS_WORLD, &a},
                 {D3DTS_VIEW, &view},
                 {D3DTS_WORLD, &b},
                 {D3DTS_WORLD, &a},
                 {D3DTS_VIEW, &identity},
                 {D3DTS_WORLD, &c},
                 {D3DTS_WORLD, &c},
                 {D3DTS_WORLD, &b},
                 {D3DTS_PROJECTION, &projection}};
    // current tracks what the device should hold. Because its projection slot starts as
    // projection, the earlier steps also need SetProjection2D(64, 64) to draw the same as that
    // matrix.
    D3DXMATRIX current[3] = {identity, identity, projection};
    TestDevice device(64, 64);
    device.SetRendererStates();
    device.SetProjection2D(64, 64);
    for (const Step& step : steps)
    {
        device->SetTransform(step.which, step.matrix);
        // World maps to slot 0, view to slot 1 and anything else to slot 2, the projection.
        current[step.which == D3DTS_WORLD ? 0 : (step.which == D3DTS_VIEW ? 1 : 2)] = *step.matrix;
        device.Clear(0);
        device.FillRect(0, 0, 4, 4, 0xFFFFFFFF);
        // A new device is built for every step, so nothing carries over between comparisons.
        TestDevice fresh(64, 64);
        fresh.SetRendererStates();
        fresh->SetTransform(D3DTS_WORLD, &current[0]);
        fresh->SetTransform(D3DTS_VIEW, &current[1]);
        fresh->SetTransform(D3DTS_PROJECTION, &current[2]);
        fresh.Clear(0);
        fresh.FillRect(0, 0, 4, 4, 0xFFFFFFFF);
        // The pointer difference streams the index of the failing step.
        ASSERT_EQ(device.Read(), fresh.Read()) << &step - steps;
    }
}
} // namespace
