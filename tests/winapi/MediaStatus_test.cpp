// BRISKO_MEDIA_STATUS: a media error named by the frames presented so far.
#include "Platforms/Linux/WinApi/MediaStatus.h"
#include <gtest/gtest.h>
#include <vector>

namespace
{
// The status after each of the frames 0 to `frames` - 1 has been reached.
std::vector<int> StatusByFrame(const char* setting, int frames)
{
    WinApiStandIn::SetMediaStatusForTesting(setting);
    std::vector<int> statuses;
    for (int frame = 0; frame < frames; ++frame)
    {
        // The status is read before the frame is counted, so entry 0 is the status before any
        // frame has been presented.
        statuses.push_back(WinApiStandIn::GetSimulatedMediaStatus());
        WinApiStandIn::CountPresentedFrame();
    }
    // Clearing the setting keeps it from reaching later tests.
    WinApiStandIn::SetMediaStatusForTesting(nullptr);
    return statuses;
}

// A setting reads status:first:last and applies the status from frame first up to but not
// including last. So -4:1:3 covers frames 1 and 2, -17:2:2 covers none, and the largest 64-bit
// value lets -5 run past frame 4. Every case expects its own value at frame 0, so a new setting
// restarts the count.
TEST(MediaStatus, AnswersTheStatusFromTheFirstFrameUpToTheEnd)
{
    struct Case
    {
        const char* setting;
        std::vector<int> expected; // frames 0 to 4
    } cases[] = {
        {nullptr, {0, 0, 0, 0, 0}},    {"", {0, 0, 0, 0, 0}},
        {"-4:1:3", {0, -4, -4, 0, 0}}, {"-23:0:1", {-23, 0, 0, 0, 0}},
        {"-17:2:2", {0, 0, 0, 0, 0}},  {"-5:3:18446744073709551615", {0, 0, 0, -5, -5}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StatusByFrame(c.setting, 5), c.expected) << (c.setting ? c.setting : "(unset)");
}

TEST(MediaStatus, MalformedSettingsMeanNoError)
{
    // Rejected: too few or too many fields, a non-numeric or empty field, a negative or reversed
    // range, stray leading or trailing characters, and a last frame too big for 64 bits.
    const char* settings[] = {"-4",
                              "-4:1",
                              "-4:1:3:5",
                              "x:1:3",
                              "-4:-1:3",
                              "-4:3:1",
                              "-4:1:3x",
                              " -4:1:3",
                              "-4::3",
                              ":1:3",
                              "-4:1:99999999999999999999"};
    for (const char* setting : settings)
    {
        testing::internal::CaptureStderr();
        EXPECT_EQ(StatusByFrame(setting, 3), std::vector<int>({0, 0, 0})) << setting;
        // Each rejection is reported on standard error.
        EXPECT_NE(testing::internal::GetCapturedStderr().find("BRISKO_MEDIA_STATUS needs"), std::string::npos)
            << setting;
    }
}
} // namespace
