// Qel::Win32::InputSystem: the input system of the Windows build. It creates
// the mouse and the keyboard, sees every window message before the
// application, follows the application's activation, registers the mouse for
// raw input and clips the cursor to the game window while two or more
// players share it.
#pragma once
#include "Common/InputSystem.h"
#include "Platforms/Win32/WinApi.h"

namespace Qel
{
namespace Win32
{
class InputSystem : public Qel::InputSystem
{
public:
    // The single instance comes from GetInstance; separate instances serve
    // tests. The game render window object must exist.
    InputSystem();

    // Ignores its argument: the application's activation decides.
    void Update(bool unused) override;
    ~InputSystem() override;

    // True when a device consumed the message (the application then skips it).
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    void InitializeRawInput();
    // Adds the mouse, then the keyboard, when missing.
    void RefreshDevices();

    bool IsAppActive() const { return isAppActive; }

private:
    bool isAppActive = true;
};
} // namespace Win32
} // namespace Qel
