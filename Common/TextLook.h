// Qel::TextLook: what a text label and a skin's text presenter share: the
// string, its font, colour, size and alignment, and the drawing of it over
// the owner graphic's rectangle.
//
// In qel_scene (fragment 59-text), with Text, TextPresenter (the class-wide default text that each new
// presenter, skin clones included, copies), Sticker and Folder (Qel::FolderBegin, Qel::FolderEnd). TextLook
// holds the font lookup of the FontName setter and the '$' dictionary keys, and draws through
// PlatformRenderer::DrawText. The FontName setters need the font system: reading or copying a text actor
// without one is the font system's assertion, as in the engine.
//
// Tests: test_text (tests/scene/TextRegistration_test.cpp: the registrations in one table; Text_test.cpp:
// presenters, folders, scene files and the fuzz seeds written back byte for byte; TextRender_test.cpp:
// frames read back and compared pixel for pixel with the same text drawn straight through the renderer);
// tests/scene/TextTestSupport.h starts the renderer, the texture manager and the font system for them.
// Benchmark: bench_text (bench/TextBench.cpp): one presented 800x600 frame of 100 wrapped paragraphs
// against the same glyph quads, captured from such a frame, drawn without actors or layout. Fuzz: seeds
// text_folders, skin_presenter, folders_run of fuzz_scene_archive; its font system has no built-in font
// (that needs the Direct3D renderer): only "Serif", a font without an image, resolves, and trees that show
// text are read, written and loaded, not run.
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
