/*
 * Reads and matches single input events. The character and the axis value share one 32-bit slot:
 * the character in its low byte and the float as raw bits copied with memcpy. The Is predicates
 * compare type, device type and component id, and the Virtual variants fix the device type to
 * "VIRTUAL". GetDevice and GetVirtualDevice resolve the event back to a device through the input
 * system singleton.
 */
#include "Common/InputEvent.h"
#include "Common/Diagnostics.h"
#include "Common/InputDevice.h"
#include "Common/InputSystem.h"
#include <cstring>

namespace Qel
{
// The device type that VirtualInputDevice gives itself and its re-issued events.
const char* const VIRTUAL_DEVICE_TYPE = "VIRTUAL";

char InputEvent::GetCharacter() const
{
    // Only the low byte holds the character.
    return type == INPUT_CHARACTER ? static_cast<char>(value & 0xFF) : 0;
}

float InputEvent::GetAxisValue() const
{
    if (type != INPUT_AXIS_CHANGE)
        return 0.0f;
    float v;
    // memcpy reinterprets the stored bits as a float without breaking aliasing rules.
    std::memcpy(&v, &value, sizeof(v));
    return v;
}

void InputEvent::SetCharacter(char c)
{
    // Going through unsigned char stores a value from 0 to 255, so a negative char does not fill
    // the upper bytes.
    value = static_cast<unsigned char>(c);
}

void InputEvent::SetAxisValue(float v)
{
    // The setters leave the type unchanged, and the getters return 0 unless the type matches.
    std::memcpy(&value, &v, sizeof(v));
}

bool InputEvent::IsButtonDown(const std::string& device, const std::string& component) const
{
    return IsFrom(INPUT_BUTTON_DOWN, device, component);
}

bool InputEvent::IsButtonUp(const std::string& device, const std::string& component) const
{
    return IsFrom(INPUT_BUTTON_UP, device, component);
}

bool InputEvent::IsButtonRepeat(const std::string& device, const std::string& component) const
{
    return IsFrom(INPUT_BUTTON_REPEAT, device, component);
}

bool InputEvent::IsButtonDownOrRepeat(const std::string& device, const std::string& component) const
{
    // True for either a down event or a repeat event of the component.
    return IsFrom(INPUT_BUTTON_DOWN, device, component) || IsFrom(INPUT_BUTTON_REPEAT, device, component);
}

bool InputEvent::IsCharacter(const std::string& device) const
{
    return type == INPUT_CHARACTER && deviceType == device;
}

bool InputEvent::IsAxisChange(const std::string& device, const std::string& component) const
{
    return IsFrom(INPUT_AXIS_CHANGE, device, component);
}

bool InputEvent::IsAnyOf2AxesChange(const std::string& device, const std::string& c1,
                                    const std::string& c2) const
{
    // The type and device must match, and the component may be either of the two.
    return type == INPUT_AXIS_CHANGE && deviceType == device && (componentId == c1 || componentId == c2);
}

bool InputEvent::IsAnyOf3AxesChange(const std::string& device, const std::string& c1, const std::string& c2,
                                    const std::string& c3) const
{
    return IsAnyOf2AxesChange(device, c1, c2) || IsAxisChange(device, c3);
}

bool InputEvent::IsVirtualButtonDown(const std::string& component) const
{
    return IsButtonDown(VIRTUAL_DEVICE_TYPE, component);
}

bool InputEvent::IsVirtualButtonUp(const std::string& component) const
{
    return IsButtonUp(VIRTUAL_DEVICE_TYPE, component);
}

bool InputEvent::IsVirtualButtonRepeat(const std::string& component) const
{
    return IsButtonRepeat(VIRTUAL_DEVICE_TYPE, component);
}

bool InputEvent::IsVirtualButtonDownOrRepeat(const std::string& component) const
{
    return IsButtonDownOrRepeat(VIRTUAL_DEVICE_TYPE, component);
}

bool InputEvent::IsVirtualAxisChange(const std::string& component) const
{
    return IsAxisChange(VIRTUAL_DEVICE_TYPE, component);
}

bool InputEvent::IsVirtualAnyOf2AxesChange(const std::string& c1, const std::string& c2) const
{
    return IsAnyOf2AxesChange(VIRTUAL_DEVICE_TYPE, c1, c2);
}

bool InputEvent::IsVirtualAnyOf3AxesChange(const std::string& c1, const std::string& c2,
                                           const std::string& c3) const
{
    return IsAnyOf3AxesChange(VIRTUAL_DEVICE_TYPE, c1, c2, c3);
}

InputDevice* InputEvent::GetDevice() const
{
    // The device must still exist when this is called; the call asserts it.
    InputDevice* device = InputSystem::GetInstance()->FindDevice(deviceType, deviceIndex);
    QEL_ASSERT(device);
    return device;
}

VirtualInputDevice* InputEvent::GetVirtualDevice() const
{
    // Any other device type gives null without asking the input system.
    if (deviceType != VIRTUAL_DEVICE_TYPE)
        return nullptr;
    return InputSystem::GetInstance()->GetVirtualDevice(static_cast<int>(deviceIndex));
}
} // namespace Qel
