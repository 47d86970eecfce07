// The game on a 16-bit desktop: a private Xvfb server whose only screen has
// 16 bits per pixel. The renderer asks for a back buffer in the desktop's
// format; the device must take it and frames must come out.
#include "tests/render/DX8TestSupport.h"
#include "tests/support/Xvfb.h"

namespace
{
TEST(Desktop16, TheRendererStartsAndDrawsOnASixteenBitScreen)
{
    QelTest::XvfbServer server("640x480x16");
    if (!server.SkipReason().empty())
        GTEST_SKIP() << server.SkipReason();
    QelTest::ThrowingReports reports; // a panic fails the test, with no message box to wait on
    D3D8StandIn::SetPacingForTesting(false);
    RenderTest::StartRenderingLayer(64, 48, &CreateDX8Renderer, false);
    ASSERT_GE(WinApiStandIn::GetDisplayCount(), 1u);
    EXPECT_EQ(WinApiStandIn::GetDisplay(0).currentMode.bitsPerPixel, 16u);
    auto* renderer = static_cast<DX8Renderer*>(RendererSubsystem.instance);
    for (int frame = 0; frame < 2; ++frame)
    {
        renderer->SetProjection2D(0, 0, 64, 48);
        renderer->BeginFrame();
        renderer->ClearScreen(Qel::Color(0xFF000000u));
        renderer->DrawAabb2d(Qel::Vector2(4, 4), Qel::Vector2(12, 10), Qel::Color(0xFFFF0000u), true);
        uint32_t width = 0, height = 0;
        std::unique_ptr<uint32_t[]> pixels(
            static_cast<uint32_t*>(renderer->GetMainRenderContext()->CaptureBackBuffer(width, height)));
        ASSERT_EQ(width, 64u);
        EXPECT_EQ(pixels[6 * 64 + 6] & 0xFFFFFFu, 0xFF0000u);
        EXPECT_EQ(pixels[20 * 64 + 20] & 0xFFFFFFu, 0u);
        renderer->EndFrame();
    }
    RenderTest::StopRenderingLayer();
}
} // namespace
