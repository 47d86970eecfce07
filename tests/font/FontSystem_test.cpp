// The font cache and its built-in font.
#include "TeskSources/Common/FontSystem.h"
#include "tests/font/FontTestSupport.h"
#include <gtest/gtest.h>

using namespace FontTest;

namespace
{
// Gives each test an initialised FontSystem that sits inside the rendering fixture's lifetime.
class FontSystemTest : public RenderTest::DX8Test
{
protected:
    void SetUp() override
    {
        DX8Test::SetUp();
        // Init runs after DX8Test::SetUp and Shutdown before its TearDown, so font textures are
        // created and freed while the renderer exists.
        fonts.Init();
    }
    void TearDown() override
    {
        fonts.Shutdown();
        DX8Test::TearDown();
    }

    // Declared before fonts, so fonts is destroyed first and the directory is unmounted only after
    // it.
    FontFiles files;
    FontSystem fonts;
};

TEST_F(FontSystemTest, BuiltInFontCoversAsciiAtOneHeight)
{
    Qel::Font* system = fonts.GetDefaultFont();
    ASSERT_NE(system->GetTexture(), nullptr);
    EXPECT_EQ(fonts.GetFontDirectory(), "Fonts/");
    // The empty name and "<systemfont>" in any letter case all give the built-in font.
    EXPECT_EQ(fonts.GetFont(""), system);
    EXPECT_EQ(fonts.GetFont("<systemfont>"), system);
    EXPECT_EQ(fonts.GetFont("<SystemFont>"), system);
    // Every code from space to 127 has a glyph of its own, and all share one height, heightScale
    // 1/18.
    for (char16_t code = 32; code <= 127; ++code)
    {
        const Qel::FontChar* glyph = system->GetChar(code);
        ASSERT_EQ(glyph->charCode, code);
        EXPECT_FLOAT_EQ(glyph->heightScale, 1.0f / 18);
        EXPECT_GT(glyph->normalizedSize.x, 0.0f);
        EXPECT_GT(glyph->texSize.x, 0.0f);
        EXPECT_LE(glyph->texPosition.x + glyph->texSize.x, 1.0f);
        EXPECT_LE(glyph->texPosition.y + glyph->texSize.y, 1.0f);
    }
    // A code outside ASCII still returns a glyph that carries that code.
    EXPECT_EQ(system->GetChar(8364)->charCode, 8364);
    EXPECT_EQ(system->GetPairs().GetCount(), 0u);
    const std::u16string text = u"Hello, world";
    // MeasureText with a null font measures with the built-in font.
    EXPECT_FLOAT_EQ(fonts.MeasureText(text, nullptr, 20).x, system->MeasureLine(text, 20).x);
    EXPECT_GT(fonts.MeasureText(text, nullptr, 20).x, 0.0f);
}

TEST_F(FontSystemTest, FontsAreLoadedOnceByNameInAnyCase)
{
    files.Write("Fonts/Title.fnt", FontFile(Glyph('a', 0, 0, 10, 20, 0, 0)));
    files.Write("Fonts/Title.png",
                RenderTest::Png(16, 32, PNG_FORMAT_RGBA, RenderTest::Bytes(16 * 32 * 4, 0)));

    Qel::Font* title = fonts.GetFont("Title");
    ASSERT_NE(title, fonts.GetDefaultFont());
    EXPECT_NE(title->GetTexture(), nullptr);
    // A 10 × 20 record has a width of half its height.
    EXPECT_FLOAT_EQ(title->GetChar('a')->normalizedSize.x, 0.5f);
    EXPECT_EQ(fonts.GetFont("TITLE"), title);
    // The cache holds the built-in font and Title, keyed by the lower-case name.
    EXPECT_EQ(fonts.GetCache().size(), 2u);
    EXPECT_EQ(fonts.GetCache().count("title"), 1u);

    // A missing font is the built-in one, and is looked for again later.
    EXPECT_EQ(fonts.GetFont("Later"), fonts.GetDefaultFont());
    EXPECT_EQ(fonts.GetFont("Later"), fonts.GetDefaultFont());
    // A miss is not cached, so the size stays at two and a file written later is found on the next
    // lookup.
    EXPECT_EQ(fonts.GetCache().size(), 2u);
    files.Write("Fonts/Later.fnt", FontFile(Glyph('b', 0, 0, 10, 20, 0, 0)));
    EXPECT_NE(fonts.GetFont("Later"), fonts.GetDefaultFont());

    fonts.Shutdown();
    EXPECT_TRUE(fonts.GetCache().empty());
    QelTest::ThrowingReports reports;
    // After Shutdown the default font is gone; ThrowingReports turns the failed assertion into
    // Qel::Exception::Assertion.
    EXPECT_THROW(fonts.GetDefaultFont(), Qel::Exception::Assertion);
    EXPECT_THROW(fonts.MeasureText(u"a", nullptr, 1), Qel::Exception::Assertion);
}

// Runs the subsystem's create, init, shutdown and destroy in order, with the rendering layer up
// for the whole cycle.
TEST(FontSubsystem, StartsWithTheRenderingLayer)
{
    RenderTest::StartRenderingLayer(64, 48);
    FontSubsystem.instance = FontSubsystem.CreateInstance();
    ASSERT_NE(FontSubsystem.instance, nullptr);
    {
        QelTest::ThrowingReports reports;
        // Asking for the default font before init fails an assertion.
        EXPECT_THROW(FontSubsystem.instance->GetDefaultFont(), Qel::Exception::Assertion) << "before Init";
    }
    FontSubsystem.init(FontSubsystem.instance);
    EXPECT_NE(FontSubsystem.instance->GetFont("<systemfont>"), nullptr);
    FontSubsystem.shutdown(FontSubsystem.instance);
    FontSubsystem.destroy(FontSubsystem.instance);
    FontSubsystem.instance = nullptr;
    RenderTest::StopRenderingLayer();
}
} // namespace
