// The sample games "tour" and "hello" run by the real brisko, headless and
// frame-driven.
//
// The tour's data: "Main.lua" (start-up, the player's key bindings, the music, a listener whose OnClose
// terminates), "Menu.lua" (a Qel::Lua__Scene filled from "Menu.scene": its OnButtonClick plays
// "Sounds/Click.wav" in SOUND_GROUP_UI and prints the button and the input that pressed it, which its
// DoOtherInput remembers; its OnSliderChange sets the volume of SOUND_GROUP_MUSIC), "Tour.scene"
// (background, title, logo, sparks), "Skin.scene" (the button and slider skin pieces, and "Pointer": its
// "SystemCursor" image is the system's pointer, a glow is drawn under it; "Main.lua" gives it to the root
// scene with SetCursorFromSkin). samples/hello has the same pointer piece, with copies of the tour's
// "Pointer.png" and "Spark.png" that test_tour_assets compares. A plain Qel::Graphic holds no children, so
// the groups whose clocks animate the title and the logo are transparent Qel::Scenes; the nine-grid panel
// lies behind the menu's controls as the menu scene's last child, since the focus manager collects no
// control below an actor that is not a control. The images, the font and the sounds are generated
// (tools/MakeTourAssets.cpp). The chosen frames are compared with tests/samples/reference/ (its README says
// which and how to regenerate them). scripts/run starts the tour, or the game directory it is given.
#include "tests/e2e/BriskoProcess.h"
#include "tests/render/GoldenFrames.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace
{
std::string FrameFile(const std::string& directory, int frame)
{
    return directory + "/frame" + std::to_string(frame) + ".png";
}

// 50 ms a frame. Frames 0 and 1 are the window's clears at start-up; frame
// n > 1 shows the clocks at (n - 1) x 50 ms. The tour's logo loop (its
// clock's frames 20 to 60) jumps back from 2950 ms in frame 60 to 1000 ms in
// frame 61. Headless, the pointer rests at the centre of the window, where
// the glow of each sample's pointer shows.
TEST(SamplesE2E, ChosenFramesEqualTheReferences)
{
    const struct
    {
        const char* directory;
        const char* frames; // presented before the window is asked to close
        std::vector<std::pair<int, const char*>> shots;
    } samples[] = {
        {TOUR_DIRECTORY,
         "62",
         {{2, "tour_first"}, {10, "tour_intro"}, {60, "tour_loop_end"}, {61, "tour_loop_again"}}},
        {HELLO_DIRECTORY, "14", {{3, "hello_start"}, {12, "hello_glow"}}},
    };
    for (const auto& sample : samples)
    {
        SCOPED_TRACE(sample.directory);
        QelTest::TemporaryDirectory frames;
        const std::string pattern = frames.Path() + "/frame%d.png";
        QelTest::Outcome outcome = QelTest::RunBrisko(sample.directory,
                                                      [&]
                                                      {
                                                          setenv("BRISKO_FRAME_MS", "50", 1);
                                                          setenv("BRISKO_CAPTURE", pattern.c_str(), 1);
                                                          setenv("BRISKO_CAPTURE_FRAMES", sample.frames, 1);
                                                      });
        ASSERT_TRUE(outcome.exited) << outcome.err;
        EXPECT_EQ(0, outcome.exitCode) << outcome.err;
        for (const auto& shot : sample.shots)
            RenderTest::CompareWithReference(FrameFile(frames.Path(), shot.first), TOUR_REFERENCE_DIRECTORY,
                                             shot.second);
    }
}
} // namespace
