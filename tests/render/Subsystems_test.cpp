/*
 * Tests the global subsystem accessors and the start-up and shutdown of the rendering subsystems.
 * An accessor with no instance fails an assertion that reports the common accessor's location.
 * StartupRenderingSubsystems builds video, then the renderer, then the window, then fonts.
 * ShutdownRenderingSubsystems deinits the renderer, shuts fonts down once renderer and window are
 * gone, and destroys fonts while the video system still exists. A service without a factory stops
 * start-up at its accessor, and shutdown still releases what was already built.
 */
#include "tests/render/RenderWindowSupport.h"

using namespace RenderTest;

namespace
{
TEST(Subsystems, ReachingAServiceThatIsNotThereIsAContractFailure)
{
    // While ThrowingReports is active, a failed assertion is thrown as Qel::Exception::Assertion
    // and its report text stays readable.
    QelTest::ThrowingReports reports;
    ASSERT_EQ(RendererSubsystem.instance, nullptr);
    EXPECT_THROW(RendererSubsystem.GetInstance(), Qel::Exception::Assertion);
    std::string report = Qel::Detail::GetReportText();
    // The report points at the shared accessor in TeskCommon.h, not at the caller.
    EXPECT_NE(report.find("TeskSources/Common/TeskCommon.h\", line 60"), std::string::npos) << report;
    EXPECT_THROW(VideoSubsystem.GetInstance(), Qel::Exception::Assertion);
    EXPECT_THROW(FontSubsystem.GetInstance(), Qel::Exception::Assertion);
    EXPECT_EQ(GetPlatformId(), 1);
}

TEST(Subsystems, StartInOrderAndEndWithTheVideoSystemLast)
{
    UseTwoMonitors();
    Win32GameRenderWindow::ForgetLastPosition();
    std::vector<std::string>& events = FakeRenderer::events;
    // The list is static and may hold entries from earlier tests.
    events.clear();
    // What each step finds of the others shows the order.
    RendererSubsystem.factory = []() -> PlatformRenderer*
    {
        // The factory records whether the video system already exists when the renderer is made.
        FakeRenderer::events.push_back(VideoSubsystem.instance ? "renderer after video" : "renderer first");
        return new FakeRenderer;
    };
    // The font system is a heap int cast to FontSystem*. Only the hooks below touch it, and
    // destroy casts it back to free it.
    FontSubsystem.factory = []() { return reinterpret_cast<FontSystem*>(new int(7)); };
    FontSubsystem.init = [](FontSystem*)
    {
        FakeRenderer::events.push_back(GameRenderWindowSubsystem.instance ? "fonts after window"
                                                                          : "fonts early");
    };
    FontSubsystem.shutdown = [](FontSystem*)
    {
        // This passes only if both the renderer and the window are already gone when fonts shut
        // down.
        FakeRenderer::events.push_back(RendererSubsystem.instance || GameRenderWindowSubsystem.instance
                                           ? "fonts end early"
                                           : "fonts end after renderer and window");
    };
    FontSubsystem.destroy = [](FontSystem* fonts)
    {
        FakeRenderer::events.push_back(VideoSubsystem.instance ? "fonts gone, video still there"
                                                               : "video gone");
        delete reinterpret_cast<int*>(fonts);
    };
    QelTest::DebugCapture capture;
    StartupRenderingSubsystems();
    EXPECT_EQ(VideoSubsystem.GetInstance()->GetDeviceCount(), 2u);
    EXPECT_NE(GameRenderWindowSubsystem.GetInstance()->GetWindowHandle(), nullptr);
    HWND handle = GameRenderWindowSubsystem.GetInstance()->GetWindowHandle();
    EXPECT_EQ(RendererSubsystem.GetInstance()->GetMainRenderContext(),
              GameRenderWindowSubsystem.GetInstance()->GetRenderContext());
    // Device enumeration prints first, at offset 0 of the captured text.
    EXPECT_EQ(capture.Text().find("Found video device"), 0u);

    ShutdownRenderingSubsystems();
    // "video gone" is absent, so fonts are destroyed before the video system is deleted; "fonts
    // after window" shows that fonts start after the window.
    EXPECT_EQ(events, (std::vector<std::string>{"renderer after video", "renderer init", "fonts after window",
                                                "renderer deinit", "fonts end after renderer and window",
                                                "fonts gone, video still there"}));
    EXPECT_EQ(VideoSubsystem.instance, nullptr);
    EXPECT_EQ(RendererSubsystem.instance, nullptr);
    EXPECT_EQ(GameRenderWindowSubsystem.instance, nullptr);
    EXPECT_EQ(FontSubsystem.instance, nullptr);
    EXPECT_FALSE(IsWindowVisible(handle)); // hidden, not destroyed
    ShutdownRenderingSubsystems();         // nothing left: nothing happens

    // The hidden window still exists, so the test destroys it and unregisters the class itself.
    DestroyWindow(handle);
    UnregisterClassA("Tesk GameEngine Window Class", nullptr);
    RendererSubsystem.factory = nullptr;
    // Resetting the factory and all font hooks keeps later tests on the defaults.
    FontSubsystem = {};
    WinApiStandIn::SetDisplaysForTesting({});
}

TEST(Subsystems, AServiceWithoutFactoryStopsStartUpAtItsAccessor)
{
    UseTwoMonitors();
    QelTest::ThrowingReports reports;
    RendererSubsystem.factory = nullptr;
    // Start-up builds the video system and then asserts at the renderer's accessor, so the
    // renderer never gets an instance.
    EXPECT_THROW(StartupRenderingSubsystems(), Qel::Exception::Assertion);
    EXPECT_NE(VideoSubsystem.instance, nullptr);
    EXPECT_EQ(RendererSubsystem.instance, nullptr);
    // Shutdown copes with a partial start and deletes the video system that was built.
    ShutdownRenderingSubsystems();
    EXPECT_EQ(VideoSubsystem.instance, nullptr);
    WinApiStandIn::SetDisplaysForTesting({});
}
} // namespace
