// Text labels, presenters and stickers drawn by the Direct3D renderer over
// the stand-in, read back from the back buffer and compared pixel for pixel
// with the same text drawn straight through the renderer.
#include "Common/Folder.h"
#include "Common/Localization.h"
#include "Common/Sticker.h"
#include "Common/Text.h"
#include "Common/TextPresenter.h"
#include "tests/scene/GuiTestSupport.h"
#include "tests/scene/TextTestSupport.h"
#include <gtest/gtest.h>
#include <functional>
#include <memory>

using namespace Qel;
using QelTest::AddChild;

namespace
{
// Adds to the shared text fixture a block font named "Block" and an application dictionary with
// the keys TITLE and EMPTY. The cases use these to check font lookup and how "$" keys resolve.
class TextRender : public QelTest::TextTest
{
protected:
    void SetUp() override
    {
        TextTest::SetUp();
        // WriteBlockFont writes into the mounted data directory, so it must run after the base
        // SetUp has created that directory and the font system.
        WriteBlockFont("Block");
        // The "[EMPTY]" key has no text line after it. The "key with an empty text" case depends
        // on that.
        MemoryStream words = QelTest::MakeStream("[TITLE]\nMain menu\n[EMPTY]\n");
        dictionary.Load(words, "Dictionary.txt");
        Localization::SetApplicationDictionary(&dictionary);
    }

    // The dictionary and the presenter default are process-wide. They are cleared here so they do
    // not leak into later tests, and so the global pointer does not outlive the dictionary member,
    // which is destroyed after TearDown.
    void TearDown() override
    {
        Localization::SetApplicationDictionary(nullptr);
        TextPresenter::SetDefaultText("");
        TextTest::TearDown();
    }

    // A 96x64 root at the origin holding one child at (6, 4).
    template <class T> T* Place(Graphic& root, float w, float h)
    {
        root.compound = true;
        // The root is the same 96x64 size as the fixture's window, so the captured frame covers
        // exactly the root's area.
        root.size = Vector2(96, 64);
        T* child = AddChild<T>(root, "child");
        child->position = Vector2(6, 4);
        child->size = Vector2(w, h);
        return child;
    }

    // The child's text as the renderer draws it in the child's place.
    std::vector<uint32_t> Expected(Graphic& child, const std::u16string& text, uint32_t color, float size,
                                   const std::string& fontName, int hAlign, int vAlign, float indent)
    {
        // The full render context includes the child's offset of (6, 4) inside the root. The
        // direct drawing therefore lands on the same pixels, drawing the box from the origin to
        // the child's size in that space.
        const Matrix32 place = child.CalcFullRenderContext().transform;
        // Cases with an empty name are compared against whatever font GetFont returns for that
        // name.
        Font* font = FontSubsystem.GetInstance()->GetFont(fontName);
        return DrawDirect(
            [&](PlatformRenderer& r)
            {
                // The push and pop bracket the multiplied transform, so the renderer's transform
                // is restored after this text.
                r.PushTransform(false);
                r.MultiplyTransform(place);
                r.DrawText(Aabb2(Vector2(0, 0), child.size), text, Color(color), size, font, hAlign, vAlign,
                           indent);
                r.PopTransform(false);
            });
    }

    // Installed as the application dictionary for the whole life of the fixture.
    Localization dictionary;
};

TEST_F(TextRender, TextIsDrawnAsItsPropertiesSay)
{
    // Each case's setup prepares the text and its root. The rest of the case names what the
    // renderer should draw: the string, its colour, its font size, its font name (empty for the
    // fallback), the alignments as the renderer's integers, and the line indent.
    struct Case
    {
        const char* label;
        std::function<void(Graphic& root, Text& text)> setup;
        std::u16string shown;
        uint32_t color;
        float size;
        std::string font;
        int hAlign, vAlign;
        float indent;
    } cases[] = {
        {"new text is blue at 15", [](Graphic&, Text& t) { t.text = "Hi 8"; }, u"Hi 8", 0xFF0000FF, 15, "", 0,
         0, 0},
        {"dictionary key", [](Graphic&, Text& t) { t.text = "$TITLE"; }, u"Main menu", 0xFF0000FF, 15, "", 0,
         0, 0},
        {"key without text", [](Graphic&, Text& t) { t.text = "$NOKEY"; }, u"NOKEY", 0xFF0000FF, 15, "", 0, 0,
         0},
        {"key with an empty text", [](Graphic&, Text& t) { t.text = "$EMPTY"; }, u"EMPTY", 0xFF0000FF, 15, "",
         0, 0, 0},
        {"missing font", [](Graphic&, Text& t) { t.text = "Hi 8", t.SetFontName("Nope"); }, u"Hi 8",
         0xFF0000FF, 15, "", 0, 0, 0},
        {"shadow colour draws nothing",
         [](Graphic&, Text& t) { t.text = "Hi 8", t.shadowColor = Color(0xFFFF0000u); }, u"Hi 8", 0xFF0000FF,
         15, "", 0, 0, 0},
        {"text colour times the context's",
         [](Graphic& root, Text& t)
         {
             // The text colour is multiplied into the context the same way. For example, 0xFF
             // times 0x80 is (32640 + 255) >> 8 = 0x80, 0xFF times 0x40 is 0x40, and a zero
             // channel stays zero, which gives 0xFF008040.
             t.text = "Hi 8";
             t.textColor = Color(0xFF00FFFFu);
             root.color = Color(0xFF808080u);
             t.color = Color(0xFFFFFF80u);
         },
         // The context is 0xFF808040, each channel (a * b + 255) >> 8.
         u"Hi 8", 0xFF008040, 15, "", 0, 0, 0},
        {"wrapped, centred, at the bottom",
         [](Graphic&, Text& t)
         {
             // The expected row passes these alignments as 1 and 2 and the indent as 3. This also
             // checks how Text turns its enums into the renderer's integers.
             t.text = "wrap the words here";
             t.size = Vector2(60, 50);
             t.fontSize = 10;
             t.hAlign = ALIGN_HORIZONTAL_CENTER;
             t.vAlign = ALIGN_VERTICAL_BOTTOM;
             t.lineIndent = 3;
             t.textColor = Color(0xFFFFFFFFu);
         },
         u"wrap the words here", 0xFFFFFFFF, 10, "", 1, 2, 3},
        {"right, centred vertically",
         [](Graphic&, Text& t)
         {
             // For right and vertical centre, the renderer receives 2 and 1.
             t.text = "one\ntwo";
             t.size = Vector2(60, 50);
             t.hAlign = ALIGN_HORIZONTAL_RIGHT;
             t.vAlign = ALIGN_VERTICAL_CENTER;
         },
         u"one\ntwo", 0xFF0000FF, 15, "", 2, 1, 0},
        {"a font of the game",
         [](Graphic&, Text& t)
         {
             // The block font holds glyphs for 'X' and ' ', so every character here comes from
             // that font and none from the fallback.
             t.text = "XX X";
             t.SetFontName("Block");
             t.fontSize = 8;
         },
         u"XX X", 0xFF0000FF, 8, "Block", 0, 0, 0},
        // Bytes from 0x80 widen with their sign: the font keys that glyph
        // by 0xFFE9.
        {"high bytes",
         [](Graphic&, Text& t)
         {
             t.text = "\xE9X";
             t.SetFontName("Block");
             t.fontSize = 8;
         },
         u"\xFFE9X", 0xFF0000FF, 8, "Block", 0, 0, 0},
    };
    // A fresh root for each case keeps the state of one case out of the next.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        Graphic root;
        Text* text = Place<Text>(root, 80, 40);
        c.setup(root, *text);
        const std::vector<uint32_t> frame = DrawActor(root);
        // This guard stops a case from passing when both frames are blank, since a zero-difference
        // check would then prove nothing.
        EXPECT_GT(CountLit(frame), 20u);
        // Frame keeps only the low 24 bits of each pixel, so back-buffer alpha never counts as a
        // difference.
        EXPECT_EQ(Differences(
                      frame, Expected(*text, c.shown, c.color, c.size, c.font, c.hAlign, c.vAlign, c.indent)),
                  0u);
    }
}

TEST_F(TextRender, NothingIsDrawnForAnEmptyKeyOrAHiddenText)
{
    Graphic root;
    Text* text = Place<Text>(root, 80, 40);
    // A bare "$" draws nothing, unlike "$NOKEY", which shows its key.
    text->text = "$";
    EXPECT_EQ(CountLit(DrawActor(root)), 0u);
    text->text = "Hi";
    // Hiding the root hides its child as well.
    root.visible = false;
    EXPECT_EQ(CountLit(DrawActor(root)), 0u);
    // The high byte really has its own glyph.
    root.visible = true;
    text->SetFontName("Block");
    text->text = "\xE9";
    // No font size is set here, so the glyph is drawn at the default of 15 and lights a 15 by 15
    // square.
    EXPECT_EQ(CountLit(DrawActor(root)), 15u * 15u);
}

TEST_F(TextRender, PresentersDrawLikeTextWithTheirDefault)
{
    // The default text is set before Place constructs the presenter, which is when the presenter
    // takes it.
    TextPresenter::SetDefaultText("Press");
    Graphic root;
    TextPresenter* presenter = Place<TextPresenter>(root, 80, 40);
    presenter->hAlign = ALIGN_HORIZONTAL_CENTER;
    const std::vector<uint32_t> frame = DrawActor(root);
    EXPECT_GT(CountLit(frame), 20u);
    EXPECT_EQ(Differences(frame, Expected(*presenter, u"Press", 0xFF0000FF, 15, "", 1, 0, 0)), 0u);
}

// What a sticker draws: its box in its own colour, alpha-blended, a black
// frame and the text centred in black at 15.
std::function<void(PlatformRenderer&)> StickerDrawing(const Matrix32& place, Vector2 size, uint32_t color,
                                                      const std::u16string& text)
{
    // The lambda captures by value because DrawDirect calls it after this function has returned.
    return [=](PlatformRenderer& r)
    {
        r.PushTransform(false);
        r.MultiplyTransform(place);
        r.DrawAabb2d(Vector2(0, 0), size, Color(color), true);
        r.DrawAabb2d(Vector2(0, 0), size, Color(0xFF000000u), false);
        r.DrawTextWithDefaultFont(Aabb2(Vector2(0, 0), size), text, Color(0xFF000000u), 15, 1, 1, 0);
        r.PopTransform(false);
    };
}

TEST_F(TextRender, StickersShowTheirTextOrTheirName)
{
    // The clear colour is not black, so the black frame and text register as lit and are really
    // compared.
    const uint32_t clear = 0xFF000040u;
    struct Case
    {
        const char* text;
        uint32_t color;
        std::u16string shown;
    } cases[] = {{"memo", 0xFFFFFFC0u, u"memo"}, {"", 0xFFFFFFC0u, u"child"}, {"half", 0x80FFFFC0u, u"half"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        Graphic root;
        // Neither the context's blend mode nor its colour reach the box.
        root.blendMode = BLEND_ADD;
        root.color = Color(0xFF808080u);
        Sticker* sticker = Place<Sticker>(root, 60, 30);
        sticker->text = c.text;
        sticker->color = Color(c.color);
        const std::vector<uint32_t> frame = DrawActor(root, clear);
        EXPECT_EQ(Differences(frame, DrawDirect(StickerDrawing(sticker->CalcFullRenderContext().transform,
                                                               sticker->size, c.color, c.shown),
                                                clear)),
                  0u);
        // Pixel (8, 6) lies inside the box, two pixels in from its corner at (6, 4). It must equal
        // the sticker colour's low 24 bits exactly, which an additive blend over the clear
        // colour's 0x40 channel or a multiply by the root's colour would change.
        if (c.color == 0xFFFFFFC0u)
        {
            EXPECT_EQ(frame[size_t(6) * 96 + 8], 0xFFFFC0u) << "opaque box, alpha-blended";
        }
    }

    // Without a parent the name is not shown.
    Sticker alone;
    alone.name = "alone";
    alone.size = Vector2(60, 30);
    // A sticker drawn on its own gets the identity transform and an empty text, even though its
    // name is set.
    EXPECT_EQ(Differences(DrawActor(alone, clear),
                          DrawDirect(StickerDrawing(Matrix32(), alone.size, 0xFFFFFFC0u, u""), clear)),
              0u);
}

// The same text is drawn with and without folder markers around it, and the two frames must match
// pixel for pixel.
TEST_F(TextRender, FolderMarkersDrawNothing)
{
    Graphic plain;
    Text* text = Place<Text>(plain, 80, 40);
    text->text = "Hi 8";
    const std::vector<uint32_t> expected = DrawActor(plain);

    Graphic grouped;
    Text* inside = Place<Text>(grouped, 80, 40);
    inside->text = "Hi 8";
    // The begin marker goes in at index 0 and the end marker is appended, so the markers enclose
    // the text.
    grouped.actors.Insert(0, new FolderBegin);
    grouped.actors.Add(new FolderEnd);
    EXPECT_EQ(Differences(DrawActor(grouped), expected), 0u);
}
} // namespace
