// Qel::Win32::Mouse ("MOUSE"): axes "X" and "Y" in client pixels of the game
// window, read from the system cursor each frame, and the buttons
// "LEFT_BUTTON" and "RIGHT_BUTTON" from the button messages.
#pragma once
#include "Platforms/Win32/Win32InputDevice.h"

namespace Qel
{
class InputSystem;

namespace Win32
{
class Mouse : public InputDevice
{
public:
    // Starts at the middle of the game window.
    Mouse(uint32_t deviceIndex_, Qel::InputSystem* owner);

    void Update(bool isActive) override;
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    POINT GetPosition() const { return position; }

private:
    Qel::InputSystem* owner;
    POINT position;
};
} // namespace Win32
} // namespace Qel
