// The GDI calls the engine makes: display device contexts for their
// capabilities, and bitmaps that cursors are made from.
#include "Platforms/Linux/WinApi/Display.h"
#include "Platforms/Linux/WinApi/Kernel.h"
#include "Platforms/Linux/WinApi/UserInternal.h"
#include <cstring>
#include <map>
#include <memory>
#include <strings.h>

namespace WinApiStandIn
{
namespace
{
// Owns each bitmap by handle value, so erasing an entry frees the bitmap. The map's pointer is
// never deleted here, so no static destructor tears it down.
SystemMap<uintptr_t, std::unique_ptr<Bitmap>>& Bitmaps()
{
    static auto* bitmaps = SystemNew<SystemMap<uintptr_t, std::unique_ptr<Bitmap>>>();
    return *bitmaps;
}

SystemMap<uintptr_t, HMONITOR>& DeviceContexts()
{
    static auto* contexts = SystemNew<SystemMap<uintptr_t, HMONITOR>>();
    return *contexts;
}

// The counters only grow, so no handle of either kind is reused after deletion; they are
// incremented under UserLock.
uintptr_t nextBitmap = HANDLE_BITMAP;
uintptr_t nextDeviceContext = HANDLE_DC;
} // namespace

Bitmap* FindBitmap(HBITMAP handle)
{
    auto found = Bitmaps().find(reinterpret_cast<uintptr_t>(handle));
    return found == Bitmaps().end() ? nullptr : found->second.get();
}
} // namespace WinApiStandIn

using namespace WinApiStandIn;

HDC WINAPI CreateDCA(LPCSTR pwszDriver, LPCSTR pwszDevice, LPCSTR, const DEVMODEA*)
{
    const char* device = pwszDevice;
    // CreateDCA("DISPLAY", nullptr) leaves the device null and takes display 0; a driver that
    // names a display, with a null device, takes that display. Null for both also takes display 0.
    if (!device && (!pwszDriver || strcasecmp(pwszDriver, "DISPLAY") != 0))
        device = pwszDriver; // a display device may also be named as the driver
    size_t count = GetDisplayCount();
    for (size_t i = 0; i < count; ++i)
    {
        const DisplayInfo& display = GetDisplay(i);
        if (device ? strcasecmp(device, display.deviceName.c_str()) == 0 : i == 0)
        {
            std::lock_guard<std::recursive_mutex> guard(UserLock());
            uintptr_t handle = nextDeviceContext++;
            // Only the monitor is stored, so GetDeviceCaps reports the display's mode at query
            // time, not at creation.
            DeviceContexts()[handle] = display.monitor;
            return reinterpret_cast<HDC>(handle);
        }
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

BOOL WINAPI DeleteDC(HDC hdc)
{
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    return DeviceContexts().erase(reinterpret_cast<uintptr_t>(hdc)) ? TRUE : FALSE;
}

int WINAPI GetDeviceCaps(HDC hdc, int index)
{
    HMONITOR monitor;
    {
        std::lock_guard<std::recursive_mutex> guard(UserLock());
        auto found = DeviceContexts().find(reinterpret_cast<uintptr_t>(hdc));
        if (found == DeviceContexts().end())
            return 0;
        // The monitor is copied out and the lock released before looking up the display.
        monitor = found->second;
    }
    const DisplayInfo* display = FindDisplay(monitor);
    if (!display)
        return 0;
    const DisplayModeInfo& mode = display->currentMode;
    switch (index)
    {
    case HORZSIZE:
        return display->widthMillimetres;
    case VERTSIZE:
        return display->heightMillimetres;
    case HORZRES:
        return int(mode.width);
    case VERTRES:
        return int(mode.height);
    case BITSPIXEL:
        return int(mode.bitsPerPixel);
    case PLANES:
        return 1;
    case LOGPIXELSX:
    case LOGPIXELSY:
        return 96;
    case VREFRESH:
        // A display that reports no refresh rate (0) answers 60.
        return int(mode.refreshRate ? mode.refreshRate : 60);
    default:
        return 0;
    }
}

HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void* lpBits)
{
    if (nWidth <= 0 || nHeight <= 0 || nWidth > 0x4000 || nHeight > 0x4000 || nPlanes != 1 ||
        (nBitCount != 1 && nBitCount != 32))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto bitmap = std::make_unique<Bitmap>();
    bitmap->width = nWidth;
    bitmap->height = nHeight;
    bitmap->bitsPerPixel = nBitCount;
    // Rows round up to 16 bits. At 1 bit, width 10 gives (10 + 15) / 16 = 1 word, which is 2
    // bytes; width 17 gives 4 bytes. At 32 bits, width 3 gives 96 bits, which is 12 bytes with no
    // padding.
    size_t stride = ((size_t(nWidth) * nBitCount + 15) / 16) * 2;
    bitmap->bits.assign(stride * size_t(nHeight), 0);
    if (lpBits)
        memcpy(bitmap->bits.data(), lpBits, bitmap->bits.size());
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    uintptr_t handle = nextBitmap++;
    Bitmaps()[handle] = std::move(bitmap);
    return reinterpret_cast<HBITMAP>(handle);
}

BOOL WINAPI DeleteObject(HGDIOBJ ho)
{
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    // Only bitmaps are known here, so any other handle gives FALSE.
    return Bitmaps().erase(reinterpret_cast<uintptr_t>(ho)) ? TRUE : FALSE;
}
