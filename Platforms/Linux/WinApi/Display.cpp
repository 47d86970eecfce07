// The display table. Until the window stand-in reads the real displays, one
// desktop of 1024x768 at 32 bits stands for the machine.
#include "Platforms/Linux/WinApi/Display.h"
#include <mutex>

namespace WinApiStandIn
{
namespace
{
std::mutex tableLock;
std::vector<DisplayInfo> table;
bool tableRead = false;

void Number(std::vector<DisplayInfo>& displays)
{
    for (size_t i = 0; i < displays.size(); ++i)
    {
        displays[i].monitor = reinterpret_cast<HMONITOR>(uintptr_t(0x10000 + i));
        displays[i].deviceName = "\\\\.\\DISPLAY" + std::to_string(i + 1);
    }
}

std::vector<DisplayInfo> ReadDisplays()
{
    DisplayInfo desktop;
    desktop.desktopMode = {1024, 768, 32, 60};
    desktop.currentMode = desktop.desktopMode;
    desktop.modes = {{640, 480, 32, 60}, {800, 600, 32, 60}, {1024, 768, 32, 60}};
    std::vector<DisplayInfo> displays{desktop};
    Number(displays);
    return displays;
}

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

void SetDisplaysForTesting(std::vector<DisplayInfo> displays)
{
    std::lock_guard<std::mutex> guard(tableLock);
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
} // namespace WinApiStandIn
