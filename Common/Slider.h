// Qel::Slider: a skinned control holding a value in a range. The pointer
// drags it along its skin's "Rail" spline; "INCREASE" and "DECREASE" step
// it. It shows the value by setting its skin's clock between the low and
// high markers of its state ("NormalLow" .. "NormalHigh" and so on), so the
// skin's key frames between them draw it from the minimum to the maximum.
#pragma once
#include "Common/SkinnedControl.h"
#include <cstdint>
#include <string>

namespace Qel
{
class Slider : public AnimableClass<Slider, SkinnedControl>
{
public:
    Slider();
    // Gives up the focus first, which ends a drag.
    ~Slider() override;

    // The skin's step, then the value placed on the skin's clock.
    void Update(int32_t timeDelta) override;
    // Drag with "BUTTON_A" over the slider, step with "INCREASE" and
    // "DECREASE".
    void DoFocusedInput(const InputEvent& event) override;
    // The thumb plays "Focus".
    void OnGotFocus() override;
    // The thumb plays "Normal"; a drag ends.
    void OnLostFocus() override;
    // The state marker on the visual and on the thumb.
    void UpdateSkinState() override;

    // OnSliderChange of the parent scene; nobody when the parent is no scene.
    virtual void NotifyChange();

    // Stores, then notifies, even for the current value.
    void SetValue(float value);
    float GetValue() const { return value; }
    float ClampValue(float v) const;
    // A point in window coordinates onto the rail: the value of the rail's
    // nearest point. Nothing without a rail, for an empty range or when the
    // transform to the rail cannot be inverted.
    void SetValueFromPoint(const Vector2& point);
    // The visual's direct child "SliderThumb", or null.
    Actor* FindThumb();

    float rangeMin;
    float rangeMax;
    float value;
    float step;
    bool dragging;
    int32_t dragPlayer;

    static void Register();
    static void SetMetadata(std::string text);
};
} // namespace Qel

QEL_DECLARE_CLASS(Qel::Slider, Qel::SkinnedControl);
