// Real key presses and clicks, sent by xdotool to a real X window on a
// private Xvfb server, arrive as the message sequences a Windows window gets.
#include "tests/winapi/WinUiSupport.h"
#include "tests/support/XvfbFixture.h"
#include <functional>
#include <memory>
// Last: Xlib's macros (None, Bool) would break the headers above.
#include "tests/support/AutoRepeat.h"

using namespace WinUiTest;
using QelTest::RunTool;

namespace
{
// Each test gets a shown 320x240 borderless window at (100, 100) that holds the keyboard focus.
// received collects everything drained after SetUp.
class XvfbInput : public QelTest::XvfbFixture
{
protected:
    void SetUp() override
    {
        // Skips with the fixture's reason before any window exists, so TearDown finds window null.
        if (!SkipReason().empty())
            GTEST_SKIP() << SkipReason();
        RegisterTestClass("WinUi Xvfb", CS_DBLCLKS | CS_OWNDC);
        window = CreateWindowExA(WS_EX_APPWINDOW, "WinUi Xvfb", "brisko xvfb", WS_POPUP, 100, 100, 320, 240,
                                 nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
        ASSERT_NE(WinApiStandIn::GetSdlWindow(window), nullptr) << SDL_GetError();
        // ShowWithKeyboard drains through Receive while it waits; what arrived meanwhile is
        // cleared so tests see only their own input.
        ASSERT_TRUE(ShowWithKeyboard(
            window, [&] { Receive(); }, [] { return true; }))
            << "the window never got the keyboard focus";
        received.clear();
    }

    void TearDown() override
    {
        if (window)
            DestroyWindow(window);
        Drain();
    }

    // Reads messages as a main loop does until the condition holds on what
    // has arrived; false when the deadline passes first.
    bool WaitFor(const std::function<bool(const std::vector<MSG>&)>& done)
    {
        // On each round of PollUntil the newly queued messages are drained into received, then the
        // whole list is tested.
        return PollUntil(
            [&]
            {
                Receive();
                return done(received);
            });
    }

    // Drain translates key-downs, so character messages appear here right after their key
    // messages.
    void Receive()
    {
        for (const MSG& msg : Drain())
            received.push_back(msg);
    }

    // Filters received to the given kinds, keeping arrival order.
    std::vector<MSG> Only(std::initializer_list<UINT> kinds) const
    {
        std::vector<MSG> result;
        for (const MSG& msg : received)
            for (UINT kind : kinds)
                if (msg.message == kind)
                    result.push_back(msg);
        return result;
    }

    // True when any message has both the kind and the wParam; tests use it to spot the last
    // message of a sequence.
    static bool Has(const std::vector<MSG>& messages, UINT kind, WPARAM wParam)
    {
        for (const MSG& msg : messages)
            if (msg.message == kind && msg.wParam == wParam)
                return true;
        return false;
    }

    HWND window = nullptr;
    std::vector<MSG> received;
};

// Key and character messages in both plain and system forms, compared as whole sequences.
const std::initializer_list<UINT> KeyMessages = {WM_KEYDOWN,    WM_KEYUP,    WM_CHAR,
                                                 WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSCHAR};

TEST_F(XvfbInput, AHeldKeyRepeatsWithBit30AndEachDownHasItsCharacter)
{
    // Kept until the test ends, so whatever it sets stays in force while the key is held.
    QelTest::AutoRepeat repeats;
    ASSERT_TRUE(RunTool({"xdotool", "keydown", "a"}));
    // Bit 30 of lParam is the previous key state: it is set on a key-down only when the key was
    // already down, so the first such message is an auto-repeat.
    bool repeated = WaitFor(
        [](const std::vector<MSG>& messages)
        {
            for (const MSG& msg : messages)
                if (msg.message == WM_KEYDOWN && (msg.lParam & (1 << 30)))
                    return true;
            return false;
        });
    // Releases the key before asserting, so a failed wait does not leave it held.
    ASSERT_TRUE(RunTool({"xdotool", "keyup", "a"}));
    ASSERT_TRUE(repeated) << "no auto-repeat arrived";
    // The key-up of 'A' is the last message expected.
    ASSERT_TRUE(WaitFor([](const std::vector<MSG>& messages) { return Has(messages, WM_KEYUP, 'A'); }));

    std::vector<MSG> keys = Only(KeyMessages);
    ASSERT_GE(keys.size(), 5u);
    // Down, character, then repeats each followed by a character, then up.
    EXPECT_EQ(keys[0].message, UINT(WM_KEYDOWN));
    EXPECT_EQ(keys[0].wParam, WPARAM('A'));
    EXPECT_EQ(keys[0].lParam & (1 << 30), 0);
    // Bits 16 to 23 hold the scan code, and 0x1E is the scan code of A.
    EXPECT_EQ((keys[0].lParam >> 16) & 0xFF, 0x1E);
    // Walks in pairs: even indexes are key-downs and odd ones their 'a' characters. With 7
    // messages there are 3 downs and 3 characters, which leaves the key-up last.
    for (size_t i = 0; i + 1 < keys.size(); i += 2)
    {
        EXPECT_EQ(keys[i].message, UINT(WM_KEYDOWN)) << i;
        EXPECT_EQ(keys[i + 1].message, UINT(WM_CHAR)) << i;
        EXPECT_EQ(keys[i + 1].wParam, WPARAM('a')) << i;
        if (i > 0)
        {
            EXPECT_NE(keys[i].lParam & (1 << 30), 0) << i;
        }
    }
    EXPECT_EQ(keys.size() % 2, 1u);
    EXPECT_EQ(keys.back().message, UINT(WM_KEYUP));
    // A key-up sets both bit 31, the transition, and bit 30, the previous state down.
    EXPECT_EQ(DWORD(keys.back().lParam) & 0xC0000000u, 0xC0000000u);
}

TEST_F(XvfbInput, ShiftedLetterAndAltAloneGiveWindowsSequences)
{
    ASSERT_TRUE(RunTool({"xdotool", "key", "shift+b"}));
    ASSERT_TRUE(WaitFor([](const std::vector<MSG>& messages) { return Has(messages, WM_KEYUP, VK_SHIFT); }));
    std::vector<MSG> keys = Only(KeyMessages);
    // Shift down, B down, the character 'B' in capitals because Shift is held, then the two ups.
    ASSERT_EQ(Kinds(keys), (std::vector<UINT>{WM_KEYDOWN, WM_KEYDOWN, WM_CHAR, WM_KEYUP, WM_KEYUP}));
    EXPECT_EQ(keys[0].wParam, WPARAM(VK_SHIFT));
    EXPECT_EQ(keys[1].wParam, WPARAM('B'));
    EXPECT_EQ(keys[2].wParam, WPARAM('B'));

    received.clear();
    // Alt alone gives system-key messages and no WM_SYSCHAR, since it types nothing.
    ASSERT_TRUE(RunTool({"xdotool", "key", "alt"}));
    ASSERT_TRUE(
        WaitFor([](const std::vector<MSG>& messages) { return Has(messages, WM_SYSKEYUP, VK_MENU); }));
    keys = Only(KeyMessages);
    ASSERT_EQ(Kinds(keys), (std::vector<UINT>{WM_SYSKEYDOWN, WM_SYSKEYUP}));
    EXPECT_EQ(keys[0].wParam, WPARAM(VK_MENU));
    // Bit 29 is the context code, set while Alt is down.
    EXPECT_NE(keys[0].lParam & (1 << 29), 0);
}

TEST_F(XvfbInput, ADoubleClickIsADoubleClickMessage)
{
    ASSERT_TRUE(
        RunTool({"xdotool", "mousemove", "150", "130", "click", "--repeat", "2", "--delay", "60", "1"}));
    // The second press comes as WM_LBUTTONDBLCLK, which the class allows through CS_DBLCLKS.
    std::vector<UINT> expected{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP};
    const std::initializer_list<UINT> buttons = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK};
    ASSERT_TRUE(WaitFor(
        [&](const std::vector<MSG>& messages)
        {
            size_t count = 0;
            for (const MSG& msg : messages)
                for (UINT kind : buttons)
                    count += msg.message == kind;
            // Counts button messages rather than waiting for an up, since WM_LBUTTONUP appears
            // twice.
            return count >= expected.size();
        }));
    std::vector<MSG> clicks = Only(buttons);
    EXPECT_EQ(Kinds(clicks), expected);
    // Screen (150, 130) less the window's corner (100, 100) gives (50, 30).
    EXPECT_EQ(GET_X_LPARAM(clicks[0].lParam), 50); // client coordinates
    EXPECT_EQ(GET_Y_LPARAM(clicks[0].lParam), 30);
    POINT cursor;
    ASSERT_TRUE(GetCursorPos(&cursor));
    EXPECT_EQ(cursor.x, 150);
    EXPECT_EQ(cursor.y, 130);
}

// On X, AltGr is Right Alt with the level-3 shift; Windows gives it as Left
// Ctrl and Right Alt key downs, so that what it types is a WM_CHAR.
TEST_F(XvfbInput, AltGrOnAGermanLayoutIsCtrlAltAndTypesACharacter)
{
    // Skips when the layout cannot be switched.
    if (!RunTool({"setxkbmap", "de"}))
        GTEST_SKIP() << "setxkbmap is missing (scripts/setup installs it)";
    // Its destructor restores the US layout when the test ends, including an early return from a
    // failed ASSERT.
    struct Us
    {
        ~Us() { RunTool({"setxkbmap", "us"}); }
    } restore;
    // Raw key codes: Right Alt, then Q.
    ASSERT_TRUE(RunTool({"xdotool", "keydown", "108", "key", "24", "keyup", "108"}));
    // Alt's key-up is the last message of the sequence.
    ASSERT_TRUE(WaitFor([](const std::vector<MSG>& messages) { return Has(messages, WM_KEYUP, VK_MENU); }));
    std::vector<MSG> keys = Only(KeyMessages);
    // Ctrl, Alt and Q go down, the character follows, then three ups. None are system messages,
    // because Ctrl is down with Alt.
    ASSERT_EQ(Kinds(keys),
              (std::vector<UINT>{WM_KEYDOWN, WM_KEYDOWN, WM_KEYDOWN, WM_CHAR, WM_KEYUP, WM_KEYUP, WM_KEYUP}));
    EXPECT_EQ(keys[0].wParam, WPARAM(VK_CONTROL));
    EXPECT_EQ(keys[1].wParam, WPARAM(VK_MENU));
    // Bit 29 stays clear: AltGr does not count as Alt held for the context code.
    EXPECT_EQ(keys[1].lParam & (1 << 29), 0);
    EXPECT_NE(keys[1].lParam & (1 << 24), 0); // the right-hand key
    EXPECT_EQ(keys[2].wParam, WPARAM('Q'));
    // AltGr with Q on a German layout types @.
    EXPECT_EQ(keys[3].wParam, WPARAM('@'));
    EXPECT_EQ(keys[5].wParam, WPARAM(VK_CONTROL));
    EXPECT_EQ(keys[6].wParam, WPARAM(VK_MENU));
    // Bit 15 of GetKeyState is the down state: no modifier stays held after the sequence.
    EXPECT_EQ(GetKeyState(VK_CONTROL) & 0x8000, 0);
    EXPECT_EQ(GetKeyState(VK_MENU) & 0x8000, 0);
}

// Something that ignores the fixed size (a tiling window manager, a tool)
// resizes the window: it gets its size back, so the frame the engine draws
// and its mouse coordinates keep agreeing.
TEST_F(XvfbInput, AnOutsideResizeIsUndone)
{
    // Resizes the X window, found by its title, to 400x300 without going through the window's own
    // calls.
    ASSERT_TRUE(RunTool({"xdotool", "search", "--name", "brisko xvfb", "windowsize", "%1", "400", "300"}));
    auto geometry = []
    {
        std::string text;
        // Collects xdotool's geometry report for the window; the text stays empty when popen
        // fails.
        if (FILE* pipe = popen("xdotool search --name 'brisko xvfb' getwindowgeometry %1", "r"))
        {
            char buffer[256];
            while (fgets(buffer, sizeof(buffer), pipe))
                text += buffer;
            pclose(pipe);
        }
        return text;
    };
    // Drains messages on each poll so the window can respond; the wait ends when the X window is
    // back at 320x240.
    EXPECT_TRUE(WaitFor([&](const std::vector<MSG>&)
                        { return geometry().find("Geometry: 320x240") != std::string::npos; }))
        << geometry();
    RECT client;
    // The client area still reports the original size.
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 240);
}
} // namespace
