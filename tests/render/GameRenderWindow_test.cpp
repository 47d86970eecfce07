#include "Platforms/Linux/WinApi/WindowBridge.h"
#include "tests/render/RenderWindowSupport.h"
#include <SDL.h>
#include <algorithm>
#include <vector>

using namespace RenderTest;

namespace
{
// Checks each edge on its own, so a failure names the edge that is off.
void ExpectRect(const RECT& rect, LONG left, LONG top, LONG right, LONG bottom)
{
    EXPECT_EQ(rect.left, left);
    EXPECT_EQ(rect.top, top);
    EXPECT_EQ(rect.right, right);
    EXPECT_EQ(rect.bottom, bottom);
}

TEST_F(RenderWindowTest, AWindowedWindowIsCentredOnItsMonitorWithTheFrameOutside)
{
    QelTest::DebugCapture capture;
    Qel::VarManager::GetInstance()->SetString("ProductName", "");
    // The capture starts before Open(), so its text holds exactly the creation message.
    Open();
    // Centred on the 1920x1080 monitor: left = (1920 - 800) / 2 = 560, top = (1080 - 600) / 2 =
    // 240.
    ExpectRect(window->ClientRect(), 560, 240, 1360, 840);
    // The frame adds 3 pixels left, right and below and 26 above: 560 - 3 = 557 and 240 - 26 =
    // 214.
    ExpectRect(window->WindowRect(), 557, 214, 1363, 843);
    EXPECT_EQ(window->GetWidth(), 800);
    EXPECT_EQ(window->GetHeight(), 600);
    EXPECT_FALSE(window->IsFullscreen());
    EXPECT_EQ(capture.Text(),
              "GameRenderWindowSubsystem: Creating a rendering window at resolution (800x600)\n");

    // The Win32 window agrees, and it is shown, active and the main render context's.
    HWND handle = window->GetWindowHandle();
    RECT client;
    ASSERT_TRUE(GetClientRect(handle, &client));
    ExpectRect(client, 0, 0, 800, 600);
    // WS_VISIBLE is masked out so that the style compares the same whether or not the window is
    // shown yet.
    EXPECT_EQ(GetWindowLongA(handle, GWL_STYLE) & ~WS_VISIBLE, LONG(0x00CA0000));
    EXPECT_TRUE(IsWindowVisible(handle));
    EXPECT_TRUE(window->IsActive());
    ASSERT_EQ(renderer->GetRenderContexts().size(), 1u);
    EXPECT_EQ(renderer->GetMainRenderContext(), window->GetRenderContext());
    // Both buffers start black.
    EXPECT_EQ(renderer->clears, (std::vector<uint32_t>{0xFF000000u, 0xFF000000u}));
    // Two presents go with the two black clears above, one for each buffer.
    EXPECT_EQ(static_cast<FakeContext*>(window->GetRenderContext())->presented, 2);
    EXPECT_EQ(renderer->viewport, Qel::IntVector2(800, 600));
    EXPECT_TRUE(renderer->resizes.empty());

    int x = 0, y = 0;
    // Screen to client subtracts the client origin: 600 - 560 = 40 and 250 - 240 = 10.
    window->ScreenToWindow(600, 250, &x, &y);
    EXPECT_EQ(x, 40);
    EXPECT_EQ(y, 10);
    // The reverse adds the origin and takes points outside the client area as they are: -1 + 560 =
    // 559.
    window->WindowToScreen(-1, 0, &x, &y);
    EXPECT_EQ(x, 559);
    EXPECT_EQ(y, 240);
    EXPECT_EQ(window->GetAvailableResolutions(),
              (std::vector<std::string>{"800x600", "1024x768", "1280x720", "1920x1080"}));
    EXPECT_FLOAT_EQ(window->GetAspectRatio(), 1.0f);
}

TEST_F(RenderWindowTest, TheWindowClassTakesDoubleClicks)
{
    Open();
    HWND handle = window->GetWindowHandle();
    // A left double click is pushed into SDL for the SDL window behind the handle, and the queue
    // is then drained. The window class must turn it into WM_LBUTTONDBLCLK.
    SDL_Event event{};
    event.type = SDL_MOUSEBUTTONDOWN;
    event.button.windowID = SDL_GetWindowID(WinApiStandIn::GetSdlWindow(handle));
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = SDL_PRESSED;
    event.button.clicks = 2;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    std::vector<UINT> messages;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        messages.push_back(msg.message);
    EXPECT_NE(std::find(messages.begin(), messages.end(), UINT(WM_LBUTTONDBLCLK)), messages.end());
}

TEST_F(RenderWindowTest, TheSameModeAgainDoesNothing)
{
    Open();
    // The capture starts after Open(), so an empty text means the repeated mode logged nothing.
    QelTest::DebugCapture capture;
    window->SetVideoMode(800, 600, false);
    EXPECT_EQ(capture.Text(), "");
    EXPECT_TRUE(renderer->resizes.empty());
}

TEST_F(RenderWindowTest, FullScreenTakesTheClosestModeForWindowAndBackBuffer)
{
    Open();
    QelTest::DebugCapture capture;
    // 1000x700 is not a mode. The closest of the four, 1024x768, is what both the window and the
    // back buffer get.
    window->SetVideoMode(1000, 700, true);
    EXPECT_TRUE(window->IsFullscreen());
    EXPECT_EQ(window->GetWidth(), 1024);
    EXPECT_EQ(window->GetHeight(), 768);
    ExpectRect(window->ClientRect(), 0, 0, 1024, 768);
    ExpectRect(window->WindowRect(), 0, 0, 1024, 768);
    // The renderer is resized to the full-screen back buffer exactly once.
    EXPECT_EQ(renderer->resizes, std::vector<std::string>{"1024x768 full"});
    EXPECT_EQ(capture.Text(),
              "Video System: Setting current display mode #2: 1024 x  768\n"
              "GameRenderWindowSubsystem: Adjusting a rendering window for mode: (1024x768)\n");
    EXPECT_EQ(WinApiStandIn::GetDisplay(0).currentMode.width, 1024u);
    // Full screen uses a bare popup, with no frame, so the window rect equals the client rect.
    EXPECT_EQ(GetWindowLongA(window->GetWindowHandle(), GWL_STYLE) & ~WS_VISIBLE, LONG(WS_POPUP));

    // Back to a window: the desktop mode returns and the window its old place.
    window->SetVideoMode(800, 600, false);
    // Returning to a window restores the desktop's 1920-wide mode and the client area's centred
    // place from before full screen.
    EXPECT_FALSE(window->IsFullscreen());
    EXPECT_EQ(WinApiStandIn::GetDisplay(0).currentMode.width, 1920u);
    ExpectRect(window->ClientRect(), 560, 240, 1360, 840);
    EXPECT_EQ(renderer->resizes.back(), "800x600");
}

TEST_F(RenderWindowTest, AMovedWindowKeepsItsPlaceAcrossModeChanges)
{
    Open();
    // Moves the client origin. The frame follows at 3 pixels to the left and 26 above: (97, 24).
    window->SetPosition(100, 50); // as the window procedure reports a move
    ExpectRect(window->ClientRect(), 100, 50, 900, 650);
    ExpectRect(window->WindowRect(), 97, 24, 903, 653);
    window->SetVideoMode(1024, 768, false);
    // The top-left corner stays at (100, 50) while the size grows: 100 + 1024 = 1124 and 50 + 768
    // = 818.
    ExpectRect(window->ClientRect(), 100, 50, 1124, 818);
}

TEST_F(RenderWindowTest, AWindowThatWouldLeaveItsMonitorIsMovedBack)
{
    Open();
    window->SetPosition(1000, 700);
    // At (1000, 700) a 1024x768 client would reach past the 1920x1080 monitor, so the window is
    // pushed back up and left.
    window->SetVideoMode(1024, 768, false);
    // The frame ends at the monitor's bottom and right edges.
    EXPECT_EQ(window->WindowRect().bottom, 1080);
    EXPECT_EQ(window->WindowRect().right, 1920);
    // The 3-pixel bottom frame sits between the client bottom, 1077, and the monitor edge, 1080.
    EXPECT_EQ(window->ClientRect().bottom, 1077);
    // Larger than the monitor: moved back only as far as its far edges.
    window->SetVideoMode(1920, 1080, false);
    // The frame is 1920 + 6 by 1080 + 29. Aligned to the far edges, it starts at 1920 - 1926 = -6
    // and 1080 - 1109 = -29.
    ExpectRect(window->WindowRect(), -6, -29, 1920, 1080);
}

TEST_F(RenderWindowTest, StartsFullScreenWhenConfiguredAndFollowsAMonitorChange)
{
    // Sets the configured size and full-screen flag before Open() reads them; the later call puts
    // back a windowed 800x600.
    SetSize(1280, 1024, 1);
    Open();
    EXPECT_TRUE(window->IsFullscreen());
    EXPECT_EQ(window->GetWidth(), 1280); // width decides: 1280x720 is the closest mode
    EXPECT_EQ(window->GetHeight(), 720);
    SetSize(800, 600, 0);

    window->SetVideoMode(800, 600, false);
    window->SetPosition(2200, 100); // dragged onto the second monitor
    // Gives the Win32 window the frame rect of client (2200, 100): 2197 and 74, 806 by 629.
    // UpdateMonitor() then finds the window on the second display.
    SetWindowPos(window->GetWindowHandle(), nullptr, 2197, 74, 806, 629, SWP_NOZORDER);
    window->UpdateMonitor();
    EXPECT_EQ(window->GetDeviceIndex(), 1);
    EXPECT_EQ(renderer->deviceChanges, 1);
    // The second call finds the same monitor and does not tell the renderer again.
    window->UpdateMonitor();
    EXPECT_EQ(renderer->deviceChanges, 1);
    EXPECT_EQ(window->GetAvailableResolutions(), (std::vector<std::string>{"1024x768", "1280x1024"}));
}

TEST_F(RenderWindowTest, NullOutputsAreContractFailures)
{
    Open();
    // Makes a failed check throw instead of reporting and waiting.
    QelTest::ThrowingReports reports;
    int x;
    EXPECT_THROW(window->ScreenToWindow(0, 0, &x, nullptr), Qel::Exception::Assertion);
    // The report text names the window's source file and the place of the check. Moving those
    // checks in that file changes what these strings must match.
    EXPECT_NE(std::string(Qel::Detail::GetReportText())
                  .find("TeskSources/Platforms/Win32/Win32GameRenderWindow.cpp\", line 318"),
              std::string::npos);
    EXPECT_THROW(window->WindowToScreen(0, 0, nullptr, &x), Qel::Exception::Assertion);
    EXPECT_NE(std::string(Qel::Detail::GetReportText()).find("line 328"), std::string::npos);
}

TEST_F(RenderWindowTest, TheTitleIsTheProductNameAndHidingHidesTheWindow)
{
    // The window title is taken from the ProductName variable when the window opens.
    Qel::VarManager::GetInstance()->SetString("ProductName", "Tiny Game");
    Open();
    EXPECT_EQ(SDL_GetWindowTitle(WinApiStandIn::GetSdlWindow(window->GetWindowHandle())),
              std::string("Tiny Game"));
    window->Hide();
    EXPECT_FALSE(IsWindowVisible(window->GetWindowHandle()));
    EXPECT_FALSE(window->IsActive());
}
} // namespace
