/*
 * Feeds the mouse device from two sources. Button messages update button state at once and queue
 * an event. Once a frame, Update publishes the queued events, reads the cursor into the X and Y
 * axes and emits axis events. The position persists, so it keeps its last value whenever it is not
 * read.
 */
#include "Platforms/Win32/Win32Mouse.h"
#include "Common/InputSystem.h"
#include "TeskSources/Common/GameRenderWindow.h"

namespace Qel
{
namespace Win32
{
Mouse::Mouse(uint32_t deviceIndex_, Qel::InputSystem* owner_)
    : InputDevice("MOUSE", deviceIndex_), owner(owner_)
{
    AddAxis("X", 0.0f, 0.0f, 0.0f);
    AddAxis("Y", 0.0f, 0.0f, 0.0f);
    AddButton("LEFT_BUTTON");
    AddButton("RIGHT_BUTTON");
    GameRenderWindow* window = GameRenderWindowSubsystem.GetInstance();
    // For an 800 by 600 window this starts at (400, 300).
    position = {window->GetWidth() / 2, window->GetHeight() / 2};
}

bool Mouse::HandleMessage(UINT message, WPARAM, LPARAM)
{
    uint32_t type;
    const char* button;
    switch (message)
    {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // A double click counts as a plain press, so the button still gets its down state.
        type = INPUT_BUTTON_DOWN, button = "LEFT_BUTTON";
        break;
    case WM_LBUTTONUP:
        type = INPUT_BUTTON_UP, button = "LEFT_BUTTON";
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        type = INPUT_BUTTON_DOWN, button = "RIGHT_BUTTON";
        break;
    case WM_RBUTTONUP:
        type = INPUT_BUTTON_UP, button = "RIGHT_BUTTON";
        break;
    default:
        // Other messages are left unhandled for the caller.
        return false;
    }
    SetButtonState(button, type == INPUT_BUTTON_DOWN);
    pending.push_back(InputEvent(type, deviceType, deviceIndex, button));
    return true;
}

void Mouse::Update(bool isActive)
{
    PublishPending(isActive);

    GameRenderWindow* window = GameRenderWindowSubsystem.GetInstance();
    // With several players the cursor is clipped and no player owns it.
    if (owner->GetActivePlayerCount() < 2)
    {
        // A failed read keeps the last position rather than inventing one.
        POINT cursor;
        if (::GetCursorPos(&cursor) && ScreenToClient(window->GetWindowHandle(), &cursor))
            position = cursor;
    }
    SetAxisValue("X", static_cast<float>(position.x));
    SetAxisValue("Y", static_cast<float>(position.y));
    // The range follows the current window size each frame; a width of 800 gives 0 to 799.
    SetAxisRange("X", 0.0f, static_cast<float>(window->GetWidth() - 1));
    SetAxisRange("Y", 0.0f, static_cast<float>(window->GetHeight() - 1));
    GenerateAxisEvents();
}
} // namespace Win32
} // namespace Qel
