/*
 * Builds one video device per monitor, each holding the display modes that monitor reports, and
 * switches modes through the Windows display-settings calls. EnumerateDevices has AddMonitor add
 * the devices in the order Windows enumerates monitors, and FindDeviceByMonitor returns indices in
 * that order. Each mode keeps a pointer to its device's name, so a device must outlive its modes.
 */
#include "TeskSources/Platforms/Win32/Win32VideoSystem.h"
#include "Common/CoreUtils.h"
#include "Common/Diagnostics.h"
#include "TeskSources/Common/TeskCommon.h"

class VideoSubsystem VideoSubsystem;

PlatformVideoSystem* VideoSubsystem::CreateInstance()
{
    return new (std::nothrow) Win32VideoSystem;
}

Win32VideoMode::Win32VideoMode(const std::string* deviceName_, const DEVMODEA& devMode_, float pixelAspect)
    : VideoMode(int(devMode_.dmPelsWidth), int(devMode_.dmPelsHeight), int(devMode_.dmBitsPerPel),
                int(devMode_.dmDisplayFrequency), pixelAspect),
      deviceName(deviceName_), devMode(devMode_)
{
}

void Win32VideoMode::Apply()
{
    // A refused mode stays the current one: nothing better can be done here.
    ChangeDisplaySettingsExA(deviceName->c_str(), &devMode, nullptr, CDS_FULLSCREEN, nullptr);
}

Win32VideoDevice::Win32VideoDevice(const std::string& name_, HMONITOR monitor_, float physicalAspect)
    : name(name_), monitor(monitor_)
{
    DEVMODEA current{};
    current.dmSize = sizeof(current);
    EnumDisplaySettingsA(name.c_str(), ENUM_CURRENT_SETTINGS, &current);
    DEVMODEA devMode{};
    devMode.dmSize = sizeof(devMode);
    for (DWORD i = 0; EnumDisplaySettingsA(name.c_str(), i, &devMode); ++i)
    {
        // Modes under 15 bits per pixel are not listed.
        if (devMode.dmBitsPerPel < 15)
            continue;
        float pixelAspect = 1.0f;
        // Pixel aspect is the physical aspect divided by the mode's width-to-height ratio. A
        // monitor 480 by 270 millimetres (1.778) in a 1280x1024 mode (1.25) gives 1.422; with no
        // physical size known, it stays 1.
        if (physicalAspect > 0.0f)
            pixelAspect = physicalAspect / (float(devMode.dmPelsWidth) / float(devMode.dmPelsHeight));
        modes.push_back(new Win32VideoMode(&name, devMode, pixelAspect));
        // The last listed mode matching the current width, height, depth and refresh rate becomes
        // current; with no match, currentMode is left as it was.
        if (devMode.dmBitsPerPel == current.dmBitsPerPel && devMode.dmPelsHeight == current.dmPelsHeight &&
            devMode.dmPelsWidth == current.dmPelsWidth &&
            devMode.dmDisplayFrequency == current.dmDisplayFrequency)
            currentMode = uint32_t(modes.size() - 1);
    }
}

void Win32VideoDevice::RestoreDisplayMode()
{
    // A null mode with no flags returns the display to its registry mode. The mode then in effect
    // is read back, and the closest listed mode is passed to SetVideoMode.
    ChangeDisplaySettingsExA(name.c_str(), nullptr, nullptr, 0, nullptr);
    DEVMODEA current{};
    current.dmSize = sizeof(current);
    EnumDisplaySettingsA(name.c_str(), ENUM_CURRENT_SETTINGS, &current);
    SetVideoMode(int(FindClosestMode(int(current.dmPelsWidth), int(current.dmPelsHeight),
                                     int(current.dmBitsPerPel), int(current.dmDisplayFrequency))),
                 false);
}

void Win32VideoSystem::EnumerateDevices()
{
    EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(this));
}

BOOL CALLBACK Win32VideoSystem::AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM self)
{
    MONITORINFOEXA info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoA(monitor, reinterpret_cast<LPMONITORINFO>(&info));
    HDC dc = CreateDCA("DISPLAY", info.szDevice, nullptr, nullptr);
    // HORZSIZE and VERTSIZE give the screen's size in millimetres. If either is 0, the aspect
    // stays 0 and the device's modes get a pixel aspect of 1.
    int physicalWidth = GetDeviceCaps(dc, HORZSIZE);
    int physicalHeight = GetDeviceCaps(dc, VERTSIZE);
    DeleteDC(dc);
    float physicalAspect = 0.0f;
    if (physicalWidth > 0 && physicalHeight > 0)
        physicalAspect = float(physicalWidth) / float(physicalHeight);
    reinterpret_cast<Win32VideoSystem*>(self)->devices.push_back(
        new Win32VideoDevice(info.szDevice, monitor, physicalAspect));
    Qel::Message(Qel::Sprintf("Found video device %s\n", info.szDevice));
    // TRUE keeps the enumeration going over the remaining monitors.
    return TRUE;
}

int Win32VideoSystem::FindDeviceByMonitor(HMONITOR monitor) const
{
    // A linear search; a device's index is its position in enumeration order.
    for (size_t i = 0; i < devices.size(); ++i)
        if (static_cast<Win32VideoDevice*>(devices[i])->GetMonitor() == monitor)
            return int(i);
    QEL_ASSERTION_FAILED_AT(
        68, "Could not find device for the given hMonitor, this technically should not happen");
}
