#include "Platforms/Win32/Win32Keyboard.h"

namespace Qel
{
namespace Win32
{
namespace
{
const struct
{
    unsigned char code;
    const char* name;
} NamedKeys[] = {
    {0x08, "BACKSPACE"},
    {0x09, "TAB"},
    {0x0D, "RETURN"},
    {0x10, "SHIFT"},
    {0x11, "CONTROL"},
    {0x12, "ALT"},
    {0x13, "PAUSE"},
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
    {0x2C, ","},
    {0x2D, "INSERT"},
    {0x2E, "DELETE"},
    {0x3B, ";"}, // not a code Windows sends
    {0x3D, "="}, // nor this
    {0x6A, "NUMPAD_MULTIPLY"},
    {0x6B, "NUMPAD_ADD"},
    {0x6D, "NUMPAD_SUBTRACT"},
    {0x6E, "NUMPAD_DECIMAL"},
    {0x6F, "NUMPAD_DIVIDE"},
    {0x90, "NUM_LOCK"},
    {0x91, "SCROLL_LOCK"},
    {0xBB, "PLUS"},
    {0xBC, "COMMA"},
    {0xBD, "MINUS"},
    {0xBE, "PERIOD"},
    {0xBF, "/"},
    {0xC0, "`"},
    {0xDB, "["},
    {0xDC, "\\"},
    {0xDD, "]"},
};

const LPARAM PreviousKeyState = LPARAM(1) << 30;
} // namespace

Keyboard::Keyboard(uint32_t deviceIndex_) : InputDevice("KEYBOARD", deviceIndex_)
{
    for (char c = 'A'; c <= 'Z'; ++c)
        keyNames[static_cast<unsigned char>(c)] = std::string(1, c);
    for (int digit = 0; digit <= 9; ++digit)
    {
        keyNames[0x30 + digit] = std::string(1, char('0' + digit));
        keyNames[0x60 + digit] = "NUMPAD_" + std::to_string(digit);
    }
    for (int f = 1; f <= 12; ++f)
        keyNames[0x70 + f - 1] = "F" + std::to_string(f);
    for (const auto& key : NamedKeys)
        keyNames[key.code] = key.name;
    for (const std::string& name : keyNames)
        if (!name.empty())
            AddButton(name);
}

void Keyboard::Update(bool isActive)
{
    PublishPending(isActive);
}

bool Keyboard::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    const std::string& name = GetKeyName(static_cast<unsigned>(wParam & 0xFF));
    InputEvent event;
    switch (message)
    {
    case WM_KEYDOWN:
        if (name.empty())
            return false;
        event = InputEvent((lParam & PreviousKeyState) ? INPUT_BUTTON_REPEAT : INPUT_BUTTON_DOWN, deviceType,
                           deviceIndex, name);
        SetButtonState(name, true);
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        // Which kind of key-up comes depends on Alt at the release, not at
        // the press: Ctrl released while Alt is held comes as a system key.
        // Either kind releases a held key, and a key that is not held (its
        // press came as a system key, or before the window had the keyboard)
        // gives no key-up. System keys stay the window procedure's.
        if (name.empty())
            return false;
        if (IsButtonPressed(name))
        {
            SetButtonState(name, false);
            event = InputEvent(INPUT_BUTTON_UP, deviceType, deviceIndex, name);
            event.SetCharacter(0);
            pending.push_back(event);
        }
        return message == WM_KEYUP;
    case WM_CHAR:
        event = InputEvent(INPUT_CHARACTER, deviceType, deviceIndex, std::string());
        event.SetCharacter(static_cast<char>(wParam & 0xFF));
        pending.push_back(event);
        return true;
    default:
        return false;
    }
    event.SetCharacter(0);
    pending.push_back(event);
    return true;
}
} // namespace Win32
} // namespace Qel
