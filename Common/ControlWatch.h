// Qel::ControlWatch: tells whether a control outlived a call. A control's
// notification runs script hooks, and the usual reaction to a click (loading
// the next menu into the same scene) deletes the control that notified; it
// must then not touch itself again. Main thread only, like the GUI.
//
// In fragment 56-scene-gui; ~Control tells it.
#pragma once

namespace Qel
{
class Control;

class ControlWatch
{
public:
    explicit ControlWatch(const Control* control);
    ~ControlWatch();
    ControlWatch(const ControlWatch&) = delete;
    ControlWatch& operator=(const ControlWatch&) = delete;

    bool IsAlive() const { return control != nullptr; }

    // From the control's destructor: every watch of it sees it gone.
    static void Destroyed(const Control* control);

private:
    const Control* control;
    ControlWatch* next;
};
} // namespace Qel
