// Window classes and windows over SDL windows. The record is the truth:
// rectangles are answered from it at once, and the SDL window follows.
#include "Platforms/Linux/WinApi/Display.h"
#include "Platforms/Linux/WinApi/Kernel.h"
#include "Platforms/Linux/WinApi/UserInternal.h"
#include "Platforms/Linux/WinApi/WindowBridge.h"
#include "Platforms/Linux/WinApi/X11Session.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <strings.h>

namespace WinApiStandIn
{
namespace
{
// Class records are keyed by ClassKey's lowercased name. The map is allocated once and never freed
// here, so it can still be used by calls made while static objects are destroyed at exit.
SystemMap<SystemString, std::unique_ptr<WindowClass>>& Classes()
{
    static auto* classes = SystemNew<SystemMap<SystemString, std::unique_ptr<WindowClass>>>();
    return *classes;
}

// This vector owns every window record in creation order. A Window* taken from it stays valid
// until DestroyWindow erases that record.
SystemVector<std::unique_ptr<Window>>& Windows()
{
    static auto* windows = SystemNew<SystemVector<std::unique_ptr<Window>>>();
    return *windows;
}

// Handles are counted up from HANDLE_WINDOW and never reused, so the stale handle of a destroyed
// window finds no record.
uintptr_t nextWindow = HANDLE_WINDOW;
// Activate sets both activeWindow and focusWindow. SetFocus(nullptr) clears only the focus, and
// DestroyWindow clears either one that names the window.
HWND activeWindow = nullptr;
HWND focusWindow = nullptr;

// Class names compare without case, as Windows does.
SystemString ClassKey(const char* name)
{
    // Only ASCII A to Z are folded, so "MyClass" and "MYCLASS" give one key, while other bytes
    // stay as they are.
    SystemString key(name);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return key;
}

// Frame holds one thickness per side. For example, outer {0,0,640,480} with frame {4,27,4,4} gives
// {4,27,636,476}.
RECT Shrink(const RECT& outer, const RECT& frame)
{
    return {outer.left + frame.left, outer.top + frame.top, outer.right - frame.right,
            outer.bottom - frame.bottom};
}

// Any of these bits gives the SDL window a border. Without them the window is borderless, and a
// WS_POPUP may become full screen.
bool HasFrame(DWORD style)
{
    return (style & (WS_CAPTION | WS_THICKFRAME | WS_BORDER | WS_DLGFRAME)) != 0;
}

void SyncSdlWindow(Window& window)
{
    // A window created without video has no SDL window, and only its record changes.
    if (!window.sdl)
        return;
    // SDL ignores the border of a full-screen window: it is set before the
    // window goes in, and again once it is out.
    SDL_bool bordered = HasFrame(window.style) ? SDL_TRUE : SDL_FALSE;
    SDL_SetWindowBordered(window.sdl, bordered);
    ApplyFullscreen(window);
    SDL_SetWindowBordered(window.sdl, bordered);
    if (!window.fullscreen)
    {
        // SDL is given at least 1x1, since the record's client area may be empty.
        SDL_SetWindowSize(window.sdl, std::max(1, int(window.clientRect.right - window.clientRect.left)),
                          std::max(1, int(window.clientRect.bottom - window.clientRect.top)));
        PlaceSdlWindow(window);
    }
}

void SetVisible(Window& window, bool visible)
{
    // The WS_VISIBLE bit is kept in step with the flag, so GetWindowLongPtrA(GWL_STYLE) reports
    // it.
    window.visible = visible;
    if (visible)
        window.style |= WS_VISIBLE;
    else
        window.style &= ~DWORD(WS_VISIBLE);
    if (window.sdl)
    {
        if (visible)
        {
            // The window manager may already move the new frame while SDL
            // waits for the window to show.
            NotePlaced(window);
            SDL_ShowWindow(window.sdl);
            // A full-screen window is not positioned. Others are put where the record says once
            // they are shown.
            if (!window.fullscreen)
                PlaceSdlWindow(window);
        }
        else
            SDL_HideWindow(window.sdl);
    }
}

// The procedure is read under the lock, and the lock is released before the call. Other threads
// can then post while the procedure runs. An unknown handle answers 0.
LRESULT Call(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    WNDPROC procedure = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(UserLock());
        if (Window* window = FindWindow(hwnd))
            procedure = window->procedure;
    }
    return procedure ? procedure(hwnd, message, wParam, lParam) : 0;
}

void PostMove(Window& window)
{
    // The client origin in screen coordinates is packed as two 16-bit halves: x is low, y is high.
    QueueInput(window.handle, WM_MOVE, 0, MAKELPARAM(window.clientRect.left, window.clientRect.top));
}

// With no driver named, only the window systems the environment points at
// are tried: a probe of any other would print its own complaint, and SDL
// would end in a driver that shows nothing, the game running unseen. Empty
// when one answers, else why none does.
std::string InitWindowSystem()
{
    // For example, with only DISPLAY set to ":0", the drivers are "x11" and the failure text is:
    // the X display ":0" does not answer.
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    const bool onWayland = wayland && *wayland, onX = x11 && *x11;
    const std::string waylandName = onWayland ? std::string("the Wayland display \"") + wayland + "\"" : "";
    const std::string xName = onX ? std::string("the X display \"") + x11 + "\"" : "";
    const std::string drivers = onWayland && onX ? "wayland,x11" : onWayland ? "wayland" : "x11";
    const std::string unanswered = onWayland && onX ? "neither " + waylandName + " nor " + xName + " answers"
                                                    : (onWayland ? waylandName : xName) + " does not answer";
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    bool shown = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    // The hint only steers this one initialisation.
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    const char* chosen = shown ? SDL_GetCurrentVideoDriver() : nullptr;
    // A driver that initialised but is neither x11 nor wayland is shut down again and counts as a
    // failure.
    if (shown && !(chosen && (strcmp(chosen, "x11") == 0 || strcmp(chosen, "wayland") == 0)))
    {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        shown = false;
    }
    return shown ? std::string() : unanswered;
}
} // namespace

// The lock is recursive, because locked functions call others that lock too; SetWindowLongPtrA
// calls GetWindowLongPtrA, for example. It is never freed.
std::recursive_mutex& UserLock()
{
    static auto* lock = SystemNew<std::recursive_mutex>();
    return *lock;
}

bool EnsureVideo()
{
    // Video is tried once. A failure is kept, and later calls return false without trying again.
    static int state = 0; // 0 not tried, 1 ready, -1 failed
    if (state == 0)
    {
        SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
        // Ctrl+C and SIGTERM end the program as they always do; SDL would
        // turn them into a quit event that no window message stands for.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // Windows pass the click that activates them on to the window.
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        // SDL reads the hint from the SDL_VIDEODRIVER environment variable as well. A driver named
        // there is used as it is, with no check of its kind.
        const char* driver = SDL_GetHint(SDL_HINT_VIDEODRIVER);
        // This text remains when no driver is named and HasDisplay() is false.
        std::string failure = "neither DISPLAY nor WAYLAND_DISPLAY is set";
        if (driver && *driver)
        {
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
                failure.clear();
            else
                failure = SDL_GetError();
        }
        else if (HasDisplay())
            failure = InitWindowSystem();
        state = failure.empty() ? 1 : -1;
        if (state == 1)
        {
            const char* chosen = SDL_GetCurrentVideoDriver();
            // EndProcessOnLostDisplay is set up only when the chosen driver is x11.
            if (chosen && strcmp(chosen, "x11") == 0)
                EndProcessOnLostDisplay();
            WatchSdlEvents();
            // Text input is started once for the process, so SDL delivers the text events that
            // TranslateTextEvent turns into characters.
            SDL_StartTextInput();
        }
        else
            std::fprintf(stderr, "Display is off: no display found (%s), the game runs without a window\n",
                         failure.c_str());
    }
    return state == 1;
}

Window* FindWindow(HWND handle)
{
    // This is a linear scan in creation order. A miss sets the last error, as the header states.
    for (auto& window : Windows())
        if (window->handle == handle)
            return window.get();
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
}

Window* FindWindowBySdlId(Uint32 id)
{
    // Records without an SDL window are skipped, and no error is set on a miss.
    for (auto& window : Windows())
        if (window->sdl && SDL_GetWindowID(window->sdl) == id)
            return window.get();
    return nullptr;
}

std::vector<Window*> AllWindows()
{
    // The result is a copy of the raw pointers, in creation order.
    std::vector<Window*> result;
    for (auto& window : Windows())
        result.push_back(window.get());
    return result;
}

// For example, WS_THICKFRAME with a full WS_CAPTION, WS_EX_CLIENTEDGE and a menu gives an edge of
// 4+2=6 and a top of 6+23+20=49, so the frame is {6,49,6,6}.
RECT FrameOf(DWORD style, bool menu, DWORD exStyle)
{
    LONG edge = 0;
    if (style & WS_THICKFRAME)
        edge = 4;
    else if (style & WS_DLGFRAME)
        edge = 3;
    else if (style & WS_BORDER)
        edge = 1;
    if (exStyle & WS_EX_CLIENTEDGE)
        edge += 2;
    LONG top = edge;
    // Every bit of WS_CAPTION must be present, so a style with only some of its bits gets no
    // caption height.
    if ((style & WS_CAPTION) == WS_CAPTION)
        top += 23;
    if (menu)
        top += 20;
    return {edge, top, edge, edge};
}

void ApplyFullscreen(Window& window)
{
    bool fullscreen = false;
    const DisplayInfo* display = nullptr;
    // Only a WS_POPUP with no frame bits can be full screen. Any other style leaves the window
    // windowed.
    if ((window.style & WS_POPUP) && !HasFrame(window.style))
    {
        display = FindDisplay(MonitorFromWindow(window.handle, MONITOR_DEFAULTTONEAREST));
        // A popup over its whole monitor is full screen too, as the Windows
        // shell takes it, at the desktop's own mode as at any other.
        RECT monitor = display ? MonitorRect(*display) : RECT{};
        // For example, on a monitor of {0,0,1920,1080}, a popup whose client area is exactly
        // {0,0,1920,1080} is full screen even when the display runs no full-screen mode.
        fullscreen = display && (display->fullscreen || (window.clientRect.left == monitor.left &&
                                                         window.clientRect.top == monitor.top &&
                                                         window.clientRect.right == monitor.right &&
                                                         window.clientRect.bottom == monitor.bottom));
    }
    // On the windowed path, changed limits the calls to SDL to the one sync in which the window
    // leaves full screen.
    bool changed = fullscreen != window.fullscreen;
    window.fullscreen = fullscreen;
    if (!window.sdl)
        return;
    // While DisplaysAreForTesting() is true, the record gets its fullscreen flag but the SDL
    // window is never put into full screen.
    if (!fullscreen || DisplaysAreForTesting())
    {
        if (changed)
        {
            NoteFullscreenMode(window.sdl, false);
            SDL_SetWindowFullscreen(window.sdl, 0);
        }
        return;
    }
    // Every full-screen mode, the desktop's own included, goes through the
    // window manager's full screen; a mode chosen while full screen is
    // applied at once.
    int width = int(display->currentMode.width), height = int(display->currentMode.height);
    SDL_DisplayMode held{};
    // A window already full screen at the same width and height is left alone, so repeated syncs
    // do not set the mode again. The refresh rate is not compared.
    bool holds = (SDL_GetWindowFlags(window.sdl) & SDL_WINDOW_FULLSCREEN) &&
                 SDL_GetWindowDisplayMode(window.sdl, &held) == 0 && held.w == width && held.h == height;
    if (!holds)
    {
        SDL_DisplayMode mode{};
        mode.w = width;
        mode.h = height;
        mode.refresh_rate = int(display->currentMode.refreshRate);
        // The desktop mode is recorded before the window's mode is set, and the window is noted as
        // holding a mode only after it has gone full screen.
        PrepareFullscreenMode(window.sdl);
        SDL_SetWindowDisplayMode(window.sdl, &mode);
        SDL_SetWindowFullscreen(window.sdl, SDL_WINDOW_FULLSCREEN);
        NoteFullscreenMode(window.sdl, true);
    }
    // Without a window manager nobody else puts the window over the display.
    if (!HasWindowManager(window.sdl))
        CoverArea(window.sdl, int(display->left), int(display->top), width, height);
}

HWND ActiveWindowHandle()
{
    return activeWindow;
}

// Activating the active window does nothing. The previous window is deactivated first, so its
// WM_ACTIVATE and WM_ACTIVATEAPP(FALSE) are queued before the new window's messages.
void Activate(HWND hwnd)
{
    if (activeWindow == hwnd)
        return;
    if (activeWindow)
        Deactivate(activeWindow);
    activeWindow = hwnd;
    focusWindow = hwnd;
    QueueInput(hwnd, WM_ACTIVATEAPP, TRUE, 0);
    QueueInput(hwnd, WM_ACTIVATE, WA_ACTIVE, 0);
    QueueInput(hwnd, WM_SETFOCUS, 0, 0);
}

void Deactivate(HWND hwnd)
{
    // Only the active window can be deactivated, and afterwards no window is active.
    if (activeWindow != hwnd || !hwnd)
        return;
    activeWindow = nullptr;
    focusWindow = nullptr;
    QueueInput(hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
    QueueInput(hwnd, WM_ACTIVATEAPP, FALSE, 0);
    QueueInput(hwnd, WM_KILLFOCUS, 0, 0);
}

// An unknown handle also sets ERROR_INVALID_WINDOW_HANDLE through FindWindow.
SDL_Window* GetSdlWindow(HWND handle)
{
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    Window* window = FindWindow(handle);
    return window ? window->sdl : nullptr;
}

void PostCloseRequest(HWND handle)
{
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    // The close is queued rather than sent, so the window procedure handles it on the thread that
    // reads the queue.
    if (FindWindow(handle))
        QueueInput(handle, WM_CLOSE, 0, 0);
}
} // namespace WinApiStandIn

using namespace WinApiStandIn;

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName)
{
    // Only the executable itself is a module here.
    if (lpModuleName)
    {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HMODULE>(uintptr_t(0x400000));
}

HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR)
{
    // Only a null instance, meaning the stock icons, succeeds. The name is ignored, and every such
    // call gives one handle.
    if (hInstance)
    {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HICON>(uintptr_t(HANDLE_CURSOR - 1)); // the stock application icon
}

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* lpwcx)
{
    // Atom-style names and empty names are refused, as is a structure with the wrong size.
    if (!lpwcx || lpwcx->cbSize != sizeof(WNDCLASSEXA) || !lpwcx->lpszClassName || !lpwcx->lpfnWndProc ||
        IS_INTRESOURCE(lpwcx->lpszClassName) || !*lpwcx->lpszClassName)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    SystemString key = ClassKey(lpwcx->lpszClassName);
    auto& classes = Classes();
    // Duplicates are found without regard to case, through ClassKey.
    if (classes.count(key))
    {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto windowClass = std::make_unique<WindowClass>();
    windowClass->name = lpwcx->lpszClassName;
    windowClass->style = lpwcx->style;
    windowClass->procedure = lpwcx->lpfnWndProc;
    windowClass->instance = lpwcx->hInstance;
    windowClass->icon = lpwcx->hIcon;
    windowClass->cursor = lpwcx->hCursor;
    classes[key] = std::move(windowClass);
    // The atom grows by one for each successful registration and is not stored in the record.
    // Windows can only be created from a class by name.
    static ATOM nextAtom = 0xC000;
    return nextAtom++;
}

BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE)
{
    if (!lpClassName || IS_INTRESOURCE(lpClassName))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    auto found = Classes().find(ClassKey(lpClassName));
    if (found == Classes().end())
    {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // Each window keeps a raw pointer to its class record. Erasing a record that is still in use
    // would free what those pointers point at.
    for (auto& window : Windows())
        if (window->windowClass == found->second.get())
        {
            SetLastError(1412L); // ERROR_CLASS_HAS_WINDOWS
            return FALSE;
        }
    Classes().erase(found);
    return TRUE;
}

// The parent, the instance and the creation parameter are ignored.
HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X,
                            int Y, int nWidth, int nHeight, HWND, HMENU hMenu, HINSTANCE, LPVOID)
{
    HWND handle;
    {
        std::lock_guard<std::recursive_mutex> guard(UserLock());
        if (!lpClassName || IS_INTRESOURCE(lpClassName))
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        auto found = Classes().find(ClassKey(lpClassName));
        if (found == Classes().end())
        {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        auto window = std::make_unique<Window>();
        window->windowClass = found->second.get();
        window->procedure = window->windowClass->procedure;
        // WS_VISIBLE is removed here. The window is shown only after WM_CREATE has accepted it.
        window->style = dwStyle & ~DWORD(WS_VISIBLE);
        window->exStyle = dwExStyle;
        window->title = lpWindowName ? lpWindowName : "";
        // With CW_USEDEFAULT in X, Y is replaced by 0 as well.
        if (X == CW_USEDEFAULT)
            X = Y = 0;
        // A default width replaces nHeight too, giving 640x480.
        if (nWidth == CW_USEDEFAULT)
        {
            nWidth = 640;
            nHeight = 480;
        }
        window->windowRect = {X, Y, X + std::max(0, nWidth), Y + std::max(0, nHeight)};
        window->clientRect = Shrink(window->windowRect, FrameOf(dwStyle, hMenu != nullptr, dwExStyle));
        // A frame larger than the window cannot invert the client area. For example, a width of 4
        // with WS_THICKFRAME gives left X+4 and right X, so right is raised to X+4, a width of 0.
        window->clientRect.right = std::max(window->clientRect.left, window->clientRect.right);
        window->clientRect.bottom = std::max(window->clientRect.top, window->clientRect.bottom);
        window->handle = handle = reinterpret_cast<HWND>(nextWindow++);

        // Without video the record is still created, with no SDL window, and every call works on
        // the record alone.
        if (EnsureVideo())
        {
            Uint32 flags = SDL_WINDOW_HIDDEN;
            if (!HasFrame(dwStyle))
                flags |= SDL_WINDOW_BORDERLESS;
            int width = std::max(1, int(window->clientRect.right - window->clientRect.left));
            int height = std::max(1, int(window->clientRect.bottom - window->clientRect.top));
            // The SDL window is created hidden, at the record's client origin and client size, and
            // borderless when the style has no frame.
            window->sdl = SDL_CreateWindow(window->title.c_str(), window->clientRect.left,
                                           window->clientRect.top, width, height, flags);
        }
        Windows().push_back(std::move(window));
    }
    // WM_CREATE is sent after the lock is released. A result of -1 destroys the window, which also
    // sends WM_DESTROY.
    if (Call(handle, WM_CREATE, 0, 0) == -1)
    {
        DestroyWindow(handle);
        return nullptr;
    }
    // ShowWindow with SW_SHOW activates this window only if no window is active.
    if (dwStyle & WS_VISIBLE)
        ShowWindow(handle, SW_SHOW);
    return handle;
}

BOOL WINAPI DestroyWindow(HWND hWnd)
{
    {
        std::lock_guard<std::recursive_mutex> guard(UserLock());
        if (!FindWindow(hWnd))
            return FALSE;
    }
    // WM_DESTROY is sent while the record still exists. The record is then looked up again,
    // because the procedure may already have destroyed the window, in which case the result is
    // FALSE.
    Call(hWnd, WM_DESTROY, 0, 0);
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    auto& windows = Windows();
    auto found = std::find_if(windows.begin(), windows.end(), [&](auto& w) { return w->handle == hWnd; });
    if (found == windows.end())
        return FALSE;
    // Activation and focus are cleared directly, and no deactivation messages are queued for this
    // window.
    if (activeWindow == hWnd)
        activeWindow = nullptr;
    if (focusWindow == hWnd)
        focusWindow = nullptr;
    if ((*found)->sdl)
    {
        // The SDL window stops counting as a holder of a full-screen mode before it is destroyed.
        NoteFullscreenMode((*found)->sdl, false);
        SDL_DestroyWindow((*found)->sdl);
    }
    windows.erase(found);
    // Messages already queued for this handle are dropped, since no record remains to receive
    // them.
    ForgetWindowMessages(hWnd);
    return TRUE;
}

BOOL WINAPI IsWindow(HWND hWnd)
{
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    return FindWindow(hWnd) != nullptr;
}

BOOL WINAPI IsWindowVisible(HWND hWnd)
{
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    Window* window = FindWindow(hWnd);
    return window && window->visible;
}

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow)
{
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    Window* window = FindWindow(hWnd);
    if (!window)
        return FALSE;
    // The result is the visibility before the call, not whether the call succeeded.
    BOOL wasVisible = window->visible;
    switch (nCmdShow)
    {
    case SW_HIDE:
        SetVisible(*window, false);
        if (activeWindow == hWnd)
            Deactivate(hWnd);
        break;
    // These two commands show the window without touching activation.
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA:
        SetVisible(*window, true);
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        // A minimized window still counts as visible.
        SetVisible(*window, true);
        if (window->sdl)
            SDL_MinimizeWindow(window->sdl);
        break;
    default:
        // Every other command shows the window. It takes activation only when none is held, so a
        // second window shown this way leaves the first one active.
        SetVisible(*window, true);
        if (window->sdl && nCmdShow == SW_RESTORE)
            SDL_RestoreWindow(window->sdl);
        // A window shown with activation takes the activation from no window.
        if (!activeWindow)
            Activate(hWnd);
        break;
    }
    return wasVisible;
}

BOOL WINAPI SetWindowPos(HWND hWnd, HWND, int X, int Y, int cx, int cy, UINT uFlags)
{
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    Window* window = FindWindow(hWnd);
    if (!window)
        return FALSE;
    RECT rect = window->windowRect;
    if (!(uFlags & SWP_NOMOVE))
    {
        // A move keeps the size. For example, {10,10,110,60} moved to (0,0) becomes {0,0,100,50}.
        rect.right += X - rect.left;
        rect.bottom += Y - rect.top;
        rect.left = X;
        rect.top = Y;
    }
    if (!(uFlags & SWP_NOSIZE))
    {
        rect.right = rect.left + std::max(0, cx);
        rect.bottom = rect.top + std::max(0, cy);
    }
    RECT oldClient = window->clientRect;
    window->windowRect = rect;
    // The frame is computed with no menu, whatever menu the window was created with.
    window->clientRect = Shrink(rect, FrameOf(window->style, false, window->exStyle));
    window->clientRect.right = std::max(window->clientRect.left, window->clientRect.right);
    window->clientRect.bottom = std::max(window->clientRect.top, window->clientRect.bottom);
    // The SDL window takes its new size and place before the SWP_SHOWWINDOW or SWP_HIDEWINDOW flag
    // applies.
    SyncSdlWindow(*window);
    if (uFlags & SWP_SHOWWINDOW)
        SetVisible(*window, true);
    if (uFlags & SWP_HIDEWINDOW)
        SetVisible(*window, false);
    // WM_MOVE is queued only when the client origin changes. A resize alone queues nothing here.
    if (oldClient.left != window->clientRect.left || oldClient.top != window->clientRect.top)
        PostMove(*window);
    return TRUE;
}

LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int nIndex)
{
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    Window* window = FindWindow(hWnd);
    if (!window)
        return 0;
    switch (nIndex)
    {
    case GWL_STYLE:
        // The style passes through LONG, so a style with its top bit set comes out as a negative
        // LONG_PTR.
        return LONG(window->style);
    case GWL_EXSTYLE:
        return LONG(window->exStyle);
    case GWL_WNDPROC:
        return reinterpret_cast<LONG_PTR>(window->procedure);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong)
{
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    Window* window = FindWindow(hWnd);
    if (!window)
        return 0;
    // The old value is read through the getter while the lock is held, which the recursive lock
    // allows.
    LONG_PTR old = GetWindowLongPtrA(hWnd, nIndex);
    switch (nIndex)
    {
    case GWL_STYLE:
        // The frame changes with the next SetWindowPos, as on Windows.
        window->style = DWORD(dwNewLong) & ~DWORD(WS_VISIBLE);
        SetVisible(*window, (dwNewLong & WS_VISIBLE) || window->visible);
        break;
    case GWL_EXSTYLE:
        window->exStyle = DWORD(dwNewLong);
        break;
    case GWL_WNDPROC:
        // A null procedure is ignored, but the old one is still returned.
        if (dwNewLong)
            window->procedure = reinterpret_cast<WNDPROC>(dwNewLong);
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return old;
}

LONG WINAPI GetWindowLongA(HWND hWnd, int nIndex)
{
    return LONG(GetWindowLongPtrA(hWnd, nIndex));
}

LONG WINAPI SetWindowLongA(HWND hWnd, int nIndex, LONG dwNewLong)
{
    // The value passes through DWORD, so it is zero-extended: -1 becomes 0xFFFFFFFF, not -1.
    return LONG(SetWindowLongPtrA(hWnd, nIndex, LONG_PTR(DWORD(dwNewLong))));
}

ULONG_PTR WINAPI SetClassLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong)
{
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    Window* window = FindWindow(hWnd);
    if (!window)
        return 0;
    ULONG_PTR old = 0;
    switch (nIndex)
    {
    // The class record is shared, so each window of the class shows the new cursor at once.
    case GCL_HCURSOR:
        old = reinterpret_cast<ULONG_PTR>(window->windowClass->cursor);
        window->windowClass->cursor = reinterpret_cast<HCURSOR>(dwNewLong);
        for (auto& other : Windows())
            if (other->windowClass == window->windowClass)
                ApplyClassCursor(*other);
        break;
    case GCL_HICON:
        old = reinterpret_cast<ULONG_PTR>(window->windowClass->icon);
        window->windowClass->icon = reinterpret_cast<HICON>(dwNewLong);
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return old;
}

DWORD WINAPI SetClassLongA(HWND hWnd, int nIndex, LONG dwNewLong)
{
    // Like SetWindowLongA, the value is zero-extended through DWORD.
    return DWORD(SetClassLongPtrA(hWnd, nIndex, LONG_PTR(DWORD(dwNewLong))));
}

BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString)
{
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    Window* window = FindWindow(hWnd);
    if (!window)
        return FALSE;
    // A null string gives an empty title.
    window->title = lpString ? lpString : "";
    if (window->sdl)
        SDL_SetWindowTitle(window->sdl, window->title.c_str());
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect)
{
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    Window* window = FindWindow(hWnd);
    if (!window || !lpRect)
        return FALSE;
    *lpRect = {0, 0, window->clientRect.right - window->clientRect.left,
               window->clientRect.bottom - window->clientRect.top};
    return TRUE;
}

BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect)
{
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    Window* window = FindWindow(hWnd);
    if (!window || !lpRect)
        return FALSE;
    *lpRect = window->windowRect;
    return TRUE;
}

BOOL WINAPI AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL bMenu, DWORD dwExStyle)
{
    if (!lpRect)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // This grows the rectangle by the same frame that Shrink removes. For example, {0,0,640,480}
    // with frame {4,27,4,4} becomes {-4,-27,644,484}.
    RECT frame = FrameOf(dwStyle, bMenu != FALSE, dwExStyle);
    lpRect->left -= frame.left;
    lpRect->top -= frame.top;
    lpRect->right += frame.right;
    lpRect->bottom += frame.bottom;
    return TRUE;
}

BOOL WINAPI SetForegroundWindow(HWND hWnd)
{
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    Window* window = FindWindow(hWnd);
    if (!window)
        return FALSE;
    // Only a visible SDL window is raised, but activation moves in any case.
    if (window->sdl && window->visible)
        SDL_RaiseWindow(window->sdl);
    Activate(hWnd);
    return TRUE;
}

HWND WINAPI GetForegroundWindow(void)
{
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    return activeWindow;
}

HWND WINAPI SetFocus(HWND hWnd)
{
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    HWND previous = focusWindow;
    // A null handle clears the focus, keeps the activation, and returns the previous focus.
    if (!hWnd)
    {
        focusWindow = nullptr;
        return previous;
    }
    Window* window = FindWindow(hWnd);
    if (!window)
        return nullptr;
    // Input focus is asked of the window system only for a visible SDL window while HasDisplay()
    // holds.
    if (window->sdl && window->visible && HasDisplay())
        SDL_SetWindowInputFocus(window->sdl);
    if (activeWindow != hWnd)
        Activate(hWnd);
    // Activate already set the focus when it ran. Setting it here covers a window that was already
    // active.
    focusWindow = hWnd;
    return previous;
}

HWND WINAPI GetFocus(void)
{
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    return focusWindow;
}

HWND WINAPI GetActiveWindow(void)
{
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    return activeWindow;
}

BOOL WINAPI InvalidateRect(HWND hWnd, const RECT*, BOOL)
{
    // Nothing is repainted. The call only checks that the handle is known.
    if (!hWnd)
        return TRUE; // the whole screen
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    return FindWindow(hWnd) != nullptr;
}

namespace WinApiStandIn
{
namespace
{
// Moves within this time after a placing are taken as the window manager's answer. For example, a
// window placed at tick 1000 is still being placed until tick 2999.
const Uint64 PlacingTime = 2000; // ms
// At most this many re-placements are made after each placing.
const int MaxAttempts = 3;

// Moves in the very millisecond of the placing are the window manager's
// answer too.
bool StillPlacing(const Window& window)
{
    return window.placing && SDL_GetTicks64() - window.placedAt < PlacingTime;
}
} // namespace

void NotePlaced(Window& window)
{
    // Each placing resets the attempt count, so every placing gets its own MaxAttempts.
    window.placing = true;
    window.placedAt = SDL_GetTicks64();
    window.placeAttempts = 0;
}

void PlaceSdlWindow(Window& window)
{
    // This needs a window with an SDL window, and callers check window.sdl before calling.
    SDL_SetWindowPosition(window.sdl, window.clientRect.left, window.clientRect.top);
    NotePlaced(window);
}

void PlaceWindowsAgain()
{
    // This runs outside SDL's event reading, where SDL may be called. It finishes the work that
    // NoteWindowMoved and the resize handling only flag.
    for (Window* window : AllWindows())
    {
        if (window->sizeAgain && window->sdl)
        {
            // The flag is cleared even for a full-screen window, whose size is left to its mode.
            window->sizeAgain = false;
            if (!window->fullscreen)
                SDL_SetWindowSize(window->sdl,
                                  std::max(1, int(window->clientRect.right - window->clientRect.left)),
                                  std::max(1, int(window->clientRect.bottom - window->clientRect.top)));
        }
        if (!window->sdl)
            continue;
        // SDL places the client right once it knows the frame.
        int top = 0, left = 0, bottom = 0, right = 0;
        // Borders that all read as zero count as an unknown frame.
        bool frameKnown = SDL_GetWindowBordersSize(window->sdl, &top, &left, &bottom, &right) == 0 &&
                          (top || left || bottom || right);
        // A placing made while SDL still knew the old frame may leave the
        // client elsewhere, and SDL reports no move to where it believes the
        // window already is: the window system itself is asked.
        int x = 0, y = 0;
        if (!window->placeAgain && frameKnown && window->visible && !window->fullscreen &&
            StillPlacing(*window) && window->placeAttempts < MaxAttempts &&
            ClientOrigin(window->sdl, &x, &y) &&
            (x != window->clientRect.left || y != window->clientRect.top))
            window->placeAgain = true;
        if (!window->placeAgain)
            continue;
        // placeAgain stays set while the frame is unknown and the placing time runs, so a later
        // call retries. Once the time has passed, the window is placed even without a frame.
        if (!frameKnown && StillPlacing(*window))
            continue;
        // The attempt is counted, and placedAt is not renewed, so the time still runs from the
        // original placing.
        window->placeAgain = false;
        ++window->placeAttempts;
        SDL_SetWindowPosition(window->sdl, window->clientRect.left, window->clientRect.top);
    }
}

// The user moved the window: the record follows the window system.
void NoteWindowMoved(Window& window, int x, int y)
{
    // A full-screen window keeps its record, and a move to where the record already puts the
    // client changes nothing.
    if (window.fullscreen || (x == window.clientRect.left && y == window.clientRect.top))
        return;
    // The window manager may put the frame where the client was to be, until
    // SDL has learnt the frame's size: the client is placed again (not from
    // inside SDL's event reading, where SDL must not be called).
    if (StillPlacing(window) && window.placeAttempts < MaxAttempts)
    {
        window.placeAgain = true;
        return;
    }
    // A move accepted as the user's ends the placing, so later moves follow the window system at
    // once.
    window.placing = false;
    // For example, client {100,100,740,580} moved to (150,90) gives dx 50 and dy -10, so the
    // client becomes {150,90,790,570} and the frame shifts the same way.
    LONG dx = x - window.clientRect.left, dy = y - window.clientRect.top;
    window.clientRect = {window.clientRect.left + dx, window.clientRect.top + dy,
                         window.clientRect.right + dx, window.clientRect.bottom + dy};
    window.windowRect = {window.windowRect.left + dx, window.windowRect.top + dy,
                         window.windowRect.right + dx, window.windowRect.bottom + dy};
    PostMove(window);
    // WM_EXITSIZEMOVE is queued after WM_MOVE for each move accepted here.
    QueueInput(window.handle, WM_EXITSIZEMOVE, 0, 0);
}
} // namespace WinApiStandIn
