// Input devices and their named components. Qel::InputDevice holds buttons
// and axes by id and the events it produced this frame; the platform's
// keyboard and mouse derive from it, and Qel::VirtualInputDevice is one
// player's view of them through bindings.
#pragma once
#include "Common/InputEvent.h"
#include "Common/Math.h"
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Qel
{
class InputSystem;

class InputComponent
{
public:
    explicit InputComponent(const std::string& id_) : id(id_) {}
    virtual ~InputComponent() {}

    std::string id;
};

class InputButton : public InputComponent
{
public:
    explicit InputButton(const std::string& id_) : InputComponent(id_) {}

    bool pressed = false;
    bool prevPressed = false;
};

class InputAxis : public InputComponent
{
public:
    InputAxis(const std::string& id_, float initialValue, float rangeMin_, float rangeMax_)
        : InputComponent(id_), value(initialValue), prevValue(initialValue), rangeMin(rangeMin_),
          rangeMax(rangeMax_)
    {
    }

    float GetDelta() const { return value - prevValue; }

    float value;
    float prevValue;
    float rangeMin;
    float rangeMax;
};

class InputDevice
{
public:
    InputDevice(const std::string& deviceType_, uint32_t deviceIndex_);
    virtual ~InputDevice();
    virtual void Update(bool isActive) = 0;

    void AddButton(const std::string& id);
    void AddAxis(const std::string& id, float initialValue, float rangeMin, float rangeMax);
    // Takes ownership; a second component of the same id panics.
    void AddComponent(InputComponent* component);

    InputComponent* GetComponent(const std::string& id) const;
    InputButton* GetButton(const std::string& id) const;
    InputAxis* GetAxis(const std::string& id) const;

    // These require the named component.
    bool IsButtonPressed(const std::string& id) const;
    float GetAxisValue(const std::string& id) const;
    float GetAxisRangeMin(const std::string& id) const;
    float GetAxisRangeMax(const std::string& id) const;
    Vector2 GetAxisRange(const std::string& id) const;
    void SetButtonState(const std::string& id, bool pressed);
    void SetAxisValue(const std::string& id, float value);
    void SetAxisRange(const std::string& id, float min, float max);

    void ClearEvents() { events.clear(); }
    void QueueEvent(const InputEvent& event) { events.push_back(event); }
    // An axis change event for every axis that moved by 0.001 or more at its
    // latest SetAxisValue, in id order.
    void GenerateAxisEvents();

    const std::map<std::string, std::unique_ptr<InputComponent>>& GetComponents() const { return components; }
    const std::vector<InputEvent>& GetEvents() const { return events; }

    const std::string deviceType;
    const uint32_t deviceIndex;
    bool enabled = false;

    InputDevice(const InputDevice&) = delete;
    InputDevice& operator=(const InputDevice&) = delete;

protected:
    InputButton* RequireButton(const std::string& id) const;
    InputAxis* RequireAxis(const std::string& id) const;

    std::map<std::string, std::unique_ptr<InputComponent>> components;
    std::vector<InputEvent> events;
};

// One player's device: a pointer ("X", "Y") and the buttons "BUTTON_A",
// "BUTTON_B", "OK", "CANCEL", "NEXT", "PREVIOUS", "INCREASE", "DECREASE",
// fed each frame from the physical components bound to them.
class VirtualInputDevice : public InputDevice
{
public:
    struct Binding
    {
        uint32_t isButton;
        std::string virtualComponentId;
        std::string physicalDeviceType;
        std::string physicalComponentId;
    };

    static const int MAX_PLAYERS = 4;

    // One device per player index below 4, at a time.
    VirtualInputDevice(int playerIndex, InputSystem* inputSystem);
    ~VirtualInputDevice() override;

    // The input system's device of the player.
    static VirtualInputDevice* Get(int playerIndex);

    // Panics when this device has no button or axis of that id; the physical
    // side is checked only when its device exists, at Update.
    void Bind(const std::string& virtualComponentId, const std::string& physicalDeviceType,
              const std::string& physicalComponentId);
    void ClearBindings() { bindings.clear(); }
    // Appends the platform's bindings; existing ones stay.
    void SetupStandardBindings();
    void Disconnect() {}

    bool IsPlugged() const;
    bool IsPluggedAndEnabled() const { return enabled && IsPlugged(); }
    Vector2 GetCursorPos() const;
    bool IsCursorPosValid() const { return true; }
    int GetPlayerIndex() const { return static_cast<int>(deviceIndex); }
    InputDevice* GetAssociatedDevice(const std::string& deviceType) const;

    // After the physical devices' update: copies the bound state and, when
    // active, re-issues the bound events under this device's name.
    void Update(bool isActive) override;

    const std::vector<Binding>& GetBindings() const { return bindings; }

private:
    InputSystem* inputSystem;
    std::vector<Binding> bindings;
};
} // namespace Qel
