// The display table, read from SDL's displays on first use.
#include "Platforms/Linux/WinApi/Display.h"
#include "Platforms/Linux/WinApi/UserInternal.h"
#include <SDL.h>
#include <mutex>

namespace WinApiStandIn
{
namespace
{
// Guards table, tableRead and tableForTesting. Each public function below takes it before calling
// Table().
std::mutex tableLock;
std::vector<DisplayInfo> table;
// Once true, Table() keeps whatever table holds. This is why SetDisplaysForTesting sets it: a
// configured table must not be replaced by a later read.
bool tableRead = false;
bool tableForTesting = false;

// Handles follow the index from 0x10000 up, so none is null and no two are equal. Device names
// count from 1: index 1 gets 0x10001 and "\\.\DISPLAY2".
void Number(std::vector<DisplayInfo>& displays)
{
    for (size_t i = 0; i < displays.size(); ++i)
    {
        displays[i].monitor = reinterpret_cast<HMONITOR>(uintptr_t(0x10000 + i));
        displays[i].deviceName = "\\\\.\\DISPLAY" + std::to_string(i + 1);
    }
}

// One desktop of 1024x768 at 32 bits when no display can be read.
std::vector<DisplayInfo> FallbackDisplays()
{
    DisplayInfo desktop;
    desktop.desktopMode = {1024, 768, 32, 60};
    desktop.currentMode = desktop.desktopMode;
    desktop.modes = {{640, 480, 32, 60}, {800, 600, 32, 60}, {1024, 768, 32, 60}};
    return {desktop};
}

// A format of 4 bytes per pixel reports 32 bits even when SDL counts fewer, as it does for 24-bit
// colour padded to 4 bytes. A refresh rate of zero or below becomes 0.
DisplayModeInfo ModeOf(const SDL_DisplayMode& mode)
{
    DisplayModeInfo info;
    info.width = DWORD(mode.w);
    info.height = DWORD(mode.h);
    info.bitsPerPixel = SDL_BYTESPERPIXEL(mode.format) == 4 ? 32 : DWORD(SDL_BITSPERPIXEL(mode.format));
    info.refreshRate = DWORD(mode.refresh_rate > 0 ? mode.refresh_rate : 0);
    return info;
}

bool SameMode(const DisplayModeInfo& a, const DisplayModeInfo& b)
{
    return a.width == b.width && a.height == b.height && a.bitsPerPixel == b.bitsPerPixel &&
           a.refreshRate == b.refreshRate;
}

// A display whose bounds or desktop mode cannot be read is skipped, so an index here may differ
// from SDL's index for the same display. When none remain, the fallback desktop is used.
std::vector<DisplayInfo> ReadDisplays()
{
    std::vector<DisplayInfo> displays;
    int count = EnsureVideo() ? SDL_GetNumVideoDisplays() : 0;
    for (int i = 0; i < count; ++i)
    {
        DisplayInfo display;
        SDL_Rect bounds{};
        SDL_DisplayMode desktop{};
        if (SDL_GetDisplayBounds(i, &bounds) != 0 || SDL_GetDesktopDisplayMode(i, &desktop) != 0)
            continue;
        display.left = bounds.x;
        display.top = bounds.y;
        display.desktopMode = ModeOf(desktop);
        display.currentMode = display.desktopMode;
        // SDL lists the largest first; Windows lists the smallest first.
        for (int m = SDL_GetNumDisplayModes(i) - 1; m >= 0; --m)
        {
            SDL_DisplayMode mode{};
            if (SDL_GetDisplayMode(i, m, &mode) == 0)
                display.modes.push_back(ModeOf(mode));
        }
        // The desktop mode is appended when SDL did not list it, so it can always be found among
        // the modes.
        bool listed = false;
        for (const DisplayModeInfo& mode : display.modes)
            listed = listed || SameMode(mode, display.desktopMode);
        if (!listed)
            display.modes.push_back(display.desktopMode);
        // Rounds to the nearest millimetre. For example, 1920 pixels at 96 dpi gives 1920 × 25.4 /
        // 96 = 508.
        float horizontalDpi = 0, verticalDpi = 0;
        if (SDL_GetDisplayDPI(i, nullptr, &horizontalDpi, &verticalDpi) == 0 && horizontalDpi > 0 &&
            verticalDpi > 0)
        {
            display.widthMillimetres = LONG(bounds.w * 25.4f / horizontalDpi + 0.5f);
            display.heightMillimetres = LONG(bounds.h * 25.4f / verticalDpi + 0.5f);
        }
        displays.push_back(std::move(display));
    }
    if (displays.empty())
        displays = FallbackDisplays();
    Number(displays);
    return displays;
}

// The caller must hold tableLock. The first call reads SDL's displays.
std::vector<DisplayInfo>& Table()
{
    if (!tableRead)
    {
        table = ReadDisplays();
        tableRead = true;
    }
    return table;
}
} // namespace

size_t GetDisplayCount()
{
    std::lock_guard<std::mutex> guard(tableLock);
    return Table().size();
}

// at() throws std::out_of_range for an index past the end. The reference outlives the lock and
// stays valid only until SetDisplaysForTesting replaces the table.
const DisplayInfo& GetDisplay(size_t index)
{
    std::lock_guard<std::mutex> guard(tableLock);
    return Table().at(index);
}

DisplayInfo* FindDisplay(HMONITOR monitor)
{
    std::lock_guard<std::mutex> guard(tableLock);
    for (DisplayInfo& display : Table())
        if (display.monitor == monitor)
            return &display;
    return nullptr;
}

// An empty list reads the real displays again and clears the testing flag. A non-empty list gets
// handles and names like a table that was read.
void SetDisplaysForTesting(std::vector<DisplayInfo> displays)
{
    std::lock_guard<std::mutex> guard(tableLock);
    tableForTesting = !displays.empty();
    if (displays.empty())
    {
        table = ReadDisplays();
    }
    else
    {
        Number(displays);
        table = std::move(displays);
    }
    tableRead = true;
}

bool DisplaysAreForTesting()
{
    std::lock_guard<std::mutex> guard(tableLock);
    return tableForTesting;
}

// A handle that names no display changes nothing. A null mode puts back the desktop mode and
// always clears fullscreen.
void SetCurrentMode(HMONITOR monitor, const DisplayModeInfo* mode, bool fullscreen)
{
    std::lock_guard<std::mutex> guard(tableLock);
    for (DisplayInfo& display : Table())
        if (display.monitor == monitor)
        {
            display.currentMode = mode ? *mode : display.desktopMode;
            // The desktop's own mode needs no switch: a window over the whole
            // monitor already covers it.
            display.fullscreen = mode && fullscreen && !SameMode(*mode, display.desktopMode);
        }
}
} // namespace WinApiStandIn
