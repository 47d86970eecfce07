/*
 * A skinned control holding a float value. Each Update maps the value onto the skin clone's
 * timeline between the state's "Low" and "High" markers. Input changes the value by dragging along
 * the clone's "Rail" spline or by INCREASE and DECREASE steps. Each SetValue notifies the parent
 * scene through OnSliderChange. The clone's "SliderThumb" child plays the state markers on focus
 * changes and is updated each frame.
 */
#include "Common/Slider.h"
#include "Common/AnimatablePropertyRegistry.h"
#include "Common/Animator.h"
#include "Common/ControlWatch.h"
#include "Common/InputDevice.h"
#include "Common/InputEvent.h"
#include "Common/PropertyInfo.h"
#include "Common/Scene.h"
#include "Common/Spline.h"
#include "Common/Visual.h"
#include <cmath>

QEL_IMPLEMENT_CLASS(Qel::Slider, Qel::SkinnedControl, &Qel::Slider::Register);

namespace Qel
{
namespace
{
// At 50 ms per frame, frame 30 gives 1500. The 64-bit product and saturation keep large frames
// from overflowing.
int32_t MarkerTime(const Marker& marker)
{
    return SaturateToInt32(int64_t(marker.frame) * 1000 / 20);
}
} // namespace

// dragPlayer stays -1 until a drag starts.
Slider::Slider() : rangeMin(0.0f), rangeMax(100.0f), value(0.0f), step(1.0f), dragging(false), dragPlayer(-1)
{
    focusable = true;
}

Slider::~Slider()
{
    KillFocus();
}

void Slider::Update(int32_t timeDelta)
{
    SkinnedControl::Update(timeDelta);
    Visual* piece = GetVisual();
    if (!piece)
        return;
    const Vector2 extent = GetSize();
    piece->SetSize(extent.x, extent.y);
    const char* state = GetStateMarkerName();
    // The state names select the pair, such as "NormalLow" with "NormalHigh" or "FocusLow" with
    // "FocusHigh".
    const Marker* low = piece->markers.FindByName(std::string(state) + "Low");
    const Marker* high = piece->markers.FindByName(std::string(state) + "High");
    if (low && high && rangeMax > rangeMin)
    {
        const int32_t lowTime = MarkerTime(*low);
        const int32_t highTime = MarkerTime(*high);
        // With range 0..100, value 25 and markers at 0 and 1000 ms, t is 0.25 and the time is 250.
        // A NaN value passes ClampValue unchanged and is caught below.
        const float t = (ClampValue(value) - rangeMin) / (rangeMax - rangeMin);
        // A value of 0/0 from a script, or a range too wide for a float,
        // leaves the skin where it was.
        if (std::isfinite(t))
        {
            piece->SetCurrentTime(
                SaturateToInt32(int64_t(double(lowTime) + double(t) * (double(highTime) - lowTime))));
            // A zero step applies the new time without advancing the clone.
            piece->Update(0);
        }
    }
    // The thumb alone is advanced by the real step, after the clone has been positioned.
    if (Actor* thumb = FindThumb())
        thumb->Update(timeDelta);
}

void Slider::DoFocusedInput(const InputEvent& event)
{
    if (!GetVisual())
        return;
    // A drag starts only on a BUTTON_A press from device 0 to 3 while that device hovers this
    // slider.
    if (!dragging && event.IsVirtualButtonDown("BUTTON_A") && event.deviceIndex < 4 &&
        IsHovered(int32_t(event.deviceIndex)))
    {
        dragging = true;
        dragPlayer = int32_t(event.deviceIndex);
    }
    if (dragging && event.IsVirtualButtonUp("BUTTON_A"))
        dragging = false;
    if (dragging)
    {
        // The scene's reaction to the change may delete this slider.
        ControlWatch watch(this);
        // Every event during a drag reads the cursor of the player who started it, whatever device
        // sent the event.
        SetValueFromPoint(VirtualInputDevice::Get(dragPlayer)->GetCursorPos());
        if (!watch.IsAlive())
            return;
    }
    // The step is clamped to the range, yet the scene is still notified when the value sits at an
    // end and does not change.
    if (event.IsVirtualButtonDownOrRepeat("INCREASE"))
        SetValue(ClampValue(value + step));
    else if (event.IsVirtualButtonDownOrRepeat("DECREASE"))
        SetValue(ClampValue(value - step));
}

void Slider::OnGotFocus()
{
    if (Actor* thumb = FindThumb())
        thumb->PlayAnimation(std::string("Focus"));
}

void Slider::OnLostFocus()
{
    if (Actor* thumb = FindThumb())
        thumb->PlayAnimation(std::string("Normal"));
    // Losing focus ends any drag, so a later event cannot move the value.
    dragging = false;
}

void Slider::UpdateSkinState()
{
    Visual* piece = GetVisual();
    if (!piece)
        return;
    const std::string state = GetStateMarkerName();
    piece->PlayAnimation(state);
    if (Actor* thumb = FindThumb())
        thumb->PlayAnimation(state);
}

void Slider::NotifyChange()
{
    // Only a direct Scene parent is told; it passes the notice on to its owners.
    if (Scene* scene = DynamicCast<Scene>(parent))
        scene->OnSliderChange(this);
}

void Slider::SetValue(float v)
{
    // Nothing is clamped here, so values from scripts or the rail may lie outside the range.
    // Update clamps only for display.
    value = v;
    NotifyChange();
}

float Slider::ClampValue(float v) const
{
    // NaN fails both comparisons and comes back unchanged.
    return v < rangeMin ? rangeMin : v > rangeMax ? rangeMax : v;
}

void Slider::SetValueFromPoint(const Vector2& point)
{
    Visual* piece = GetVisual();
    Spline* rail = piece ? DynamicCast<Spline>(piece->actors.FindByName("Rail")) : nullptr;
    if (!rail)
        return;
    const float length = rail->CalcLength();
    if (!(length > 0.0f))
        return;
    // The rail's transform is composed with the slider's, so the cursor point can be taken into
    // rail space.
    const Matrix32 toWindow = rail->CalcFullTransformMatrix() * CalcFullTransformMatrix();
    // A zero scale up the tree: no point of the window maps onto the rail.
    const float determinant = toWindow._11 * toWindow._22 - toWindow._12 * toWindow._21;
    // This is the determinant of the 2x2 linear part. Zero or non-finite means there is no usable
    // inverse.
    if (determinant == 0.0f || !std::isfinite(determinant))
        return;
    // For a rail of length 200 and an offset of 50, t is 0.25, which gives 25 for the range
    // 0..100.
    const float t = rail->CalcOffset(toWindow.CalcInversed().TransformVector(point)) / length;
    // An empty or inverted range leaves the value as it is.
    if (rangeMax > rangeMin)
        SetValue(rangeMin + (rangeMax - rangeMin) * t);
}

Actor* Slider::FindThumb()
{
    Visual* piece = GetVisual();
    return piece ? piece->actors.FindByName("SliderThumb") : nullptr;
}

void Slider::Register()
{
    // Each float field is also registered as animatable with a float animator. Value goes through
    // SetValue, so when it is set as a property the scene is notified.
    ClassInfo* info = GetStaticClassInfo();
    ClassInfo* animator = TypedAnimator<float>::GetStaticClassInfo();
    RegisterClassField<Slider>("RangeMin", &Slider::rangeMin);
    RegisterAnimatableProperty(info, "RangeMin", animator);
    RegisterClassField<Slider>("RangeMax", &Slider::rangeMax);
    RegisterAnimatableProperty(info, "RangeMax", animator);
    RegisterClassProperty<float, Slider>("Value", &Slider::value, &Slider::SetValue);
    RegisterAnimatableProperty(info, "Value", animator);
    RegisterClassField<Slider>("Step", &Slider::step);
    RegisterAnimatableProperty(info, "Step", animator);
    SetMetadata(
        "'Metadata::Class' {\tName '$CLASS_NAME$'\tProperties [\t\t'Metadata::FloatProperty' { Name "
        "'RangeMin' }\t\t'Metadata::FloatProperty' { Name 'RangeMax' }\t\t'Metadata::FloatProperty' { "
        "Name 'Value' }\t\t'Metadata::FloatProperty' { Name 'Step' }\t]}");
}

void Slider::SetMetadata(std::string text)
{
    GetStaticClassInfo()->SetMetadata(std::move(text));
}
} // namespace Qel
