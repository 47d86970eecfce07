// The sample game "tour" run by the real brisko, headless and frame-driven.
#include "tests/e2e/BriskoProcess.h"
#include "tests/render/GoldenFrames.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>

namespace
{
std::string FrameFile(const std::string& directory, int frame)
{
    return directory + "/frame" + std::to_string(frame) + ".png";
}

// 50 ms a frame. Frames 0 and 1 are the window's clears at start-up; frame
// n > 1 shows the clocks at (n - 1) x 50 ms. The logo's loop (its clock's
// frames 20 to 60) jumps back from 2950 ms in frame 60 to 1000 ms in frame 61.
TEST(TourE2E, ChosenFramesEqualTheReferences)
{
    QelTest::TemporaryDirectory frames;
    const std::string pattern = frames.Path() + "/frame%d.png";
    QelTest::Outcome outcome = QelTest::RunBrisko(TOUR_DIRECTORY,
                                                  [&pattern]
                                                  {
                                                      setenv("BRISKO_FRAME_MS", "50", 1);
                                                      setenv("BRISKO_CAPTURE", pattern.c_str(), 1);
                                                      setenv("BRISKO_CAPTURE_FRAMES", "62", 1);
                                                  });
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(0, outcome.exitCode) << outcome.err;
    const struct
    {
        int frame;
        const char* name;
    } chosen[] = {{2, "tour_first"}, {10, "tour_intro"}, {60, "tour_loop_end"}, {61, "tour_loop_again"}};
    for (const auto& shot : chosen)
        RenderTest::CompareWithReference(FrameFile(frames.Path(), shot.frame), TOUR_REFERENCE_DIRECTORY,
                                         shot.name);
}
} // namespace
