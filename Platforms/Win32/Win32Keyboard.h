// Qel::Win32::Keyboard ("KEYBOARD"): one button per named virtual-key code,
// key downs and repeats from WM_KEYDOWN, characters from WM_CHAR, and a key-up
// (WM_KEYUP or WM_SYSKEYUP) for each key held. A key pressed with Alt held
// (WM_SYSKEYDOWN) is not pressed for the game; the window procedure has it.
#pragma once
#include "Platforms/Win32/Win32InputDevice.h"
#include <string>

namespace Qel
{
namespace Win32
{
class Keyboard : public InputDevice
{
public:
    explicit Keyboard(uint32_t deviceIndex_);

    void Update(bool isActive) override;
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The button name of a virtual-key code; empty when the key has none.
    const std::string& GetKeyName(unsigned virtualKey) const { return keyNames[virtualKey & 0xFF]; }

private:
    std::string keyNames[256];
};
} // namespace Win32
} // namespace Qel
