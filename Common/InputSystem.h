// Qel::InputSystem: owns the physical input devices and the four players'
// virtual devices, switches input per device type and gathers each frame's
// events: physical devices' first, in registration order, then players 0-3.
// Main thread only.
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
