// What the application tells the game: frame updates, closing, input device
// changes and exceptions. The engine's own listener ignores them all.
#pragma once
#include <cstdint>
#include <string>

namespace Qel
{
class ApplicationListener
{
public:
    virtual ~ApplicationListener() = default;
    virtual void OnUpdate(int32_t timeDeltaMs) { (void)timeDeltaMs; }
    virtual void OnClose() {}
    virtual void OnInputDeviceListChange() {}
    virtual void OnException(std::string message) { (void)message; }
};
} // namespace Qel
