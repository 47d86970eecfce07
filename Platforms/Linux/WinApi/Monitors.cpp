// Monitors and display settings, answered from the display table.
#include "Platforms/Linux/WinApi/Display.h"
#include "Platforms/Linux/WinApi/Kernel.h"
#include "Platforms/Linux/WinApi/UserInternal.h"
#include <algorithm>
#include <climits>
#include <cstring>

namespace WinApiStandIn
{
namespace
{
// A mode reporting refresh rate 0 is answered as 60 Hz, both in DEVMODE results and when matching
// requested frequencies.
DWORD RefreshOf(const DisplayModeInfo& mode)
{
    return mode.refreshRate ? mode.refreshRate : 60;
}

// The display a device name names; a null name is the primary display.
const DisplayInfo* DisplayNamed(LPCSTR name)
{
    size_t count = GetDisplayCount();
    for (size_t i = 0; i < count; ++i)
    {
        const DisplayInfo& display = GetDisplay(i);
        // The name match ignores case, and the first display that matches wins; with a null name
        // that is display 0. No displays, or no match, gives null.
        if (!name || strcasecmp(name, display.deviceName.c_str()) == 0)
            return &display;
    }
    return nullptr;
}

void FillDevMode(DEVMODEA& devMode, const DisplayInfo& display, const DisplayModeInfo& mode)
{
    // dmDriverExtra is the caller's value and survives the memset; dmSize is always set to this
    // build's DEVMODEA size.
    WORD driverExtra = devMode.dmDriverExtra;
    memset(&devMode, 0, sizeof(DEVMODEA));
    // Copying at most CCHDEVICENAME - 1 bytes into the zeroed buffer leaves it always terminated.
    strncpy(reinterpret_cast<char*>(devMode.dmDeviceName), display.deviceName.c_str(), CCHDEVICENAME - 1);
    devMode.dmSize = sizeof(DEVMODEA);
    devMode.dmDriverExtra = driverExtra;
    devMode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY | DM_POSITION;
    devMode.dmPositionX = display.left;
    devMode.dmPositionY = display.top;
    devMode.dmBitsPerPel = mode.bitsPerPixel;
    devMode.dmPelsWidth = mode.width;
    devMode.dmPelsHeight = mode.height;
    devMode.dmDisplayFrequency = RefreshOf(mode);
}

// Prefers the display with the largest overlap with rect; failing that, flags choose the nearest
// display, the primary, or null. Ties go to the earlier display, as both comparisons are strict.
HMONITOR MonitorNearest(const RECT& rect, DWORD flags)
{
    size_t count = GetDisplayCount();
    HMONITOR best = nullptr;
    // A best area of 0 means only overlaps with positive width and height can win.
    long long bestArea = 0, bestDistance = LLONG_MAX;
    HMONITOR nearest = nullptr;
    for (size_t i = 0; i < count; ++i)
    {
        const DisplayInfo& display = GetDisplay(i);
        RECT m = MonitorRect(display);
        long long w = std::min(rect.right, m.right) - std::max(rect.left, m.left);
        long long h = std::min(rect.bottom, m.bottom) - std::max(rect.top, m.top);
        if (w > 0 && h > 0 && w * h > bestArea)
        {
            bestArea = w * h;
            best = display.monitor;
        }
        // The gap on each axis is 0 where the ranges overlap. For rect {0,0,1,1} and a monitor
        // spanning x 1920 to 3840, dx = max(0, 1920 - 1, 0 - 3840) = 1919.
        long long dx = std::max<long long>({0, m.left - rect.right, rect.left - m.right});
        long long dy = std::max<long long>({0, m.top - rect.bottom, rect.top - m.bottom});
        if (dx * dx + dy * dy < bestDistance)
        {
            bestDistance = dx * dx + dy * dy;
            nearest = display.monitor;
        }
    }
    if (best)
        return best;
    // flags are compared whole, so any other value, MONITOR_DEFAULTTONULL among them, gives null
    // when nothing overlaps.
    if (flags == MONITOR_DEFAULTTONEAREST)
        return nearest;
    if (flags == MONITOR_DEFAULTTOPRIMARY && count)
        return GetDisplay(0).monitor;
    return nullptr;
}

bool SameSize(const DisplayModeInfo& mode, const DEVMODEA& devMode)
{
    // Only fields flagged in dmFields are compared, and a requested frequency of 0 or 1 matches
    // any refresh. For example, asking 1024x768 with only DM_PELSWIDTH and DM_PELSHEIGHT set
    // matches the first such mode of any depth.
    return (!(devMode.dmFields & DM_PELSWIDTH) || mode.width == devMode.dmPelsWidth) &&
           (!(devMode.dmFields & DM_PELSHEIGHT) || mode.height == devMode.dmPelsHeight) &&
           (!(devMode.dmFields & DM_BITSPERPEL) || mode.bitsPerPixel == devMode.dmBitsPerPel) &&
           (!(devMode.dmFields & DM_DISPLAYFREQUENCY) || devMode.dmDisplayFrequency <= 1 ||
            RefreshOf(mode) == devMode.dmDisplayFrequency);
}

// Windows on a display whose mode changed follow it.
void ApplyToWindows()
{
    // Callers hold UserLock, as ChangeDisplaySettingsExA does, while every window reapplies its
    // fullscreen state.
    for (Window* window : AllWindows())
        ApplyFullscreen(*window);
}
} // namespace

RECT MonitorRect(const DisplayInfo& display)
{
    // The size is that of the current mode, so a mode change moves the monitor's right and bottom
    // edges.
    return {display.left, display.top, display.left + LONG(display.currentMode.width),
            display.top + LONG(display.currentMode.height)};
}

RECT VirtualDesktop()
{
    // Stays {0,0,0,0} when there are no displays; otherwise it grows into the union of all monitor
    // rectangles.
    RECT box{0, 0, 0, 0};
    size_t count = GetDisplayCount();
    for (size_t i = 0; i < count; ++i)
    {
        RECT m = MonitorRect(GetDisplay(i));
        box = i == 0 ? m
                     : RECT{std::min(box.left, m.left), std::min(box.top, m.top),
                            std::max(box.right, m.right), std::max(box.bottom, m.bottom)};
    }
    return box;
}
} // namespace WinApiStandIn

using namespace WinApiStandIn;

BOOL WINAPI EnumDisplayMonitors(HDC, LPCRECT lprcClip, MONITORENUMPROC lpfnEnum, LPARAM dwData)
{
    if (!lpfnEnum)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The list is taken first: the callback may call anything.
    std::vector<std::pair<HMONITOR, RECT>> monitors;
    size_t count = GetDisplayCount();
    for (size_t i = 0; i < count; ++i)
        monitors.push_back({GetDisplay(i).monitor, MonitorRect(GetDisplay(i))});
    for (auto& [monitor, rect] : monitors)
    {
        // Monitors that only touch the clip's edge count as outside it and are skipped.
        if (lprcClip && (rect.right <= lprcClip->left || rect.left >= lprcClip->right ||
                         rect.bottom <= lprcClip->top || rect.top >= lprcClip->bottom))
            continue;
        // The device context is always passed as null; a callback answering FALSE stops the walk,
        // but the call still succeeds.
        if (!lpfnEnum(monitor, nullptr, &rect, dwData))
            break;
    }
    return TRUE;
}

HMONITOR WINAPI MonitorFromWindow(HWND hwnd, DWORD dwFlags)
{
    RECT rect;
    {
        // The window's rectangle is copied under UserLock, and the lock is released before the
        // monitors are searched.
        std::lock_guard<std::recursive_mutex> guard(UserLock());
        Window* window = hwnd ? FindWindow(hwnd) : nullptr;
        if (!window)
            return dwFlags == MONITOR_DEFAULTTONULL || !GetDisplayCount() ? nullptr : GetDisplay(0).monitor;
        rect = window->windowRect;
        // An empty window rectangle becomes one pixel at its top-left, so it can still overlap a
        // monitor.
        if (rect.right <= rect.left || rect.bottom <= rect.top)
            rect = {rect.left, rect.top, rect.left + 1, rect.top + 1};
    }
    return MonitorNearest(rect, dwFlags);
}

HMONITOR WINAPI MonitorFromPoint(POINT pt, DWORD dwFlags)
{
    // The point is treated as a one-pixel rectangle, so it overlaps the monitor it lies on.
    return MonitorNearest({pt.x, pt.y, pt.x + 1, pt.y + 1}, dwFlags);
}

BOOL WINAPI GetMonitorInfoA(HMONITOR hMonitor, LPMONITORINFO lpmi)
{
    const DisplayInfo* display = FindDisplay(hMonitor);
    // cbSize must be exactly MONITORINFO or MONITORINFOEXA; only the larger size gets the device
    // name.
    if (!display || !lpmi || (lpmi->cbSize != sizeof(MONITORINFO) && lpmi->cbSize != sizeof(MONITORINFOEXA)))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    lpmi->rcMonitor = MonitorRect(*display);
    // The work area is always the whole monitor, with nothing set aside.
    lpmi->rcWork = lpmi->rcMonitor;
    // Display 0 is the one reported as primary.
    lpmi->dwFlags = display->monitor == GetDisplay(0).monitor ? MONITORINFOF_PRIMARY : 0;
    if (lpmi->cbSize == sizeof(MONITORINFOEXA))
    {
        auto* extended = reinterpret_cast<LPMONITORINFOEXA>(lpmi);
        memset(extended->szDevice, 0, CCHDEVICENAME);
        strncpy(extended->szDevice, display->deviceName.c_str(), CCHDEVICENAME - 1);
    }
    return TRUE;
}

BOOL WINAPI EnumDisplaySettingsA(LPCSTR lpszDeviceName, DWORD iModeNum, LPDEVMODEA lpDevMode)
{
    const DisplayInfo* display = DisplayNamed(lpszDeviceName);
    if (!display || !lpDevMode)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (iModeNum == ENUM_CURRENT_SETTINGS)
        FillDevMode(*lpDevMode, *display, display->currentMode);
    else if (iModeNum == ENUM_REGISTRY_SETTINGS)
        FillDevMode(*lpDevMode, *display, display->desktopMode);
    else if (iModeNum < display->modes.size())
        FillDevMode(*lpDevMode, *display, display->modes[iModeNum]);
    else
        return FALSE;
    return TRUE;
}

LONG WINAPI ChangeDisplaySettingsExA(LPCSTR lpszDeviceName, LPDEVMODEA lpDevMode, HWND, DWORD dwflags, LPVOID)
{
    const DisplayInfo* display = DisplayNamed(lpszDeviceName);
    if (!display)
        return DISP_CHANGE_BADPARAM;
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    // With no mode, SetCurrentMode is given none and windows are updated; with CDS_TEST nothing
    // changes, and success is answered either way.
    if (!lpDevMode)
    {
        if (!(dwflags & CDS_TEST))
        {
            SetCurrentMode(display->monitor, nullptr, false);
            ApplyToWindows();
        }
        return DISP_CHANGE_SUCCESSFUL;
    }
    // The first matching mode in table order is the one applied.
    auto found = std::find_if(display->modes.begin(), display->modes.end(),
                              [&](const DisplayModeInfo& mode) { return SameSize(mode, *lpDevMode); });
    if (found == display->modes.end())
        return DISP_CHANGE_BADMODE;
    if (!(dwflags & CDS_TEST))
    {
        // Only CDS_FULLSCREEN among the flags reaches SetCurrentMode; CDS_TEST only checks that a
        // mode matches.
        SetCurrentMode(display->monitor, &*found, (dwflags & CDS_FULLSCREEN) != 0);
        ApplyToWindows();
    }
    return DISP_CHANGE_SUCCESSFUL;
}

LONG WINAPI ChangeDisplaySettingsA(LPDEVMODEA lpDevMode, DWORD dwFlags)
{
    // A null device name means the primary display.
    return ChangeDisplaySettingsExA(nullptr, lpDevMode, nullptr, dwFlags, nullptr);
}
