// BRISKO_MEDIA_STATUS through the real brisko: the frames it names show the
// media-error screen, and the game then goes on from where it stopped.
#include "tests/e2e/BriskoProcess.h"
#include "tests/render/ImageFiles.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <png.h>

namespace
{
using QelTest::Outcome;
using TempDirectory = QelTest::TemporaryDirectory;

// A white square that a timeline moves one pixel a timeline frame (50 ms),
// and a listener that counts the frames it is told of. Returns the run's
// presented frames; the listener's count is in `err`.
std::vector<std::string> RunGame(const char* mediaStatus, int frames, Outcome& outcome)
{
    TempDirectory game;
    RenderTest::Bytes pixels(8 * 8 * 4, 0xFF);
    RenderTest::Bytes png = RenderTest::Png(8, 8, PNG_FORMAT_RGBA, pixels);
    game.Write("White.png", std::string(png.begin(), png.end()));
    game.Write("Slide.scene", R"("Qel::RootScene" {
	Actors [
		"Qel::Image" {
			Name "square"
			TexturePath "White"
			Size [ 8.00000 8.00000 ]
			Animators [
				"Qel::TypedAnimator<Qel::Vector2>" {
					Property "Position@Qel::Graphic"
					Frames [ 0 40 ]
					Attributes [ 0 0 ]
					Keys [ [ 0.00000 8.00000 ] [ 40.00000 8.00000 ] ]
				}
			]
		}
	]
})");
    game.Write("Main.lua", R"(
local vars = Qel.VarManager.GetInstance()
vars:SetInteger('RenderWidth', 64)
vars:SetInteger('RenderHeight', 32)
app = Qel.Application.GetInstance()
app:Startup()
local scene = Qel.CreateSceneFromFile('Slide.scene')
app.rootScene.actors:Add(scene)
scene:PlayAnimation(0)
local updates = 0
listener = Qel.Lua__ApplicationListener.new_local()
listener:tolua__set_instance({
    OnUpdate = function() updates = updates + 1 end,
    OnClose = function() app:Terminate() end,
})
app:SetListener(listener)
app:MainLoop()
Print('updates ' .. updates)
)");
    const std::string capture = game.Path() + "/frame%d.png";
    outcome =
        QelTest::RunBrisko(game.Path(),
                           [&]
                           {
                               setenv("BRISKO_FRAME_MS", "49", 1); // a frame is 50 ms with the loop's 1 ms
                               setenv("BRISKO_CAPTURE", capture.c_str(), 1);
                               setenv("BRISKO_CAPTURE_FRAMES", std::to_string(frames).c_str(), 1);
                               if (mediaStatus)
                                   setenv("BRISKO_MEDIA_STATUS", mediaStatus, 1);
                           });
    std::vector<std::string> shown;
    for (int i = 0; i < frames; ++i)
        shown.push_back(QelTest::ReadWholeFile(game.Path() + "/frame" + std::to_string(i) + ".png"));
    return shown;
}

TEST(MediaStatusRun, NamedFramesShowTheErrorScreenThenTheGameGoesOnWhereItStopped)
{
    Outcome plain, failing;
    std::vector<std::string> expected = RunGame(nullptr, 8, plain);
    ASSERT_TRUE(plain.exited) << plain.err;
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    // Two frames of errors among ten.
    std::vector<std::string> shown = RunGame("-4:4:6", 10, failing);
    ASSERT_TRUE(failing.exited) << failing.err;
    ASSERT_EQ(failing.exitCode, 0) << failing.err;

    for (size_t i = 0; i < shown.size(); ++i)
        ASSERT_FALSE(shown[i].empty()) << "frame " << i;
    EXPECT_TRUE(shown[4] == shown[5]) << "the error screen changed";
    for (int i : {3, 6})
        EXPECT_FALSE(shown[i] == shown[4]) << "frame " << i << " is the error screen";
    // The frames around the errors are the plain run's, one after the other:
    // the scene did not move on while the screen was shown.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(shown[size_t(i)] == expected[size_t(i)]) << "frame " << i;
    for (int i = 6; i < 10; ++i)
        EXPECT_TRUE(shown[size_t(i)] == expected[size_t(i - 2)]) << "frame " << i;
    // Ten frames, two of them errors: the listener was told of as many as in
    // the plain run of eight.
    auto updates = [](const std::string& err)
    {
        size_t at = err.find("updates ");
        return at == std::string::npos ? -1 : std::atoi(err.c_str() + at + 8);
    };
    EXPECT_GT(updates(plain.err), 0) << plain.err;
    EXPECT_EQ(updates(failing.err), updates(plain.err)) << failing.err;
}
} // namespace
