// The render window's full-screen modes on a real X server that can switch
// modes (Xorg with the dummy driver), without and with a window manager:
// the display and the window change together, and the desktop mode comes
// back however the process ends.
#include <gtest/gtest.h>

// Xlib, through the headers below, comes after gtest.
#include "Common/Diagnostics.h"
#include "Common/VarManager.h"
#include "TeskSources/Platforms/Win32/Win32GameRenderWindow.h"
#include "tests/render/RenderTestSupport.h"
#include "tests/support/XorgDummy.h"
#include "Platforms/Linux/WinApi/DesktopRestorer.h"
#include "Platforms/Linux/WinApi/WindowBridge.h"
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <functional>
#include <memory>

using RenderTest::FakeRenderer;

namespace
{
const bool WithWindowManager = QEL_WITH_WINDOW_MANAGER;

// Where the window's client area is on the screen, and its size.
struct Placement
{
    int x = -1, y = -1, width = 0, height = 0;
    bool operator==(const Placement& other) const
    {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
};

std::ostream& operator<<(std::ostream& out, const Placement& p)
{
    return out << "(" << p.x << ", " << p.y << ") " << p.width << "x" << p.height;
}

class XorgModes : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        server = std::make_unique<QelTest::XorgDummyServer>();
        skipReason = server->SkipReason();
        // SDL looks for a window manager once, when it starts: the manager
        // runs before the first window.
        if (skipReason.empty() && WithWindowManager && !server->StartWindowManager())
            skipReason = "openbox could not be started (scripts/setup installs it)";
    }

    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override
    {
        if (!skipReason.empty())
            GTEST_SKIP() << skipReason;
        Win32GameRenderWindow::ForgetLastPosition();
        VideoSubsystem.instance = VideoSubsystem.CreateInstance();
        VideoSubsystem.instance->EnumerateDevices();
        RendererSubsystem.instance = renderer = new FakeRenderer;
    }

    void TearDown() override
    {
        if (window)
        {
            window->SetVideoMode(800, 600, false);
            HWND handle = window->GetWindowHandle();
            delete window;
            GameRenderWindowSubsystem.instance = nullptr;
            DestroyWindow(handle);
            UnregisterClassA("Tesk GameEngine Window Class", nullptr);
        }
        if (renderer)
        {
            renderer->Shutdown();
            delete renderer;
            RendererSubsystem.instance = nullptr;
            delete VideoSubsystem.instance;
            VideoSubsystem.instance = nullptr;
        }
        Pump();
    }

    void Open(int width, int height, bool fullscreen)
    {
        Qel::VarManager::GetInstance()->SetInteger("RenderWidth", width);
        Qel::VarManager::GetInstance()->SetInteger("RenderHeight", height);
        Qel::VarManager::GetInstance()->SetInteger("RenderFullscreen", fullscreen ? 1 : 0);
        window = static_cast<Win32GameRenderWindow*>(GameRenderWindowSubsystem.CreateInstance());
        GameRenderWindowSubsystem.instance = window;
        window->Initialize();
    }

    // Reads messages as a main loop does; keeps those of the left button.
    void Pump()
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            if (msg.message == WM_LBUTTONDOWN || msg.message == WM_LBUTTONUP)
                clicks.push_back(msg);
            // Moves reach the window as the window procedure would pass them on.
            if (msg.message == WM_MOVE && window)
                window->SetPosition(GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam));
        }
    }

    // The X window's client area as the X server has it.
    Placement OnScreen() const
    {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(WinApiStandIn::GetSdlWindow(window->GetWindowHandle()), &info))
            return {};
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return {};
        Placement placement;
        XWindowAttributes attributes;
        ::Window child;
        if (XGetWindowAttributes(display, info.info.x11.window, &attributes) &&
            XTranslateCoordinates(display, info.info.x11.window, DefaultRootWindow(display), 0, 0,
                                  &placement.x, &placement.y, &child))
        {
            placement.width = attributes.width;
            placement.height = attributes.height;
        }
        XCloseDisplay(display);
        return placement;
    }

    // The frame the window manager keeps around the client: its extents
    // (left, right, top, bottom) and whether it offers to close and to
    // minimise the window.
    struct Frame
    {
        std::vector<long> extents;
        bool closes = false, minimises = false;
        bool operator==(const Frame& other) const
        {
            return extents == other.extents && closes == other.closes && minimises == other.minimises;
        }
    };

    Frame Decoration() const
    {
        Frame frame;
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(WinApiStandIn::GetSdlWindow(window->GetWindowHandle()), &info))
            return frame;
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return frame;
        auto read = [&](const char* name, Atom type)
        {
            std::vector<long> values;
            Atom actual = 0;
            int format = 0;
            unsigned long count = 0, remaining = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, info.info.x11.window, XInternAtom(display, name, False), 0, 64,
                                   False, type, &actual, &format, &count, &remaining, &data) == Success &&
                data && format == 32)
                values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
            if (data)
                XFree(data);
            return values;
        };
        frame.extents = read("_NET_FRAME_EXTENTS", XA_CARDINAL);
        for (long action : read("_NET_WM_ALLOWED_ACTIONS", XA_ATOM))
        {
            frame.closes =
                frame.closes || Atom(action) == XInternAtom(display, "_NET_WM_ACTION_CLOSE", False);
            frame.minimises =
                frame.minimises || Atom(action) == XInternAtom(display, "_NET_WM_ACTION_MINIMIZE", False);
        }
        XCloseDisplay(display);
        return frame;
    }

    // Pumps until the condition holds; false when the deadline passes first.
    bool WaitFor(const std::function<bool()>& done,
                 std::chrono::steady_clock::duration deadline = QelTest::XvfbDeadline)
    {
        auto end = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < end)
        {
            Pump();
            if (done())
                return true;
            SDL_Delay(10);
        }
        return false;
    }

    bool Shows(std::pair<int, int> screen, Placement placement)
    {
        // The window manager answers at once on an idle server: ten seconds
        // is plenty, and keeps a failing run short.
        return WaitFor([&] { return QelTest::ScreenSize() == screen && OnScreen() == placement; },
                       std::chrono::seconds(10));
    }

    void ExpectShows(std::pair<int, int> screen, Placement placement)
    {
        EXPECT_TRUE(Shows(screen, placement))
            << "screen " << QelTest::ScreenSize().first << "x" << QelTest::ScreenSize().second << ", window "
            << OnScreen() << "; wanted " << screen.first << "x" << screen.second << ", " << placement;
    }

    static std::unique_ptr<QelTest::XorgDummyServer> server;
    static std::string skipReason;
    FakeRenderer* renderer = nullptr;
    Win32GameRenderWindow* window = nullptr;
    std::vector<MSG> clicks;
};

std::unique_ptr<QelTest::XorgDummyServer> XorgModes::server;
std::string XorgModes::skipReason;

const std::pair<int, int> Desktop{1024, 768};

#if !QEL_WITH_WINDOW_MANAGER

// Without a window manager nobody else sizes and places the window.
TEST_F(XorgModes, FullScreenModesMoveTheDisplayAndTheWindowTogether)
{
    Open(800, 600, false);
    ExpectShows(Desktop, {112, 84, 800, 600});

    window->SetVideoMode(800, 600, true);
    ExpectShows({800, 600}, {0, 0, 800, 600});
    window->SetVideoMode(640, 480, true);
    ExpectShows({640, 480}, {0, 0, 640, 480});
    EXPECT_EQ(renderer->resizes.back(), "640x480 full");
    EXPECT_EQ(window->GetWidth(), 640);

    // A click lands where the frame shows it.
    ASSERT_TRUE(QelTest::RunTool({"xdotool", "mousemove", "320", "240", "click", "1"}));
    ASSERT_TRUE(WaitFor([&] { return clicks.size() >= 2; }));
    EXPECT_EQ(GET_X_LPARAM(clicks[0].lParam), 320);
    EXPECT_EQ(GET_Y_LPARAM(clicks[0].lParam), 240);

    window->SetVideoMode(800, 600, false);
    ExpectShows(Desktop, {112, 84, 800, 600});
}

// Each way out of a process in full screen at 800x600 (in a child process):
// the desktop's 1024x768 is back afterwards.
TEST_F(XorgModes, TheDesktopModeIsBackOnEveryWayOut)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case
    {
        const char* name;
        std::function<void()> leave;
        std::function<bool(int)> ended;
    };
    const Case cases[] = {
        {"a panic", [] { Qel::Panic(__FILE__, __LINE__, "the game gave up"); }, ::testing::ExitedWithCode(1)},
        {"ExitProcess", [] { ExitProcess(3); }, ::testing::ExitedWithCode(3)},
        {"exit, as a return from main", [] { std::exit(4); }, ::testing::ExitedWithCode(4)},
        {"a crash", [] { raise(SIGSEGV); }, [](int status) { return status != 0; }},
        {"SIGTERM", [] { raise(SIGTERM); }, ::testing::KilledBySignal(SIGTERM)},
    };
    for (const Case& c : cases)
    {
        EXPECT_EXIT(
            {
                // No error box: the report goes straight on to its end.
                Qel::SetErrorHandler([](const char*, void*) {}, nullptr);
                Open(800, 600, true);
                if (!Shows({800, 600}, {0, 0, 800, 600}))
                    std::_Exit(99);
                c.leave();
            },
            c.ended, "")
            << c.name;
        EXPECT_TRUE(WaitFor([] { return QelTest::ScreenSize() == Desktop; }, std::chrono::seconds(10)))
            << c.name;
        // Leave the desktop as the next case expects it, whatever happened.
        if (QelTest::ScreenSize() != Desktop)
            QelTest::RunTool({"xrandr", "-s", "1024x768"});
    }
}

// What the restorer of the desktop's modes answers (in a child process: it
// serves once per process): true only when the server shows the recorded
// modes afterwards, and as soon as that is so, whatever other processes the
// game started hold.
TEST_F(XorgModes, TheDesktopRestorerSaysWhetherTheModesAreBack)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case
    {
        const char* name;
        std::function<void()> before;
        int exitCode; // 0: back, 1: not
    };
    const Case cases[] = {
        {"the server shows the recorded modes", [] {}, 0},
        {"a child process holds copies of the game's files",
         []
         {
             // It ends when this process does: it waits for a pipe only
             // this process writes to.
             int ends[2];
             if (pipe(ends) != 0)
                 std::_Exit(98);
             if (fork() == 0)
             {
                 close(ends[1]);
                 char byte;
                 while (read(ends[0], &byte, 1) != 0)
                     continue;
                 std::_Exit(0);
             }
             close(ends[0]);
         },
         0},
        {"the display is gone", [] { setenv("DISPLAY", ":65000", 1); }, 1},
    };
    for (const Case& c : cases)
    {
        EXPECT_EXIT(
            {
                WinApiStandIn::SaveDesktopModes(nullptr);
                c.before();
                // A bound on failure only: the answer comes in milliseconds.
                std::_Exit(WinApiStandIn::RestoreDesktopModesApart(20000) ? 0 : 1);
            },
            ::testing::ExitedWithCode(c.exitCode), "")
            << c.name;
    }
}
#else
// The window manager is asked for full screen at the desktop's size too, and
// going back puts the window where it was, round trip after round trip.
// Windowed, the window has its title bar, close and minimise boxes again.
TEST_F(XorgModes, UnderAWindowManagerFullScreenCoversTheDisplayAndWindowedComesBack)
{
    Open(800, 600, false);
    ExpectShows(Desktop, {112, 84, 800, 600});
    Frame windowed;
    ASSERT_TRUE(WaitFor(
        [&]
        {
            windowed = Decoration();
            return windowed.extents.size() == 4 && windowed.extents[2] > windowed.extents[0];
        }))
        << "no title bar on the new window";
    EXPECT_TRUE(windowed.closes && windowed.minimises);
    auto expectFramed = [&](const char* after)
    {
        EXPECT_TRUE(WaitFor([&] { return Decoration() == windowed; }, std::chrono::seconds(10)))
            << "after " << after << ": frame extents " << ::testing::PrintToString(Decoration().extents)
            << ", wanted " << ::testing::PrintToString(windowed.extents);
    };
    for (int round = 0; round < 2; ++round)
    {
        window->SetVideoMode(1024, 768, true);
        ExpectShows(Desktop, {0, 0, 1024, 768});
        window->SetVideoMode(800, 600, false);
        ExpectShows(Desktop, {112, 84, 800, 600});
        expectFramed("full screen at the desktop's size");
    }
    window->SetVideoMode(640, 480, true);
    ExpectShows({640, 480}, {0, 0, 640, 480});
    window->SetVideoMode(800, 600, false);
    ExpectShows(Desktop, {112, 84, 800, 600});
    expectFramed("full screen at 640x480");
}

// A click on the window of a game in the background both activates the
// window and reaches it, as on Windows.
TEST_F(XorgModes, UnderAWindowManagerTheClickThatActivatesTheWindowReachesIt)
{
    Open(800, 600, false);
    ExpectShows(Desktop, {112, 84, 800, 600});
    HWND handle = window->GetWindowHandle();
    SDL_Window* sdl = WinApiStandIn::GetSdlWindow(handle);
    ASSERT_TRUE(WaitFor(
        [&]
        {
            if (SDL_GetKeyboardFocus() == sdl)
                return GetActiveWindow() == handle;
            SetFocus(handle);
            return false;
        }))
        << "the game never had the keyboard";

    // Another program's window, beside the game's, takes the focus.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    ::Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 100, 40, 0, 0, 0);
    XMapWindow(display, other);
    XSync(display, False);
    ASSERT_TRUE(QelTest::RunTool({"xdotool", "windowactivate", "--sync", std::to_string(other)}));
    EXPECT_TRUE(WaitFor([&] { return GetActiveWindow() == nullptr; })) << "the game kept the activation";
    clicks.clear();

    ASSERT_TRUE(QelTest::RunTool({"xdotool", "mousemove", "512", "384", "click", "1"}));
    EXPECT_TRUE(
        WaitFor([&] { return GetActiveWindow() == handle && clicks.size() >= 2; }, std::chrono::seconds(10)))
        << "active " << (GetActiveWindow() == handle) << ", " << clicks.size() << " button messages";
    if (clicks.size() >= 2)
    {
        EXPECT_EQ(clicks[0].message, UINT(WM_LBUTTONDOWN));
        EXPECT_EQ(clicks[1].message, UINT(WM_LBUTTONUP));
        EXPECT_EQ(GET_X_LPARAM(clicks[0].lParam), 400);
        EXPECT_EQ(GET_Y_LPARAM(clicks[0].lParam), 300);
    }
    XDestroyWindow(display, other);
    XCloseDisplay(display);
}
#endif
} // namespace
