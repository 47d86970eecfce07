// Keys and text: SDL scancodes to Windows virtual-key codes with the
// keyboard's set-1 scan codes, and UTF-8 text to the 8-bit code page (1252).
#include "Platforms/Linux/WinApi/UserInternal.h"
#include "Platforms/Linux/WinApi/X11Session.h"
#include <bitset>

namespace WinApiStandIn
{
namespace
{
// One key as Windows reports it: the virtual-key code goes in wParam, and the scan code and
// extended flag go into lParam's bits 16 to 24.
struct KeyCode
{
    BYTE virtualKey; // 0: the key is not known here
    BYTE scanCode;
    bool extended;
};

// Handles the keys whose SDL scancodes run in contiguous blocks, so each code is the block's base
// plus the offset: SDL_SCANCODE_D is offset 3 and gives virtual key 'D'. F11, F12 and F24 fall
// outside these runs and are in Lookup's table.
KeyCode LetterOrDigit(SDL_Scancode code)
{
    static const BYTE letterScans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                         0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                         0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    // letterScans is indexed by the same offset from SDL_SCANCODE_A as the virtual key.
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z)
        return {BYTE('A' + (code - SDL_SCANCODE_A)), letterScans[code - SDL_SCANCODE_A], false};
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9)
        return {BYTE('1' + (code - SDL_SCANCODE_1)), BYTE(0x02 + (code - SDL_SCANCODE_1)), false};
    // SDL places 0 after 9 in the top row, so it cannot share the 1 to 9 arithmetic.
    if (code == SDL_SCANCODE_0)
        return {'0', 0x0B, false};
    if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F10)
        return {BYTE(VK_F1 + (code - SDL_SCANCODE_F1)), BYTE(0x3B + (code - SDL_SCANCODE_F1)), false};
    if (code >= SDL_SCANCODE_F13 && code <= SDL_SCANCODE_F23)
        return {BYTE(0x7C + (code - SDL_SCANCODE_F13)), BYTE(0x64 + (code - SDL_SCANCODE_F13)), false};
    return {0, 0, false};
}

// The numeric keypad: digits with Num Lock on, the cursor keys without.
KeyCode Keypad(SDL_Scancode code, bool numLock)
{
    struct Pad
    {
        SDL_Scancode code;
        BYTE digit, navigation, scan;
    };
    static const Pad pads[] = {
        {SDL_SCANCODE_KP_1, VK_NUMPAD0 + 1, VK_END, 0x4F},
        {SDL_SCANCODE_KP_2, VK_NUMPAD0 + 2, VK_DOWN, 0x50},
        {SDL_SCANCODE_KP_3, VK_NUMPAD0 + 3, VK_NEXT, 0x51},
        {SDL_SCANCODE_KP_4, VK_NUMPAD0 + 4, VK_LEFT, 0x4B},
        {SDL_SCANCODE_KP_5, VK_NUMPAD0 + 5, VK_CLEAR, 0x4C},
        {SDL_SCANCODE_KP_6, VK_NUMPAD0 + 6, VK_RIGHT, 0x4D},
        {SDL_SCANCODE_KP_7, VK_NUMPAD0 + 7, VK_HOME, 0x47},
        {SDL_SCANCODE_KP_8, VK_NUMPAD0 + 8, VK_UP, 0x48},
        {SDL_SCANCODE_KP_9, VK_NUMPAD0 + 9, VK_PRIOR, 0x49},
        {SDL_SCANCODE_KP_0, VK_NUMPAD0, VK_INSERT, 0x52},
        {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, VK_DELETE, 0x53},
    };
    // The scan code is the same in both modes; only the virtual key follows Num Lock. With Num
    // Lock off, keypad 8 gives VK_UP but keeps its own scan code and no extended flag, unlike the
    // arrow key in Lookup's table.
    for (const Pad& pad : pads)
        if (pad.code == code)
            return {numLock ? pad.digit : pad.navigation, pad.scan, false};
    return {0, 0, false};
}

// Tries the contiguous ranges first, then the keypad, then the table. A result with virtualKey 0
// means the key has no mapping.
KeyCode Lookup(SDL_Scancode code, SDL_Keycode symbol, Uint16 modifiers)
{
    KeyCode key = LetterOrDigit(code);
    // Only the virtual key follows the layout; the scan code stays physical. On a layout where the
    // key at SDL_SCANCODE_Q types 'a', the virtual key is 'A' but the scan code is still Q's.
    if (key.virtualKey)
    {
        // Letters follow the layout, as Windows' virtual keys do.
        if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z && symbol >= 'a' && symbol <= 'z')
            key.virtualKey = BYTE('A' + (symbol - 'a'));
        return key;
    }
    // The keypad is tried before the table so that its Num Lock choice wins. The table holds only
    // the keypad keys that Num Lock does not change.
    key = Keypad(code, (modifiers & KMOD_NUM) != 0);
    if (key.virtualKey)
        return key;
    struct Entry
    {
        SDL_Scancode code;
        KeyCode key;
    };
    static const Entry table[] = {
        {SDL_SCANCODE_RETURN, {VK_RETURN, 0x1C, false}},
        {SDL_SCANCODE_ESCAPE, {VK_ESCAPE, 0x01, false}},
        {SDL_SCANCODE_BACKSPACE, {VK_BACK, 0x0E, false}},
        {SDL_SCANCODE_TAB, {VK_TAB, 0x0F, false}},
        {SDL_SCANCODE_SPACE, {VK_SPACE, 0x39, false}},
        {SDL_SCANCODE_MINUS, {VK_OEM_MINUS, 0x0C, false}},
        {SDL_SCANCODE_EQUALS, {VK_OEM_PLUS, 0x0D, false}},
        {SDL_SCANCODE_LEFTBRACKET, {VK_OEM_4, 0x1A, false}},
        {SDL_SCANCODE_RIGHTBRACKET, {VK_OEM_6, 0x1B, false}},
        {SDL_SCANCODE_BACKSLASH, {VK_OEM_5, 0x2B, false}},
        {SDL_SCANCODE_NONUSHASH, {VK_OEM_7, 0x2B, false}},
        {SDL_SCANCODE_SEMICOLON, {VK_OEM_1, 0x27, false}},
        {SDL_SCANCODE_APOSTROPHE, {VK_OEM_7, 0x28, false}},
        {SDL_SCANCODE_GRAVE, {VK_OEM_3, 0x29, false}},
        {SDL_SCANCODE_COMMA, {VK_OEM_COMMA, 0x33, false}},
        {SDL_SCANCODE_PERIOD, {VK_OEM_PERIOD, 0x34, false}},
        {SDL_SCANCODE_SLASH, {VK_OEM_2, 0x35, false}},
        {SDL_SCANCODE_NONUSBACKSLASH, {VK_OEM_102, 0x56, false}},
        {SDL_SCANCODE_CAPSLOCK, {VK_CAPITAL, 0x3A, false}},
        {SDL_SCANCODE_F11, {VK_F1 + 10, 0x57, false}},
        {SDL_SCANCODE_F12, {VK_F12, 0x58, false}},
        {SDL_SCANCODE_F24, {VK_F24, 0x76, false}},
        {SDL_SCANCODE_PRINTSCREEN, {VK_SNAPSHOT, 0x37, true}},
        {SDL_SCANCODE_SCROLLLOCK, {VK_SCROLL, 0x46, false}},
        {SDL_SCANCODE_PAUSE, {VK_PAUSE, 0x45, false}},
        {SDL_SCANCODE_INSERT, {VK_INSERT, 0x52, true}},
        {SDL_SCANCODE_HOME, {VK_HOME, 0x47, true}},
        {SDL_SCANCODE_PAGEUP, {VK_PRIOR, 0x49, true}},
        {SDL_SCANCODE_DELETE, {VK_DELETE, 0x53, true}},
        {SDL_SCANCODE_END, {VK_END, 0x4F, true}},
        {SDL_SCANCODE_PAGEDOWN, {VK_NEXT, 0x51, true}},
        {SDL_SCANCODE_RIGHT, {VK_RIGHT, 0x4D, true}},
        {SDL_SCANCODE_LEFT, {VK_LEFT, 0x4B, true}},
        {SDL_SCANCODE_DOWN, {VK_DOWN, 0x50, true}},
        {SDL_SCANCODE_UP, {VK_UP, 0x48, true}},
        {SDL_SCANCODE_NUMLOCKCLEAR, {VK_NUMLOCK, 0x45, true}},
        {SDL_SCANCODE_KP_DIVIDE, {VK_DIVIDE, 0x35, true}},
        {SDL_SCANCODE_KP_MULTIPLY, {VK_MULTIPLY, 0x37, false}},
        {SDL_SCANCODE_KP_MINUS, {VK_SUBTRACT, 0x4A, false}},
        {SDL_SCANCODE_KP_PLUS, {VK_ADD, 0x4E, false}},
        {SDL_SCANCODE_KP_ENTER, {VK_RETURN, 0x1C, true}},
        {SDL_SCANCODE_APPLICATION, {VK_APPS, 0x5D, true}},
        {SDL_SCANCODE_LCTRL, {VK_CONTROL, 0x1D, false}},
        {SDL_SCANCODE_LSHIFT, {VK_SHIFT, 0x2A, false}},
        {SDL_SCANCODE_LALT, {VK_MENU, 0x38, false}},
        {SDL_SCANCODE_LGUI, {VK_LWIN, 0x5B, true}},
        {SDL_SCANCODE_RCTRL, {VK_CONTROL, 0x1D, true}},
        {SDL_SCANCODE_RSHIFT, {VK_SHIFT, 0x36, false}},
        {SDL_SCANCODE_RALT, {VK_MENU, 0x38, true}},
        {SDL_SCANCODE_RGUI, {VK_RWIN, 0x5C, true}},
    };
    for (const Entry& entry : table)
        if (entry.code == code)
            return entry.key;
    return {0, 0, false};
}

// Characters Windows makes of keys that give SDL no text.
std::string ControlCharacters(BYTE virtualKey, Uint16 modifiers)
{
    // Alt matters only for letters: Ctrl with Alt is how AltGr arrives, and AltGr must not yield
    // control codes.
    bool control = (modifiers & KMOD_CTRL) != 0, alt = (modifiers & KMOD_ALT) != 0;
    switch (virtualKey)
    {
    case VK_BACK:
        return std::string(1, control ? char(0x7F) : char(0x08));
    case VK_TAB:
        return control ? std::string() : std::string(1, '\t');
    case VK_RETURN:
        return std::string(1, control ? '\n' : '\r');
    case VK_ESCAPE:
        return std::string(1, char(0x1B));
    default:
        // Ctrl with a letter gives its control code, so Ctrl+C gives 'C' - 'A' + 1 = 3.
        if (control && !alt && virtualKey >= 'A' && virtualKey <= 'Z')
            return std::string(1, char(virtualKey - 'A' + 1));
        return std::string();
    }
}

// Holds one bit per virtual key, 1 to 255, for keys that are held down. It is written by
// SetKeyDown and read by IsKeyDown and GetKeyState.
std::bitset<256>& KeysDown()
{
    static std::bitset<256> keys;
    return keys;
}

// Holds one bit per virtual key that flips on each fresh press, which is GetKeyState's toggle bit.
std::bitset<256>& KeysToggled()
{
    static std::bitset<256> keys;
    return keys;
}

// Windows-1252 for 0x80 to 0x9F; unassigned places hold 0.
const char16_t HighTable[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Code points below 0x80 and from 0xA0 to 0xFF are the same byte in this code page. Only 0x80 to
// 0x9F differ, so other characters are searched for in HighTable: U+20AC is found at index 0 and
// becomes 0x80.
char ToCodePage(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return char(c);
    for (int i = 0; i < 32; ++i)
        if (HighTable[i] && HighTable[i] == c)
            return char(0x80 + i);
    return '?'; // what Windows gives for a character the code page lacks
}
} // namespace

// Converts a NUL-terminated UTF-8 string one character at a time. A malformed sequence becomes a
// single '?', and so does any character the code page lacks.
std::string Utf8ToCodePage(const char* text)
{
    std::string result;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p)
    {
        char32_t c = *p;
        int extra = 0;
        // The lead byte gives the count of continuation bytes and keeps its payload bits. For "é",
        // C3 A9: C3 gives 0x03 with one extra byte, then (0x03 << 6) | 0x29 = 0xE9.
        if (c >= 0xF0 && c < 0xF8)
            c &= 0x07, extra = 3;
        else if (c >= 0xE0)
            c &= 0x0F, extra = 2;
        else if (c >= 0xC0)
            c &= 0x1F, extra = 1;
        else if (c >= 0x80)
            extra = -1; // a stray continuation byte
        ++p;
        bool valid = extra >= 0;
        for (int i = 0; i < extra && valid; ++i)
        {
            // A byte that fails the check is not consumed, so it is read again as the next lead
            // byte. The terminating NUL also fails the check, so a truncated sequence never reads
            // past the end.
            if ((*p & 0xC0) != 0x80)
                valid = false;
            else
                c = (c << 6) | (*p++ & 0x3F);
        }
        result += valid ? ToCodePage(c) : '?';
    }
    return result;
}

void SetKeyDown(int virtualKey, bool down)
{
    // Out-of-range codes, and 0 for unknown keys, are ignored rather than indexing outside the
    // bitsets.
    if (virtualKey <= 0 || virtualKey > 255)
        return;
    // The toggle flips only on the up-to-down change, so auto-repeat does not flip it. Caps Lock
    // pressed once sets the toggle; pressed again, it clears it.
    if (down && !KeysDown()[size_t(virtualKey)])
        KeysToggled().flip(size_t(virtualKey));
    KeysDown()[size_t(virtualKey)] = down;
}

bool IsKeyDown(int virtualKey)
{
    return virtualKey > 0 && virtualKey <= 255 && KeysDown()[size_t(virtualKey)];
}

namespace
{
// Right Alt held as AltGr: Windows gives it as Left Ctrl with Right Alt, so
// that what it types is WM_CHAR and not a system key's character.
bool altGrDown = false;

void QueueKey(const Window& window, const KeyCode& key, bool down, bool system, bool alt, bool repeat,
              const std::string& characters)
{
    // The previous state must be read before SetKeyDown updates it, or bit 30 would always be set
    // on a key-down.
    bool wasDown = IsKeyDown(key.virtualKey);
    // The fields follow Windows' keystroke lParam: repeat count 1, the scan code in bits 16 to 23,
    // extended in 24, context in 29, previous state in 30 and transition in 31. Left arrow pressed
    // gives 0x014B0001, and released gives 0xC14B0001.
    LPARAM lParam = 1 | (LPARAM(key.scanCode) << 16);
    if (key.extended)
        lParam |= LPARAM(1) << 24;
    if (alt && system)
        lParam |= LPARAM(1) << 29;
    if (!down || wasDown || repeat)
        lParam |= LPARAM(1) << 30;
    if (!down)
        lParam |= LPARAM(1) << 31;
    SetKeyDown(key.virtualKey, down);

    QueuedMessage message;
    message.msg.hwnd = window.handle;
    message.msg.message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    message.msg.wParam = key.virtualKey;
    // Going through DWORD keeps only the 32 bits Windows defines, so bit 31 does not sign-extend a
    // 64-bit LPARAM.
    message.msg.lParam = LPARAM(DWORD(lParam));
    message.msg.time = MessageTime();
    message.msg.pt = LastMousePosition();
    // Characters ride with the key-down, and TranslateTextEvent may append more to them later.
    message.characters.assign(characters.data(), characters.size());
    QueueInput(message);
}
} // namespace

void TranslateKeyEvent(const SDL_KeyboardEvent& event)
{
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    Window* window = FindWindowBySdlId(event.windowID);
    KeyCode key = Lookup(event.keysym.scancode, event.keysym.sym, event.keysym.mod);
    // An unknown key has virtualKey 0, and an event for a window that is not known here is
    // dropped.
    if (!window || !key.virtualKey)
        return; // an unknown key has no message
    bool down = event.type == SDL_KEYDOWN;
    // Testing altGrDown as well makes the release go down this path even if RightAltIsAltGr's
    // answer has changed since the press.
    if (event.keysym.scancode == SDL_SCANCODE_RALT && (altGrDown || RightAltIsAltGr(window->sdl)))
    {
        altGrDown = down;
        // The synthetic Left Ctrl comes first, as in Windows. Both messages are non-system, so the
        // Alt key sets no context bit.
        QueueKey(*window, {VK_CONTROL, 0x1D, false}, down, false, false, event.repeat, std::string());
        QueueKey(*window, key, down, false, true, event.repeat, std::string());
        return;
    }
    Uint16 modifiers = event.keysym.mod;
    // While AltGr is held, every key counts as Ctrl with Alt. That makes control true and so
    // system false, and the text goes out as WM_CHAR.
    if (altGrDown)
        modifiers |= KMOD_LCTRL | KMOD_RALT;
    bool alt = (modifiers & KMOD_ALT) != 0 || key.virtualKey == VK_MENU;
    bool control = (modifiers & KMOD_CTRL) != 0;
    // Alt (without Ctrl, which makes AltGr) and F10 are system keys.
    bool system = key.virtualKey == VK_F10 || (alt && !control);
    // Only a key-down carries characters. A release gets none.
    QueueKey(*window, key, down, system, alt, event.repeat,
             down ? ControlCharacters(key.virtualKey, modifiers) : std::string());
}

void TranslateTextEvent(const SDL_TextInputEvent& event)
{
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    Window* window = FindWindowBySdlId(event.windowID);
    if (!window)
        return;
    std::string characters = Utf8ToCodePage(event.text);
    if (characters.empty())
        return;
    // Text belongs to the key-down that made it; text without one (an input
    // method, a compose sequence) arrives as characters of its own.
    QueuedMessage* keyDown = LastQueuedKeyDown();
    // Text is attached only to the last queued key-down, and only when it went to the same window.
    if (keyDown && keyDown->msg.hwnd == window->handle)
    {
        keyDown->characters.append(characters.data(), characters.size());
        return;
    }
    for (char c : characters)
        QueueInput(window->handle, WM_CHAR, WPARAM(static_cast<unsigned char>(c)), 1);
}
} // namespace WinApiStandIn

short WINAPI GetKeyState(int nVirtKey)
{
    std::lock_guard<std::recursive_mutex> guard(WinApiStandIn::UserLock());
    // Out-of-range codes report neither pressed nor toggled.
    if (nVirtKey <= 0 || nVirtKey > 255)
        return 0;
    // The high bit marks a held key and bit 0 the toggle, so a held, toggled key gives
    // short(0x8001), a negative value.
    short state = WinApiStandIn::IsKeyDown(nVirtKey) ? short(0x8000) : 0;
    if (WinApiStandIn::KeysToggled()[size_t(nVirtKey)])
        state |= 1;
    return state;
}
