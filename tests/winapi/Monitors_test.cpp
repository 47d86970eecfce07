/*
 * Checks monitor enumeration, monitor lookup, display settings and display device contexts against
 * two displays set up for each test. The fixture installs the displays through
 * SetDisplaysForTesting and registers a window class for windows placed on them. It removes the
 * displays again after the test. Monitor handles come from GetDisplay, display names are
 * \\.\DISPLAY1 and \\.\DISPLAY2 by position, and InfoOf fetches the extended monitor record.
 * Changing settings alters the rectangle GetMonitorInfoA reports until a null mode restores the
 * desktop mode.
 */
#include "Platforms/Linux/WinApi/Display.h"
#include "tests/winapi/WinUiSupport.h"
#include <cstring>

using namespace WinUiTest;
using WinApiStandIn::DisplayInfo;

namespace
{
// A 1920x1080 primary display and a 1280x1024 one to its right.
class MonitorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DisplayInfo primary;
        // Width, height, bits per pixel and refresh; a refresh of 0 means not reported and is
        // listed as 60.
        primary.desktopMode = {1920, 1080, 32, 0};
        primary.currentMode = primary.desktopMode;
        primary.modes = {{640, 480, 32, 60},
                         {800, 600, 16, 60},
                         {1024, 768, 32, 60},
                         {1024, 768, 32, 75},
                         {1920, 1080, 32, 0}};
        DisplayInfo second;
        // Its left edge at 1920 puts it right of the primary, so its rectangle runs from 1920 to
        // 3200.
        second.left = 1920;
        second.desktopMode = {1280, 1024, 32, 60};
        second.currentMode = second.desktopMode;
        second.modes = {{1280, 1024, 32, 60}};
        // Only this display has a physical size; the primary's stays unset and GetDeviceCaps
        // reports 0 for it.
        second.widthMillimetres = 376;
        second.heightMillimetres = 301;
        WinApiStandIn::SetDisplaysForTesting({primary, second});
        RegisterTestClass("WinUi Monitor Test", 0);
    }
    // An empty list leaves no displays for later tests.
    void TearDown() override { WinApiStandIn::SetDisplaysForTesting({}); }

    static MONITORINFOEXA InfoOf(HMONITOR monitor)
    {
        MONITORINFOEXA info{};
        // The extended size asks for the device name too; the cast passes the record where the
        // plain one is declared.
        info.cbSize = sizeof(info);
        EXPECT_TRUE(GetMonitorInfoA(monitor, reinterpret_cast<LPMONITORINFO>(&info)));
        return info;
    }
};

TEST_F(MonitorTest, MonitorsAreEnumeratedWithRectanglesAndDeviceNames)
{
    std::vector<HMONITOR> monitors;
    // The lambda captures nothing, so it converts to the callback pointer; the vector reaches it
    // through the LPARAM.
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL
        {
            reinterpret_cast<std::vector<HMONITOR>*>(data)->push_back(monitor);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&monitors));
    ASSERT_EQ(monitors.size(), 2u);
    MONITORINFOEXA first = InfoOf(monitors[0]), second = InfoOf(monitors[1]);
    EXPECT_STREQ(first.szDevice, "\\\\.\\DISPLAY1");
    EXPECT_STREQ(second.szDevice, "\\\\.\\DISPLAY2");
    EXPECT_EQ(first.dwFlags, DWORD(MONITORINFOF_PRIMARY));
    EXPECT_EQ(second.dwFlags, 0u);
    EXPECT_EQ(second.rcMonitor.left, 1920);
    EXPECT_EQ(second.rcMonitor.right, 3200);
    EXPECT_EQ(second.rcMonitor.bottom, 1024);

    // The short record has no device name; an unknown size is refused.
    MONITORINFO plain{};
    plain.cbSize = sizeof(plain);
    EXPECT_TRUE(GetMonitorInfoA(monitors[0], &plain));
    EXPECT_EQ(plain.rcMonitor.right, 1920);
    // A size of 7 matches neither record and is refused, as is a null monitor.
    plain.cbSize = 7;
    EXPECT_FALSE(GetMonitorInfoA(monitors[0], &plain));
    EXPECT_FALSE(GetMonitorInfoA(nullptr, &plain));
}

TEST_F(MonitorTest, AWindowBelongsToTheMonitorWithMostOfIt)
{
    HMONITOR primary = WinApiStandIn::GetDisplay(0).monitor, second = WinApiStandIn::GetDisplay(1).monitor;
    // Without a window, the nearest-monitor default answers the primary.
    EXPECT_EQ(MonitorFromWindow(nullptr, MONITOR_DEFAULTTONEAREST), primary);
    struct Case
    {
        int x, y;
        DWORD flags;
        HMONITOR expected;
    };
    // A 200-pixel window at 1700 lies wholly on the primary. At 5000 it is on neither, so the flag
    // decides: nearest gives the second, primary gives the primary, null gives nullptr.
    const Case cases[] = {
        {1850, 100, MONITOR_DEFAULTTONEAREST, second}, // 70 pixels on the first, 130 on the second
        {1700, 100, MONITOR_DEFAULTTONEAREST, primary}, {5000, 100, MONITOR_DEFAULTTONEAREST, second},
        {5000, 100, MONITOR_DEFAULTTOPRIMARY, primary}, {5000, 100, MONITOR_DEFAULTTONULL, nullptr},
    };
    for (const Case& c : cases)
    {
        HWND window = CreateWindowExA(0, "WinUi Monitor Test", "", WS_POPUP, c.x, c.y, 200, 100, nullptr,
                                      nullptr, nullptr, nullptr);
        EXPECT_EQ(MonitorFromWindow(window, c.flags), c.expected) << c.x;
        DestroyWindow(window);
    }
    EXPECT_EQ(MonitorFromPoint({2000, 10}, MONITOR_DEFAULTTONULL), second);
}

TEST_F(MonitorTest, SettingsAreListedWithDepthAndRefreshAsTheEngineReadsThem)
{
    DEVMODEA mode{};
    mode.dmSize = sizeof(mode);
    std::vector<std::string> listed;
    // Enumeration stops at the first index past the list; the 0 refresh of the desktop mode comes
    // back as 60.
    for (DWORD i = 0; EnumDisplaySettingsA("\\\\.\\DISPLAY1", i, &mode); ++i)
        listed.push_back(std::to_string(mode.dmPelsWidth) + "x" + std::to_string(mode.dmPelsHeight) + "x" +
                         std::to_string(mode.dmBitsPerPel) + "@" + std::to_string(mode.dmDisplayFrequency));
    EXPECT_EQ(listed, (std::vector<std::string>{"640x480x32@60", "800x600x16@60", "1024x768x32@60",
                                                "1024x768x32@75", "1920x1080x32@60"}));
    ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode));
    EXPECT_EQ(mode.dmPelsWidth, 1920u);
    EXPECT_EQ(mode.dmDisplayFrequency, 60u); // not reported: 60
    EXPECT_FALSE(EnumDisplaySettingsA("\\\\.\\DISPLAY9", 0, &mode));
}

TEST_F(MonitorTest, FullScreenModesChangeTheMonitorAndANullModeRestoresTheDesktop)
{
    HMONITOR primary = WinApiStandIn::GetDisplay(0).monitor;
    DEVMODEA mode{};
    ASSERT_TRUE(EnumDisplaySettingsA("\\\\.\\DISPLAY1", 3, &mode)); // 1024x768 at 75 Hz
    EXPECT_EQ(ChangeDisplaySettingsExA("\\\\.\\DISPLAY1", &mode, nullptr, CDS_FULLSCREEN, nullptr),
              DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(InfoOf(primary).rcMonitor.right, 1024);
    EXPECT_EQ(InfoOf(primary).rcMonitor.bottom, 768);
    DEVMODEA current{};
    ASSERT_TRUE(EnumDisplaySettingsA("\\\\.\\DISPLAY1", ENUM_CURRENT_SETTINGS, &current));
    EXPECT_EQ(current.dmDisplayFrequency, 75u);
    EXPECT_TRUE(WinApiStandIn::GetDisplay(0).fullscreen);

    mode.dmPelsWidth = 1000; // not a mode of the display
    EXPECT_EQ(ChangeDisplaySettingsExA("\\\\.\\DISPLAY1", &mode, nullptr, CDS_FULLSCREEN, nullptr),
              DISP_CHANGE_BADMODE);
    // A null mode restores the desktop mode and leaves full screen.
    EXPECT_EQ(ChangeDisplaySettingsExA("\\\\.\\DISPLAY1", nullptr, nullptr, 0, nullptr),
              DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(InfoOf(primary).rcMonitor.right, 1920);
    EXPECT_FALSE(WinApiStandIn::GetDisplay(0).fullscreen);
    // An unknown display name is a bad parameter.
    EXPECT_EQ(ChangeDisplaySettingsExA("\\\\.\\NOPE", nullptr, nullptr, 0, nullptr), DISP_CHANGE_BADPARAM);
}

TEST_F(MonitorTest, DeviceContextsReportThePhysicalSize)
{
    HDC second = CreateDCA("DISPLAY", "\\\\.\\DISPLAY2", nullptr, nullptr);
    ASSERT_NE(second, nullptr);
    // HORZSIZE and VERTSIZE are the millimetres set in SetUp; HORZRES and BITSPIXEL come from the
    // current mode.
    EXPECT_EQ(GetDeviceCaps(second, HORZSIZE), 376);
    EXPECT_EQ(GetDeviceCaps(second, VERTSIZE), 301);
    EXPECT_EQ(GetDeviceCaps(second, HORZRES), 1280);
    EXPECT_EQ(GetDeviceCaps(second, BITSPIXEL), 32);
    EXPECT_TRUE(DeleteDC(second));
    // A context deletes once; a second delete fails.
    EXPECT_FALSE(DeleteDC(second));
    HDC primary = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    EXPECT_EQ(GetDeviceCaps(primary, HORZSIZE), 0); // not reported
    DeleteDC(primary);
    // There is no context for a display that does not exist.
    EXPECT_EQ(CreateDCA("DISPLAY", "\\\\.\\DISPLAY7", nullptr, nullptr), nullptr);
}
} // namespace
