/*
 * Drives keyboard and text events through the window fixture's queue and checks the Windows
 * messages that come out. Each test pushes SDL key-down, key-up and text events, then drains the
 * queue. Passing false to Drain returns the raw key messages without the character messages that
 * translation adds. The tests cover virtual keys and lParam bits, system keys under Alt,
 * auto-repeat, characters made for keys that send no text, conversion of text to the code page,
 * unknown keys, and text that outgrows the posted-message limit.
 */
#include "tests/winapi/WinUiSupport.h"
#include "Platforms/Linux/WinApi/UserInternal.h"

using namespace WinUiTest;

namespace
{
TEST_F(WindowTest, KeysBecomeVirtualKeysWithWindowsLParamBits)
{
    struct Case
    {
        const char* what;
        SDL_Scancode scancode;
        SDL_Keycode symbol;
        Uint16 modifiers;
        UINT down, up;
        WPARAM virtualKey;
        // Windows layout: repeat count in bits 0 to 15, scan code in bits 16 to 23, bit 24 for
        // extended keys and bit 29 when Alt is held, so 0x014B0001 is one press of scan code 0x4B
        // with the extended bit.
        DWORD lParam; // of the key-down
    };
    // The virtual key follows the key's symbol and the scan code follows its physical position, so
    // Q typed as 'a' gives 'A' with Q's scan code. Alt alone, Alt with a key and F10 make system
    // keys, but Alt with Ctrl does not. Right-hand shift and control report the generic VK_SHIFT
    // and VK_CONTROL, and keypad 1 turns into VK_END without num lock.
    const Case cases[] = {
        {"letter", SDL_SCANCODE_A, 'a', 0, WM_KEYDOWN, WM_KEYUP, 'A', 0x001E0001},
        {"letter on another layout", SDL_SCANCODE_Q, 'a', 0, WM_KEYDOWN, WM_KEYUP, 'A', 0x00100001},
        {"digit", SDL_SCANCODE_0, '0', 0, WM_KEYDOWN, WM_KEYUP, '0', 0x000B0001},
        {"extended arrow", SDL_SCANCODE_LEFT, SDLK_LEFT, 0, WM_KEYDOWN, WM_KEYUP, VK_LEFT, 0x014B0001},
        {"home", SDL_SCANCODE_HOME, SDLK_HOME, 0, WM_KEYDOWN, WM_KEYUP, VK_HOME, 0x01470001},
        {"end", SDL_SCANCODE_END, SDLK_END, 0, WM_KEYDOWN, WM_KEYUP, VK_END, 0x014F0001},
        {"alt alone is a system key", SDL_SCANCODE_LALT, SDLK_LALT, 0, WM_SYSKEYDOWN, WM_SYSKEYUP, VK_MENU,
         0x20380001},
        {"right alt", SDL_SCANCODE_RALT, SDLK_RALT, 0, WM_SYSKEYDOWN, WM_SYSKEYUP, VK_MENU, 0x21380001},
        {"F10", SDL_SCANCODE_F10, SDLK_F10, 0, WM_SYSKEYDOWN, WM_SYSKEYUP, VK_F10, 0x00440001},
        {"key held with alt", SDL_SCANCODE_X, 'x', KMOD_LALT, WM_SYSKEYDOWN, WM_SYSKEYUP, 'X', 0x202D0001},
        {"alt with ctrl is not", SDL_SCANCODE_X, 'x', KMOD_LALT | KMOD_LCTRL, WM_KEYDOWN, WM_KEYUP, 'X',
         0x002D0001},
        {"generic shift", SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, 0, WM_KEYDOWN, WM_KEYUP, VK_SHIFT, 0x00360001},
        {"right control", SDL_SCANCODE_RCTRL, SDLK_RCTRL, 0, WM_KEYDOWN, WM_KEYUP, VK_CONTROL, 0x011D0001},
        {"keypad with num lock", SDL_SCANCODE_KP_1, SDLK_KP_1, KMOD_NUM, WM_KEYDOWN, WM_KEYUP, VK_NUMPAD0 + 1,
         0x004F0001},
        {"keypad without", SDL_SCANCODE_KP_1, SDLK_KP_1, 0, WM_KEYDOWN, WM_KEYUP, VK_END, 0x004F0001},
        {"grave accent", SDL_SCANCODE_GRAVE, '`', 0, WM_KEYDOWN, WM_KEYUP, VK_OEM_3, 0x00290001},
        {"F12", SDL_SCANCODE_F12, SDLK_F12, 0, WM_KEYDOWN, WM_KEYUP, VK_F12, 0x00580001},
    };
    for (const Case& c : cases)
    {
        PushKey(SDL_KEYDOWN, c.scancode, c.symbol, c.modifiers);
        PushKey(SDL_KEYUP, c.scancode, c.symbol, c.modifiers);
        // No translation, so only the key-down and key-up come back.
        std::vector<MSG> messages = Drain(false);
        ASSERT_EQ(messages.size(), 2u) << c.what;
        EXPECT_EQ(messages[0].message, c.down) << c.what;
        EXPECT_EQ(messages[0].wParam, c.virtualKey) << c.what;
        EXPECT_EQ(DWORD(messages[0].lParam), c.lParam) << c.what;
        EXPECT_EQ(messages[1].message, c.up) << c.what;
        EXPECT_EQ(messages[1].wParam, c.virtualKey) << c.what;
        // The key-up has the previous-state and transition bits.
        EXPECT_EQ(DWORD(messages[1].lParam), c.lParam | 0xC0000000u) << c.what;
        EXPECT_EQ(messages[0].hwnd, window);
    }
}

TEST_F(WindowTest, AHeldKeyRepeatsWithBit30AndItsCharactersFollowEachDown)
{
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_A, 'a');
    PushText("a");
    // The last argument, 1, makes this a repeat of the held key, which shows as bit 30 of the
    // key-down's lParam.
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_A, 'a', 0, 1);
    PushText("a");
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_A, 'a', 0, 1);
    PushText("a");
    // Three key-downs, each followed by the WM_CHAR that translation makes from its text.
    EXPECT_EQ(Drain().size(), 6u);
    // The high bit of the key state stays set while the key is down, through repeats.
    EXPECT_EQ(GetKeyState('A') & 0x8000, 0x8000);
    PushKey(SDL_KEYUP, SDL_SCANCODE_A, 'a');
    std::vector<MSG> up = Drain();
    ASSERT_EQ(Kinds(up), std::vector<UINT>{WM_KEYUP});
    EXPECT_EQ(GetKeyState('A') & 0x8000, 0);

    PushKey(SDL_KEYDOWN, SDL_SCANCODE_A, 'a');
    PushText("A");
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_A, 'a', 0, 1);
    PushText("A");
    PushKey(SDL_KEYUP, SDL_SCANCODE_A, 'a');
    std::vector<MSG> messages = Drain();
    // Each WM_CHAR lands straight after the key-down whose text it carries.
    ASSERT_EQ(Kinds(messages), (std::vector<UINT>{WM_KEYDOWN, WM_CHAR, WM_KEYDOWN, WM_CHAR, WM_KEYUP}));
    EXPECT_EQ(messages[0].lParam & (1 << 30), 0);
    EXPECT_NE(messages[2].lParam & (1 << 30), 0);
    EXPECT_EQ(messages[1].wParam, WPARAM('A'));
    EXPECT_EQ(messages[1].lParam, messages[0].lParam); // a character carries its key's bits
}

TEST_F(WindowTest, CharactersComeOnlyThroughTranslateMessage)
{
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_B, 'b');
    PushText("b");
    PushKey(SDL_KEYUP, SDL_SCANCODE_B, 'b');
    EXPECT_EQ(Kinds(Drain(false)), (std::vector<UINT>{WM_KEYDOWN, WM_KEYUP}));
}

TEST_F(WindowTest, KeysWithoutTextGetTheirCharactersAsWindowsMakesThem)
{
    struct Case
    {
        SDL_Scancode scancode;
        SDL_Keycode symbol;
        Uint16 modifiers;
        UINT charKind;
        WPARAM character;
    };
    // Keys that send no text still get characters: Backspace 8, Tab 9, either Enter 13 and
    // Ctrl+Enter 10, Escape 27. Ctrl with a letter gives the letter's place in the alphabet, so c
    // gives 3 and z gives 26.
    const Case cases[] = {
        {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, WM_CHAR, 8},
        {SDL_SCANCODE_TAB, SDLK_TAB, 0, WM_CHAR, 9},
        {SDL_SCANCODE_RETURN, SDLK_RETURN, 0, WM_CHAR, 13},
        {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0, WM_CHAR, 13},
        {SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LCTRL, WM_CHAR, 10},
        {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, WM_CHAR, 27},
        {SDL_SCANCODE_C, 'c', KMOD_LCTRL, WM_CHAR, 3},
        {SDL_SCANCODE_Z, 'z', KMOD_RCTRL, WM_CHAR, 26},
    };
    for (const Case& c : cases)
    {
        PushKey(SDL_KEYDOWN, c.scancode, c.symbol, c.modifiers);
        PushKey(SDL_KEYUP, c.scancode, c.symbol, c.modifiers);
        std::vector<MSG> messages = Drain();
        // Key-down, the made character, key-up.
        ASSERT_EQ(messages.size(), 3u) << c.character;
        EXPECT_EQ(messages[1].message, c.charKind) << c.character;
        EXPECT_EQ(messages[1].wParam, c.character);
    }
    // Text typed with Alt held is a system character.
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_E, 'e', KMOD_LALT);
    PushText("e");
    PushKey(SDL_KEYUP, SDL_SCANCODE_E, 'e', KMOD_LALT);
    EXPECT_EQ(Kinds(Drain()), (std::vector<UINT>{WM_SYSKEYDOWN, WM_SYSCHAR, WM_SYSKEYUP}));
}

TEST_F(WindowTest, TextIsConvertedToTheCodePage)
{
    // No key-down (an input method): the characters come on their own.
    PushText(u8"\u00e9\u20ac\u4e2d\u0178x");
    // é keeps 0xE9, € and Ÿ become the single bytes 0x80 and 0x9F, the CJK character the code page
    // lacks becomes '?', and x stays itself.
    std::vector<MSG> messages = Drain();
    std::vector<WPARAM> characters;
    for (const MSG& msg : messages)
    {
        EXPECT_EQ(msg.message, UINT(WM_CHAR));
        characters.push_back(msg.wParam);
    }
    EXPECT_EQ(characters, (std::vector<WPARAM>{0xE9, 0x80, '?', 0x9F, 'x'}));
    EXPECT_EQ(WinApiStandIn::Utf8ToCodePage("\xC3"), "?"); // cut sequence
    EXPECT_EQ(WinApiStandIn::Utf8ToCodePage("\x80"
                                            "a"),
              "?a"); // stray continuation byte
}

TEST_F(WindowTest, UnknownKeysHaveNoMessage)
{
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_MUTE, SDLK_MUTE);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_UNKNOWN, 0);
    // Unknown, unmapped and the highest SDL scancode all produce no message at all.
    PushKey(SDL_KEYDOWN, SDL_Scancode(SDL_NUM_SCANCODES - 1), 0);
    EXPECT_TRUE(Drain().empty());
}

TEST_F(WindowTest, TextLongerThanTheQueueHoldsArrivesInOrder)
{
    const int events = 4000; // 5 characters each: twice the posted-message limit
    std::string expected;
    for (int i = 0; i < events; ++i)
    {
        char text[8];
        // i % 100000 keeps the number within five digits, so each event adds exactly five
        // characters.
        snprintf(text, sizeof(text), "%05d", i % 100000);
        PushText(text);
        expected += text;
    }
    std::string received;
    // The characters must arrive unbroken and in order even though the queue cannot hold them all
    // at once.
    for (const MSG& msg : Drain())
        received += char(msg.wParam);
    EXPECT_EQ(received, expected);
}
} // namespace
