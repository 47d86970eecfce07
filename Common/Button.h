// Qel::Button: a skinned control pressed by the confirm button ("OK") or by
// a click of the pointer over it ("BUTTON_A"). A press plays the skin's
// "Press" animation; once the skin has stopped, the button tells its scene
// (OnButtonClick) and shows its state again. While the press plays, the
// focus manager takes no input.
//
// In qel_scene (fragment 59-buttons), with Slider (drags along the skin's "Rail" spline, steps with
// "INCREASE"/"DECREASE", shows its value by setting the skin's clock between the state's "...Low" and
// "...High" markers; the thumb is the skin's "SliderThumb"; it maps no pointer through a transform that
// cannot be inverted, and sets its skin's clock only from a finite fraction) and Edit (one typed line,
// bytes 32 to 127, a caret from CaretChar; in ExclusiveMode keys come as modal input). The input delay is
// the press length (from "Press" to the next marker when that stops) at 50 ms a frame. After notifying, a
// button or slider touches itself only when it still lives (Common/ControlWatch). Script classes and the
// scene's OnButtonClick, OnSliderChange, OnEditChange are in Bindings/SceneBindings.cpp (RegisterButtons).
//
// Tests: test_controls (tests/scene/Button_test.cpp, Slider_test.cpp, Edit_test.cpp: events fed to
// DoFocusedInput/DoModalInput of controls skinned from tests/scene/fixtures/ControlSkin.scene, with the
// input system over a stand-in window for the pointers, tests/scene/ControlTestSupport.h;
// GuiClassRegistration_test.cpp: every GUI control and font record class in one registration table;
// tests/scene/RegistrationTestSupport.h takes abstract classes and classes outside the animation too).
// test_gui_xvfb (tests/e2e/MenuXvfb_test.cpp, fragment 83-gui-e2e): a menu game in the real brisko on a
// private Xvfb server (tests/support/Xvfb.h, SDL's X11 driver); xdotool clicks, presses the key bound to
// "INCREASE" and types, and the script's Lua__Scene prints what the controls report; the last click loads
// the next menu into the same scene. Skipped with a message when Xvfb or xdotool is missing.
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
