// Qel::Win32::InputDevice: a physical device fed by window messages, which
// the input system offers it before the application sees them.
#pragma once
#include "Common/InputDevice.h"
#include "Platforms/Win32/WinApi.h"

namespace Qel
{
namespace Win32
{
class InputDevice : public Qel::InputDevice
{
public:
    InputDevice(const std::string& deviceType_, uint32_t deviceIndex_)
        : Qel::InputDevice(deviceType_, deviceIndex_)
    {
    }
    // True when the device consumed the message.
    virtual bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;

protected:
    // Messages arrive between frames; an update publishes them only while
    // the application is active, and drops them either way.
    void PublishPending(bool isActive)
    {
        ClearEvents();
        if (isActive)
            events.insert(events.end(), pending.begin(), pending.end());
        pending.clear();
    }

    std::vector<InputEvent> pending;
};
} // namespace Win32
} // namespace Qel
