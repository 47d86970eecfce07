/*
 * Single-line text input control. Key events reach HandleKeyInput through the modal path when
 * exclusiveMode is set, and through the focused path otherwise. Backspace drops the last byte, and
 * character codes 32 to 127 are appended while the text is shorter than maxLength. Every change
 * goes through SetText, which notifies a parent Scene only when the text really changes. Each
 * Update shows the text with the first caret character appended.
 */
#include "Common/Edit.h"
#include "Common/AnimatablePropertyRegistry.h"
#include "Common/Animator.h"
#include "Common/InputEvent.h"
#include "Common/PropertyInfo.h"
#include "Common/Scene.h"
#include "Common/Visual.h"

QEL_IMPLEMENT_CLASS(Qel::Edit, Qel::SkinnedControl, &Qel::Edit::Register);

namespace Qel
{
Edit::Edit() : maxLength(50), exclusiveMode(true), caretChar("_")
{
    focusable = true;
}

void Edit::Update(int32_t timeDelta)
{
    // Only the first character of caretChar is shown, on every update; an empty caret shows the
    // text alone.
    SetPresenterText(caretChar.empty() ? text : text + caretChar[0]);
    SkinnedControl::Update(timeDelta);
}

void Edit::DoFocusedInput(const InputEvent& event)
{
    // Just one of the two input paths handles keys, so an event is never handled twice.
    if (!exclusiveMode)
        HandleKeyInput(event);
}

void Edit::DoModalInput(const InputEvent& event)
{
    if (exclusiveMode)
        HandleKeyInput(event);
}

void Edit::OnGotFocus()
{
    PlayVisualMarker("Focus");
}

void Edit::OnLostFocus()
{
    PlayVisualMarker(enabled ? "Normal" : "Disable");
}

void Edit::UpdateSkinState()
{
    PlayVisualMarker(GetStateMarkerName());
}

void Edit::SetText(const std::string& value)
{
    if (value == text)
        return;
    text = value;
    if (Scene* scene = DynamicCast<Scene>(parent))
        scene->OnEditChange(this);
}

void Edit::HandleKeyInput(const InputEvent& event)
{
    // Without a visual, every key is ignored, including backspace.
    if (!GetVisual())
        return;
    if (event.IsButtonDownOrRepeat("KEYBOARD", "BACKSPACE"))
    {
        if (!text.empty())
            SetText(text.substr(0, text.size() - 1));
        return;
    }
    // Backspace is checked before this limit, so a full text can still shrink. A text of 50
    // characters with maxLength 50 takes no more characters, and a negative maxLength blocks all
    // typing.
    if (int64_t(text.size()) >= maxLength || !event.IsCharacter("KEYBOARD"))
        return;
    // The cast to unsigned char keeps bytes above 127 from becoming negative before the range
    // test.
    const unsigned char code = static_cast<unsigned char>(event.GetCharacter());
    if (code >= 32 && code <= 127)
        SetText(text + char(code));
}

void Edit::Register()
{
    // The Text property writes through SetText, so setting it from data also notifies the scene.
    RegisterClassProperty<std::string, Edit>("Text", &Edit::text, &Edit::SetText);
    RegisterAnimatableProperty(GetStaticClassInfo(), "Text",
                               TypedAnimator<std::string>::GetStaticClassInfo());
    RegisterClassField<Edit>("MaxLength", &Edit::maxLength);
    RegisterClassField<Edit>("ExclusiveMode", &Edit::exclusiveMode);
    RegisterClassField<Edit>("CaretChar", &Edit::caretChar);
    SetMetadata("'Metadata::Class' {\tName '$CLASS_NAME$'\tProperties [\t\t'Metadata::StringProperty' { Name "
                "'Text' }\t\t'Metadata::IntProperty' { Name 'MaxLength' }\t\t'Metadata::BoolProperty' { Name "
                "'ExclusiveMode' }\t\t'Metadata::StringProperty' { Name 'CaretChar' }\t]}");
}

void Edit::SetMetadata(std::string text)
{
    GetStaticClassInfo()->SetMetadata(std::move(text));
}
} // namespace Qel
