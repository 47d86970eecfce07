/*
 * A skinned button that reacts to a confirm input by playing its visual's "Press" animation. It
 * blocks focus input for a time derived from that animation's markers. Once the animation stops
 * playing on a later Update, it tells the parent Scene of the click, then resets its skin. The
 * `pressed` flag links the two steps: it is set in DoFocusedInput and cleared in Update.
 */
#include "Common/Button.h"
#include "Common/AnimatablePropertyRegistry.h"
#include "Common/Animator.h"
#include "Common/ControlWatch.h"
#include "Common/FocusHolder.h"
#include "Common/InputEvent.h"
#include "Common/PropertyInfo.h"
#include "Common/Scene.h"
#include "Common/Visual.h"

QEL_IMPLEMENT_CLASS(Qel::Button, Qel::SkinnedControl, &Qel::Button::Register);

namespace Qel
{
Button::Button() : pressed(false), playerIndex(-1)
{
    focusable = true;
}

void Button::Update(int32_t timeDelta)
{
    SetPresenterText(text);
    SkinnedControl::Update(timeDelta);
    Visual* piece = GetVisual();
    // A press is completed only once its animation has finished, so the click follows the visible
    // press.
    if (!pressed || !piece || piece->IsPlaying())
        return;
    // Cleared before notifying, so the click fires once even if the scene's reaction is slow.
    pressed = false;
    // The scene's reaction may delete this button (a click that loads the
    // next menu into the same scene).
    ControlWatch watch(this);
    NotifyClick();
    if (watch.IsAlive())
        UpdateSkinState();
}

void Button::DoFocusedInput(const InputEvent& event)
{
    Visual* piece = GetVisual();
    // While a press is pending, further input is ignored, so the animation is not restarted.
    if (!piece || pressed)
        return;
    const bool press =
        event.IsVirtualButtonDown("OK") || (event.IsVirtualButtonDown("BUTTON_A") && event.deviceIndex < 4 &&
                                            IsHovered(int32_t(event.deviceIndex)));
    if (!press)
        return;
    piece->PlayAnimation(std::string("Press"));
    if (FocusHolder* holder = FocusHolder::GetCurrent())
        holder->SetInputDelay(SaturateToInt32(int64_t(CalcPressLength(*piece)) * 1000 / 20));
    playerIndex = int32_t(event.deviceIndex);
    pressed = true;
}

void Button::OnGotFocus()
{
    PlayVisualMarker("Focus");
}

void Button::OnLostFocus()
{
    PlayVisualMarker(enabled ? "Normal" : "Disable");
}

void Button::UpdateSkinState()
{
    PlayVisualMarker(GetStateMarkerName());
}

void Button::NotifyClick()
{
    if (Scene* scene = DynamicCast<Scene>(parent))
        scene->OnButtonClick(this);
}

int32_t Button::CalcPressLength(const Actor& visual)
{
    const MarkerCollection& markers = visual.markers;
    // Stops one short of the end, since the marker after "Press" is read too.
    for (uint32_t i = 0; i + 1 < markers.GetCount(); ++i)
    {
        const Marker* press = markers[i];
        if (!press || press->name != "Press")
            continue;
        const Marker* after = markers[i + 1];
        // Only a stop or destroy marker directly after the first "Press" ends it: Press at frame
        // 30 and Stop at 45 give 15. Any other follower gives 0.
        if (after && (after->command == MARKER_STOP || after->command == MARKER_DESTROY))
            return SaturateToInt32(int64_t(after->frame) - press->frame);
        return 0;
    }
    return 0;
}

void Button::Register()
{
    RegisterClassField<Button>("Text", &Button::text);
    RegisterAnimatableProperty(GetStaticClassInfo(), "Text",
                               TypedAnimator<std::string>::GetStaticClassInfo());
    // Declares Text as a localizable string property in the class metadata, beside the field and
    // the string animator registered above.
    SetMetadata("'Metadata::Class' {\tName '$CLASS_NAME$'\tProperties [\t\t'Metadata::StringProperty' { Name "
                "'Text' Localizable true }\t]}");
}

void Button::SetMetadata(std::string text)
{
    GetStaticClassInfo()->SetMetadata(std::move(text));
}
} // namespace Qel
