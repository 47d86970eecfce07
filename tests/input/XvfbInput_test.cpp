// Real key presses and clicks, sent by xdotool to a real window on a private
// Xvfb server, become the input system's events as a main loop pumps them.
#include "tests/input/InputTestSupport.h"
#include "tests/support/XvfbFixture.h"
#include "Platforms/Linux/WinApi/WindowBridge.h"
#include <SDL.h>
#include <algorithm>
// Last: Xlib's macros (None, Bool) would break the headers above.
#include "tests/support/AutoRepeat.h"

using namespace InputTest;
using QelTest::RunTool;

namespace
{
// Each test gets a fresh 320x240 popup at screen position (100, 100), an input system installed as
// the singleton, and the keyboard focus. events and unconsumed then gather only what the test's
// own input produces.
class XvfbInput : public QelTest::XvfbFixture
{
protected:
    void SetUp() override
    {
        // When the fixture reports a reason, the test is skipped before any window is made.
        if (!SkipReason().empty())
            GTEST_SKIP() << SkipReason();
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        // Double clicks are enabled on the class, so the double-click test checks that the second
        // press still arrives as a plain down.
        windowClass.style = CS_DBLCLKS;
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.lpszClassName = "Input Xvfb";
        RegisterClassExA(&windowClass);
        renderWindow.width = 320;
        renderWindow.height = 240;
        // The position matters: a pointer at screen (150, 130) lies at client (50, 30), which are
        // the values the mouse tests expect.
        renderWindow.handle = CreateWindowExA(WS_EX_APPWINDOW, "Input Xvfb", "brisko input", WS_POPUP, 100,
                                              100, 320, 240, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(renderWindow.handle, nullptr);
        // The handle must be backed by an SDL window; if it is not, SDL_GetError gives the reason.
        SDL_Window* sdl = WinApiStandIn::GetSdlWindow(renderWindow.handle);
        ASSERT_NE(sdl, nullptr) << SDL_GetError();
        GameRenderWindowSubsystem.instance = &renderWindow;
        // The render window is installed before the input system is made, and TearDown undoes
        // these steps in reverse order.
        system = std::make_unique<Qel::Win32::InputSystem>();
        InputSingleton::instance = system.get();
        // Frames are pumped until the input system reports the application active, so that
        // xdotool's keys reach this window.
        ASSERT_TRUE(ShowWithKeyboard(
            renderWindow.handle, [&] { RunFrame(); }, [&] { return system->IsAppActive(); }))
            << "the window never got the keyboard focus";
        // Whatever showing and focusing the window produced is dropped.
        events.clear();
        unconsumed.clear();
    }

    void TearDown() override
    {
        InputSingleton::instance = nullptr;
        system.reset();
        GameRenderWindowSubsystem.instance = nullptr;
        if (renderWindow.handle)
            DestroyWindow(renderWindow.handle);
        // Leftover messages, including any from destroying the window, are drained so they cannot
        // reach the next test's first frame.
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {
        }
    }

    // One pass of a main loop: every waiting message, translated, offered to
    // the input system as the window procedure does; then a frame.
    void RunFrame()
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            // TranslateMessage adds the WM_CHAR messages that the tests' char events come from.
            TranslateMessage(&msg);
            // A message the input system declines is recorded, as the window procedure would pass
            // it on; the tests check which keyboard messages end up here.
            if (!system->HandleMessage(msg.message, msg.wParam, msg.lParam))
                unconsumed.push_back(msg.message);
        }
        system->Update(false);
        // Each frame's events are appended, so events keeps everything until a test clears it.
        events.insert(events.end(), system->events.begin(), system->events.end());
    }

    // Runs frames until the condition holds; false when the deadline passes first.
    template <class Condition> bool WaitFor(Condition done)
    {
        return PollUntil(
            [&]
            {
                RunFrame();
                return done();
            });
    }

    bool Seen(const std::string& line) const
    {
        std::vector<std::string> lines = Describe(events);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // The events of one device type, described.
    std::vector<std::string> Of(const std::string& deviceType) const
    {
        std::vector<Qel::InputEvent> chosen;
        // Axis changes are left out so that pointer motion cannot break the ordered comparisons;
        // Seen still finds them.
        for (const Qel::InputEvent& event : events)
            if (event.deviceType == deviceType && event.type != Qel::INPUT_AXIS_CHANGE)
                chosen.push_back(event);
        return Describe(chosen);
    }

    TestRenderWindow renderWindow;
    std::unique_ptr<Qel::Win32::InputSystem> system;
    std::vector<Qel::InputEvent> events;
    std::vector<UINT> unconsumed;
};

TEST_F(XvfbInput, AHeldKeyGivesDownCharacterRepeatsWithCharactersAndUp)
{
    QelTest::AutoRepeat repeats;
    ASSERT_TRUE(RunTool({"xdotool", "keydown", "a"}));
    bool repeated = WaitFor([&] { return Seen("repeat KEYBOARD[0] A"); });
    // The key is released before the repeat is asserted, so a failure never leaves it held.
    ASSERT_TRUE(RunTool({"xdotool", "keyup", "a"}));
    ASSERT_TRUE(repeated) << "no auto-repeat arrived";
    ASSERT_TRUE(WaitFor([&] { return Seen("up KEYBOARD[0] A"); }));

    std::vector<std::string> keys = Of("KEYBOARD");
    ASSERT_GE(keys.size(), 5u);
    EXPECT_EQ(keys[0], "down KEYBOARD[0] A");
    // Expected order is down, then char and repeat alternating, then char and up. With one repeat
    // that is down, char, repeat, char, up (five lines), so odd indices are chars and even ones
    // are repeats, except the last, which the i + 2 check leaves to the up below.
    for (size_t i = 1; i + 1 < keys.size(); i += 2)
    {
        EXPECT_EQ(keys[i], "char KEYBOARD[0] 'a'") << i;
        if (i + 2 < keys.size())
        {
            EXPECT_EQ(keys[i + 1], "repeat KEYBOARD[0] A") << i;
        }
    }
    EXPECT_EQ(keys.size() % 2, 1u);
    EXPECT_EQ(keys.back(), "up KEYBOARD[0] A");
    EXPECT_FALSE(system->FindDevice("KEYBOARD", 0)->IsButtonPressed("A"));
}

TEST_F(XvfbInput, AShiftedLetterIsConsumedAndAltAloneReachesTheApplication)
{
    ASSERT_TRUE(RunTool({"xdotool", "key", "shift+b"}));
    ASSERT_TRUE(WaitFor([&] { return Seen("up KEYBOARD[0] SHIFT") && Seen("up KEYBOARD[0] B"); }));
    std::vector<std::string> keys = Of("KEYBOARD");
    // Shift and B go down in order and the char is upper case; only the two releases may swap.
    ASSERT_EQ(keys.size(), 5u);
    // xdotool releases the two keys in either order.
    std::sort(keys.begin() + 3, keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "down KEYBOARD[0] SHIFT",
                        "down KEYBOARD[0] B",
                        "char KEYBOARD[0] 'B'",
                        "up KEYBOARD[0] B",
                        "up KEYBOARD[0] SHIFT",
                    }));
    // Every keyboard message of the shifted letter was consumed.
    for (UINT message : unconsumed)
        EXPECT_TRUE(message < WM_KEYFIRST || message > WM_KEYLAST) << std::hex << message;

    // unconsumed is kept, but the check above showed it holds no key message, so the counts below
    // see only Alt's.
    events.clear();
    // Alt alone reaches the application: its system key messages stay unconsumed and it gives no
    // keyboard event.
    ASSERT_TRUE(RunTool({"xdotool", "key", "alt"}));
    ASSERT_TRUE(
        WaitFor([&] { return std::count(unconsumed.begin(), unconsumed.end(), UINT(WM_SYSKEYUP)) > 0; }));
    EXPECT_EQ(std::count(unconsumed.begin(), unconsumed.end(), UINT(WM_SYSKEYDOWN)), 1);
    EXPECT_TRUE(Of("KEYBOARD").empty());
}

// Ctrl released while Alt is held, and Alt after it, come up as system
// keys; a letter typed with Alt comes up as a plain key once Alt is gone.
// Nothing stays held, and nothing comes up that did not go down.
TEST_F(XvfbInput, ModifiersReleasedUnderAltAreReleasedAndAltLettersGiveNoLoneKeyUp)
{
    ASSERT_TRUE(RunTool({"xdotool", "keydown", "ctrl", "keydown", "alt", "keyup", "ctrl", "keyup", "alt"}));
    // Each step ends with an ordinary key, whose release follows the others.
    ASSERT_TRUE(RunTool({"xdotool", "key", "x"}));
    ASSERT_TRUE(WaitFor([&] { return Seen("up KEYBOARD[0] X"); }));
    // All four modifier transitions are reported in order, including the releases made under Alt.
    EXPECT_EQ(Of("KEYBOARD"), (std::vector<std::string>{
                                  "down KEYBOARD[0] CONTROL",
                                  "down KEYBOARD[0] ALT",
                                  "up KEYBOARD[0] CONTROL",
                                  "up KEYBOARD[0] ALT",
                                  "down KEYBOARD[0] X",
                                  "char KEYBOARD[0] 'x'",
                                  "up KEYBOARD[0] X",
                              }));
    for (const char* key : {"CONTROL", "ALT"})
        EXPECT_FALSE(system->FindDevice("KEYBOARD", 0)->IsButtonPressed(key)) << key;

    events.clear();
    // Alt with Q, with Alt released first, produces no keyboard event for either key.
    ASSERT_TRUE(RunTool({"xdotool", "keydown", "alt", "keydown", "q", "keyup", "alt", "keyup", "q"}));
    ASSERT_TRUE(RunTool({"xdotool", "key", "x"}));
    ASSERT_TRUE(WaitFor([&] { return Seen("up KEYBOARD[0] X"); }));
    EXPECT_EQ(Of("KEYBOARD"), (std::vector<std::string>{
                                  "down KEYBOARD[0] X",
                                  "char KEYBOARD[0] 'x'",
                                  "up KEYBOARD[0] X",
                              }));
}

TEST_F(XvfbInput, ADoubleClickIsTwoDownsAtTheCursorsClientPosition)
{
    // Two left clicks 60 ms apart at screen (150, 130), inside the window.
    ASSERT_TRUE(
        RunTool({"xdotool", "mousemove", "150", "130", "click", "--repeat", "2", "--delay", "60", "1"}));
    ASSERT_TRUE(WaitFor([&] { return Of("MOUSE").size() >= 4; }));
    EXPECT_EQ(Of("MOUSE"), (std::vector<std::string>{
                               "down MOUSE[0] LEFT_BUTTON",
                               "up MOUSE[0] LEFT_BUTTON",
                               "down MOUSE[0] LEFT_BUTTON",
                               "up MOUSE[0] LEFT_BUTTON",
                           }));
    // The virtual device reports the left button as BUTTON_A, and index 2 is its second down.
    ASSERT_TRUE(WaitFor([&] { return Of("VIRTUAL").size() >= 4; }));
    EXPECT_EQ(Of("VIRTUAL")[2], "down VIRTUAL[0] BUTTON_A");
    // Client coordinates of a window at (100, 100).
    EXPECT_EQ(system->GetVirtualDevice(0)->GetCursorPos(), Qel::Vector2(50, 30));
    // Seen finds the axis events that Of leaves out.
    EXPECT_TRUE(Seen("axis MOUSE[0] X=50"));
    EXPECT_TRUE(Seen("axis VIRTUAL[0] Y=30"));
}

TEST_F(XvfbInput, AltGrOnAGermanLayoutTypesItsCharacter)
{
    if (!RunTool({"setxkbmap", "de"}))
        GTEST_SKIP() << "setxkbmap is missing (scripts/setup installs it)";
    // Its destructor puts the US layout back however the test ends, including on a failed
    // assertion.
    struct Us
    {
        ~Us() { RunTool({"setxkbmap", "us"}); }
    } restore;
    // Raw key codes: Right Alt (AltGr), then Q.
    ASSERT_TRUE(RunTool({"xdotool", "keydown", "108", "key", "24", "keyup", "108"}));
    // AltGr is reported as ALT, and its release marks the end of the sequence.
    ASSERT_TRUE(WaitFor([&] { return Seen("up KEYBOARD[0] ALT"); }));
    EXPECT_TRUE(Seen("char KEYBOARD[0] '@'"));
    // Neither CONTROL nor ALT may stay held once the keys are up.
    EXPECT_FALSE(system->FindDevice("KEYBOARD", 0)->IsButtonPressed("CONTROL"));
    EXPECT_FALSE(system->FindDevice("KEYBOARD", 0)->IsButtonPressed("ALT"));
}

// Remote-control tools move the pointer through XTest, without a click.
TEST_F(XvfbInput, MotionAloneMovesThePointerAxes)
{
    for (int x : {150, 170})
    {
        ASSERT_TRUE(RunTool({"xdotool", "mousemove", std::to_string(x), "130"}));
        // The client position is the screen position minus the window's (100, 100): 150 gives 50,
        // and 170 gives 70.
        Qel::Vector2 wanted(float(x - 100), 30);
        EXPECT_TRUE(WaitFor([&] { return system->GetVirtualDevice(0)->GetCursorPos() == wanted; }))
            << "at x " << x;
    }
    EXPECT_TRUE(Seen("axis MOUSE[0] X=70"));
}
} // namespace
