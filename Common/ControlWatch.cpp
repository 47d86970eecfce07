#include "Common/ControlWatch.h"

namespace Qel
{
namespace
{
// Watches nest with the calls that make them: a stack, newest first.
ControlWatch* watches = nullptr;
} // namespace

ControlWatch::ControlWatch(const Control* control) : control(control), next(watches)
{
    watches = this;
}

ControlWatch::~ControlWatch()
{
    // Watches end in reverse order of their making.
    watches = next;
}

void ControlWatch::Destroyed(const Control* control)
{
    for (ControlWatch* watch = watches; watch; watch = watch->next)
        if (watch->control == control)
            watch->control = nullptr;
}
} // namespace Qel
