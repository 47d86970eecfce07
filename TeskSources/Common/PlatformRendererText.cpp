// Text drawing of the renderer: lines laid out by the font, glyphs drawn as
// textured rectangles from the font's sheet.
#include "Common/Font.h"
#include "Common/Math.h"
#include "Common/Texture.h"
#include "TeskSources/Common/FontSystem.h"
#include "TeskSources/Common/PlatformRenderer.h"
#include <cmath>

void PlatformRenderer::DrawText(const Qel::Aabb2& rect, const std::u16string& text, const Qel::Color& color,
                                float size, Qel::Font* font, int hAlign, int vAlign, float lineSpacing)
{
    // Empty text draws nothing and skips the do-while below, which would otherwise run once.
    if (text.empty())
        return;
    if (!font)
        font = FontSubsystem.GetInstance()->GetDefaultFont();
    const std::u16string copy = text;
    const float width = rect.maxs.x - rect.mins.x;
    float y = rect.mins.y;
    if (vAlign == 1 || vAlign == 2)
    {
        // Only centre or bottom alignment needs the wrapped height: with rect y 0..100 and height
        // 30, centred text starts at 50 - 15 = 35 and bottom-aligned text at 100 - 30 = 70.
        const float height = font->CalcTextHeight(copy, width, size, lineSpacing);
        y = vAlign == 2 ? rect.maxs.y - height : (rect.mins.y + rect.maxs.y) * 0.5f - height * 0.5f;
    }
    uint32_t start = 0;
    do
    {
        // The end of the part of the text, from start, that fits the rectangle's width.
        const uint32_t end = font->FindLineBreak(start, width, copy, size);
        const std::u16string line = copy.substr(start, end - start);
        float offset = 0.0f;
        if (hAlign == 1 || hAlign == 2)
        {
            // Free space on the line: width 200 and a line of 120 give 80 for right alignment, or
            // 40 once halved for centre.
            offset = width - font->MeasureLine(line, size).x;
            if (hAlign == 1)
                offset *= 0.5f;
        }
        DrawGlyphs(*font, line, Qel::Vector2(rect.mins.x + offset, y), color, size, 0.0f);
        // NextLineStart giving 0 ends the loop, so at least one line is drawn.
        start = font->NextLineStart(end, copy);
        // Successive lines sit size + lineSpacing apart.
        y += size + lineSpacing;
    } while (start != 0);
}

void PlatformRenderer::DrawTextWithDefaultFont(const Qel::Aabb2& rect, const std::u16string& text,
                                               const Qel::Color& color, float size, int hAlign, int vAlign,
                                               float lineSpacing)
{
    DrawText(rect, text, color, size, FontSubsystem.GetInstance()->GetDefaultFont(), hAlign, vAlign,
             lineSpacing);
}

void PlatformRenderer::DrawGlyphs(Qel::Font& font, const std::u16string& line, Qel::Vector2 pen,
                                  const Qel::Color& color, float size, float angleDegrees)
{
    const double radians = Qel::DegreesToRadians(angleDegrees);
    // Unit vector of the angle; DrawText passes 0, giving (1, 0), so its lines run left to right.
    const Qel::Vector2 dir(float(std::cos(radians)), float(std::sin(radians)));
    char16_t previous = 0;
    for (char16_t c : line)
    {
        const Qel::FontChar* glyph = font.GetChar(c);
        // Leading spacing plus kerning against the previous character, scaled by the text size;
        // the first character pairs with 0.
        const float advance = (glyph->acWidths.x + font.GetKerning(previous, glyph->charCode)) * size;
        pen = pen + dir * advance;
        // The glyph's size per unit of text size, not its pixel size: pixels
        // times the text size would be enormous.
        const Qel::Vector2 extent = glyph->normalizedSize * size;
        // Without a sheet the glyph is not drawn, but the pen still advances, so the spacing is
        // kept.
        if (Qel::Texture* sheet = font.GetTexture())
            DrawTexturedRect2d(sheet, pen, pen + extent, glyph->texPosition,
                               glyph->texPosition + glyph->texSize, angleDegrees, Qel::Vector2(1.0f, 1.0f),
                               color, 0);
        pen = pen + dir * extent.x;
        // Trailing spacing after the glyph, also scaled by the text size.
        pen = pen + dir * (glyph->acWidths.y * size);
        previous = glyph->charCode;
    }
}
