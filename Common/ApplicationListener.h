// What the application tells the game: frame updates, closing, input device
// changes and exceptions. The engine's own listener ignores them all. A
// listener that is destroyed while the application holds it unsets itself,
// so that a script dropping it leaves no dangling listener.
#pragma once
#include <cstdint>
#include <string>

namespace Qel
{
class ApplicationListener
{
public:
    virtual ~ApplicationListener();
    virtual void OnUpdate(int32_t timeDeltaMs) { (void)timeDeltaMs; }
    virtual void OnClose() {}
    virtual void OnInputDeviceListChange() {}
    virtual void OnException(std::string message) { (void)message; }
};
} // namespace Qel
