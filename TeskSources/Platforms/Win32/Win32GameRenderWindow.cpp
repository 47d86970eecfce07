/*
 * Creates the game's top-level window, sizes it, and switches it between windowed and fullscreen.
 * Create reads the size and mode from script variables and builds the window through
 * CreateRenderingWindow. It then hands the mode to SetVideoMode, which changes the display mode,
 * recomputes both rectangles in CalcWindowRects, restyles the window in AdjustForMode and resizes
 * the renderer. The window procedure and the last windowed position live at file scope, so every
 * instance shares them.
 */
#include "TeskSources/Platforms/Win32/Win32GameRenderWindow.h"
#include "Common/CoreUtils.h"
#include "Common/Diagnostics.h"
#include "Common/VarManager.h"
#include "TeskSources/Common/PlatformRenderer.h"
#include "TeskSources/Common/PlatformVideoSystem.h"
#include <algorithm>

class GameRenderWindowSubsystem GameRenderWindowSubsystem;

GameRenderWindow* GameRenderWindowSubsystem::CreateInstance()
{
    // Returns null rather than throwing when allocation fails.
    return new (std::nothrow) Win32GameRenderWindow;
}

namespace
{
const char* const ClassName = "Tesk GameEngine Window Class";
const char* const SubsystemName = "GameRenderWindowSubsystem";
const DWORD WindowedStyle = 0x00CA0000; // caption, system menu, minimise box: a fixed-size window

// Read only when the window class is registered, so SetWindowProcedure must run before Create for
// a new procedure to reach the window.
WNDPROC windowProcedure = DefWindowProcA;
// (-1, -1) means no position is kept, and CalcWindowRects then centres the window.
POINT lastPosition = {-1, -1};

RECT MonitorRectOf(HWND window)
{
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
    return info.rcMonitor;
}

void Offset(RECT& rect, LONG dx, LONG dy)
{
    rect.left += dx;
    rect.right += dx;
    rect.top += dy;
    rect.bottom += dy;
}
} // namespace

Win32GameRenderWindow::Win32GameRenderWindow() {}

// The window and its class go with the object, so that a process that ends
// after shut-down leaves nothing of them behind.
Win32GameRenderWindow::~Win32GameRenderWindow()
{
    if (!window)
        return;
    DestroyWindow(window);
    UnregisterClassA(ClassName, GetModuleHandleA(nullptr));
}

void Win32GameRenderWindow::SetWindowProcedure(WNDPROC procedure)
{
    windowProcedure = procedure ? procedure : DefWindowProcA;
}

void Win32GameRenderWindow::ForgetLastPosition()
{
    lastPosition = {-1, -1};
}

DWORD Win32GameRenderWindow::Style() const
{
    return fullscreen ? WS_POPUP : WindowedStyle;
}

int Win32GameRenderWindow::GetWidth()
{
    return clientRect.right - clientRect.left;
}

int Win32GameRenderWindow::GetHeight()
{
    return clientRect.bottom - clientRect.top;
}

float Win32GameRenderWindow::GetAspectRatio()
{
    const VideoMode* mode = VideoSubsystem.GetInstance()->GetCurrentMode(deviceIndex);
    return mode ? mode->pixelAspect : 1.0f;
}

bool Win32GameRenderWindow::IsFullscreen()
{
    return fullscreen;
}

void Win32GameRenderWindow::ScreenToWindow(int x, int y, int* wx, int* wy)
{
    if (!wx || !wy)
        QEL_ASSERTION_FAILED_AT(318);
    *wx = x - clientRect.left;
    *wy = y - clientRect.top;
}

void Win32GameRenderWindow::WindowToScreen(int x, int y, int* sx, int* sy)
{
    if (!sx || !sy)
        QEL_ASSERTION_FAILED_AT(328);
    *sx = x + clientRect.left;
    *sy = y + clientRect.top;
}

// Only the stored rectangles move, both by the same offset, so the frame stays around the client
// area; the window itself is not moved here. Fullscreen positions are neither applied nor
// remembered.
void Win32GameRenderWindow::SetPosition(int x, int y)
{
    if (fullscreen)
        return;
    LONG dx = x - clientRect.left, dy = y - clientRect.top;
    Offset(clientRect, dx, dy);
    Offset(windowRect, dx, dy);
    lastPosition = {x, y};
}

void Win32GameRenderWindow::UpdateMonitor()
{
    PlatformRenderer* renderer = RendererSubsystem.GetInstance();
    int index = renderer->GetDeviceIndexForWindow(window);
    // Device-change handling and the monitor size reread run only when the window's device index
    // differs from the stored one; the result of HasDeviceChanged is not used.
    if (index == deviceIndex)
        return;
    deviceIndex = index;
    renderer->HasDeviceChanged(renderContext);
    ReadMonitorSize();
}

void Win32GameRenderWindow::SetForeground()
{
    SetForegroundWindow(window);
}

HWND Win32GameRenderWindow::GetWindowHandle()
{
    return window;
}

std::vector<std::string> Win32GameRenderWindow::GetAvailableResolutions()
{
    return VideoSubsystem.GetInstance()->GetResolutionList(deviceIndex, 800, 600);
}

bool Win32GameRenderWindow::IsActive()
{
    return GetActiveWindow() == window;
}

void Win32GameRenderWindow::Hide()
{
    ShowWindow(window, SW_HIDE);
}

void Win32GameRenderWindow::Create()
{
    Qel::VarManager* variables = Qel::VarManager::GetInstance();
    // Bounded as a script's window resolution is: the device presents no
    // larger back buffer, and the window's corners stay in range.
    const int largest = MaxResolution;
    // A value of 0 or below becomes 1, and one above MaxResolution becomes MaxResolution.
    const int width = std::clamp(variables->GetAsInteger("RenderWidth"), 1, largest);
    const int height = std::clamp(variables->GetAsInteger("RenderHeight"), 1, largest);
    // Only the value 1 selects fullscreen.
    bool wantFullscreen = variables->GetAsInteger("RenderFullscreen") == 1;
    // The window must exist first, because SetVideoMode uses its device index and monitor size.
    // CreateRenderingWindow has already sized the rectangles to width and height, so SetVideoMode
    // finds a change only when fullscreen is asked for.
    CreateRenderingWindow(width, height);
    SetVideoMode(width, height, wantFullscreen);
}

void Win32GameRenderWindow::ReadMonitorSize()
{
    RECT monitor = MonitorRectOf(window);
    monitorWidth = monitor.right - monitor.left;
    monitorHeight = monitor.bottom - monitor.top;
}

void Win32GameRenderWindow::CreateRenderingWindow(int width, int height)
{
    Qel::Message(Qel::Sprintf("%s: Creating a rendering window at resolution (%ix%i)\n", SubsystemName, width,
                              height));

    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_OWNDC;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCE(101));
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.lpszClassName = ClassName;
    // A failed registration shows the system's text for the error in a message box before the
    // panic.
    if (!RegisterClassExA(&windowClass))
    {
        DWORD error = GetLastError();
        char text[512] = "";
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                       sizeof(text), nullptr);
        MessageBoxA(nullptr, Qel::Sprintf("Failed with error %d: %s", int(error), text).c_str(), "Error",
                    MB_OK);
        QEL_PANIC_AT(122, Qel::Sprintf("%s : RegisterClass() failed!", SubsystemName));
    }

    // Computed before the window exists, so CreateWindowExA can be given the frame's position and
    // size.
    CalcWindowRects(width, height);

    std::string title = Qel::VarManager::GetInstance()->GetAsString("ProductName");
    if (title.empty())
        title = "Brisko";

    window = CreateWindowExA(WS_EX_APPWINDOW, ClassName, title.c_str(), Style(), windowRect.left,
                             windowRect.top, windowRect.right - windowRect.left,
                             windowRect.bottom - windowRect.top, nullptr, nullptr, instance, nullptr);
    if (!window)
        QEL_PANIC_AT(149,
                     Qel::Sprintf(" %s: CreateRenderingWindow : CreateWindowEx() failed!", SubsystemName));

    if (!Qel::IsRunningInEditor())
    {
        ShowWindow(window, SW_SHOW);
        SetForegroundWindow(window);
        SetFocus(window);
    }
    else
    {
        ShowWindow(window, SW_HIDE);
    }

    // The arguments equal the current client corner, so nothing moves; when windowed, this only
    // records the position in lastPosition.
    SetPosition(clientRect.left, clientRect.top);
    // Needs the window handle, so it runs after creation.
    deviceIndex = RendererSubsystem.GetInstance()->GetDeviceIndexForWindow(window);
    ReadMonitorSize();
}

void Win32GameRenderWindow::CalcWindowRects(int width, int height)
{
    RECT monitor = MonitorRectOf(window);
    // Centres the client area: on a 1920x1080 monitor at the origin, an 800x600 client gets x =
    // 560 and y = 240.
    int x = monitor.left + ((monitor.right - monitor.left) - width) / 2;
    int y = monitor.top + ((monitor.bottom - monitor.top) - height) / 2;
    // A remembered position wins over centring, but only for a windowed window; either coordinate
    // other than -1 counts as remembered.
    if ((lastPosition.x != -1 || lastPosition.y != -1) && !fullscreen)
    {
        x = lastPosition.x;
        y = lastPosition.y;
    }
    clientRect = {x, y, x + width, y + height};
    windowRect = clientRect;
    // Grows the window rectangle by the frame of the current style. WS_POPUP has none, so in
    // fullscreen the two rectangles are equal.
    AdjustWindowRectEx(&windowRect, Style(), FALSE, WS_EX_APPWINDOW);

    // Keep the window on its monitor where it fits.
    LONG dx = 0, dy = 0;
    // For example, a window rectangle spanning 1000 to 2100 on a monitor ending at 1920 gets dx =
    // 180 and moves to 820..1920. The left test comes after the right one, so a window wider than
    // the monitor is aligned to its left edge; likewise the top edge wins over the bottom.
    if (windowRect.right > monitor.right)
        dx = windowRect.right - monitor.right;
    if (windowRect.left < monitor.left)
        dx = windowRect.left - monitor.left;
    if (windowRect.bottom > monitor.bottom)
        dy = windowRect.bottom - monitor.bottom;
    if (windowRect.top < monitor.top)
        dy = windowRect.top - monitor.top;
    Offset(clientRect, -dx, -dy);
    Offset(windowRect, -dx, -dy);
}

void Win32GameRenderWindow::SetVideoMode(int width, int height, bool wantFullscreen)
{
    // Asking again for the current size and mode does nothing, not even a renderer resize.
    if (width == GetWidth() && height == GetHeight() && wantFullscreen == fullscreen)
        return;
    PlatformVideoSystem* video = VideoSubsystem.GetInstance();
    if (wantFullscreen)
    {
        // The mode actually set may differ from the request, so the window and the renderer take
        // its size.
        video->SetClosestMode(deviceIndex, width, height, 32, 60);
        const VideoMode* mode = video->GetCurrentMode(deviceIndex);
        width = mode->width;
        height = mode->height;
    }
    else if (fullscreen)
    {
        // Leaving fullscreen first sets the monitor to the mode closest to the size read at
        // creation or at the last monitor change, then restores the display modes.
        video->SetClosestMode(deviceIndex, monitorWidth, monitorHeight, 32, 60);
        video->RestoreDisplayModes();
    }
    // Updated before AdjustForMode, since Style and CalcWindowRects read it.
    fullscreen = wantFullscreen;
    AdjustForMode(width, height);
    RendererSubsystem.GetInstance()->Resize(uint32_t(width), uint32_t(height), fullscreen);
}

void Win32GameRenderWindow::AdjustForMode(int width, int height)
{
    // In the editor, the window and its rectangles are left as they were.
    if (Qel::IsRunningInEditor())
        return;
    Qel::Message(
        Qel::Sprintf("%s: Adjusting a rendering window for mode: (%ix%i)\n", SubsystemName, width, height));
    CalcWindowRects(width, height);
    SetWindowLongA(window, GWL_STYLE, LONG(Style()));
    SetWindowLongA(window, GWL_EXSTYLE, WS_EX_APPWINDOW);
    // SWP_FRAMECHANGED makes the new style's frame take effect; the position and size come from
    // the rectangles just computed.
    SetWindowPos(window, HWND_NOTOPMOST, windowRect.left, windowRect.top, windowRect.right - windowRect.left,
                 windowRect.bottom - windowRect.top, SWP_FRAMECHANGED);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    SetFocus(window);
    // A null handle invalidates every window, so all of them repaint after the mode change.
    InvalidateRect(nullptr, nullptr, TRUE);
}
