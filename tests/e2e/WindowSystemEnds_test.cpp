// The real brisko on a private Xorg server that switches modes, without a
// window manager: ended from outside, by a signal at any moment in full
// screen or by another program destroying its window, it ends promptly with
// the desktop's mode back and its saves kept, and the next start plays.
#include <gtest/gtest.h>

// Xlib, through the headers below, comes after gtest.
#include "tests/e2e/BriskoProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XWindows.h"
#include "tests/support/XorgDummy.h"
#include <chrono>
#include <csignal>
#include <random>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

const char* const Title = "Ending Game";
const std::pair<int, int> Desktop{1024, 768};
// How long an ended game may take to be gone: a bound on failure, far above
// what ending takes.
const int GoneWithinSeconds = 10;

// The game changes its full-screen mode every few frames when `switching`,
// so that much of its time is spent in calls to the X server.
std::string MainScript(bool fullscreen, bool switching = false)
{
    return std::string("local switching = ") + (switching ? "true" : "false") + R"(
local vars = Qel.VarManager.GetInstance()
vars:SetInteger('RenderWidth', 800)
vars:SetInteger('RenderHeight', 600)
vars:SetInteger('RenderFullscreen', )" +
           (fullscreen ? "1" : "0") + R"()
vars:SetString('ProductName', 'Ending Game')
local app = Qel.Application.GetInstance()
app:Startup()
Qel.SaveStringToFile('slot.sav', 'SAVED')
local frames, small = 0, false
local listener = Qel.Lua__ApplicationListener.new_local()
listener:tolua__set_instance({
  OnUpdate = function()
    frames = frames + 1
    if frames == 5 then Print('ready') end
    if switching and frames > 5 and frames % 3 == 0 then
      small = not small
      app:SetWindowResolution(small and Qel.IntVector2(640, 480) or Qel.IntVector2(800, 600))
    end
  end,
  OnClose = function() app:Terminate() end,
})
app:SetListener(listener)
Print('loop ' .. app:MainLoop())
)";
}

// Starts, plays full screen or windowed, and fails at once: the error box
// shows over the game, which holds its mode while it waits.
std::string FailingScript(bool fullscreen)
{
    return std::string(R"(
local vars = Qel.VarManager.GetInstance()
vars:SetInteger('RenderWidth', 800)
vars:SetInteger('RenderHeight', 600)
vars:SetInteger('RenderFullscreen', )") +
           (fullscreen ? "1" : "0") + R"()
vars:SetString('ProductName', 'Ending Game')
Qel.Application.GetInstance():Startup()
Print('ready')
error('boom')
)";
}

const char* const ErrorBoxCaption = "Lua error has occurred";

class WindowSystemEnds : public QelTest::XorgDummyTest
{
protected:
    // The desktop's mode is back after a run. A run that left another one
    // ends the test: the runs after it would start from that mode.
    static bool DesktopIsBack()
    {
        return WaitUntil([] { return QelTest::ScreenSize() == Desktop; });
    }

    static void OnXorg() { setenv("SDL_VIDEODRIVER", "x11", 1); }
};

// SIGTERM and SIGINT at random moments of full-screen play that changes
// modes, in many runs that share one single-instance mutex: each run ends
// by its signal, and the next one starts and plays.
TEST_F(WindowSystemEnds, SignalsInFullScreenEndTheGameAndTheNextStartPlays)
{
    game.Write("Main.lua", MainScript(true, true));
    const std::string objects = QelTest::NewObjectNamespace();
    std::mt19937 random(65);
    std::uniform_int_distribution<int> pause(0, 400);
    const int signals[] = {SIGTERM, SIGINT};
    for (int run = 0; run < 24; ++run)
    {
        const std::string name = "run " + std::to_string(run);
        const Clock::time_point started = Clock::now();
        QelTest::BriskoProcess brisko(game.Path(), OnXorg, QelTest::Instance::MustBeFree, objects);
        ASSERT_TRUE(brisko.WaitForError("ready\n")) << name << ": " << brisko.Finish().err;
        ASSERT_TRUE(WaitUntil([] { return QelTest::ScreenSize() != Desktop; })) << name;
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        const int signal = signals[run % 2];
        ASSERT_EQ(0, kill(brisko.Pid(), signal));
        brisko.SetDeadline(
            int(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count()) +
            GoneWithinSeconds);
        QelTest::Outcome outcome = brisko.Finish();
        EXPECT_FALSE(outcome.exited) << name << ": " << outcome.err;
        EXPECT_EQ(signal, outcome.signal) << name << ": " << outcome.err;
        ASSERT_TRUE(DesktopIsBack()) << name;
    }
}

// Another program destroys the game's window, windowed and in full screen:
// the game ends as for a lost display, with one line and exit code 1,
// nothing torn down under it, its save kept.
TEST_F(WindowSystemEnds, AWindowDestroyedFromOutsideEndsTheGameWithOneLine)
{
    for (bool fullscreen : {false, true})
    {
        const std::string name = fullscreen ? "full screen" : "windowed";
        game.Write("Main.lua", MainScript(fullscreen));
        std::remove((game.Path() + "/slot.sav").c_str());
        QelTest::BriskoProcess brisko(game.Path(), OnXorg);
        ASSERT_TRUE(brisko.WaitForError("ready\n")) << name << ": " << brisko.Finish().err;
        ::Window window = 0;
        ASSERT_TRUE(WaitUntil(
            [&] { return (window = QelTest::FindWindow(display, DefaultRootWindow(display), Title)) != 0; }))
            << name;
        ASSERT_TRUE(QelTest::RunTool({"xdotool", "windowclose", std::to_string(window)})) << name;
        QelTest::Outcome outcome = brisko.Finish();
        ASSERT_TRUE(outcome.exited) << name << ": " << outcome.err;
        EXPECT_EQ(1, outcome.exitCode) << name << ": " << outcome.err;
        const std::string end = outcome.err.substr(outcome.err.find("ready\n") + 6);
        EXPECT_EQ(0u, end.find("Window is gone: ")) << name << ": " << end;
        EXPECT_EQ(end.size() - 1, end.find('\n')) << name << ": " << end;
        EXPECT_EQ("SAVED", QelTest::ReadWholeFile(game.Path() + "/slot.sav")) << name;
        ASSERT_TRUE(DesktopIsBack()) << name;
    }
}

// A signal while the error box shows ends the game and the box with it: no
// process of the game's is left holding the display, its files or the
// single-instance mutex, and the desktop gets its mode back.
TEST_F(WindowSystemEnds, ASignalWhileTheErrorBoxShowsEndsTheBoxWithTheGame)
{
    const std::string objects = QelTest::NewObjectNamespace();
    const int signals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
    for (bool fullscreen : {true, false})
        for (int signal : signals)
        {
            const std::string name =
                std::string(fullscreen ? "full screen" : "windowed") + ", signal " + std::to_string(signal);
            game.Write("Main.lua", FailingScript(fullscreen));
            const Clock::time_point started = Clock::now();
            QelTest::BriskoProcess brisko(game.Path(), OnXorg, QelTest::Instance::MustBeFree, objects);
            // The box's line comes before the box; a later run that found the
            // mutex held would end at once, silently.
            ASSERT_TRUE(brisko.WaitForError(std::string(ErrorBoxCaption) + ": "))
                << name << ": " << brisko.Finish().err;
            ::Window box = 0;
            XWindowAttributes attributes{};
            ASSERT_TRUE(WaitUntil(
                [&]
                {
                    return (box =
                                QelTest::FindWindow(display, DefaultRootWindow(display), ErrorBoxCaption)) &&
                           XGetWindowAttributes(display, box, &attributes) &&
                           attributes.map_state == IsViewable;
                }))
                << name;
            if (fullscreen)
            {
                ASSERT_NE(QelTest::ScreenSize(), Desktop) << name;
            }
            ASSERT_EQ(0, kill(brisko.Pid(), signal));
            brisko.SetDeadline(
                int(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count()) +
                GoneWithinSeconds);
            // Ends once nothing of the game's holds its standard error.
            QelTest::Outcome outcome = brisko.Finish();
            EXPECT_FALSE(outcome.exited) << name << ": " << outcome.err;
            EXPECT_EQ(signal, outcome.signal) << name << ": " << outcome.err;
            EXPECT_TRUE(WaitUntil(
                [&] { return !QelTest::FindWindow(display, DefaultRootWindow(display), ErrorBoxCaption); }))
                << name << ": the box is still there";
            ASSERT_TRUE(DesktopIsBack()) << name;
        }
}

// The X server ends the game's connection (xkill): the game ends as for a
// lost display, and since the server still runs, the desktop gets its mode
// back.
TEST_F(WindowSystemEnds, AConnectionTheServerKilledEndsTheGameWithTheDesktopsModeBack)
{
    game.Write("Main.lua", MainScript(true));
    QelTest::BriskoProcess brisko(game.Path(), OnXorg);
    ASSERT_TRUE(brisko.WaitForError("ready\n")) << brisko.Finish().err;
    ::Window window = 0;
    ASSERT_TRUE(WaitUntil(
        [&] { return (window = QelTest::FindWindow(display, DefaultRootWindow(display), Title)) != 0; }));
    ASSERT_TRUE(WaitUntil([] { return QelTest::ScreenSize() == std::make_pair(800, 600); }));
    // What xkill -id does.
    XKillClient(display, window);
    XSync(display, False);
    QelTest::Outcome outcome = brisko.Finish();
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(1, outcome.exitCode) << outcome.err;
    const std::string end = outcome.err.substr(outcome.err.find("ready\n") + 6);
    EXPECT_EQ(0u, end.find("Display is gone: ")) << end;
    EXPECT_EQ("SAVED", QelTest::ReadWholeFile(game.Path() + "/slot.sav"));
    EXPECT_TRUE(DesktopIsBack()) << QelTest::ScreenSize().first << "x" << QelTest::ScreenSize().second;
}
} // namespace
