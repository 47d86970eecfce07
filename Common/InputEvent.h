// Qel::InputEvent: one piece of user input as the GUI and scripts see it: its
// kind, the device (type name and index) and component it came from, and a
// character or axis value.
#pragma once
#include <cstdint>
#include <string>

namespace Qel
{
class InputDevice;
class VirtualInputDevice;

enum InputEventType : uint32_t
{
    INPUT_UNKNOWN = 0,
    INPUT_BUTTON_DOWN = 1,
    INPUT_BUTTON_UP = 2,
    INPUT_BUTTON_REPEAT = 3,
    INPUT_CHARACTER = 4,
    INPUT_AXIS_CHANGE = 5,
};

class InputEvent
{
public:
    InputEvent() : type(INPUT_UNKNOWN), deviceIndex(0) {}
    InputEvent(uint32_t type_, const std::string& deviceType_, uint32_t deviceIndex_,
               const std::string& componentId_)
        : type(type_), deviceType(deviceType_), deviceIndex(deviceIndex_), componentId(componentId_)
    {
    }

    // Each value is read only under its own event type; 0 otherwise.
    char GetCharacter() const;
    float GetAxisValue() const;
    void SetCharacter(char c);
    void SetAxisValue(float v);

    bool IsType(uint32_t t) const { return type == t; }
    bool IsButtonDown(const std::string& device, const std::string& component) const;
    bool IsButtonUp(const std::string& device, const std::string& component) const;
    bool IsButtonRepeat(const std::string& device, const std::string& component) const;
    bool IsButtonDownOrRepeat(const std::string& device, const std::string& component) const;
    bool IsCharacter(const std::string& device) const;
    bool IsAxisChange(const std::string& device, const std::string& component) const;
    bool IsAnyOf2AxesChange(const std::string& device, const std::string& c1, const std::string& c2) const;
    bool IsAnyOf3AxesChange(const std::string& device, const std::string& c1, const std::string& c2,
                            const std::string& c3) const;

    bool IsVirtualButtonDown(const std::string& component) const;
    bool IsVirtualButtonUp(const std::string& component) const;
    bool IsVirtualButtonRepeat(const std::string& component) const;
    bool IsVirtualButtonDownOrRepeat(const std::string& component) const;
    bool IsVirtualAxisChange(const std::string& component) const;
    bool IsVirtualAnyOf2AxesChange(const std::string& c1, const std::string& c2) const;
    bool IsVirtualAnyOf3AxesChange(const std::string& c1, const std::string& c2, const std::string& c3) const;

    // The physical device that produced the event; it must exist.
    InputDevice* GetDevice() const;
    // The player's virtual device for a "VIRTUAL" event, else null.
    VirtualInputDevice* GetVirtualDevice() const;

    uint32_t type;
    std::string deviceType;
    uint32_t deviceIndex;
    std::string componentId;

private:
    bool IsFrom(uint32_t t, const std::string& device, const std::string& component) const
    {
        return type == t && deviceType == device && componentId == component;
    }

    // One 4-byte slot shared by the character and the axis value.
    uint32_t value = 0;
};

extern const char* const VIRTUAL_DEVICE_TYPE; // "VIRTUAL"
} // namespace Qel
