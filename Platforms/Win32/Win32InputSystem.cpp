/*
 * Builds the Windows input system and runs its per-frame work. The constructor registers the mouse
 * for raw input, adds any missing mouse and keyboard, creates the virtual devices and turns on
 * keyboard and mouse input. HandleMessage tracks activation and offers each other message to the
 * devices in turn. Update sets or releases the cursor clip, adds devices again if missing, then
 * runs the base update with the activation state.
 */
#include "Platforms/Win32/Win32InputSystem.h"
#include "Common/Diagnostics.h"
#include "Common/SubSystemSingleton.h"
#include "Platforms/Win32/Win32Keyboard.h"
#include "Platforms/Win32/Win32Mouse.h"
#include "TeskSources/Common/GameRenderWindow.h"

namespace Qel
{
InputSystem* InputSystem::GetInstance()
{
    return SubSystemSingleton<InputSystem, Win32::InputSystem>::GetInstance();
}

namespace Win32
{
InputSystem::InputSystem()
{
    isAppActive = true;
    InitializeRawInput();
    RefreshDevices();
    CreateVirtualDevices();
    SetDeviceInputStatus("KEYBOARD", true);
    SetDeviceInputStatus("MOUSE", true);
}

InputSystem::~InputSystem() {}

void InputSystem::InitializeRawInput()
{
    // The window may still be on its way: the handle can be null here.
    RAWINPUTDEVICE mouse{1, 2, 0, GameRenderWindowSubsystem.GetInstance()->GetWindowHandle()};
    // Failing to register is fatal.
    if (!RegisterRawInputDevices(&mouse, 1, sizeof(mouse)))
        QEL_PANIC("Qel::Win32::InputSystem.InitializeRawInput(): failed to register raw input device");
}

void InputSystem::RefreshDevices()
{
    if (!IsDeviceOfTypePlugged("MOUSE"))
    {
        AddDevice(new Mouse(0, this));
        deviceListChanged = true;
    }
    if (!IsDeviceOfTypePlugged("KEYBOARD"))
    {
        AddDevice(new Keyboard(0));
        deviceListChanged = true;
    }
}

bool InputSystem::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_ACTIVATEAPP)
    {
        isAppActive = wParam != 0;
        // Returns false so the application still gets WM_ACTIVATEAPP.
        return false;
    }
    for (const auto& device : devices)
    {
        InputDevice* win32 = dynamic_cast<InputDevice*>(device.get());
        QEL_ASSERT(win32);
        // The first device that consumes a message stops the loop; later devices never see it.
        if (win32->HandleMessage(message, wParam, lParam))
            return true;
    }
    return false;
}

void InputSystem::Update(bool)
{
    // Cleared before RefreshDevices, so the flag reports only devices added in this frame.
    deviceListChanged = false;
    if (isAppActive && GetActivePlayerCount() > 1)
    {
        HWND window = GameRenderWindowSubsystem.GetInstance()->GetWindowHandle();
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        RECT clip{};
        GetClientRect(window, &clip);
        // The client rectangle starts at 0,0, so the origin moves it to screen coordinates: a
        // client at screen (100,50) sized 800x600 clips to 100,50 through 900,650.
        clip.left += origin.x;
        clip.right += origin.x;
        clip.top += origin.y;
        clip.bottom += origin.y;
        ClipCursor(&clip);
    }
    else
    {
        ClipCursor(nullptr);
    }
    RefreshDevices();
    Qel::InputSystem::Update(isAppActive);
}
} // namespace Win32
} // namespace Qel
