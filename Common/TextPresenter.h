// Qel::TextPresenter: the text part of a skin piece. It draws as a text
// label does; the skinned control that shows the piece puts its label or
// edit text into it, so its text is not part of files. A new presenter
// (a skin clone too) starts with the class-wide default text of its time.
#pragma once
#include "Common/Graphic.h"
#include "Common/TextLook.h"
#include <string>

namespace Qel
{
class TextPresenter : public AnimableClass<TextPresenter, Graphic>, public TextLook
{
public:
    TextPresenter();

    void RenderInContext(const RenderContext& context) override;

    // Presenters made later take the new text; existing ones keep theirs.
    static std::string GetDefaultText();
    static void SetDefaultText(std::string text);

    static void Register();
    static void SetMetadata(std::string text);

private:
    static std::string defaultText;
};
} // namespace Qel

QEL_DECLARE_CLASS(Qel::TextPresenter, Qel::Graphic);
