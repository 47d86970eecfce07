// The font file and text layout: metrics derived from the records, kerning,
// measuring and line breaking.
#include "tests/font/FontTestSupport.h"
#include <gtest/gtest.h>

using namespace FontTest;
using Qel::Font;

namespace
{
class FontFileTest : public RenderTest::DX8Test
{
protected:
    FontFiles files;
};

TEST_F(FontFileTest, RecordsBecomeTextureCoordinatesAndRelativeSizes)
{
    files.Write("Sheet.png", RenderTest::Png(256, 128, PNG_FORMAT_RGBA, RenderTest::Bytes(256 * 128 * 4, 0)));
    // The pairs come first: they are scaled once the glyphs are known.
    files.Write("Sheet.fnt", FontFile(Glyph('A', 64, 32, 20, 40, 2, 4) + Glyph('B', 0, 0, 10, 40, 0, 0) +
                                          Glyph('B', 0, 0, 20, 20, 0, 0),
                                      Pair('A', 'A', -4) + Pair('A', 'Z', -4) + Pair('B', 'A', 8), true));
    Font font("Sheet");
    ASSERT_NE(font.GetTexture(), nullptr);

    const Qel::FontChar* a = font.GetChar(u'A');
    EXPECT_FLOAT_EQ(a->texPosition.x, 0.25f);
    EXPECT_FLOAT_EQ(a->texPosition.y, 0.25f);
    EXPECT_FLOAT_EQ(a->texSize.x, 0.078125f);
    EXPECT_FLOAT_EQ(a->texSize.y, 0.3125f);
    EXPECT_FLOAT_EQ(a->normalizedSize.x, 0.5f);
    EXPECT_FLOAT_EQ(a->normalizedSize.y, 1.0f);
    EXPECT_FLOAT_EQ(a->acWidths.x, 0.05f);
    EXPECT_FLOAT_EQ(a->acWidths.y, 0.1f);
    EXPECT_FLOAT_EQ(a->heightScale, 0.025f);
    EXPECT_FLOAT_EQ(font.MeasureLine(u"A", 40).x, 26.0f);

    EXPECT_FLOAT_EQ(font.GetKerning('A', 'A'), -0.1f);
    EXPECT_FLOAT_EQ(font.GetKerning('A', 'Z'), 0.0f) << "a pair without its right glyph has no kerning";
    EXPECT_FLOAT_EQ(font.GetKerning('B', 'A'), 0.2f);
    EXPECT_FLOAT_EQ(font.GetKerning('A', 'B'), 0.0f);
    // "AA" at 40: two advances of 26 and the pair's -0.1 x 40.
    EXPECT_FLOAT_EQ(font.MeasureLine(u"AA", 40).x, 48.0f);
    // A pair is (previous, this): "BA" has B's 40, A's 26 and the pair's 8;
    // "AB" has no pair.
    EXPECT_FLOAT_EQ(font.MeasureLine(u"BA", 40).x, 74.0f);
    EXPECT_FLOAT_EQ(font.MeasureLine(u"AB", 40).x, 66.0f);

    // The map holds the later of two records of one code; both stay.
    EXPECT_EQ(font.GetCharacters().GetCount(), 3u);
    EXPECT_EQ(font.GetChar(u'B'), font.GetCharacters().Get(2));
    EXPECT_FLOAT_EQ(font.GetChar(u'B')->normalizedSize.x, 1.0f);
    EXPECT_EQ(font.GetChar(u'?'), font.GetChar(u'%')) << "missing codes share the default glyph";
    EXPECT_EQ(font.GetChar(u'?')->charCode, 0);
}

TEST(FontFile, WithoutImageOrRecords)
{
    FontFiles files;
    files.Write("Bare.fnt", FontFile(Glyph('a', 8, 4, 10, 20, 2, 2) + Glyph('z', 8, 4, 10, 0, 3, 3)));
    Font bare("Bare");
    EXPECT_EQ(bare.GetTexture(), nullptr);
    const Qel::FontChar* a = bare.GetChar(u'a');
    // Without an image the positions stay in pixels; sizes are still relative.
    EXPECT_FLOAT_EQ(a->texPosition.x, 8.0f);
    EXPECT_FLOAT_EQ(a->normalizedSize.x, 0.5f);
    EXPECT_FLOAT_EQ(a->acWidths.x, 0.1f);
    const Qel::FontChar* z = bare.GetChar(u'z');
    EXPECT_FLOAT_EQ(z->normalizedSize.x, 0.0f) << "a glyph of no height takes no room";
    EXPECT_FLOAT_EQ(z->acWidths.x + z->acWidths.y + z->heightScale, 0.0f);
    EXPECT_FLOAT_EQ(bare.MeasureLine(u"zz", 10).x, 0.0f);

    Font nothing("Nothing");
    EXPECT_EQ(nothing.GetTexture(), nullptr);
    EXPECT_EQ(nothing.GetCharacters().GetCount(), 0u);

    files.Write("Wrong.fnt", "\"Qel::Font\" { Characters [ \"Qel::FontCharPair\" { } ] }");
    QelTest::ThrowingReports reports;
    try
    {
        Font wrong("Wrong");
        FAIL() << "a pair among the glyphs was read";
    }
    catch (const Qel::Exception::Assertion& e)
    {
        EXPECT_NE(
            std::string(e.what()).find("ReadCollectionFromArchive failed: invalid collection item class"),
            std::string::npos)
            << e.what();
    }
}

// A file that fails after its first glyph: the glyphs read so far and the
// image go, the character map last, and the error names the file and line.
TEST_F(FontFileTest, FailureAfterTheFirstGlyphLeavesNothingBehind)
{
    files.Write("Bad.png", RenderTest::Png(8, 8, PNG_FORMAT_RGBA, RenderTest::Bytes(8 * 8 * 4, 0)));
    const std::string glyph = Glyph('A', 0, 0, 8, 8, 0, 0);
    const struct
    {
        std::string file;
        const char* text;
    } cases[] = {
        {"\"Qel::Font\" {\nCharacters [\n" + glyph + "\"Qel::FontChar\" { CharCode [ }\n]\n}\n",
         "Syntax error on line 4.\n Error: Couldn't find expected integer expression"},
        {"\"Qel::Font\" { Characters [ \"Qel::FontChar\" { CharCode 65 } x ] }",
         "Syntax error on line 1.\n Error: Illegal symbol found near quoted string"},
        {"\"Qel::Font\" {\nCharacters [\n" + glyph + glyph + "\"Qel::FontCharPair\" { }\n]\n}\n",
         "ReadCollectionFromArchive failed: invalid collection item class"},
        {"\"Qel::Font\" {\nCharacters [\n" + glyph + "]\nPairs [ " + Pair('A', 'A', 1) +
             "\"Qel::FontCharPair\" { Delta x }\n]\n}\n",
         "Syntax error on line 6.\n Error: Couldn't find expected floating-point expression"},
    };
    QelTest::ThrowingReports reports;
    for (const auto& c : cases)
    {
        files.Write("Bad.fnt", c.file);
        // Twice: a failed read changes nothing the next one meets.
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            try
            {
                Font font("Bad");
                ADD_FAILURE() << "read: " << c.file;
            }
            catch (const Qel::Exception::Generic& e)
            {
                EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
                EXPECT_STREQ(e.GetFile(), "Bad.fnt") << c.file;
            }
        }
    }
}

// Glyphs 10 pixels high: 'w' is three units wide, the others one unit; no
// spacing, so widths count characters.
class LayoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (char16_t c : std::u16string(u"abcdefgh \n"))
            Add(c, 10);
        Add(u'w', 30);
    }
    void Add(char16_t code, float width)
    {
        auto* glyph = new Qel::FontChar;
        glyph->charCode = code;
        glyph->texSize = Qel::Vector2(width, 10);
        font.GetCharacters().Add(glyph);
    }
    Font font{"no such font"};
};

TEST_F(LayoutTest, MeasureAndBreakLines)
{
    EXPECT_FLOAT_EQ(font.MeasureLine(u"", 7).x, 0.0f);
    EXPECT_FLOAT_EQ(font.MeasureLine(u"", 7).y, 7.0f);
    EXPECT_FLOAT_EQ(font.MeasureLine(u"aw?", 2).x, 8.0f) << "an unknown character measures 0";

    struct Case
    {
        const char16_t* text;
        uint32_t start;
        float maxWidth;
        uint32_t end;
        uint32_t next;
    } cases[] = {
        {u"ab cd", 0, 4, 2, 3},      // ends before the last space reached
        {u"ab cd", 0, 5, 5, 0},      // everything fits
        {u"abcdef", 0, 3.5f, 3, 3},  // a long word breaks before the first character that does not fit
        {u"w", 0, 2, 1, 0},          // a character wider than the line stays alone
        {u"wa", 0, 2, 1, 1},         //
        {u"ab\ncd", 0, 100, 2, 3},   // a line feed ends the line
        {u"ab\n", 0, 100, 2, 0},     // a final line feed starts no line
        {u"ab   cd", 0, 3, 2, 5},    // spaces at the break are skipped
        {u"ab cd ef", 3, 4, 5, 6},   // from the middle of the text
        {u" a", 0, 0, 2, 0},         // a width of 0 does not wrap
        {u"ab cd\nef", 0, -1, 5, 6}, // nor does a negative one, but line feeds still break
        {u"abcd", 2, 0.5f, 3, 3},    // always at least one character
    };
    for (const Case& c : cases)
    {
        const std::u16string text = c.text;
        const uint32_t end = font.FindLineBreak(c.start, c.maxWidth, text, 1);
        EXPECT_EQ(end, c.end) << "case " << (&c - cases);
        EXPECT_EQ(font.NextLineStart(end, text), c.next) << "case " << (&c - cases);
    }
}

TEST_F(LayoutTest, TextHeight)
{
    EXPECT_FLOAT_EQ(font.CalcTextHeight(u"", 100, 10, 2), 0.0f);
    EXPECT_FLOAT_EQ(font.CalcTextHeight(u"ab\ncd\nef", 100, 10, 2), 34.0f);
    EXPECT_FLOAT_EQ(font.CalcTextHeight(u"ab cd ef", 25, 10, 2), 34.0f);
    EXPECT_FLOAT_EQ(font.CalcTextHeight(u" a", 0, 10, 2), 10.0f);
    EXPECT_FLOAT_EQ(font.CalcTextHeight(u"ab\n\ncd", 0, 10, 2), 34.0f) << "an empty line counts";
}
} // namespace
