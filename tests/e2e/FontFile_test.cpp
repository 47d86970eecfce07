// Font files through the real brisko: what a font file makes of its glyphs
// shows in the frames its texts are drawn in.
#include "tests/e2e/BriskoProcess.h"
#include "tests/render/ImageFiles.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>
#include <png.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using QelTest::Outcome;
using QelTest::RunBrisko;
using TempDirectory = QelTest::TemporaryDirectory;

// Lit pixels of the rows [top, bottom) of a captured frame.
int LitPixels(const std::string& path, int top, int bottom)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return -1;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return -1;
    int lit = 0;
    for (int y = top; y < bottom && y < int(image.height); ++y)
        for (uint32_t x = 0; x < image.width; ++x)
        {
            const uint8_t* p = &pixels[(size_t(y) * image.width + x) * 3];
            lit += (p[0] | p[1] | p[2]) != 0;
        }
    return lit;
}

// A file that lists its characters twice keeps the second list: "A" is a
// character it no longer has, drawn as nothing, so "AB" looks like "B". The
// first list's glyph is gone; the character map must not lead to it.
TEST(FontFile, ASecondCharacterListLeavesNoGlyphOfTheFirst)
{
    TempDirectory game;
    game.Write("Fonts/Evil.fnt",
               R"("Qel::Font" { Characters [ "Qel::FontChar" { CharCode 65 TexSize [ 8 8 ] } ] )"
               R"(Characters [ "Qel::FontChar" { CharCode 66 TexSize [ 8 8 ] } ] })");
    RenderTest::Bytes white(8 * 8 * 4, 0xFF);
    RenderTest::Bytes image = RenderTest::Png(8, 8, PNG_FORMAT_RGBA, white);
    game.Write("Fonts/Evil.png", std::string(image.begin(), image.end()));
    game.Write("Texts.scene", R"("Qel::Scene" {
	Name "texts"
	Size [ 320 240 ]
	Actors [
		"Qel::Text" { Name "both" FontName "Evil" Text "AB" TextColor 0xFFFFFFFF Size [ 200 40 ] }
		"Qel::Text" { Name "second" FontName "Evil" Text "B" TextColor 0xFFFFFFFF Position [ 0 100 ] Size [ 200 40 ] }
	]
})");
    game.Write("Main.lua", R"(
local vars = Qel.VarManager.GetInstance()
vars:SetInteger('RenderWidth', 320)
vars:SetInteger('RenderHeight', 240)
local app = Qel.Application.GetInstance()
app:Startup()
app.rootScene.actors:Add(Qel.CreateSceneFromFile('Texts.scene'))
local listener = Qel.Lua__ApplicationListener.new_local()
listener:tolua__set_instance({OnClose = function() app:Terminate() end})
app:SetListener(listener)
app:MainLoop()
Print('drawn')
)");
    const std::string directory = game.Path();
    Outcome outcome = RunBrisko(directory,
                                [directory]
                                {
                                    setenv("BRISKO_FRAME_MS", "50", 1);
                                    setenv("BRISKO_CAPTURE", (directory + "/frame%d.png").c_str(), 1);
                                    setenv("BRISKO_CAPTURE_FRAMES", "4", 1);
                                });
    ASSERT_TRUE(outcome.exited) << outcome.err;
    ASSERT_EQ(0, outcome.exitCode) << outcome.err;
    EXPECT_NE(std::string::npos, outcome.err.find("drawn\n")) << outcome.err;
    // Texts are drawn from the third frame on, once they were updated.
    const std::string frame = directory + "/frame3.png";
    const int second = LitPixels(frame, 100, 140);
    EXPECT_GT(second, 0);
    EXPECT_EQ(second, LitPixels(frame, 0, 40));
}
} // namespace
