// What controls need of the application's focus manager: who holds the
// focus, who lies under each player's pointer, and moving the focus. The
// holder is the application's focus manager (Common/ApplicationServices);
// with none, controls neither take nor drop the focus.
#pragma once
#include <cstdint>

namespace Qel
{
class Control;

class FocusHolder
{
public:
    virtual ~FocusHolder() {}

    virtual Control* GetFocused() = 0;
    // The control under the pointer of player 0 to 3.
    virtual Control* GetHovered(int32_t playerIndex) = 0;
    // Refuses a control that does not want the focus; null drops the focus.
    // The old holder gets OnLostFocus, the new one its stamp and OnGotFocus.
    virtual void SetFocus(Control* control) = 0;
    // A dying control: every slot that names it is emptied, without calls.
    virtual void ForgetControl(Control* control) = 0;
    // Input events are dropped for that long (a button while its press
    // plays); holders without such a delay ignore it.
    virtual void SetInputDelay(int32_t) {}

    // The application's focus manager; null when there is none.
    static FocusHolder* GetCurrent();
};
} // namespace Qel
