// A private Xorg server on the dummy video driver, for tests of real display
// mode switches (Xvfb cannot switch modes), with a window manager (openbox)
// that a test may start and stop. Modes: 1024x768 (the desktop), 800x600,
// 640x480. Tests skip with SkipReason() when the server cannot start;
// XorgDummyTest is the fixture that does so.
#pragma once
// gtest before Xlib, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"
#include "tests/support/Xvfb.h"
#include <X11/Xlib.h>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <thread>

namespace QelTest
{
// The root window's size as a new connection sees it, or (0, 0).
inline std::pair<int, int> ScreenSize()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return {0, 0};
    std::pair<int, int> size{DisplayWidth(display, 0), DisplayHeight(display, 0)};
    XCloseDisplay(display);
    return size;
}

class XorgDummyServer
{
public:
    // Death-test children reuse the server their parent started.
    static constexpr const char* DisplayVariable = "QEL_TEST_XORG_DISPLAY";

    XorgDummyServer()
    {
        if (const char* running = getenv(DisplayVariable))
        {
            Point(running);
            return;
        }
        std::ofstream(directory.Path() + "/dummy.conf") << Config;
        int fds[2];
        if (pipe(fds) != 0)
        {
            skipReason = "no pipe for Xorg";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::string log = directory.Path() + "/Xorg.log";
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Auto-repeat off, as on Xvfb (Xvfb.h).
        server =
            Spawn({"Xorg", "-config", directory.Path() + "/dummy.conf", "-logfile", log, "-nolisten", "tcp",
                   "-noreset", "-novtswitch", "-sharevts", "-r", "-displayfd", std::to_string(fds[1])},
                  &actions);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string number = server > 0 ? ReadDisplayNumber(fds[0]) : std::string();
        close(fds[0]);
        if (number.empty())
        {
            skipReason = "Xorg with the dummy driver could not be started (it needs root, and "
                         "xserver-xorg-video-dummy, which scripts/setup installs)";
            return;
        }
        Point(":" + number);
        setenv(DisplayVariable, (":" + number).c_str(), 1);
    }

    ~XorgDummyServer()
    {
        StopWindowManager();
        if (server > 0)
        {
            unsetenv(DisplayVariable);
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
    }

    XorgDummyServer(const XorgDummyServer&) = delete;
    XorgDummyServer& operator=(const XorgDummyServer&) = delete;

    const std::string& SkipReason() const { return skipReason; }

    // Starts openbox and waits until it manages the screen; false when it
    // cannot be started.
    bool StartWindowManager()
    {
        windowManager = Spawn({"openbox", "--sm-disable"});
        if (windowManager <= 0)
            return false;
        auto end = std::chrono::steady_clock::now() + XvfbDeadline;
        while (std::chrono::steady_clock::now() < end)
        {
            if (WindowManagerManages())
                return true;
            usleep(50000);
        }
        return false;
    }

    void StopWindowManager()
    {
        if (windowManager <= 0)
            return;
        // openbox has been seen to sleep on through a SIGTERM: after a
        // while it is killed.
        kill(windowManager, SIGTERM);
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (waitpid(windowManager, nullptr, WNOHANG) == 0)
        {
            if (std::chrono::steady_clock::now() >= end)
            {
                kill(windowManager, SIGKILL);
                waitpid(windowManager, nullptr, 0);
                break;
            }
            usleep(20000);
        }
        windowManager = -1;
    }

private:
    static constexpr const char* Config = R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 65536
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "1024x768" 63.50 1024 1072 1176 1328 768 771 775 798 -hsync +vsync
  Modeline "800x600" 38.25 800 832 912 1024 600 603 607 624 -hsync +vsync
  Modeline "640x480" 23.75 640 664 720 800 480 483 487 500 -hsync +vsync
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "1024x768" "800x600" "640x480"
  EndSubSection
EndSection
)";

    void Point(const std::string& display)
    {
        setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        if (!RunTool({"xdotool", "version"}))
            skipReason = "xdotool is missing (scripts/setup installs it)";
    }

    // True once the window manager takes a new window into its frame.
    static bool WindowManagerManages()
    {
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return false;
        ::Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
        XSelectInput(display, probe, StructureNotifyMask);
        XMapWindow(display, probe);
        XFlush(display);
        bool reparented = false;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!reparented && std::chrono::steady_clock::now() < end)
        {
            XEvent event;
            if (XCheckTypedWindowEvent(display, probe, ReparentNotify, &event))
                reparented = true;
            else
                usleep(10000);
        }
        XDestroyWindow(display, probe);
        XCloseDisplay(display);
        return reparented;
    }

    TemporaryDirectory directory;
    pid_t server = -1;
    pid_t windowManager = -1;
    std::string skipReason;
};
// A test with a server of its own, skipped when the server (or, when the
// fixture asks for one, the window manager) cannot start, and a connection
// of the test's own to it. A fixture's own SetUp runs this one first and
// returns when IsSkipped() or HasFatalFailure().
class XorgDummyTest : public ::testing::Test
{
protected:
    explicit XorgDummyTest(bool managed_ = false) : managed(managed_) {}

    void SetUp() override
    {
        if (!server.SkipReason().empty())
            GTEST_SKIP() << server.SkipReason();
        if (managed && !server.StartWindowManager())
            GTEST_SKIP() << "openbox could not be started (scripts/setup installs it)";
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
    }

    void TearDown() override
    {
        if (display)
            XCloseDisplay(display);
    }

    // Asks every 20 ms until the answer is true; false when XvfbDeadline
    // passes first.
    static bool WaitUntil(const std::function<bool()>& done)
    {
        auto end = std::chrono::steady_clock::now() + XvfbDeadline;
        while (std::chrono::steady_clock::now() < end)
        {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    XorgDummyServer server;
    TemporaryDirectory game;
    Display* display = nullptr;

private:
    const bool managed;
};
} // namespace QelTest
