// Qel::TextLook: what a text label and a skin's text presenter share: the
// string, its font, colour, size and alignment, and the drawing of it over
// the owner graphic's rectangle.
#pragma once
#include "Common/Color.h"
#include "Common/PropertyTypes.h"
#include "Common/RenderContext.h"
#include <string>

namespace Qel
{
class Font;
class Graphic;

class TextLook
{
public:
    TextLook();

    void SetText(const std::string& value) { text = value; }
    const std::string& GetText() const { return text; }
    // Looks the font up at once; the font system must exist. A name without
    // a font file gives the default font.
    void SetFontName(const std::string& name);
    const std::string& GetFontName() const { return fontName; }

    // A text beginning with '$' shows the dictionary's text of the rest.
    std::string GetShownText() const;
    // Nothing unless the owner is presented.
    void Draw(Graphic& owner, const RenderContext& context);

    Color textColor;
    // Kept, written and animated; drawing does not use it.
    Color shadowColor;
    float fontSize;
    std::string text;
    std::string fontName;
    // Null until a name is set: the default font.
    Font* font;
    HorizontalAlignment hAlign;
    VerticalAlignment vAlign;
    float lineIndent;
};
} // namespace Qel
