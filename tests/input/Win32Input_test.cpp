// The Windows keyboard and mouse, fed window messages as the window procedure
// hands them over.
#include "tests/input/InputTestSupport.h"

using namespace InputTest;

namespace
{
const LPARAM KeyA = 0x001E0001;          // scan code 0x1E, one press
const LPARAM Repeated = LPARAM(1) << 30; // the key was already down
// Used as the flags of every key-up sent in these tests.
const LPARAM Released = LPARAM(0xC0000000u);

TEST_F(InputSystemTest, AHeldKeyGivesDownCharacterRepeatCharacterUp)
{
    Frame();
    EXPECT_TRUE(Send(WM_KEYDOWN, 'A', KeyA));
    EXPECT_TRUE(Send(WM_CHAR, 'a', KeyA));
    EXPECT_TRUE(Send(WM_KEYDOWN, 'A', KeyA | Repeated));
    EXPECT_TRUE(Send(WM_CHAR, 'A', KeyA | Repeated));
    // Device state changes as soon as the message is handled, while events are queued until the
    // next frame.
    EXPECT_TRUE(Keyboard()->IsButtonPressed("A")); // at once, before the frame
    EXPECT_TRUE(Send(WM_KEYUP, 'A', KeyA | Released));
    const std::vector<Qel::InputEvent>& events = Frame();
    EXPECT_EQ(Describe(events), (std::vector<std::string>{
                                    "down KEYBOARD[0] A",
                                    "char KEYBOARD[0] 'a'",
                                    "repeat KEYBOARD[0] A",
                                    "char KEYBOARD[0] 'A'",
                                    "up KEYBOARD[0] A",
                                }));
    // Character events carry no component id, and button events read 0 as their character.
    EXPECT_TRUE(events[1].componentId.empty());
    EXPECT_EQ(events[0].GetCharacter(), 0);
    EXPECT_EQ(events[0].GetDevice(), Keyboard());
    EXPECT_FALSE(Keyboard()->IsButtonPressed("A"));
    EXPECT_TRUE(Frame().empty()); // each event once
}

// The kind of a key-up follows Alt at the release: a key pressed as a plain
// key and released while Alt is held comes up as a system key, a key pressed
// with Alt comes up as a plain key once Alt is gone. Either way no key stays
// held and no key comes up that did not go down.
TEST_F(InputSystemTest, KeyUpsOfEitherKindReleaseWhatWasPressed)
{
    struct Step
    {
        UINT message;
        WPARAM key;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> events;
    } cases[] = {
        {"ctrl, alt, ctrl released under alt, alt",
         {{WM_KEYDOWN, VK_CONTROL}, {WM_KEYDOWN, VK_MENU}, {WM_SYSKEYUP, VK_CONTROL}, {WM_SYSKEYUP, VK_MENU}},
         {"down KEYBOARD[0] CONTROL", "down KEYBOARD[0] ALT", "up KEYBOARD[0] CONTROL",
          "up KEYBOARD[0] ALT"}},
        {"alt+q, alt released first",
         {{WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYDOWN, 'Q'}, {WM_SYSKEYUP, VK_MENU}, {WM_KEYUP, 'Q'}},
         {}},
        {"alt+q, q released first",
         {{WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYDOWN, 'Q'}, {WM_SYSKEYUP, 'Q'}, {WM_SYSKEYUP, VK_MENU}},
         {}},
        {"q, then alt, q released under alt",
         {{WM_KEYDOWN, 'Q'}, {WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYUP, 'Q'}, {WM_SYSKEYUP, VK_MENU}},
         {"down KEYBOARD[0] Q", "up KEYBOARD[0] Q"}},
    };
    for (const Case& c : cases)
    {
        // Flushes the previous frame so each case checks only its own events.
        Frame();
        for (const Step& step : c.steps)
        {
            const bool up = step.message == WM_KEYUP || step.message == WM_SYSKEYUP;
            // System keys stay the window procedure's, released or not.
            EXPECT_EQ(Send(step.message, step.key, up ? Released : 0),
                      step.message == WM_KEYDOWN || step.message == WM_KEYUP)
                << c.name << ": " << std::hex << step.message << " " << step.key;
        }
        // In both Alt+Q cases no event is made, because system-key downs are not recorded.
        EXPECT_EQ(Describe(Frame()), c.events) << c.name;
        // Whatever the order of releases, each case leaves every key up.
        for (const char* key : {"CONTROL", "ALT", "Q"})
            EXPECT_FALSE(Keyboard()->IsButtonPressed(key)) << c.name << ": " << key;
    }
}

TEST_F(InputSystemTest, SystemKeysAndUnnamedKeysReachTheApplication)
{
    Frame();
    struct Case
    {
        UINT message;
        WPARAM key;
        bool consumed;
    };
    const Case cases[] = {
        {WM_SYSKEYDOWN, VK_MENU, false},
        {WM_SYSKEYUP, VK_MENU, false},
        {WM_SYSCHAR, 'x', false},
        {WM_SYSKEYDOWN, VK_F10, false},
        {WM_KEYDOWN, VK_OEM_1, false},
        {WM_KEYUP, VK_OEM_1, false},
        {WM_CHAR, ';', true},
        {WM_KEYDOWN, 0xA0, false}, // left shift: only the generic code has a name
        {WM_MOUSEMOVE, 0, false},
        {WM_MOUSEWHEEL, 0, false},
        {WM_MBUTTONDOWN, 0, false},
        {WM_KEYDOWN, 0x100 + 'B', true}, // only the low byte names the key
    };
    for (const Case& c : cases)
        EXPECT_EQ(Send(c.message, c.key, 0), c.consumed) << std::hex << c.message << " " << c.key;
    // Of all these messages only the WM_CHAR and the masked B key become events.
    EXPECT_EQ(Describe(Frame()), (std::vector<std::string>{"char KEYBOARD[0] ';'", "down KEYBOARD[0] B"}));
}

TEST_F(InputSystemTest, TheKeyboardNamesNinetySevenKeys)
{
    auto* keyboard = static_cast<Qel::Win32::Keyboard*>(Keyboard());
    size_t named = 0;
    for (unsigned code = 0; code < 256; ++code)
        named += !keyboard->GetKeyName(code).empty();
    EXPECT_EQ(named, 97u);
    // Each named key becomes one button component, so the component count equals the name count.
    EXPECT_EQ(keyboard->GetComponents().size(), 97u);
    const std::pair<unsigned, const char*> names[] = {
        {'A', "A"},
        {'Z', "Z"},
        {'0', "0"},
        {'9', "9"},
        {0x60, "NUMPAD_0"},
        {0x69, "NUMPAD_9"},
        {0x70, "F1"},
        {0x7B, "F12"},
        {0x08, "BACKSPACE"},
        {0x0D, "RETURN"},
        {0x10, "SHIFT"},
        {0x11, "CONTROL"},
        {0x12, "ALT"},
        {0x14, "CAPITAL"},
        {0x1B, "ESCAPE"},
        {0x20, "SPACE"},
        {0x21, "PAGE_UP"},
        {0x22, "PAGE_DOWN"},
        {0x23, "END"},
        {0x24, "HOME"},
        {0x25, "LEFT_ARROW"},
        {0x26, "UP_ARROW"},
        {0x27, "RIGHT_ARROW"},
        {0x28, "DOWN_ARROW"},
        {0x2D, "INSERT"},
        {0x2E, "DELETE"},
        {0x2C, ","},
        {0x3B, ";"},
        {0x3D, "="},
        {0x6A, "NUMPAD_MULTIPLY"},
        {0x6F, "NUMPAD_DIVIDE"},
        {0x90, "NUM_LOCK"},
        {0x91, "SCROLL_LOCK"},
        {0xBB, "PLUS"},
        {0xBC, "COMMA"},
        {0xBF, "/"},
        {0xC0, "`"},
        {0xDB, "["},
        {0xDC, "\\"},
        {0xDD, "]"},
        {0x6C, ""},
        {0x7C, ""},
        {0xBA, ""},
        {0xA0, ""},
    };
    for (const auto& entry : names)
    {
        EXPECT_EQ(keyboard->GetKeyName(entry.first), entry.second) << std::hex << entry.first;
        // Only named keys are looked up as buttons, since unnamed codes map to an empty id.
        if (*entry.second)
        {
            EXPECT_NE(keyboard->GetButton(entry.second), nullptr) << entry.second;
        }
    }
}

TEST_F(InputSystemTest, DoubleClicksAreDownsAndButtonsChangeAtOnce)
{
    Frame();
    // Every mouse button message is consumed, whatever its coordinates.
    for (UINT message : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP, WM_RBUTTONDOWN,
                         WM_RBUTTONUP, WM_RBUTTONDBLCLK})
        EXPECT_TRUE(Send(message, 0, MAKELPARAM(5, 6)));
    // The last right-button message is a double-click, so the right button ends pressed while the
    // left one ends released.
    EXPECT_TRUE(Mouse()->IsButtonPressed("RIGHT_BUTTON"));
    EXPECT_FALSE(Mouse()->IsButtonPressed("LEFT_BUTTON"));
    // The virtual BUTTON_A and BUTTON_B events mirror the mouse ones through the standard
    // bindings, after all physical events.
    EXPECT_EQ(Describe(Frame()), (std::vector<std::string>{
                                     "down MOUSE[0] LEFT_BUTTON",
                                     "up MOUSE[0] LEFT_BUTTON",
                                     "down MOUSE[0] LEFT_BUTTON",
                                     "up MOUSE[0] LEFT_BUTTON",
                                     "down MOUSE[0] RIGHT_BUTTON",
                                     "up MOUSE[0] RIGHT_BUTTON",
                                     "down MOUSE[0] RIGHT_BUTTON",
                                     "down VIRTUAL[0] BUTTON_A",
                                     "up VIRTUAL[0] BUTTON_A",
                                     "down VIRTUAL[0] BUTTON_A",
                                     "up VIRTUAL[0] BUTTON_A",
                                     "down VIRTUAL[0] BUTTON_B",
                                     "up VIRTUAL[0] BUTTON_B",
                                     "down VIRTUAL[0] BUTTON_B",
                                 }));
}

TEST_F(InputSystemTest, TheMouseIsInClientPixelsUnclampedWithTheWindowsRange)
{
    // Before its first update the mouse rests at the window's middle.
    EXPECT_EQ(static_cast<Qel::Win32::Mouse*>(Mouse())->GetPosition().x, 400);
    SetCursorPos(40, 70); // left of and above the client area
    // Screen (40, 70) less the origin (100, 80) gives (-60, -10). The values are not clamped to
    // the axis range.
    EXPECT_EQ(Describe(Frame()), (std::vector<std::string>{
                                     "axis MOUSE[0] X=-60",
                                     "axis MOUSE[0] Y=-10",
                                     "axis VIRTUAL[0] X=-60",
                                     "axis VIRTUAL[0] Y=-10",
                                 }));
    // Each range runs from 0 to the window's size less one.
    EXPECT_EQ(Mouse()->GetAxisRange("X"), Qel::Vector2(0, 799));
    EXPECT_EQ(Mouse()->GetAxisRange("Y"), Qel::Vector2(0, 599));
    renderWindow.width = 1024;
    renderWindow.height = 768;
    SetCursorPos(140, 70); // only X moves
    // X = 140 - 100 = 40, and Y stays at -10, so it makes no event.
    EXPECT_EQ(Describe(Frame()), (std::vector<std::string>{"axis MOUSE[0] X=40", "axis VIRTUAL[0] X=40"}));
    // The ranges follow the window's new size at the update: 768 - 1 = 767.
    EXPECT_EQ(Mouse()->GetAxisRange("Y"), Qel::Vector2(0, 767));
}

TEST_F(InputSystemTest, AFailedCursorReadKeepsThePreviousPosition)
{
    SetCursorPos(130, 100);
    // Screen (130, 100) gives client (30, 20).
    Frame();
    // The game window is gone: the screen position cannot be made a client one.
    HWND window = renderWindow.handle;
    // A handle that is no window makes the screen-to-client step fail.
    renderWindow.handle = reinterpret_cast<HWND>(uintptr_t(0x12345));
    SetCursorPos(500, 500);
    EXPECT_TRUE(Frame().empty());
    // After the failed read the axes keep the last good values, and no move event is made.
    EXPECT_EQ(Mouse()->GetAxisValue("X"), 30.0f);
    EXPECT_EQ(Mouse()->GetAxisValue("Y"), 20.0f);
    // The real handle is restored so TearDown destroys the window it created.
    renderWindow.handle = window;
}
} // namespace
