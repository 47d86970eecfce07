// Qel::Button: a skinned control pressed by the confirm button ("OK") or by
// a click of the pointer over it ("BUTTON_A"). A press plays the skin's
// "Press" animation; once the skin has stopped, the button tells its scene
// (OnButtonClick) and shows its state again. While the press plays, the
// focus manager takes no input.
#pragma once
#include "Common/SkinnedControl.h"
#include <cstdint>
#include <string>

namespace Qel
{
class Button : public AnimableClass<Button, SkinnedControl>
{
public:
    Button();

    // The label into the skin's presenter, the skin's step, and the click
    // once a press animation has stopped.
    void Update(int32_t timeDelta) override;
    void DoFocusedInput(const InputEvent& event) override;
    void OnGotFocus() override;
    void OnLostFocus() override;
    // "Focus" when focused, else "Normal", or "Disable" when not Enabled.
    void UpdateSkinState() override;

    // OnButtonClick of the parent scene; nobody when the parent is no scene.
    virtual void NotifyClick();

    // Frames from the visual's "Press" marker to the marker after it in the
    // visual's marker list, when that one stops or destroys; else 0.
    static int32_t CalcPressLength(const Actor& visual);

    std::string text;
    bool pressed;
    // The device index of the event that last pressed the button; -1 before.
    int32_t playerIndex;

    static void Register();
    static void SetMetadata(std::string text);
};
} // namespace Qel

QEL_DECLARE_CLASS(Qel::Button, Qel::SkinnedControl);
