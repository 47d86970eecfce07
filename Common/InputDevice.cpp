/*
 * Keeps input devices as maps of named buttons and axes plus the events they produced this frame.
 * Setters record the previous state so that per-frame deltas and axis-change events can be
 * derived. VirtualInputDevice claims one slot in a file-level table of player indices for its
 * whole lifetime. Each Update copies state from the physical components bound to it, looking up
 * devices by its own player index, and when active re-issues their events under the virtual device
 * type. Bindings are appended by Bind or per platform by SetupStandardBindings, and are read on
 * every Update.
 */
#include "Common/InputDevice.h"
#include "Common/CoreUtils.h"
#include "Common/Diagnostics.h"
#include "Common/InputSystem.h"
#include "TeskSources/Common/TeskCommon.h"
#include <cmath>

namespace Qel
{
namespace
{
// The smallest change in an axis value that GenerateAxisEvents reports.
const float AxisChangeThreshold = 0.001f;

// Which player indices have a live virtual device.
bool playerSlots[VirtualInputDevice::MAX_PLAYERS] = {};
} // namespace

InputDevice::InputDevice(const std::string& deviceType_, uint32_t deviceIndex_)
    : deviceType(deviceType_), deviceIndex(deviceIndex_)
{
}

InputDevice::~InputDevice() {}

void InputDevice::AddButton(const std::string& id)
{
    // Components are keyed by id, so an empty id is rejected.
    QEL_ASSERT(!id.empty());
    AddComponent(new InputButton(id));
}

void InputDevice::AddAxis(const std::string& id, float initialValue, float rangeMin, float rangeMax)
{
    QEL_ASSERT(!id.empty());
    AddComponent(new InputAxis(id, initialValue, rangeMin, rangeMax));
}

void InputDevice::AddComponent(InputComponent* component)
{
    // The component is owned from this line on, so the caller must never delete it.
    std::unique_ptr<InputComponent> owned(component);
    QEL_ASSERT(component && !component->id.empty());
    // The map holds one component per id; adding a second one with the same id panics instead of
    // replacing the first.
    if (components.count(component->id))
        QEL_PANIC(Sprintf("Device \"%s\" already contains component \"%s\"", deviceType.c_str(),
                          component->id.c_str()));
    components[component->id] = std::move(owned);
}

InputComponent* InputDevice::GetComponent(const std::string& id) const
{
    auto found = components.find(id);
    // An unknown id gives null.
    return found == components.end() ? nullptr : found->second.get();
}

InputButton* InputDevice::GetButton(const std::string& id) const
{
    // Also null when the id names an axis rather than a button.
    return dynamic_cast<InputButton*>(GetComponent(id));
}

InputAxis* InputDevice::GetAxis(const std::string& id) const
{
    return dynamic_cast<InputAxis*>(GetComponent(id));
}

InputButton* InputDevice::RequireButton(const std::string& id) const
{
    // The Require forms assert that the component exists and is of the expected kind; the public
    // getters and setters below rely on them.
    InputButton* button = GetButton(id);
    QEL_ASSERT(button);
    return button;
}

InputAxis* InputDevice::RequireAxis(const std::string& id) const
{
    InputAxis* axis = GetAxis(id);
    QEL_ASSERT(axis);
    return axis;
}

bool InputDevice::IsButtonPressed(const std::string& id) const
{
    return RequireButton(id)->pressed;
}

float InputDevice::GetAxisValue(const std::string& id) const
{
    return RequireAxis(id)->value;
}

float InputDevice::GetAxisRangeMin(const std::string& id) const
{
    return RequireAxis(id)->rangeMin;
}

float InputDevice::GetAxisRangeMax(const std::string& id) const
{
    return RequireAxis(id)->rangeMax;
}

Vector2 InputDevice::GetAxisRange(const std::string& id) const
{
    InputAxis* axis = RequireAxis(id);
    return Vector2(axis->rangeMin, axis->rangeMax);
}

void InputDevice::SetButtonState(const std::string& id, bool pressed)
{
    InputButton* button = RequireButton(id);
    // The previous state is kept for one step, so two calls within one frame lose the first state.
    button->prevPressed = button->pressed;
    button->pressed = pressed;
}

void InputDevice::SetAxisValue(const std::string& id, float value)
{
    InputAxis* axis = RequireAxis(id);
    axis->prevValue = axis->value;
    axis->value = value;
}

void InputDevice::SetAxisRange(const std::string& id, float min, float max)
{
    InputAxis* axis = RequireAxis(id);
    // Only the range changes; the value is not clamped to it.
    axis->rangeMin = min;
    axis->rangeMax = max;
}

void InputDevice::GenerateAxisEvents()
{
    // The map is ordered by id, so events come out in id order; they are appended to the events
    // already queued this frame.
    for (const auto& entry : components)
    {
        const InputAxis* axis = dynamic_cast<const InputAxis*>(entry.second.get());
        // Example: with prevValue 0.5, a value of 0.5005 differs by 0.0005 and is skipped, while
        // 0.502 produces an event.
        if (!axis || std::fabs(axis->value - axis->prevValue) < AxisChangeThreshold)
            continue;
        InputEvent event(INPUT_AXIS_CHANGE, deviceType, deviceIndex, axis->id);
        event.SetAxisValue(axis->value);
        events.push_back(event);
    }
}

// Asserts that the index is in range and that its slot is free, then claims the slot until the
// destructor frees it. The axes start with an empty 0 to 0 range until Update copies the physical
// range.
VirtualInputDevice::VirtualInputDevice(int playerIndex, InputSystem* inputSystem_)
    : InputDevice(VIRTUAL_DEVICE_TYPE, static_cast<uint32_t>(playerIndex)), inputSystem(inputSystem_)
{
    QEL_ASSERT(playerIndex >= 0 && playerIndex < MAX_PLAYERS && !playerSlots[playerIndex]);
    playerSlots[playerIndex] = true;
    AddAxis("X", 0.0f, 0.0f, 0.0f);
    AddAxis("Y", 0.0f, 0.0f, 0.0f);
    for (const char* button :
         {"BUTTON_A", "BUTTON_B", "OK", "CANCEL", "NEXT", "PREVIOUS", "INCREASE", "DECREASE"})
        AddButton(button);
    SetupStandardBindings();
}

VirtualInputDevice::~VirtualInputDevice()
{
    // Frees the player's slot so that another device can take this index.
    playerSlots[deviceIndex] = false;
}

VirtualInputDevice* VirtualInputDevice::Get(int playerIndex)
{
    QEL_ASSERT(playerIndex >= 0 && playerIndex < MAX_PLAYERS);
    // Only the range is asserted; the input system decides what is returned for the index.
    return InputSystem::GetInstance()->GetVirtualDevice(playerIndex);
}

void VirtualInputDevice::Bind(const std::string& virtualComponentId, const std::string& physicalDeviceType,
                              const std::string& physicalComponentId)
{
    // Whether the binding is a button is taken from the virtual component's kind; the physical
    // component is checked only at Update.
    InputComponent* component = GetComponent(virtualComponentId);
    uint32_t isButton;
    if (dynamic_cast<InputButton*>(component))
        isButton = 1;
    else if (dynamic_cast<InputAxis*>(component))
        isButton = 0;
    else
        QEL_PANIC("Qel::VirtualInputDevice.Bind(): unrecognized input component type");
    bindings.push_back({isButton, virtualComponentId, physicalDeviceType, physicalComponentId});
}

void VirtualInputDevice::SetupStandardBindings()
{
    // The platform ids 1 and 2 share the same bindings; any id not listed gets no bindings at all.
    switch (GetPlatformId())
    {
    case 1:
    case 2:
        Bind("X", "MOUSE", "X");
        Bind("Y", "MOUSE", "Y");
        Bind("BUTTON_A", "MOUSE", "LEFT_BUTTON");
        Bind("BUTTON_B", "MOUSE", "RIGHT_BUTTON");
        break;
    case 4:
        Bind("X", "VELA_REMOTE", "X");
        Bind("Y", "VELA_REMOTE", "Y");
        Bind("BUTTON_A", "VELA_REMOTE", "BUTTON_A");
        Bind("BUTTON_B", "VELA_REMOTE", "BUTTON_B");
        break;
    case 8:
        Bind("X", "FINGER", "X");
        Bind("Y", "FINGER", "Y");
        Bind("BUTTON_A", "FINGER", "TOUCH");
        break;
    default:
        break;
    }
}

bool VirtualInputDevice::IsPlugged() const
{
    // Uses the same platform ids as SetupStandardBindings. The device counts as plugged when a
    // pointer device with this player's index exists.
    const char* pointer;
    switch (GetPlatformId())
    {
    case 1:
    case 2:
        pointer = "MOUSE";
        break;
    case 4:
        pointer = "VELA_REMOTE";
        break;
    case 8:
        pointer = "FINGER";
        break;
    default:
        return false;
    }
    return inputSystem->FindDevice(pointer, deviceIndex) != nullptr;
}

Vector2 VirtualInputDevice::GetCursorPos() const
{
    // X and Y are always present, since the constructor adds them.
    return Vector2(RequireAxis("X")->value, RequireAxis("Y")->value);
}

InputDevice* VirtualInputDevice::GetAssociatedDevice(const std::string& type) const
{
    return inputSystem->FindDevice(type, deviceIndex);
}

void VirtualInputDevice::Update(bool isActive)
{
    // Events are cleared even while the device is disabled, so a disabled device reports nothing
    // and keeps its last state.
    ClearEvents();
    if (!enabled)
        return;

    // The binding that feeds each virtual component (the last one made wins),
    // and the devices that feed any, in the order bindings name them.
    struct Source
    {
        InputDevice* device;
        const Binding* binding;
    };
    // Among bindings whose device exists, a later binding replaces an earlier one for the same
    // virtual id. For example, with X bound to MOUSE and then to FINGER, FINGER feeds X while it
    // exists; otherwise MOUSE does.
    std::map<std::string, Source> sources;
    std::vector<InputDevice*> sourceDevices;
    for (const Binding& binding : bindings)
    {
        InputDevice* device = inputSystem->FindDevice(binding.physicalDeviceType, deviceIndex);
        if (!device)
            continue;
        sources[binding.virtualComponentId] = {device, &binding};
        bool known = false;
        // A linear search that keeps each device once, in the order of its first binding.
        for (InputDevice* seen : sourceDevices)
            known = known || seen == device;
        if (!known)
            sourceDevices.push_back(device);
    }

    // Copies state from each winning binding and keeps the previous value, so deltas span one
    // frame; axes also take the physical range.
    for (const auto& entry : sources)
    {
        const Binding& binding = *entry.second.binding;
        if (binding.isButton)
        {
            InputButton* physical = entry.second.device->GetButton(binding.physicalComponentId);
            // The physical component must exist once its device does.
            QEL_ASSERT(physical);
            InputButton* button = RequireButton(entry.first);
            button->prevPressed = button->pressed;
            button->pressed = physical->pressed;
        }
        else
        {
            InputAxis* physical = entry.second.device->GetAxis(binding.physicalComponentId);
            QEL_ASSERT(physical);
            InputAxis* axis = RequireAxis(entry.first);
            axis->prevValue = axis->value;
            axis->value = physical->value;
            axis->rangeMin = physical->rangeMin;
            axis->rangeMax = physical->rangeMax;
        }
    }

    // An inactive device still tracks the bound state but produces no events.
    if (!isActive)
        return;

    // Every binding that matches an event re-issues it, not just the winning binding. So one
    // physical component bound to two virtual ones yields two events.
    for (InputDevice* device : sourceDevices)
        for (const InputEvent& physical : device->GetEvents())
        {
            // Devices were found by this player's index, so their events carry the same index.
            QEL_ASSERT(physical.deviceIndex == deviceIndex);
            for (const Binding& binding : bindings)
            {
                if (binding.physicalDeviceType != physical.deviceType ||
                    binding.physicalComponentId != physical.componentId)
                    continue;
                // The copy keeps the type, value and index and renames only the device and
                // component.
                InputEvent event = physical;
                event.deviceType = VIRTUAL_DEVICE_TYPE;
                event.componentId = binding.virtualComponentId;
                events.push_back(event);
            }
        }
}
} // namespace Qel
