/*
 * Loads a bitmap font from an image and a text record archive, and lays text out with it. Glyphs
 * enter the font through the characters collection's add hook, which links them to the font and
 * rescales their pixel metrics into texture coordinates and height-relative sizes; pairs are
 * rescaled by the right glyph's height once all glyphs are read. The character map follows the
 * collection: a removed glyph leaves it and sets a flag, and GetChar, JoinPair and the map getter
 * rebuild it before use. MeasureLine, FindLineBreak, NextLineStart and CalcTextHeight multiply the
 * height-relative advances by the text size.
 */
#include "Common/Font.h"
#include "Common/BundleSystem.h"
#include "Common/CollectionInfo.h"
#include "Common/DeferredDeletion.h"
#include "Common/FileSystem.h"
#include "Common/PropertyInfo.h"
#include "Common/TextArchive.h"
#include "Common/TextFileArchive.h"
#include "Common/Texture.h"
#include "Platforms/Win32/Win32Texture.h"
#include <limits>
#include <memory>

QEL_IMPLEMENT_CLASS(Qel::FontChar, Qel::Object, &Qel::FontChar::Register);
QEL_IMPLEMENT_CLASS(Qel::FontCharPair, Qel::Object, &Qel::FontCharPair::Register);
QEL_IMPLEMENT_ABSTRACT_CLASS(Qel::Font, Qel::Object, &Qel::Font::Register);

namespace Qel
{
namespace
{
// A font deletes its glyphs: nobody else may.
bool HeldByFont(const Object* object)
{
    // True only for a glyph whose font link is set, so deletion checks refuse glyphs a font still
    // lists.
    const FontChar* glyph = DynamicCast<FontChar>(object);
    return glyph && glyph->GetFont();
}
} // namespace

FontChar::FontChar() : charCode(0), heightScale(0.0f) {}

void FontChar::Register()
{
    RegisterClassField<FontChar>("CharCode", &FontChar::charCode);
    RegisterClassField<FontChar>("TexPosition", &FontChar::texPosition);
    RegisterClassField<FontChar>("TexSize", &FontChar::texSize);
    RegisterClassField<FontChar>("ACWidths", &FontChar::acWidths);
}

FontCharPair::FontCharPair() : charCodeL(0), charCodeR(0), delta(0.0f) {}

void FontCharPair::Register()
{
    RegisterClassField<FontCharPair>("CharCodeL", &FontCharPair::charCodeL);
    RegisterClassField<FontCharPair>("CharCodeR", &FontCharPair::charCodeR);
    RegisterClassField<FontCharPair>("Delta", &FontCharPair::delta);
}

void FontCharCollection::OnAdd(uint32_t index)
{
    if (FontChar* glyph = Get(index))
    {
        // A glyph added twice under the same code replaces the earlier one in the map.
        glyph->font.Set(font);
        font->JoinChar(*glyph);
    }
}

void FontCharCollection::OnRemove(uint32_t index)
{
    if (FontChar* glyph = Get(index))
    {
        font->LeaveChar(*glyph);
        // The link is cleared only if it still names this font.
        if (glyph->font.Get() == font)
            glyph->font.Set(nullptr);
    }
}

void FontCharPairCollection::OnAdd(uint32_t index)
{
    // While the file is read the pair keeps its pixel delta; ReadFont scales every pair
    // afterwards.
    if (FontCharPair* pair = Get(index); pair && !font->reading)
        font->JoinPair(*pair);
}

void Font::Register()
{
    GetStaticClassInfo()->RegisterCollection(
        new TypedCollectionInfo<Font, FontCharCollection>("Characters", &Font::characters));
    GetStaticClassInfo()->RegisterCollection(
        new TypedCollectionInfo<Font, FontCharPairCollection>("Pairs", &Font::pairs));
}

Font::Font(const std::string& name)
    : pairs(this), characters(this), texture(nullptr), remapChars(false), reading(false)
{
    DeferredDeletion::AddOwnershipCheck(&HeldByFont);
    std::string imagePath;
    // Either part may be missing: without an image the glyphs keep pixel metrics, without records
    // the font has no glyphs.
    if (FindTextureImageFile(name, imagePath))
    {
        std::unique_ptr<Win32::PlainTexture> image(new Win32::PlainTexture);
        image->LoadFromFile(imagePath);
        texture = image.release();
    }
    const std::string recordsPath = name + ".fnt";
    if (BundleSystem::GetInstance()->PathExists(recordsPath, FIND_FILE))
    {
        try
        {
            ITextFileArchive archive(recordsPath);
            ReadFont(archive);
        }
        catch (...)
        {
            // A throwing constructor never runs the destructor, so the image and any glyphs read
            // so far are freed here before the error goes on.
            Release();
            throw;
        }
    }
}

Font::Font(Stream& text, Stream& image)
    : pairs(this), characters(this), texture(nullptr), remapChars(false), reading(false)
{
    DeferredDeletion::AddOwnershipCheck(&HeldByFont);
    std::unique_ptr<Win32::PlainTexture> sheet(new Win32::PlainTexture);
    sheet->LoadFromStream(image, IMAGE_TYPE_PNG, TEXTURE_FLAG_MIPMAPS);
    texture = sheet.release();
    try
    {
        ITextArchive archive(&text, "<systemfont>");
        ReadFont(archive);
    }
    catch (...)
    {
        Release();
        throw;
    }
}

Font::~Font()
{
    Release();
}

void Font::Release()
{
    delete texture;
    texture = nullptr;
    // Cleared before the glyphs, so each glyph's removal finds no map entry and leaves the remap
    // flag untouched.
    characterMap.clear();
    characters.Clear();
    pairs.Clear();
}

void Font::ReadFont(IArchive& archive)
{
    // A file may list its pairs before its glyphs: they are scaled once
    // every glyph is known.
    struct ReadingScope
    {
        bool& flag;
        ~ReadingScope() { flag = false; }
    };
    reading = true;
    // Resets the flag even when ReadFromArchive throws.
    ReadingScope scope{reading};
    ReadFromArchive(archive);
    // Cleared before the loop so pairs read later through the collection are scaled on add again.
    reading = false;
    for (uint32_t i = 0; i < pairs.GetCount(); ++i)
        if (FontCharPair* pair = pairs.Get(i))
            JoinPair(*pair);
}

void Font::JoinChar(FontChar& glyph)
{
    characterMap[glyph.charCode] = &glyph;
    // Without an image the records keep their pixel scale.
    float imageWidth = 1.0f, imageHeight = 1.0f, u = 1.0f, v = 1.0f;
    if (texture && texture->width > 0 && texture->height > 0)
    {
        imageWidth = float(texture->width);
        imageHeight = float(texture->height);
        u = texture->uvScaleX;
        v = texture->uvScaleY;
    }
    const float w = glyph.texSize.x;
    const float h = glyph.texSize.y;
    // For a 256 by 128 image with UV scale 1, a 16 by 32 glyph at (64, 32) gets position (0.25,
    // 0.25), size (0.0625, 0.25), normalized size (0.5, 1) and height scale 1/32; A and C widths
    // of 2 and 4 become 0.0625 and 0.125.
    glyph.texPosition = Vector2(glyph.texPosition.x / imageWidth * u, glyph.texPosition.y / imageHeight * v);
    glyph.texSize = Vector2(w / imageWidth * u, h / imageHeight * v);
    if (h == 0.0f)
    {
        // A glyph without height takes no room.
        glyph.normalizedSize = Vector2(0.0f, 1.0f);
        glyph.acWidths = Vector2(0.0f, 0.0f);
        glyph.heightScale = 0.0f;
        return;
    }
    glyph.normalizedSize = Vector2(w / h, 1.0f);
    glyph.acWidths = Vector2(glyph.acWidths.x / h, glyph.acWidths.y / h);
    glyph.heightScale = 1.0f / h;
}

void Font::LeaveChar(const FontChar& glyph)
{
    auto found = characterMap.find(glyph.charCode);
    // Only the glyph the map names is removed, so dropping a replaced duplicate leaves its
    // successor mapped.
    if (found == characterMap.end() || found->second != &glyph)
        return;
    characterMap.erase(found);
    remapChars = true;
}

void Font::RemapChars() const
{
    if (!remapChars)
        return;
    remapChars = false;
    // For duplicate codes the later glyph in the list wins.
    for (uint32_t i = 0; i < characters.GetCount(); ++i)
        if (FontChar* glyph = characters.Get(i))
            characterMap[glyph->charCode] = glyph;
}

void Font::JoinPair(FontCharPair& pair)
{
    RemapChars();
    auto found = characterMap.find(pair.charCodeR);
    // A delta of -4 pixels with a right glyph 32 pixels high becomes -0.125 of the text size.
    pair.delta = found == characterMap.end() ? 0.0f : pair.delta * found->second->heightScale;
}

FontChar* Font::GetChar(char16_t code)
{
    RemapChars();
    auto found = characterMap.find(code);
    return found == characterMap.end() ? &defaultChar : found->second;
}

float Font::GetKerning(char16_t left, char16_t right) const
{
    // Linear search; the first pair listed for the two codes wins.
    for (uint32_t i = 0; i < pairs.GetCount(); ++i)
        if (const FontCharPair* pair = pairs.Get(i);
            pair && pair->charCodeL == left && pair->charCodeR == right)
            return pair->delta;
    return 0.0f;
}

float Font::GlyphAdvance(const FontChar& glyph, float kerning) const
{
    // In units of the text size; the caller multiplies by it.
    return glyph.acWidths.x + glyph.acWidths.y + glyph.normalizedSize.x + kerning;
}

Vector2 Font::MeasureLine(const std::u16string& text, float size)
{
    float width = 0.0f;
    char16_t previous = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const FontChar* glyph = GetChar(text[i]);
        const float kerning = i == 0 ? 0.0f : GetKerning(previous, glyph->charCode);
        // With advances 0.6 and 0.5, kerning -0.1 and size 20, the width is 12 + 8 = 20 and the
        // result (20, 20).
        width += GlyphAdvance(*glyph, kerning) * size;
        previous = glyph->charCode;
    }
    return Vector2(width, size);
}

uint32_t Font::FindLineBreak(uint32_t start, float maxWidth, const std::u16string& text, float size)
{
    // Without a positive width nothing would fit and callers looping over
    // lines would never advance: such a width does not wrap.
    if (!(maxWidth > 0.0f))
        maxWidth = std::numeric_limits<float>::infinity();
    const uint32_t n = uint32_t(text.size());
    uint32_t i = start;
    uint32_t lastBreak = 0;
    float width = 0.0f;
    // Stops after the glyph that makes the width reach the limit, or at a line feed.
    while (maxWidth > width && i < n)
    {
        const char16_t c = text[i];
        const char16_t p = i > start ? text[i - 1] : 0;
        if (c == u' ')
            lastBreak = i;
        if (c == u'\n')
        {
            lastBreak = i;
            break;
        }
        width += GlyphAdvance(*GetChar(c), GetKerning(p, c)) * size;
        ++i;
    }
    // Everything fitted: the line runs to the end of the text.
    if (i >= n && maxWidth >= width)
        return n;
    if (lastBreak > 0)
        return lastBreak;
    // No space to break at: the line ends before the glyph that overflowed. With 12-unit glyphs
    // and width 30, "abcd" stops at i = 3 and returns 2, giving "ab".
    if (i > start + 1)
        return i - 1;
    // A single glyph wider than the limit still forms a line, so callers always advance.
    return i;
}

uint32_t Font::NextLineStart(uint32_t index, const std::u16string& text) const
{
    const size_t n = text.size();
    size_t j = index;
    if (j < n && text[j] == u'\n')
        ++j;
    while (j < n && text[j] == u' ')
        ++j;
    // 0 doubles as no further line, since a following line never starts at index 0.
    return j >= n ? 0 : uint32_t(j);
}

float Font::CalcTextHeight(const std::u16string& text, float maxWidth, float size, float lineSpacing)
{
    if (text.empty())
        return 0.0f;
    // The first line costs size; each further one adds size plus spacing, so two lines of size 20
    // with spacing 4 measure 44.
    float height = size;
    for (uint32_t j = NextLineStart(FindLineBreak(0, maxWidth, text, size), text); j != 0;
         j = NextLineStart(FindLineBreak(j, maxWidth, text, size), text))
        height += size + lineSpacing;
    return height;
}
} // namespace Qel
