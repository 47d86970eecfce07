// The real brisko full screen at 800x600 on a private Xorg server that
// switches modes, under a window manager: after the game is left and
// brought back, or leaves full screen itself, the pointer it reads is the
// one the X server shows, before the mouse moves again.
#include <gtest/gtest.h>

// Xlib, through the headers below, comes after gtest.
#include "tests/e2e/BriskoProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XWindows.h"
#include "tests/support/XorgDummy.h"
#include <X11/Xatom.h>
#include <chrono>
#include <cstdio>
#include <thread>

namespace
{
const char* const Title = "Pointer Game";

// Each new request in "ask.txt" gets an answer: where the mouse is, or
// "windowed" once the game has left full screen.
const char* const MainScript = R"(
local vars = Qel.VarManager.GetInstance()
vars:SetInteger('RenderWidth', 800)
vars:SetInteger('RenderHeight', 600)
vars:SetInteger('RenderFullscreen', 1)
vars:SetString('ProductName', 'Pointer Game')
local app = Qel.Application.GetInstance()
app:Startup()
local mouse = Qel.InputSystem.GetInstance():FindDevice('MOUSE', 0)
local frames, asked = 0, ''
local listener = Qel.Lua__ApplicationListener.new_local()
listener:tolua__set_instance({
  OnUpdate = function()
    frames = frames + 1
    if frames == 5 then Print('ready') end
    local ok, request = pcall(Qel.LoadFileToString, 'ask.txt')
    if ok and request and request ~= asked then
      asked = request
      if request:find('windowed') then app.fullScreen = false Print('windowed')
      else Print(string.format('mouse at %d,%d', mouse:GetAxisValue('X'), mouse:GetAxisValue('Y'))) end
    end
  end,
  OnClose = function() app:Terminate() end,
})
app:SetListener(listener)
Print('loop ' .. app:MainLoop())
)";

class PointerXorg : public QelTest::XorgDummyTest
{
protected:
    PointerXorg() : XorgDummyTest(true) {}

    void SetUp() override
    {
        XorgDummyTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        game.Write("Main.lua", MainScript);
    }

    // The pointer relative to the game window's client area, as the X
    // server has it.
    std::string PointerShown() const
    {
        ::Window root = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned buttons = 0;
        if (!XQueryPointer(display, window, &root, &child, &rootX, &rootY, &x, &y, &buttons))
            return "(not on the screen)";
        return std::to_string(x) + "," + std::to_string(y);
    }

    // The window the window manager has made active.
    ::Window ActiveWindow() const
    {
        ::Window active = 0;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, DefaultRootWindow(display),
                               XInternAtom(display, "_NET_ACTIVE_WINDOW", False), 0, 1, False, XA_WINDOW,
                               &type, &format, &count, &remaining, &data) == Success &&
            data && format == 32 && count == 1)
            active = ::Window(*reinterpret_cast<unsigned long*>(data));
        if (data)
            XFree(data);
        return active;
    }

    // Asks the window manager to activate a window until it is active and has
    // the keyboard: a window it does not manage yet is not activated, and a
    // game that never had the keyboard never loses it.
    bool Activate(::Window which)
    {
        return WaitUntil(
            [&]
            {
                QelTest::RunTool({"xdotool", "windowactivate", std::to_string(which)});
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                return ActiveWindow() == which && Focused() == which;
            });
    }

    ::Window Focused() const
    {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        return focus;
    }

    // A new request for the game, written whole before it is seen.
    void Ask(const std::string& request)
    {
        game.Write("ask.tmp", request);
        std::rename((game.Path() + "/ask.tmp").c_str(), (game.Path() + "/ask.txt").c_str());
    }

    // What the game reads when asked.
    std::string PointerRead(QelTest::BriskoProcess& brisko)
    {
        const size_t mark = brisko.ErrorSoFar().size();
        Ask("mouse " + std::to_string(++requests));
        if (!brisko.WaitForError("mouse at ", mark))
            return "(no answer)";
        const size_t at = brisko.ErrorSoFar().find("mouse at ", mark) + 9;
        if (!brisko.WaitForError("\n", at))
            return "(no answer)";
        const std::string& err = brisko.ErrorSoFar();
        return err.substr(at, err.find('\n', at) - at);
    }

    // The window manager may still be placing the window: asked again until
    // the window rests, the game must read what the server shows.
    void ExpectReadsThePointerShown(QelTest::BriskoProcess& brisko, const char* when)
    {
        std::string read, shown;
        EXPECT_TRUE(WaitUntil(
            [&]
            {
                shown = PointerShown();
                read = PointerRead(brisko);
                return read == shown && PointerShown() == shown;
            }))
            << when << ": the game reads " << read << ", the server shows " << shown;
    }

    // Where the game window's client area is on the screen.
    std::pair<int, int> Origin() const
    {
        std::pair<int, int> origin{-1, -1};
        ::Window child = 0;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &origin.first,
                              &origin.second, &child);
        return origin;
    }

    ::Window window = 0;
    int requests = 0;
};

TEST_F(PointerXorg, AfterAnotherWindowWasActiveAndAfterLeavingFullScreenTheGameReadsThePointerShown)
{
    QelTest::BriskoProcess brisko(game.Path(), [] { setenv("SDL_VIDEODRIVER", "x11", 1); });
    ASSERT_TRUE(brisko.WaitForError("ready\n")) << brisko.Finish().err;
    ASSERT_TRUE(WaitUntil(
        [&] { return (window = QelTest::FindWindow(display, DefaultRootWindow(display), Title)); }));
    ASSERT_TRUE(WaitUntil([] { return QelTest::ScreenSize() == std::make_pair(800, 600); }));
    ASSERT_TRUE(Activate(window));
    ASSERT_TRUE(QelTest::RunTool({"xdotool", "mousemove", "240", "300"}));
    EXPECT_EQ(PointerRead(brisko), "240,300");
    // SDL holds a focus change back for 200 ms and drops it when the
    // opposite one follows within that time: a game deactivated sooner would
    // never have known it was active. The second answer's frame pumped the
    // window's events after the first answer, so after that time.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    PointerRead(brisko);
    EXPECT_EQ(PointerRead(brisko), "240,300");

    // Another program's window takes the activation: the game leaves its
    // mode; then the game is brought back.
    ::Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0);
    XMapWindow(display, other);
    XSync(display, False);
    ASSERT_TRUE(Activate(other));
    ASSERT_TRUE(WaitUntil([] { return QelTest::ScreenSize() == std::make_pair(1024, 768); }))
        << QelTest::ScreenSize().first << " " << brisko.ErrorSoFar();
    ASSERT_TRUE(Activate(window));
    ASSERT_TRUE(WaitUntil([] { return QelTest::ScreenSize() == std::make_pair(800, 600); }));
    ExpectReadsThePointerShown(brisko, "after the game came back");

    // The script leaves full screen: the window goes elsewhere on the
    // desktop's mode, the pointer stays.
    Ask("windowed");
    ASSERT_TRUE(brisko.WaitForError("windowed\n"));
    ASSERT_TRUE(
        WaitUntil([&] { return QelTest::ScreenSize() == std::make_pair(1024, 768) && Origin().first > 0; }));
    ExpectReadsThePointerShown(brisko, "after leaving full screen");

    XDestroyWindow(display, other);
    QelTest::RequestClose(display, window);
    QelTest::Outcome outcome = brisko.Finish();
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
}
} // namespace
