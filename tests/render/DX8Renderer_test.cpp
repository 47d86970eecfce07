// The Direct3D renderer, its devices and contexts, over the stand-in: what
// reaches the device and the exact pixels that come out.
#include "Platforms/Win32/Win32Texture.h"
#include "TeskSources/Platforms/Win32/Win32DX8RenderContext.h"
#include <algorithm>
#include <cstring>
#include "tests/render/DX8TestSupport.h"

using namespace RenderTest;

namespace
{
// Text of the latest report; tests search it for message text and source-location fragments after
// a report throws.
std::string Report()
{
    return Qel::Detail::GetReportText();
}

// A fresh renderer has a black main context, no draw calls and a ready device, and its main
// context is the default. EndFrame without BeginFrame throws an Assertion, and so does a second
// BeginFrame. Each report's source location pins which check fired.
TEST_F(DX8Test, TheMainContextStartsBlackAndFramesAreBracketed)
{
    // Reports in this scope are expected to throw, and the EXPECT_THROW checks below rely on that.
    QelTest::ThrowingReports reports;
    EXPECT_EQ(PixelAt(0, 0), 0u);
    EXPECT_EQ(renderer->GetDrawCalls(), 0u);
    EXPECT_TRUE(renderer->IsDeviceReady());
    EXPECT_EQ(renderer->GetDefaultRenderContext(), renderer->GetMainRenderContext());

    EXPECT_THROW(renderer->EndFrame(), Qel::Exception::Assertion);
    EXPECT_NE(Report().find("TeskSources/Common/PlatformRenderer.cpp\", line 104"), std::string::npos)
        << Report();
    renderer->BeginFrame();
    EXPECT_THROW(renderer->BeginFrame(), Qel::Exception::Assertion);
    EXPECT_NE(Report().find("line 88"), std::string::npos);
    // The final EndFrame closes the frame opened above, since BeginFrame and EndFrame must
    // alternate.
    renderer->EndFrame();
}

TEST_F(DX8Test, BoxesLinesAndCirclesDrawWhereTheyAreAsked)
{
    // Begin takes the clear colour. PixelAt compares without the alpha byte, so 0xFF102030 reads
    // back as 0x102030.
    Begin(0xFF102030u);
    renderer->DrawAabb2d(Qel::Vector2(4, 4), Qel::Vector2(12, 10), Qel::Color(0xFFFF0000u), true);
    // Passing false draws only the outline, so the inside point (25, 9) keeps the clear colour.
    renderer->DrawAabb2d(Qel::Vector2(20, 4), Qel::Vector2(30, 14), Qel::Color(0xFF00FF00u), false);
    Qel::Vector2 line[2] = {Qel::Vector2(0, 30), Qel::Vector2(40, 30)};
    renderer->DrawLines(line, 2, 1, Qel::Color(0xFF0000FFu));
    // A segment count of -1 leaves the choice to CircleSegments, as the table in
    // CircleSegmentsAndLineCounts shows for negative requests.
    renderer->DrawGradientCircle2d(Qel::Vector2(50, 20), 6, Qel::Color(0xFFFFFFFFu), Qel::Color(0xFFFFFFFFu),
                                   -1);
    // One draw call per primitive here: two boxes, one line pair and one circle.
    EXPECT_EQ(renderer->GetDrawCalls(), 4u);
    EXPECT_EQ(PixelAt(6, 6), 0xFF0000u);
    // The filled box from (4, 4) to (12, 10) stops short of (12, 11), one row below its far
    // corner.
    EXPECT_EQ(PixelAt(12, 11), 0x102030u);
    EXPECT_EQ(PixelAt(25, 9), 0x102030u); // an outline is hollow
    EXPECT_EQ(PixelAt(10, 30), 0x0000FFu);
    EXPECT_EQ(PixelAt(50, 20), 0xFFFFFFu);
    renderer->EndFrame();
}

TEST_F(DX8Test, AClipRectSuppressesDrawingOutsideItUntilTheNextOne)
{
    Begin(0xFF000000u);
    // The clip takes an origin and a size, so (10, 10) with size (20, 10) covers x 10 to 29 and y
    // 10 to 19. That makes (29, 19) inside, while x 9, x 30 and y 20 are outside.
    renderer->SetClipRect(Qel::IntVector2(10, 10), Qel::IntVector2(20, 10));
    renderer->DrawAabb2d(Qel::Vector2(0, 0), Qel::Vector2(40, 40), Qel::Color(0xFFFF0000u), true);
    EXPECT_EQ(PixelAt(10, 10), 0xFF0000u);
    EXPECT_EQ(PixelAt(29, 19), 0xFF0000u);
    EXPECT_EQ(PixelAt(9, 15), 0u);
    EXPECT_EQ(PixelAt(30, 15), 0u);
    EXPECT_EQ(PixelAt(15, 20), 0u);
    // The reset lifts the clip for the next draw, so the second fill reaches (5, 5) as well as the
    // clipped area.
    renderer->ResetClipRect();
    renderer->DrawAabb2d(Qel::Vector2(0, 0), Qel::Vector2(40, 40), Qel::Color(0xFF00FF00u), true);
    EXPECT_EQ(PixelAt(5, 5), 0x00FF00u);
    EXPECT_EQ(PixelAt(15, 15), 0x00FF00u);
    renderer->EndFrame();
}

// The clip holds while a render-target texture is drawn into and after; a
// clip set meanwhile takes effect on the frame; a reset ends depth testing.
TEST_F(DX8Test, AClipRectHoldsAcrossRenderTargetsAndAResetEndsIt)
{
    Qel::Win32::RenderTargetTexture target(16, 16);
    IDirect3DDevice8* device = renderer->GetCurrentD3DDevice();
    // Fills the whole 64x48 frame in one colour and counts captured pixels whose RGB matches. The
    // count equals the area the current clip lets through.
    auto fillAndCount = [&](uint32_t color)
    {
        renderer->DrawAabb2d(Qel::Vector2(0, 0), Qel::Vector2(64, 48), Qel::Color(color), true);
        uint32_t w = 0, h = 0;
        std::vector<uint32_t> pixels = Capture(w, h);
        return std::count_if(pixels.begin(), pixels.end(),
                             [&](uint32_t p) { return (p & 0xFFFFFFu) == (color & 0xFFFFFFu); });
    };
    Begin(0xFF000000u);
    renderer->SetClipRect(Qel::IntVector2(10, 10), Qel::IntVector2(20, 10));
    renderer->SetRenderTargetTexture(&target);
    renderer->DrawAabb2d(Qel::Vector2(0, 0), Qel::Vector2(16, 16), Qel::Color(0xFFFFFFFFu), true);
    renderer->SetRenderTargetTexture(nullptr);
    // A 20x10 clip lets through 200 pixels. Drawing into the texture and switching back must not
    // have lost the clip set before the switch.
    EXPECT_EQ(fillAndCount(0xFFFF0000u), 200);
    EXPECT_EQ(PixelAt(9, 15), 0u);

    // Set while the texture is the target: in force once the frame is again.
    renderer->SetRenderTargetTexture(&target);
    renderer->SetClipRect(Qel::IntVector2(0, 0), Qel::IntVector2(5, 4));
    renderer->SetRenderTargetTexture(nullptr);
    // A clip of size 5x4 gives 20 pixels, and the next one of size 3x3 gives 9.
    EXPECT_EQ(fillAndCount(0xFF00FF00u), 20);
    renderer->SetClipRect(Qel::IntVector2(40, 30), Qel::IntVector2(3, 3));
    EXPECT_EQ(fillAndCount(0xFF0000FFu), 9);

    // Besides removing the clip, the reset leaves the device's depth test off, read back from
    // render state. The next fill then covers all 64 * 48 = 3072 pixels.
    renderer->ResetClipRect();
    DWORD zEnable = D3DZB_TRUE;
    device->GetRenderState(D3DRS_ZENABLE, &zEnable);
    EXPECT_EQ(zEnable, DWORD(D3DZB_FALSE));
    EXPECT_EQ(fillAndCount(0xFFFFFF00u), 64 * 48);
    renderer->EndFrame();
}

// CircleSegments picks the segment count. A zero or negative request is derived from the radius:
// 12 is the lowest seen here, and 4096 the highest for uncapped circles. A capped circle stays at
// 32 even for a 3e9 radius. With capping, a request of 2 becomes 12 while 5 is kept; a request of
// 1 << 30 is limited to 4096.
TEST_F(DX8Test, CircleSegmentsAndLineCounts)
{
    struct Case
    {
        float radius;
        int segments;
        bool capped;
        int expected;
    } cases[] = {
        {100, -1, false, 28},       {200, -1, true, 32},       {1, -1, true, 12},      {300, -1, false, 68},
        {10, 0, false, 12},         {10, -7, false, 12},       {10, 2, true, 12},      {10, 5, true, 5},
        {10, 1 << 30, false, 4096}, {3.0e9f, -1, false, 4096}, {3.0e9f, -1, true, 32},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DX8Renderer::CircleSegments(c.radius, c.segments, c.capped), c.expected)
            << c.radius << " " << c.segments;

    QelTest::ThrowingReports reports;
    Begin();
    // Four points form two separate segments, so DrawLines issues two draw calls. Zero points
    // draws nothing, and an odd count panics with the message checked below.
    Qel::Vector2 points[4] = {Qel::Vector2(0, 0), Qel::Vector2(5, 5), Qel::Vector2(1, 0), Qel::Vector2(6, 5)};
    renderer->DrawLines(points, 4, 1, Qel::Color(0xFFFFFFFFu));
    EXPECT_EQ(renderer->GetDrawCalls(), 2u);
    renderer->DrawLines(points, 0, 1, Qel::Color(0xFFFFFFFFu));
    EXPECT_EQ(renderer->GetDrawCalls(), 2u);
    EXPECT_THROW(renderer->DrawLines(points, 3, 1, Qel::Color(0xFFFFFFFFu)), Qel::Exception::Panic);
    EXPECT_NE(Report().find("DX8Renderer::DrawLines : numPositions must be an even number"),
              std::string::npos);
    // Segment count 0 with a 1e9 radius takes the derived-count path, and the frame must still end
    // normally.
    renderer->DrawCircle2d(Qel::Vector2(30, 20), 1.0e9f, Qel::Color(0xFFFFFFFFu), 0);
    renderer->EndFrame();
}

TEST_F(DX8Test, BlendFactorsMapToDirect3D)
{
    // Codes 0 to 9 index this table, so the enumerator order is the mapping under test.
    const D3DBLEND expected[] = {D3DBLEND_ZERO,        D3DBLEND_ONE,          D3DBLEND_SRCCOLOR,
                                 D3DBLEND_INVSRCCOLOR, D3DBLEND_SRCALPHA,     D3DBLEND_INVSRCALPHA,
                                 D3DBLEND_DESTCOLOR,   D3DBLEND_INVDESTCOLOR, D3DBLEND_DESTALPHA,
                                 D3DBLEND_INVDESTALPHA};
    for (int code = 0; code < 10; ++code)
        EXPECT_EQ(GetD3DBlendFactor(code), expected[code]) << code;
    IDirect3DDevice8* device = renderer->GetCurrentD3DDevice();
    // Codes 6 and 8 set the source and destination factors. Reading both render states back shows
    // SetBlendFunc maps each code through GetD3DBlendFactor.
    renderer->SetBlendFunc(6, 8);
    DWORD source = 0, destination = 0;
    device->GetRenderState(D3DRS_SRCBLEND, &source);
    device->GetRenderState(D3DRS_DESTBLEND, &destination);
    EXPECT_EQ(source, DWORD(D3DBLEND_DESTCOLOR));
    EXPECT_EQ(destination, DWORD(D3DBLEND_DESTALPHA));

    QelTest::ThrowingReports reports;
    // Code 10 is one past the table and panics. The report names the function and the source file
    // that raised it.
    EXPECT_THROW(renderer->SetBlendFunc(4, 10), Qel::Exception::Panic);
    EXPECT_NE(Report().find("`anonymous-namespace'::GetD3DBlendFactor: Invalid blend factor 10"),
              std::string::npos);
    EXPECT_NE(Report().find("Win32DX8Device.cpp\", line 34"), std::string::npos) << Report();
}

TEST_F(DX8Test, TexturesDrawTexelExactAndTheColourModeIsRestored)
{
    // 3x2 image in a 4x2 texture: the image, not the padding, fills the rectangle.
    Qel::Win32::PlainTexture texture;
    // A 3-pixel width is padded to 4 in the texture. The draw must sample only the first three
    // texel columns, so the three top pixels match the image's three top colours.
    texture.CreateFromImage(
        MakeImage(3, 2, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu, 0x80FFFFFFu, 0x00000000u}), 0);
    EXPECT_EQ(texture.texWidth, 4);
    Begin(0xFF000000u);
    renderer->DrawTexturedRect2d(&texture, Qel::Vector2(10, 10), Qel::Vector2(13, 12), Qel::Vector2(0, 0),
                                 Qel::Vector2(1, 1), 0.0f, Qel::Vector2(1, 1), Qel::Color(0xFFFFFFFFu), 0);
    EXPECT_EQ(PixelAt(10, 10), 0xFF0000u);
    EXPECT_EQ(PixelAt(11, 10), 0x00FF00u);
    EXPECT_EQ(PixelAt(12, 10), 0x0000FFu);
    EXPECT_EQ(PixelAt(10, 11), 0xFFFFFFu);
    EXPECT_EQ(PixelAt(12, 11), 0x000000u);

    // Silhouette: the texture's shape in the vertex colour.
    renderer->DrawTexturedRect2d(&texture, Qel::Vector2(20, 10), Qel::Vector2(23, 12), Qel::Vector2(0, 0),
                                 Qel::Vector2(1, 1), 0.0f, Qel::Vector2(1, 1), Qel::Color(0xFF00FFFFu), 1);
    EXPECT_EQ(renderer->GetTextureColorMode(), 0);
    EXPECT_EQ(PixelAt(20, 10), 0x00FFFFu);
    EXPECT_EQ(PixelAt(22, 11), 0x000000u);

    // A quarter turn about the centre: the top row becomes the right column.
    renderer->DrawTexturedRect2d(&texture, Qel::Vector2(30, 30), Qel::Vector2(32, 32), Qel::Vector2(0, 0),
                                 Qel::Vector2(0.5f, 1), 90.0f, Qel::Vector2(1, 1), Qel::Color(0xFFFFFFFFu),
                                 0);
    EXPECT_EQ(PixelAt(31, 30), 0xFF0000u);
    EXPECT_EQ(PixelAt(30, 30), 0xFFFFFFu);
    renderer->EndFrame();
}

TEST_F(DX8Test, TransformsPushPopAndMultiply)
{
    Begin();
    renderer->PushTransform(false);
    // The matrix scales by 2 and moves by (10, 5), so the 2x2 box covers (10, 5) to (13, 8) and
    // leaves (14, 9) untouched. After PopTransform, the red 1x1 box is drawn untransformed at the
    // origin.
    renderer->MultiplyTransform(Qel::Matrix32(2, 0, 0, 2, 10, 5));
    renderer->DrawAabb2d(Qel::Vector2(0, 0), Qel::Vector2(2, 2), Qel::Color(0xFFFFFFFFu), true);
    renderer->PopTransform(false);
    renderer->DrawAabb2d(Qel::Vector2(0, 0), Qel::Vector2(1, 1), Qel::Color(0xFFFF0000u), true);
    EXPECT_EQ(PixelAt(10, 5), 0xFFFFFFu);
    EXPECT_EQ(PixelAt(13, 8), 0xFFFFFFu);
    EXPECT_EQ(PixelAt(14, 9), 0x000000u);
    EXPECT_EQ(PixelAt(0, 0), 0xFF0000u);

    Qel::IntVector2 origin, size;
    // SetViewport takes an origin then a size, and GetViewport returns them in the same order.
    renderer->SetViewport(Qel::IntVector2(8, 4), Qel::IntVector2(16, 12));
    renderer->GetViewport(origin, size);
    EXPECT_EQ(origin.x, 8);
    EXPECT_EQ(size.y, 12);
    renderer->EndFrame();
    renderer->GetViewport(origin, size); // the main context's frame ends with the whole window
    EXPECT_EQ(origin.x, 0);
    EXPECT_EQ(size.x, 64);
    EXPECT_EQ(size.y, 48);
}

TEST_F(DX8Test, RenderTargetsClearWhenTargetedAndDrawIntoTheFrame)
{
    // Requested sizes round up to powers of two: 10 becomes 16 and 20 becomes 32.
    Qel::Win32::RenderTargetTexture target(10, 20);
    EXPECT_EQ(target.width, 16);
    EXPECT_EQ(target.height, 32);
    Begin(0xFF000000u);
    // Round 0 draws green into the target and round 1 only retargets it. After each switch the
    // projection is set to the target's 16x32 or the frame's 64x48, so coordinates map to pixels
    // on both.
    for (int round = 0; round < 2; ++round)
    {
        renderer->SetRenderTargetTexture(&target);
        renderer->SetProjection2D(0, 0, 16, 32);
        if (round == 0)
            renderer->DrawAabb2d(Qel::Vector2(0, 0), Qel::Vector2(8, 8), Qel::Color(0xFF00FF00u), true);
        renderer->SetRenderTargetTexture(nullptr);
        renderer->SetProjection2D(0, 0, 64, 48);
        renderer->DrawTexturedRect2d(&target, Qel::Vector2(0, 0), Qel::Vector2(16, 32), Qel::Vector2(0, 0),
                                     Qel::Vector2(1, 1), 0.0f, Qel::Vector2(1, 1), Qel::Color(0xFFFFFFFFu),
                                     0);
        // Targeting it again cleared it to transparent black.
        EXPECT_EQ(PixelAt(2, 2), round == 0 ? 0x00FF00u : 0x000000u);
        // Clearing the frame keeps the first round's green from showing through in the second
        // round's check.
        renderer->ClearScreen(Qel::Color(0xFF000000u));
    }
    renderer->EndFrame();
}

// Marking the device lost lets EndFrame detect it, and frames go on without scenes. Switching to
// the not-reset state lets the next frame reset the device. The main context then has surfaces
// again, and the render target, used once before the loss, draws correctly when targeted again.
TEST_F(DX8Test, ALostDeviceIsResetWithRenderTargetsAlive)
{
    Qel::Win32::RenderTargetTexture target(64, 64);
    Begin();
    renderer->SetRenderTargetTexture(&target);
    renderer->SetRenderTargetTexture(nullptr);
    renderer->SetCurrentTexture(nullptr, 0);
    IDirect3DDevice8* device = renderer->GetCurrentD3DDevice();
    D3D8StandIn::SetDeviceState(device, D3D8StandIn::DeviceState::Lost);
    renderer->EndFrame();
    EXPECT_TRUE(renderer->GetCurrentDevice()->IsLost());
    EXPECT_FALSE(renderer->IsDeviceReady());

    Begin(); // frames go on without scenes while lost
    renderer->EndFrame();
    D3D8StandIn::SetDeviceState(device, D3D8StandIn::DeviceState::NotReset);
    Begin();
    renderer->EndFrame();
    EXPECT_FALSE(renderer->GetCurrentDevice()->IsLost());
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK); // the reset was not refused
    EXPECT_TRUE(renderer->GetMainRenderContext()->HasSurfaces());

    Begin(0xFF000000u);
    renderer->SetRenderTargetTexture(&target); // re-created on its next use
    renderer->DrawAabb2d(Qel::Vector2(0, 0), Qel::Vector2(4, 4), Qel::Color(0xFFFF0000u), true);
    renderer->SetRenderTargetTexture(nullptr);
    renderer->DrawTexturedRect2d(&target, Qel::Vector2(0, 0), Qel::Vector2(64, 64), Qel::Vector2(0, 0),
                                 Qel::Vector2(1, 1), 0.0f, Qel::Vector2(1, 1), Qel::Color(0xFFFFFFFFu), 0);
    EXPECT_EQ(PixelAt(1, 1), 0xFF0000u);
    renderer->SetCurrentTexture(nullptr, 0);
    renderer->EndFrame();
}

// A second window gets a non-default context with its own swap chain, and fullscreen is refused
// for it. Removing the default context promotes the second, which then has no swap chain; a second
// removal returns false. Re-adding the first and making it default restores both roles before the
// second is destroyed.
TEST_F(DX8Test, ContextsShareTheDeviceAndCaptureIsWholePixels)
{
    QelTest::ThrowingReports reports;
    DX8Device* device = renderer->GetCurrentDevice();
    auto* first = static_cast<DX8RenderContext*>(renderer->GetMainRenderContext());
    EXPECT_TRUE(first->IsDefault());
    HWND other = CreateWindowExA(0, "Tesk GameEngine Window Class", "second", WS_OVERLAPPEDWINDOW, 0, 0, 40,
                                 30, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    auto* second = static_cast<DX8RenderContext*>(renderer->CreateRenderContext(other, false));
    EXPECT_FALSE(second->IsDefault());
    EXPECT_NE(second->GetSwapChain(), nullptr);
    EXPECT_THROW(second->SetFullscreen(true), Qel::Exception::Assertion);
    EXPECT_NE(Report().find("Trying to create a full screen window on a device that already has a window "
                            "registered as the default render context"),
              std::string::npos);

    uint32_t width = 0, height = 0;
    // The captured buffer is owned here and freed through the unique_ptr. It holds one uint32_t
    // per pixel, with the size returned through width and height.
    std::unique_ptr<uint32_t[]> pixels(static_cast<uint32_t*>(first->CaptureBackBuffer(width, height)));
    EXPECT_EQ(width, 64u);
    EXPECT_EQ(height, 48u);

    EXPECT_TRUE(device->RemoveContext(first));
    EXPECT_TRUE(second->IsDefault());
    EXPECT_EQ(device->GetDefaultContext(), second);
    EXPECT_EQ(second->GetSwapChain(), nullptr);
    EXPECT_FALSE(device->RemoveContext(first));
    device->AddContext(first);
    device->SetDefaultContext(first);
    EXPECT_TRUE(first->IsDefault());
    EXPECT_FALSE(second->IsDefault());
    renderer->DestroyRenderContext(second);
    DestroyWindow(other);

    EXPECT_THROW(renderer->DestroyRenderContext(second), Qel::Exception::Assertion);
    EXPECT_NE(Report().find("line 319"), std::string::npos);
}
} // namespace

namespace
{
TEST_F(DX8Test, PlainTexturesSizesFormatsLevelsAndMemoryRetries)
{
    // A 1x1 DXT1 image is one whole block: the texture holds the block, and
    // the device without DXT textures gets it converted to A8R8G8B8.
    Qel::MemoryTexture dxt(1, 1, Qel::PIXEL_FORMAT_DXT1, 1, 1, 1);
    uint8_t block[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    std::memcpy(dxt.GetLevelData(0), block, 8);
    Qel::Win32::PlainTexture texture;
    // With pixel access requested, the DXT1 image becomes A8R8G8B8 on this device. It keeps its
    // 1-pixel image width inside a 4-wide texture, and GetPixel reads the converted data.
    texture.CreateFromImage(dxt, Qel::TEXTURE_FLAG_PIXEL_ACCESS);
    EXPECT_EQ(texture.format, Qel::PIXEL_FORMAT_A8R8G8B8);
    EXPECT_EQ(texture.width, 1);
    EXPECT_EQ(texture.texWidth, 4);
    EXPECT_TRUE(texture.HasPixelAccess());
    EXPECT_EQ(texture.GetPixel(0, 0).value, 0xFFFF0000u);

    // 300x200 pads to 512x256, while width still reports the image's 300.
    Qel::MemoryTexture wide(300, 200, Qel::PIXEL_FORMAT_R5G6B5, 1, 1, 1);
    texture.CreateFromImage(wide, 0);
    EXPECT_EQ(texture.texWidth, 512);
    EXPECT_EQ(texture.texHeight, 256);
    EXPECT_EQ(texture.width, 300);
    // Without the pixel-access flag there is no readable copy, and GetPixel returns 0xFFFFFFFF.
    EXPECT_FALSE(texture.HasPixelAccess());
    EXPECT_EQ(texture.GetPixel(0, 0).value, 0xFFFFFFFFu);

    // A full mip chain for 16x16 has 5 levels (16, 8, 4, 2, 1). The 32x32 image built with 3 as
    // its last argument yields 3 levels. Without the mipmap flag only 1 level is made.
    auto levels = [&]()
    { return static_cast<IDirect3DTexture8*>(texture.GetSystemHandle())->GetLevelCount(); };
    texture.CreateFromImage(Qel::MemoryTexture(16, 16, 0, 1, 1, 1), Qel::TEXTURE_FLAG_MIPMAPS);
    EXPECT_EQ(levels(), 5u);
    texture.CreateFromImage(Qel::MemoryTexture(32, 32, 0, 1, 1, 3), Qel::TEXTURE_FLAG_MIPMAPS);
    EXPECT_EQ(levels(), 3u);
    texture.CreateFromImage(Qel::MemoryTexture(32, 32, 0, 1, 1, 3), 0);
    EXPECT_EQ(levels(), 1u);

    // Out of memory three times, then success; a fourth failure is the end.
    D3D8StandIn::FailNextCreations(3, E_OUTOFMEMORY);
    texture.CreateFromImage(wide, 0);
    EXPECT_NE(texture.GetSystemHandle(), nullptr);
    QelTest::ThrowingReports reports;
    D3D8StandIn::FailNextCreations(4, D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_THROW(texture.CreateFromImage(wide, 0), Qel::Exception::Panic);
    EXPECT_NE(Report().find("Failed to create Direct3D texture: not enough memory"), std::string::npos);
    // A single E_FAIL is not retried and panics with the unknown-error message.
    D3D8StandIn::FailNextCreations(1, E_FAIL);
    EXPECT_THROW(texture.CreateFromImage(wide, 0), Qel::Exception::Panic);
    EXPECT_NE(Report().find("Failed to create Direct3D texture: unknown error"), std::string::npos);
    // No failures are queued, so the panic comes from the unsupported format rather than from
    // creation.
    D3D8StandIn::FailNextCreations(0, S_OK);
    EXPECT_THROW(texture.CreateFromImage(Qel::MemoryTexture(8, 8, Qel::PIXEL_FORMAT_PVRTC4, 1, 1, 1), 0),
                 Qel::Exception::Panic);
    EXPECT_NE(Report().find("GetD3DFormat(): Invalid texture format"), std::string::npos);
}
} // namespace
