// Qel::Control: the base of every GUI element. A graphic that can be
// disabled, made transparent to input, take the focus and receive input
// events through three hooks. The focus itself lives in the application's
// focus manager (Common/FocusHolder.h); a control only asks it.
#pragma once
#include "Common/Graphic.h"
#include <cstdint>

namespace Qel
{
class InputEvent;

class Control : public AnimableClass<Control, Graphic>
{
public:
    Control();
    // The focus manager forgets the control first, without OnLostFocus.
    ~Control() override;

    // Drops the focus first when this control holds it and the flag changes.
    void SetVisible(bool value) override;

    virtual void DoFocusedInput(const InputEvent& event);
    virtual void DoModalInput(const InputEvent& event);
    virtual void DoOtherInput(const InputEvent& event);
    // Focusable, enabled up the tree, and presented with every owner.
    virtual bool WantFocus();
    // Enabled up the tree; hidden controls may still want input.
    virtual bool WantInput();
    // Drops the focus first when this control holds it and the value changes.
    virtual void SetEnabled(bool value);
    virtual void OnGotFocus();
    virtual void OnLostFocus();

    // Drops the focus when this control holds it, whatever the value.
    void SetTransparent(bool value);
    // False as soon as this control or a control above it is disabled;
    // owners that are not controls are passed over.
    bool IsEnabledInHierarchy();
    // Nothing while there is no focus manager.
    void SetFocus();
    void KillFocus();
    bool HasFocus();
    bool IsHovered(int32_t playerIndex);

    bool transparent;
    bool enabled;
    bool defaultFocus;
    bool focusable;
    bool modal;
    // The focus counter's value when the control last took the focus.
    int32_t focusStamp;

    // One counter for the whole program; the focus manager hands its value
    // to the control that takes the focus, then increments it.
    static int32_t focusCounter;

    static void Register();
    static void SetMetadata(std::string text);

protected:
    void DropFocusIfHeld();
};
} // namespace Qel

QEL_DECLARE_CLASS(Qel::Control, Qel::Graphic);
