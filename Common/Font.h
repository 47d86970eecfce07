// Bitmap fonts: one image holding every glyph and a text archive (".fnt")
// describing each glyph's rectangle and spacing, with optional kerning
// pairs. Reading turns pixel metrics into texture coordinates and into sizes
// relative to the glyph height, so text is laid out at any size. The font
// also answers the layout questions of text drawing.
//
// Library qel_render (fragment 32-font), with TeskSources/Common/FontSystem and
// TeskSources/Common/PlatformRendererText.cpp (DrawText, glyphs as textured rectangles).
// - Pairs are scaled once the whole file is read, so their place in the file does not matter; a pair
//   without its right glyph has no kerning; a font without an image keeps pixel positions; a width of 0 or
//   less does not wrap.
// - The character map does not own its glyphs: a glyph leaving the list (a second "Characters" list empties
//   the first) leaves the map, and the map is filled again from the list before its next use, so another
//   glyph of that code takes its place. A glyph knows its font (FontChar::GetFont); the font registers it
//   as the engine's own (DeferredDeletion::AddOwnershipCheck), so scripts can neither delete it nor give it
//   a second owner.
// - A file that fails to read frees what the constructor made (Font::Release, as the destructor does:
//   glyphs before the map their removal hook searches, then the image) and passes the error on; the font
//   system caches nothing, so the next reader meets the same error naming the file and line.
//
// Tests: tests/font (test_font): the records' numbers, layout tables, the cache, text checked in pixels
// through the Direct3D stand-in; tests/e2e/FontFile_test.cpp (a captured frame) and FileErrors_test.cpp.
// Fuzz: fuzz_font (tests/fuzz/FontFuzz.cpp, corpus tests/fuzz/corpus/font): bytes as a ".fnt" file, then
// measured and broken into lines at several widths (a layout that never ends aborts).
#pragma once
#include "Common/Collection.h"
#include "Common/Math.h"
#include "Common/Object.h"
#include "Common/PropertyTypes.h"
#include "Common/RTTIClass.h"
#include <map>
#include <string>

namespace Qel
{
class Font;
class IArchive;
class PlainTexture;
class Stream;

class FontChar : public RTTIClass<FontChar, Object>
{
public:
    FontChar();

    char16_t charCode;
    // Pixels in the file; texture coordinates once the glyph joins a font.
    Vector2 texPosition;
    Vector2 texSize;
    // Space before (A) and after (C); relative to the glyph height once joined.
    Vector2 acWidths;
    // (width / height, 1): the glyph's size per output unit of text size.
    Vector2 normalizedSize;
    float heightScale;

    // The font whose characters list it; null when none does.
    const Font* GetFont() const { return font.Get(); }

    static void Register();

private:
    friend class FontCharCollection;
    ItemHolder<const Font> font;
};

class FontCharPair : public RTTIClass<FontCharPair, Object>
{
public:
    FontCharPair();

    char16_t charCodeL;
    char16_t charCodeR;
    // Pixels of the right glyph in the file; relative to its height once joined.
    float delta;

    static void Register();
};

class FontCharCollection : public Collection<FontCharCollection, FontChar>
{
public:
    explicit FontCharCollection(Font* owner) : Collection(true), font(owner) {}
    ~FontCharCollection() override { Clear(); }
    void OnAdd(uint32_t index);
    void OnRemove(uint32_t index);

private:
    Font* font;
};

class FontCharPairCollection : public Collection<FontCharPairCollection, FontCharPair>
{
public:
    explicit FontCharPairCollection(Font* owner) : Collection(true), font(owner) {}
    ~FontCharPairCollection() override { Clear(); }
    void OnAdd(uint32_t index);

private:
    Font* font;
};

class Font : public AbstractRTTIClass<Font, Object>
{
public:
    // `name` is a path without extension: its image is found by the texture
    // extensions, its records in name + ".fnt". Either may be missing.
    explicit Font(const std::string& name);
    // The records from a text stream, the image from a PNG stream.
    Font(Stream& text, Stream& image);
    ~Font() override;
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // The default glyph (all metrics 0) for codes the font lacks.
    FontChar* GetChar(char16_t code);
    float GetKerning(char16_t left, char16_t right) const;
    // (width, height) of one line at `size` output units.
    Vector2 MeasureLine(const std::u16string& text, float size);
    // End index of the line that starts at `start`. A width of 0 or less
    // (or not a number) does not wrap: only line feeds end lines.
    uint32_t FindLineBreak(uint32_t start, float maxWidth, const std::u16string& text, float size);
    // First index of the next line; 0 when there is none.
    uint32_t NextLineStart(uint32_t index, const std::u16string& text) const;
    float CalcTextHeight(const std::u16string& text, float maxWidth, float size, float lineSpacing);

    PlainTexture* GetTexture() const { return texture; }
    FontCharCollection& GetCharacters() { return characters; }
    FontCharPairCollection& GetPairs() { return pairs; }
    const std::map<char16_t, FontChar*>& GetCharacterMap() const
    {
        RemapChars();
        return characterMap;
    }

    static void Register();

private:
    friend class FontCharCollection;
    friend class FontCharPairCollection;

    void ReadFont(IArchive& archive);
    // Frees the image and the records. A constructor that fails calls it
    // too: the members' own destructors would free the character map
    // before the glyph list, whose removal hook still searches the map.
    void Release();
    void JoinChar(FontChar& glyph);
    void LeaveChar(const FontChar& glyph);
    // Maps each listed glyph's code again, after a glyph left the map.
    void RemapChars() const;
    void JoinPair(FontCharPair& pair);
    float GlyphAdvance(const FontChar& glyph, float kerning) const;

    FontCharPairCollection pairs;
    FontCharCollection characters;
    PlainTexture* texture;
    // Does not own its glyphs: it follows the list (a glyph leaving the
    // list leaves the map; another of its code takes its place).
    mutable std::map<char16_t, FontChar*> characterMap;
    FontChar defaultChar;
    mutable bool remapChars;
    // While the file is read, pairs wait for every glyph before they are scaled.
    bool reading;
};
} // namespace Qel

QEL_DECLARE_CLASS(Qel::FontChar, Qel::Object);
QEL_DECLARE_CLASS(Qel::FontCharPair, Qel::Object);
QEL_DECLARE_ABSTRACT_CLASS(Qel::Font, Qel::Object);
