// Qel::InputSystem: owns the physical input devices and the four players'
// virtual devices, switches input per device type and gathers each frame's
// events: physical devices' first, in registration order, then players 0-3.
// Main thread only.
//
// Library qel_input (fragment 44-input; it builds on qel_render for the game render window and the platform
// id), with InputEvent, InputDevice (components, Qel::InputDevice, and Qel::VirtualInputDevice with its
// bindings and the process-wide player slots); the Windows side in Platforms/Win32: Win32InputDevice.h
// (message-fed devices and their pending queue), Win32Keyboard, Win32Mouse, Win32InputSystem (the
// singleton's implementation, HandleMessage, raw-input registration, cursor clipping). The mouse asks its
// owner, not the singleton, for the active player count; a failed cursor read keeps the previous position.
// Virtual devices translate their source devices in the order the bindings name them.
//
// Tests: test_input (tests/input: events and devices, the system and players, keyboard and mouse fed window
// messages through HandleMessage, over a stand-in window and a test render window; the system under test is
// made the singleton for each test) and test_input_xvfb (real key presses and clicks by xdotool on a
// private Xvfb, pumped as a main loop does). tests/support/Xvfb.h starts the server (a free display by
// -displayfd, and -noreset: a server that resets when its last client leaves drops the connections made
// meanwhile); this program and test_winui_xvfb derive their fixture from tests/support/XvfbFixture.h (one
// server per suite, the skip, PollUntil, ShowWithKeyboard). No fuzz target or benchmark: nothing here reads
// outside data.
#pragma once
#include "Common/InputEvent.h"
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Qel
{
class InputDevice;
class VirtualInputDevice;

class InputSystem
{
public:
    static InputSystem* GetInstance();

    InputSystem();
    virtual void Update(bool isActive);
    virtual ~InputSystem();

    // Takes ownership; a second device of the same type and index panics.
    void AddDevice(InputDevice* device);
    // Physical devices only.
    InputDevice* FindDevice(const std::string& deviceType, uint32_t index) const;
    bool IsDeviceOfTypePlugged(const std::string& deviceType) const;
    VirtualInputDevice* GetVirtualDevice(int playerIndex) const;
    // Players whose virtual device is plugged and enabled.
    int GetActivePlayerCount() const;
    bool GetDeviceInputStatus(const std::string& deviceType) const;
    // Also switches every registered device of the type at once.
    void SetDeviceInputStatus(const std::string& deviceType, bool status);
    // Players 0-3; the first plugged one (else player 0) is enabled.
    void CreateVirtualDevices();

    const std::vector<std::unique_ptr<InputDevice>>& GetDevices() const { return devices; }
    bool IsDeviceListChanged() const { return deviceListChanged; }
    const std::vector<InputEvent>& GetEvents() const { return events; }

    // Set by the update that added a device.
    bool deviceListChanged = false;
    // The frame's events.
    std::vector<InputEvent> events;

    InputSystem(const InputSystem&) = delete;
    InputSystem& operator=(const InputSystem&) = delete;

protected:
    std::vector<std::unique_ptr<InputDevice>> devices;
    std::unique_ptr<VirtualInputDevice> virtualDevices[4];
    std::map<std::string, bool> deviceInputStatus;
};
} // namespace Qel
