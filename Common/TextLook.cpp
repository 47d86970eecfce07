/*
 * Holds the look shared by text-drawing classes, and draws it. The text is resolved through the
 * dictionary, converted to UTF-16, and passed with its font, colour, size and alignment to the
 * platform renderer.
 */
#include "Common/TextLook.h"
#include "Common/CoreUtils.h"
#include "Common/Graphic.h"
#include "Common/Localization.h"
#include "TeskSources/Common/FontSystem.h"
#include "TeskSources/Common/PlatformRenderer.h"

namespace Qel
{
TextLook::TextLook()
    : textColor(0xFF0000FFu), shadowColor(0xFF000000u), fontSize(15.0f), font(nullptr),
      hAlign(ALIGN_HORIZONTAL_LEFT), vAlign(ALIGN_VERTICAL_TOP), lineIndent(0.0f)
{
}

void TextLook::SetFontName(const std::string& name)
{
    fontName = name;
    font = FontSubsystem.GetInstance()->GetFont(name);
}

std::string TextLook::GetShownText() const
{
    // "$Title" shows the dictionary's text for "Title"; any other text is shown unchanged.
    if (!text.empty() && text[0] == '$')
        return Localize(text.substr(1));
    return text;
}

void TextLook::Draw(Graphic& owner, const RenderContext& context)
{
    if (!owner.IsPresented())
        return;
    const std::u16string shown = ToWideString(GetShownText());
    // The fallback is resolved at each draw, so a label with no font name follows whatever the
    // font system currently reports as its default.
    Font* used = font ? font : FontSubsystem.GetInstance()->GetDefaultFont();
    Graphic::BeginDraw(context);
    // The rectangle runs from the owner's local origin to its size, and the text colour is
    // multiplied by the context's colour.
    RendererSubsystem.GetInstance()->DrawText(Aabb2(Vector2(0.0f, 0.0f), owner.GetSize()), shown,
                                              textColor * context.color, fontSize, used, hAlign, vAlign,
                                              lineIndent);
    Graphic::EndDraw();
}
} // namespace Qel
