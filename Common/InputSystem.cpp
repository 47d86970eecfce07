/*
 * Owns the physical input devices and one virtual device per player, and gathers each frame's
 * input events from both. Devices are switched on and off by type through a type-to-status map.
 * That map is consulted when a device is added and applied at once to every registered device of
 * the type when a status is set. Each Update clears the previous frame's events, updates every
 * physical device and then every created virtual device, and appends their events in that order.
 * CreateVirtualDevices must run before GetVirtualDevice is called.
 */
#include "Common/InputSystem.h"
#include "Common/Diagnostics.h"
#include "Common/InputDevice.h"

namespace Qel
{
InputSystem::InputSystem() {}

InputSystem::~InputSystem()
{
    // The virtual devices, which are built with a pointer to this system, are released before the
    // physical devices.
    for (auto& device : virtualDevices)
        device.reset();
    for (auto& device : devices)
        device.reset();
}

void InputSystem::AddDevice(InputDevice* device)
{
    // Ownership is taken before the duplicate check.
    std::unique_ptr<InputDevice> owned(device);
    if (FindDevice(device->deviceType, device->deviceIndex))
        QEL_PANIC("Qel::InputSystem.AddDevice(): physical device of this type and with this index is already "
                  "registered");
    // A new device takes the stored status of its type, so a type whose status was never set
    // starts disabled.
    device->enabled = GetDeviceInputStatus(device->deviceType);
    devices.push_back(std::move(owned));
}

InputDevice* InputSystem::FindDevice(const std::string& deviceType, uint32_t index) const
{
    for (const auto& device : devices)
        if (device->deviceIndex == index && device->deviceType == deviceType)
            return device.get();
    return nullptr;
}

bool InputSystem::IsDeviceOfTypePlugged(const std::string& deviceType) const
{
    for (const auto& device : devices)
        if (device->deviceType == deviceType)
            return true;
    return false;
}

VirtualInputDevice* InputSystem::GetVirtualDevice(int playerIndex) const
{
    // Valid only for indices 0 to MAX_PLAYERS - 1, and only after CreateVirtualDevices has filled
    // the slot.
    QEL_ASSERT(playerIndex >= 0 && playerIndex < VirtualInputDevice::MAX_PLAYERS);
    QEL_ASSERT(virtualDevices[playerIndex]);
    return virtualDevices[playerIndex].get();
}

int InputSystem::GetActivePlayerCount() const
{
    int count = 0;
    for (const auto& device : virtualDevices)
        count += device && device->IsPluggedAndEnabled();
    return count;
}

bool InputSystem::GetDeviceInputStatus(const std::string& deviceType) const
{
    QEL_ASSERT(!deviceType.empty());
    auto found = deviceInputStatus.find(deviceType);
    return found != deviceInputStatus.end() && found->second;
}

void InputSystem::SetDeviceInputStatus(const std::string& deviceType, bool status)
{
    QEL_ASSERT(!deviceType.empty());
    // The status is stored even when no device of the type is registered, so devices added later
    // pick it up in AddDevice.
    deviceInputStatus[deviceType] = status;
    for (const auto& device : devices)
        if (device->deviceType == deviceType)
            device->enabled = status;
}

void InputSystem::CreateVirtualDevices()
{
    // Every slot is rebuilt, which destroys any virtual device it held before.
    for (int player = 0; player < VirtualInputDevice::MAX_PLAYERS; ++player)
        virtualDevices[player].reset(new VirtualInputDevice(player, this));
    // Only the first plugged player is enabled here, and the search stops there.
    for (auto& device : virtualDevices)
        if (device->IsPlugged())
        {
            device->enabled = true;
            return;
        }
    // No player is plugged, so player 0 is enabled.
    virtualDevices[0]->enabled = true;
}

void InputSystem::Update(bool isActive)
{
    // Only this frame's events remain after the call.
    events.clear();
    for (const auto& device : devices)
    {
        device->Update(isActive);
        events.insert(events.end(), device->GetEvents().begin(), device->GetEvents().end());
    }
    for (const auto& device : virtualDevices)
    {
        // Slots are empty until CreateVirtualDevices has run.
        if (!device)
            continue;
        device->Update(isActive);
        events.insert(events.end(), device->GetEvents().begin(), device->GetEvents().end());
    }
}
} // namespace Qel
