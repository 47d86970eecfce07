/*
 * Implements the control's input hooks, its enabled and focus queries, and the focus bookkeeping
 * around state changes. Every focus change goes through the current FocusHolder: the control only
 * compares itself with what the holder reports and asks it to set or clear the focus. Setters that
 * can make a control unfit for focus drop the focus first. Both destruction and retirement clear
 * the control's ControlWatch entries and the holder's memory of it.
 */
#include "Common/Control.h"
#include "Common/AnimatablePropertyRegistry.h"
#include "Common/Animator.h"
#include "Common/ControlWatch.h"
#include "Common/DeferredDeletion.h"
#include "Common/FocusHolder.h"
#include "Common/PropertyInfo.h"

QEL_IMPLEMENT_CLASS(Qel::Control, Qel::Graphic, &Qel::Control::Register);

namespace Qel
{
namespace
{
// A retired control waits for its deletion: no focus, and whoever watches it
// through a notification sees it gone.
void ForgetRetired(Object* object)
{
    if (Control* control = DynamicCast<Control>(object))
    {
        ControlWatch::Destroyed(control);
        if (FocusHolder* holder = FocusHolder::GetCurrent())
            holder->ForgetControl(control);
    }
}

const DeferredDeletion::RetireListener controlRetireListener(ForgetRetired);
} // namespace

int32_t Control::focusCounter = 0;

Control::Control()
    : transparent(false), enabled(true), defaultFocus(false), focusable(false), modal(false), focusStamp(0)
{
}

// Runs while the object is still a Control, so watches of it read as dead before the focus manager
// is told.
Control::~Control()
{
    ControlWatch::Destroyed(this);
    if (FocusHolder* holder = FocusHolder::GetCurrent())
        holder->ForgetControl(this);
}

void Control::SetVisible(bool value)
{
    // The comparison uses the old visible flag, before Graphic::SetVisible changes it, so a call
    // with an unchanged value keeps the focus.
    if (value != visible)
        DropFocusIfHeld();
    Graphic::SetVisible(value);
}

void Control::DoFocusedInput(const InputEvent&) {}

void Control::DoModalInput(const InputEvent&) {}

void Control::DoOtherInput(const InputEvent&) {}

bool Control::WantFocus()
{
    return focusable && IsEnabledInHierarchy() && IsPresentedInTree();
}

bool Control::WantInput()
{
    return IsEnabledInHierarchy();
}

void Control::SetEnabled(bool value)
{
    if (value == enabled)
        return;
    DropFocusIfHeld();
    enabled = value;
}

void Control::OnGotFocus() {}

void Control::OnLostFocus() {}

void Control::SetTransparent(bool value)
{
    DropFocusIfHeld();
    transparent = value;
}

bool Control::IsEnabledInHierarchy()
{
    // The walk includes this control itself: an enabled button under a disabled panel gives false,
    // and so does a disabled button under an enabled panel.
    for (Actor* actor = this; actor; actor = actor->parent)
        if (const Control* control = DynamicCast<Control>(actor); control && !control->enabled)
            return false;
    return true;
}

void Control::SetFocus()
{
    if (FocusHolder* holder = FocusHolder::GetCurrent())
        holder->SetFocus(this);
}

void Control::KillFocus()
{
    DropFocusIfHeld();
}

bool Control::HasFocus()
{
    FocusHolder* holder = FocusHolder::GetCurrent();
    return holder && holder->GetFocused() == this;
}

bool Control::IsHovered(int32_t playerIndex)
{
    CheckPlayerIndex(playerIndex);
    FocusHolder* holder = FocusHolder::GetCurrent();
    return holder && holder->GetHovered(playerIndex) == this;
}

void Control::DropFocusIfHeld()
{
    // HasFocus is true only when a focus manager exists, so GetCurrent is not null here.
    if (HasFocus())
        FocusHolder::GetCurrent()->SetFocus(nullptr);
}

void Control::Register()
{
    ClassInfo* info = GetStaticClassInfo();
    // Transparent and Enabled get a setter, so changes through the registered property still drop
    // the focus; DefaultFocus and Modal are plain fields written directly, and focusable is not
    // registered at all.
    RegisterClassProperty<bool, Control>("Transparent", &Control::transparent, &Control::SetTransparent);
    RegisterAnimatableProperty(info, "Transparent", TypedAnimator<bool>::GetStaticClassInfo());
    RegisterClassProperty<bool, Control>("Enabled", &Control::enabled, &Control::SetEnabled);
    RegisterAnimatableProperty(info, "Enabled", TypedAnimator<bool>::GetStaticClassInfo());
    RegisterClassField<Control>("DefaultFocus", &Control::defaultFocus);
    RegisterClassField<Control>("Modal", &Control::modal);
    SetMetadata("'Metadata::Class' {\tName '$CLASS_NAME$'\tProperties [\t\t'Metadata::BoolProperty' { Name "
                "'Transparent' }\t\t'Metadata::BoolProperty' { Name 'Enabled' }\t\t'Metadata::BoolProperty' "
                "{ Name 'DefaultFocus' }\t\t'Metadata::BoolProperty' { Name 'Modal' }\t]}");
}

void Control::SetMetadata(std::string text)
{
    GetStaticClassInfo()->SetMetadata(std::move(text));
}
} // namespace Qel
