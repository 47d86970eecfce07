// The machine's monitors and display modes as one table. The monitor and
// display-settings functions of the window stand-in and the adapters of the
// Direct3D stand-in all answer from it, so they never disagree.
#pragma once
#include "Platforms/Linux/WinApi/WinTypes.h"
#include <cstddef>
#include <string>
#include <vector>

namespace WinApiStandIn
{
struct DisplayModeInfo
{
    DWORD width = 0;
    DWORD height = 0;
    DWORD bitsPerPixel = 32;
    DWORD refreshRate = 0; // 0: the display did not say
};

struct DisplayInfo
{
    HMONITOR monitor = nullptr;  // stable for the life of the table
    std::string deviceName;      // "\\.\DISPLAY1", ...
    LONG left = 0, top = 0;      // origin on the virtual desktop
    DisplayModeInfo desktopMode; // the mode the user's desktop runs in
    DisplayModeInfo currentMode; // the mode in force now
    std::vector<DisplayModeInfo> modes;
    LONG widthMillimetres = 0, heightMillimetres = 0; // physical size; 0: not reported
    bool fullscreen = false;                          // a full-screen mode is in force (CDS_FULLSCREEN)
};

// The table, read on first use. Index 0 is the primary display.
size_t GetDisplayCount();
const DisplayInfo& GetDisplay(size_t index);
// The display a monitor handle names, or null.
DisplayInfo* FindDisplay(HMONITOR monitor);

// Switches a display's current mode; a null mode restores the desktop mode.
void SetCurrentMode(HMONITOR monitor, const DisplayModeInfo* mode, bool fullscreen);

// Test backend: replaces the table with configured monitors and modes, so the
// display-mode logic is the same on every machine. Monitor handles and device
// names are filled in. An empty list reads the real displays again.
void SetDisplaysForTesting(std::vector<DisplayInfo> displays);
bool DisplaysAreForTesting();
} // namespace WinApiStandIn
