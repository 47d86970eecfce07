/*
 * Tests how a video device picks the mode nearest a request, lists its distinct resolutions and
 * switches modes. ListedDevice builds a device from a list of modes whose Apply only counts calls,
 * so switching can be checked without a display. The Win32Video fixture then runs the Windows
 * video system over the two displays that RenderTest::UseTwoMonitors sets up. Its TearDown clears
 * those displays again after each test.
 */
#include "tests/render/RenderTestSupport.h"
#include "Common/Exception.h"
#include "tests/support/TestSupport.h"
#include <array>
#include <gtest/gtest.h>

namespace
{
// A device with the modes a test gives it; Apply is counted.
class ListedDevice : public VideoDevice
{
public:
    // The pixel aspect is fixed at 1.0. Apply increments the owner's counter instead of touching a
    // display.
    struct CountedMode : VideoMode
    {
        CountedMode(int w, int h, int bpp, int r, int* applied_)
            : VideoMode(w, h, bpp, r, 1.0f), applied(applied_)
        {
        }
        void Apply() override { ++*applied; }
        // This points at the owning device's applied field, so the device must outlive its modes.
        int* applied;
    };
    // Each entry is {width, height, bits per pixel, refresh}. Modes are pushed in list order, so a
    // mode's index is its position in the list.
    ListedDevice(std::initializer_list<std::array<int, 4>> list)
    {
        for (const auto& m : list)
            modes.push_back(new CountedMode(m[0], m[1], m[2], m[3], &applied));
    }
    int applied = 0;
};

TEST(VideoDevice, ClosestModeWeighsWidthThenHeightThenDepthThenRefresh)
{
    struct Case
    {
        const char* what;
        ListedDevice* device;
        int w, h, bpp, r;
        uint32_t expected;
    };
    ListedDevice refresh{{1024, 768, 32, 75}, {1024, 768, 32, 60}};
    ListedDevice sizes{{800, 600, 32, 60}, {1024, 600, 32, 60}, {1024, 768, 32, 60}};
    // Mode 0 is one pixel too wide and mode 1 has the wrong depth; the wrong depth scores as the
    // smaller miss.
    ListedDevice depth{{1025, 768, 32, 60}, {1024, 768, 16, 60}};
    ListedDevice ties{{640, 480, 32, 60}, {640, 480, 32, 60}};
    ListedDevice none{};
    ListedDevice far{{800, 600, 32, 60}, {400000, 600, 32, 60}};
    // Expected is the index of the chosen mode in its device's list.
    const Case cases[] = {
        {"refresh 0 is 60", &refresh, 1024, 768, 32, 0, 1},
        {"75 asked", &refresh, 1024, 768, 32, 75, 0},
        {"width first, then height", &sizes, 1000, 700, 32, 60, 2},
        {"a depth mismatch costs less than a pixel of width", &depth, 1024, 768, 32, 60, 1},
        {"the earlier of equal modes", &ties, 640, 480, 32, 60, 0},
        {"no modes", &none, 800, 600, 32, 60, 0},
        {"scores wrap in 32 bits and lose", &far, 400000, 600, 32, 60, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.device->FindClosestMode(c.w, c.h, c.bpp, c.r), c.expected) << c.what;
}

TEST(VideoDevice, ResolutionListHasDistinctSizesAscending)
{
    ListedDevice device{{1024, 768, 32, 60}, {640, 480, 32, 60},  {1024, 768, 32, 75},
                        {800, 600, 32, 60},  {1024, 600, 16, 60}, {800, 600, 16, 60}};
    // Sizes smaller than 800x600 are left out. Modes that differ only in depth or refresh merge
    // into one entry, and the list is ordered by width, then height.
    EXPECT_EQ(device.GetResolutionList(800, 600),
              (std::vector<std::string>{"800x600", "1024x600", "1024x768"}));
    EXPECT_EQ(device.GetResolutionList(0, 0).front(), "640x480");
    // No mode is 2000 wide or wider, so the list is empty.
    EXPECT_TRUE(device.GetResolutionList(2000, 0).empty());
}

TEST(VideoDevice, SettingAModeWritesItsLineAndAppliesItOnce)
{
    QelTest::ThrowingReports reports;
    QelTest::DebugCapture capture;
    ListedDevice device{{640, 480, 32, 60}, {1024, 768, 32, 60}};
    // Mode 0 starts as current, and asking for it without forcing neither prints anything nor
    // calls Apply.
    EXPECT_EQ(device.SetVideoMode(0, false), 0u); // already current: nothing
    EXPECT_EQ(capture.Text(), "");
    EXPECT_EQ(device.applied, 0);
    EXPECT_EQ(device.SetVideoMode(1, false), 1u);
    EXPECT_EQ(capture.Text(), "Video System: Setting current display mode #1: 1024 x  768\n");
    // Forcing applies the mode even though it is already current, which raises the count to 2.
    EXPECT_EQ(device.SetVideoMode(1, true), 1u); // forced
    EXPECT_EQ(device.applied, 2);
    // Width and height are each padded to four characters.
    EXPECT_EQ(device.GetModeDescription(0), " 640 x  480");

    for (int bad : {2, -1})
    {
        // Indexes outside [0,1] panic even when forced. The report names the range and the source
        // file of the check.
        EXPECT_THROW(device.SetVideoMode(bad, true), Qel::Exception::Panic);
        std::string report = Qel::Detail::GetReportText();
        EXPECT_NE(report.find("Video System: vidMode " + std::to_string(bad) + " out of range [0,1]!"),
                  std::string::npos)
            << report;
        EXPECT_NE(report.find("TeskSources/Common/VideoDevice.cpp\", line 118"), std::string::npos) << report;
    }
}

class Win32Video : public ::testing::Test
{
protected:
    void SetUp() override { RenderTest::UseTwoMonitors(); }
    // This clears the displays so that the next test starts without any.
    void TearDown() override { WinApiStandIn::SetDisplaysForTesting({}); }
};

TEST_F(Win32Video, DevicesAreTheMonitorsWithTheirModesOf15BitsAndMore)
{
    QelTest::DebugCapture capture;
    Win32VideoSystem video;
    video.EnumerateDevices();
    ASSERT_EQ(video.GetDeviceCount(), 2u);
    EXPECT_EQ(capture.Text(), "Found video device \\\\.\\DISPLAY1\nFound video device \\\\.\\DISPLAY2\n");

    auto* primary = static_cast<Win32VideoDevice*>(video.GetDevice(0));
    // The primary display lists eight modes; its 8-bit mode is left out, leaving seven.
    EXPECT_EQ(primary->GetModes().size(), 7u); // the 8-bit mode is left out
    EXPECT_EQ(primary->GetCurrentMode()->width, 1920);
    EXPECT_EQ(primary->GetCurrentMode()->bitsPerPixel, 32);
    // 480 mm by 270 mm over 1920x1080: square pixels; over 1024x768 they are wider than tall.
    EXPECT_FLOAT_EQ(primary->GetCurrentMode()->pixelAspect, 1.0f);
    // (480/270)/(1024/768) = 1.7778/1.3333, which is about 1.333.
    EXPECT_FLOAT_EQ(primary->GetModes()[2]->pixelAspect, (480.0f / 270.0f) / (1024.0f / 768.0f));
    // No physical size: 1.0.
    EXPECT_FLOAT_EQ(video.GetCurrentMode(1)->pixelAspect, 1.0f);
    EXPECT_EQ(video.GetResolutionList(1, 800, 600), (std::vector<std::string>{"1024x768", "1280x1024"}));

    // A monitor handle maps back to its device's index, and a null handle trips an assertion.
    EXPECT_EQ(video.FindDeviceByMonitor(WinApiStandIn::GetDisplay(1).monitor), 1);
    QelTest::ThrowingReports reports;
    EXPECT_THROW(video.FindDeviceByMonitor(nullptr), Qel::Exception::Assertion);
    std::string report = Qel::Detail::GetReportText();
    EXPECT_NE(report.find("Could not find device for the given hMonitor, this technically should not happen"),
              std::string::npos);
    EXPECT_NE(report.find("TeskSources/Platforms/Win32/Win32VideoSystem.cpp\", line 68"), std::string::npos);
}

TEST_F(Win32Video, AModeSwitchAndTheRestoreReachTheDisplay)
{
    Win32VideoSystem video;
    video.EnumerateDevices();
    // The nearest mode to 1000x700 is 1024 wide. Setting it also marks the display as fullscreen.
    video.SetClosestMode(0, 1000, 700, 32, 60);
    EXPECT_EQ(WinApiStandIn::GetDisplay(0).currentMode.width, 1024u);
    EXPECT_TRUE(WinApiStandIn::GetDisplay(0).fullscreen);
    // Restoring brings back the 1920-wide desktop, clears fullscreen and resets the device's own
    // current mode to match.
    video.RestoreDisplayModes();
    EXPECT_EQ(WinApiStandIn::GetDisplay(0).currentMode.width, 1920u);
    EXPECT_FALSE(WinApiStandIn::GetDisplay(0).fullscreen);
    EXPECT_EQ(video.GetCurrentMode(0)->width, 1920); // the device's current mode is the desktop again
    EXPECT_EQ(video.GetCurrentMode(0)->bitsPerPixel, 32);
}
} // namespace
