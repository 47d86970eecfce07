// Qel::Edit: a one-line text entry typed from the keyboard, shown by its
// skin's text presenter with a caret after the text. In ExclusiveMode it
// takes the keys as modal input, so typing reaches it without the focus.
#pragma once
#include "Common/SkinnedControl.h"
#include <cstdint>
#include <string>

namespace Qel
{
class Edit : public AnimableClass<Edit, SkinnedControl>
{
public:
    Edit();

    // The text and the caret into the presenter, then the skin's step.
    void Update(int32_t timeDelta) override;
    void DoFocusedInput(const InputEvent& event) override;
    void DoModalInput(const InputEvent& event) override;
    void OnGotFocus() override;
    void OnLostFocus() override;
    // "Focus" when focused, else "Normal", or "Disable" when not Enabled.
    void UpdateSkinState() override;

    // A different text is stored and told to the parent scene
    // (OnEditChange); the same text tells nobody.
    void SetText(const std::string& value);
    const std::string& GetText() const { return text; }
    // "BACKSPACE" erases the last character; a keyboard character from 32
    // to 127 is appended while the text is shorter than MaxLength.
    void HandleKeyInput(const InputEvent& event);

    std::string text;
    int32_t maxLength;
    bool exclusiveMode;
    std::string caretChar;

    static void Register();
    static void SetMetadata(std::string text);
};
} // namespace Qel

QEL_DECLARE_CLASS(Qel::Edit, Qel::SkinnedControl);
