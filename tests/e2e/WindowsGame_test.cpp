// A game made on Windows, where file names are matched in any case, runs
// here as there: the real brisko, headless, draws the same frame whether the
// scene names its files exactly or in another case.
#include "tests/e2e/BriskoProcess.h"
#include "tests/render/GoldenFrames.h"
#include "tests/render/ImageFiles.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>
#include <png.h>

namespace
{
using QelTest::Outcome;
using TempDirectory = QelTest::TemporaryDirectory;

// A 16x16 ball: a red square with a white quarter, so that a placeholder or
// a mirrored image would show.
std::string Ball()
{
    RenderTest::Bytes pixels;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            bool quarter = x < 8 && y < 8;
            for (uint8_t c :
                 {uint8_t(255), uint8_t(quarter ? 255 : 0), uint8_t(quarter ? 255 : 0), uint8_t(255)})
                pixels.push_back(c);
        }
    RenderTest::Bytes file = RenderTest::Png(16, 16, PNG_FORMAT_RGBA, pixels);
    return std::string(file.begin(), file.end());
}

// The scene "Scenes/Table.scene" holds the ball, named as given, and an
// interior "Parts/Frame.scene", named as given, that holds a second ball.
// Paths in a scene are relative to its own directory.
void WriteGame(const TempDirectory& game, const std::string& sceneName, const std::string& ballName,
               const std::string& interiorName)
{
    game.Write("Scenes/Gfx/Ball.png", Ball());
    game.Write("Scenes/Parts/Gfx/Ball.png", Ball());
    game.Write("Scenes/Parts/Frame.scene", R"("Qel::RootScene" {
	Actors [
		"Qel::Image" { Name "small" TexturePath ")" +
                                               ballName +
                                               R"(" Position [ 8.00000 8.00000 ] Size [ 16.00000 16.00000 ] }
	]
})");
    game.Write("Scenes/Table.scene", R"("Qel::RootScene" {
	Actors [
		"Qel::Image" { Name "ball" TexturePath ")" +
                                         ballName +
                                         R"(" Position [ 40.00000 24.00000 ] Size [ 32.00000 32.00000 ] }
		"Qel::Scene" { Name "frame" Interior ")" +
                                         interiorName + R"(" }
	]
})");
    game.Write("Main.lua", R"(
local vars = Qel.VarManager.GetInstance()
vars:SetInteger('RenderWidth', 128)
vars:SetInteger('RenderHeight', 96)
app = Qel.Application.GetInstance()
app:Startup()
local scene = Qel.CreateSceneFromFile(')" +
                               sceneName + R"(')
app.rootScene.actors:Add(scene)
scene:PlayAnimation(0)
listener = Qel.Lua__ApplicationListener.new_local()
listener:tolua__set_instance({OnClose = function() app:Terminate() end})
app:SetListener(listener)
app:MainLoop()
)");
}

TEST(WindowsGame, NamesInAnyCaseDrawTheSameFrame)
{
    struct Case
    {
        const char* scene;
        const char* ball;
        const char* interior;
    } cases[] = {
        {"Scenes/Table.scene", "Gfx/Ball.png", "Parts/Frame.scene"},
        {"scenes/table.scene", "gfx/ball.png", "PARTS/frame.scene"},
        {"SCENES/Table.Scene", "GFX/BALL", "parts/FRAME.scene"},
    };
    std::string first;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.ball);
        TempDirectory game;
        WriteGame(game, c.scene, c.ball, c.interior);
        const std::string capture = game.Path() + "/frame%d.png";
        Outcome outcome = QelTest::RunBrisko(game.Path(),
                                             [&]
                                             {
                                                 setenv("BRISKO_FRAME_MS", "50", 1);
                                                 setenv("BRISKO_CAPTURE", capture.c_str(), 1);
                                                 setenv("BRISKO_CAPTURE_FRAMES", "4", 1);
                                             });
        ASSERT_TRUE(outcome.exited) << outcome.err;
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        const std::string frame = game.Path() + "/frame3.png";
        RenderTest::CompareWithReference(frame, QEL_E2E_REFERENCES, "windows_names");
        // Also when the reference is being rewritten.
        if (first.empty())
            first = QelTest::ReadWholeFile(frame);
        else
            EXPECT_TRUE(QelTest::ReadWholeFile(frame) == first) << "differs from the exact names' frame";
    }
}
} // namespace
