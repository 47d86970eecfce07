// Text drawn through the renderer, checked in the back buffer: alignment,
// line feeds, wrapping and the block's vertical place.
#include "TeskSources/Common/FontSystem.h"
#include "tests/font/FontTestSupport.h"
#include <gtest/gtest.h>

using namespace FontTest;

namespace
{
// A font whose 'X' is a solid square and whose space is empty; the sheet's
// white half and clear half keep filtering away from the glyph edges.
class DrawTextTest : public RenderTest::DX8Test
{
protected:
    void SetUp() override
    {
        DX8Test::SetUp();
        RenderTest::Bytes pixels(64 * 16 * 4, 0);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x)
                for (int b = 0; b < 4; ++b)
                    pixels[size_t(y * 64 + x) * 4 + b] = 0xFF;
        files.Write("Block.png", RenderTest::Png(64, 16, PNG_FORMAT_RGBA, pixels));
        files.Write("Kerned.png", RenderTest::Png(64, 16, PNG_FORMAT_RGBA, pixels));
        files.Write("Block.fnt", FontFile(Glyph('X', 8, 0, 16, 16, 0, 0) + Glyph(' ', 40, 0, 16, 16, 0, 0)));
        font = std::make_unique<Qel::Font>("Block");
    }
    void TearDown() override
    {
        font.reset();
        DX8Test::TearDown();
    }

    // Lit pixels of the frame as rows of '#' and '.'.
    std::vector<std::string> Draw(const Qel::Aabb2& rect, const std::u16string& text, int hAlign, int vAlign,
                                  float spacing)
    {
        Begin();
        renderer->DrawText(rect, text, Qel::Color(0xFFFFFFFFu), 8, font.get(), hAlign, vAlign, spacing);
        uint32_t w = 0, h = 0;
        std::vector<uint32_t> pixels = Capture(w, h);
        renderer->EndFrame();
        std::vector<std::string> rows(h, std::string(w, '.'));
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                if ((pixels[y * w + x] & 0xFF) >= 0x80)
                    rows[y][x] = '#';
        return rows;
    }

    // First and one past the last lit column of a row ({-1, -1} when none).
    static std::pair<int, int> Span(const std::string& row)
    {
        const size_t first = row.find('#');
        if (first == std::string::npos)
            return {-1, -1};
        return {int(first), int(row.rfind('#')) + 1};
    }

    FontFiles files;
    std::unique_ptr<Qel::Font> font;
};

TEST_F(DrawTextTest, HorizontalAlignmentPutsLinesInTheRectangle)
{
    struct Case
    {
        int hAlign;
        std::pair<int, int> span;
    } cases[] = {{0, {4, 20}}, {1, {16, 32}}, {2, {28, 44}}, {7, {4, 20}}};
    for (const Case& c : cases)
    {
        const std::vector<std::string> rows = Draw(Qel::Aabb2({4, 2}, {44, 40}), u"XX", c.hAlign, 0, 0);
        EXPECT_EQ(Span(rows[2]), c.span) << "hAlign " << c.hAlign;
        EXPECT_EQ(Span(rows[9]), c.span) << "hAlign " << c.hAlign;
        EXPECT_EQ(Span(rows[1]), std::make_pair(-1, -1));
        EXPECT_EQ(Span(rows[10]), std::make_pair(-1, -1));
    }
}

TEST_F(DrawTextTest, APairKernsTheSecondGlyphAfterTheFirst)
{
    // 'Y' looks like 'X'; the pair (X, Y) moves a Y that follows an X by
    // half its size, 4 pixels at size 8. A Y followed by an X is not a pair.
    files.Write("Kerned.fnt",
                FontFile(Glyph('X', 8, 0, 16, 16, 0, 0) + Glyph('Y', 8, 0, 16, 16, 0, 0), Pair('X', 'Y', 8)));
    font = std::make_unique<Qel::Font>("Kerned");
    EXPECT_EQ(Span(Draw(Qel::Aabb2({4, 2}, {44, 40}), u"XY", 0, 0, 0)[5]), std::make_pair(4, 24));
    EXPECT_EQ(Span(Draw(Qel::Aabb2({4, 2}, {44, 40}), u"YX", 0, 0, 0)[5]), std::make_pair(4, 20));
}

TEST_F(DrawTextTest, LinesFeedsWrapsAndVerticalAlignment)
{
    struct Case
    {
        const char16_t* text;
        int hAlign, vAlign;
        // Top row of each line and the lit columns of its middle row.
        std::vector<std::pair<int, std::pair<int, int>>> lines;
    } cases[] = {
        {u"X\nXX", 0, 0, {{0, {0, 8}}, {12, {0, 16}}}},
        {u"XX XX", 2, 0, {{0, {8, 24}}, {12, {8, 24}}}}, // wraps at the space within 24 pixels
        {u"X\nX", 0, 1, {{10, {0, 8}}, {22, {0, 8}}}},   // block of 20 centred on 20
        {u"X\nX", 0, 2, {{20, {0, 8}}, {32, {0, 8}}}},   // block ends at 40
        {u" XX", 0, 0, {{0, {8, 24}}}},                  // a leading space keeps its room
    };
    for (const Case& c : cases)
    {
        const std::vector<std::string> rows =
            Draw(Qel::Aabb2({0, 0}, {24, 40}), c.text, c.hAlign, c.vAlign, 4);
        size_t lit = 0;
        for (const std::string& row : rows)
            lit += row.find('#') != std::string::npos;
        EXPECT_EQ(lit, c.lines.size() * 8) << "case " << (&c - cases);
        for (const auto& line : c.lines)
        {
            EXPECT_EQ(Span(rows[size_t(line.first)]), line.second) << "case " << (&c - cases);
            EXPECT_EQ(Span(rows[size_t(line.first + 7)]), line.second) << "case " << (&c - cases);
        }
    }
}

TEST_F(DrawTextTest, DefaultFontDrawsAndEmptyTextDoesNot)
{
    FontSubsystem.instance = FontSubsystem.CreateInstance();
    FontSubsystem.instance->Init();
    Begin();
    renderer->DrawTextWithDefaultFont(Qel::Aabb2({0, 0}, {64, 48}), u"", Qel::Color(0xFFFFFFFFu), 20, 0, 0,
                                      0);
    EXPECT_EQ(renderer->GetDrawCalls(), 0u);
    renderer->DrawTextWithDefaultFont(Qel::Aabb2({0, 0}, {64, 48}), u"Hi!", Qel::Color(0xFFFFFFFFu), 20, 0, 0,
                                      0);
    EXPECT_EQ(renderer->GetDrawCalls(), 3u);
    renderer->DrawText(Qel::Aabb2({0, 0}, {64, 48}), u"a", Qel::Color(0xFFFFFFFFu), 20, nullptr, 0, 0, 0);
    EXPECT_EQ(renderer->GetDrawCalls(), 4u) << "no font is the default font";
    uint32_t w = 0, h = 0;
    std::vector<uint32_t> pixels = Capture(w, h);
    renderer->EndFrame();
    size_t lit = 0;
    for (uint32_t pixel : pixels)
        lit += (pixel & 0xFF) >= 0x80;
    EXPECT_GT(lit, 50u);
    FontSubsystem.instance->Shutdown();
    delete FontSubsystem.instance;
    FontSubsystem.instance = nullptr;
}
} // namespace
