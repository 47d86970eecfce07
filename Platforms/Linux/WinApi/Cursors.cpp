// The mouse: cursors as SDL cursors, the cursor position and clipping, and
// SDL mouse events as the window's mouse messages.
#include "Platforms/Linux/WinApi/Display.h"
#include "Platforms/Linux/WinApi/Kernel.h"
#include "Platforms/Linux/WinApi/UserInternal.h"
#include "Platforms/Linux/WinApi/X11Session.h"
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace WinApiStandIn
{
namespace
{
// Owns every cursor created here, keyed by the handle value that is handed out.
SystemMap<uintptr_t, std::unique_ptr<Cursor>>& Cursors()
{
    static auto* cursors = SystemNew<SystemMap<uintptr_t, std::unique_ptr<Cursor>>>();
    return *cursors;
}

uintptr_t nextCursor = HANDLE_CURSOR + 0x100; // below: the system cursors
// Display counter: the cursor is visible while the counter is zero or more. It starts at 0, so a
// single ShowCursor(FALSE) hides it.
int showCount = 0;
// The cursor chosen by SetCursor or a window class; null shows none.
HCURSOR currentCursor = nullptr;
// Screen coordinates, when the window system does not say. Windows starts
// the pointer at the centre of the primary display; so does this, when the
// position is first asked for or set, so that a headless game has its
// pointer over a centred window.
POINT mousePosition{0, 0};
bool mousePlaced = false;
// Whether ClipCursor holds a rectangle. clipRect stays in screen coordinates for GetClipCursor and
// for the unchanged-rectangle test.
bool clipped = false;
RECT clipRect{};

// Returned by reference and centred on the primary display on first use: a primary display of 0,0
// to 1920,1080 gives 960,540. With no displays it stays at 0,0.
POINT& MousePosition()
{
    if (!mousePlaced)
    {
        mousePlaced = true;
        if (GetDisplayCount() > 0)
        {
            const RECT primary = MonitorRect(GetDisplay(0));
            mousePosition = {(primary.left + primary.right) / 2, (primary.top + primary.bottom) / 2};
        }
    }
    return mousePosition;
}

// A zero handle takes the next one from nextCursor, while LoadCursorA passes fixed handles. A
// cursor already stored under that handle is replaced.
HCURSOR AddCursor(std::unique_ptr<Cursor> cursor, uintptr_t handle = 0)
{
    if (!handle)
        handle = nextCursor++;
    Cursors()[handle] = std::move(cursor);
    return reinterpret_cast<HCURSOR>(handle);
}

// Creates the SDL cursor on first use and caches it. Before SDL video exists, it returns whatever
// is cached, possibly null, so creation waits. Empty ARGB pixels mean a system cursor. The surface
// only wraps the argb pixels and is freed once the cursor is made.
SDL_Cursor* SdlCursorOf(Cursor& cursor)
{
    if (cursor.sdl || !SDL_WasInit(SDL_INIT_VIDEO))
        return cursor.sdl;
    if (cursor.argb.empty())
    {
        cursor.sdl = SDL_CreateSystemCursor(cursor.systemCursor);
        return cursor.sdl;
    }
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(cursor.argb.data(), cursor.width, cursor.height,
                                                              32, cursor.width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (surface)
    {
        cursor.sdl = SDL_CreateColorCursor(surface, cursor.hotX, cursor.hotY);
        SDL_FreeSurface(surface);
    }
    return cursor.sdl;
}

// The cursor is shown only while the counter is not negative and the handle names a known cursor.
// If its SDL cursor could not be made, SDL's previously set cursor stays in use.
void ShowCurrentCursor()
{
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return;
    Cursor* cursor = currentCursor ? FindCursor(currentCursor) : nullptr;
    SDL_Cursor* sdl = cursor ? SdlCursorOf(*cursor) : nullptr;
    if (sdl)
        SDL_SetCursor(sdl);
    SDL_ShowCursor(showCount >= 0 && cursor ? SDL_ENABLE : SDL_DISABLE);
}

// Bit (x, y) of a monochrome plane with rows padded to 16 bits.
bool MonoBit(const uint8_t* plane, int width, int x, int y)
{
    // Rows are rounded up to a whole number of 16-bit units: width 20 gives 4 bytes per row, so
    // pixel (9, 1) is bit 6 of byte 5, counted from the most significant bit.
    int stride = ((width + 15) / 16) * 2;
    return (plane[y * stride + x / 8] >> (7 - x % 8)) & 1;
}

// AND/XOR planes: 1/0 transparent, 0/0 black, 0/1 white, 1/1 inverted
// (shown black: SDL colour cursors cannot invert).
uint32_t MonoPixel(bool andBit, bool xorBit)
{
    if (andBit && !xorBit)
        return 0;
    return xorBit && !andBit ? 0xFFFFFFFFu : 0xFF000000u;
}

// The window with SDL's mouse focus, else the active window, else null.
Window* WindowUnderMouse()
{
    for (Window* window : AllWindows())
        if (window->sdl && SDL_GetMouseFocus() == window->sdl)
            return window;
    HWND active = ActiveWindowHandle();
    return active ? FindWindow(active) : nullptr;
}

// Builds the MK_ key-state word. Shift and Control count when either SDL's modifier state or
// IsKeyDown reports them down.
WPARAM ButtonFlags(Uint32 buttons)
{
    WPARAM flags = 0;
    if (buttons & SDL_BUTTON_LMASK)
        flags |= MK_LBUTTON;
    if (buttons & SDL_BUTTON_RMASK)
        flags |= MK_RBUTTON;
    if (buttons & SDL_BUTTON_MMASK)
        flags |= MK_MBUTTON;
    SDL_Keymod modifiers = SDL_GetModState();
    if ((modifiers & KMOD_SHIFT) || IsKeyDown(VK_SHIFT))
        flags |= MK_SHIFT;
    if ((modifiers & KMOD_CTRL) || IsKeyDown(VK_CONTROL))
        flags |= MK_CONTROL;
    return flags;
}
} // namespace

// Null for a handle never handed out or already destroyed.
Cursor* FindCursor(HCURSOR handle)
{
    auto found = Cursors().find(reinterpret_cast<uintptr_t>(handle));
    return found == Cursors().end() ? nullptr : found->second.get();
}

void ApplyClassCursor(Window& window)
{
    // The class cursor is taken only by the window under the pointer or by a sole window, so one
    // window does not change the cursor shown over another. A class with no cursor then clears the
    // current one.
    if (!window.windowClass->cursor && currentCursor == nullptr)
        return;
    if (WindowUnderMouse() == &window || AllWindows().size() == 1)
    {
        currentCursor = window.windowClass->cursor;
        ShowCurrentCursor();
    }
}

// Client 10,20 in a client area starting at 100,50 is stored as screen 110,70.
void NoteMousePosition(const Window& window, int clientX, int clientY)
{
    MousePosition() = {window.clientRect.left + clientX, window.clientRect.top + clientY};
}

POINT LastMousePosition()
{
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    // Not placed from here: a message posted by a program that never opens a
    // window reads no display table.
    return mousePosition;
}

void TranslateMouseEvent(const SDL_Event& event)
{
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    // Each event type keeps its window ID in a different member, and any other type is read as a
    // button event. Events for windows not known here are dropped.
    Uint32 windowId = event.type == SDL_MOUSEMOTION  ? event.motion.windowID
                      : event.type == SDL_MOUSEWHEEL ? event.wheel.windowID
                                                     : event.button.windowID;
    Window* window = FindWindowBySdlId(windowId);
    if (!window)
        return;
    if (event.type == SDL_MOUSEMOTION)
    {
        NoteMousePosition(*window, event.motion.x, event.motion.y);
        QueueInput(window->handle, WM_MOUSEMOVE, ButtonFlags(event.motion.state),
                   MAKELPARAM(event.motion.x, event.motion.y));
        return;
    }
    if (event.type == SDL_MOUSEWHEEL)
    {
        // One notch is WHEEL_DELTA, negated when SDL reports flipped direction. It goes in the
        // high word, so y = -1 gives -120, stored as 0xFF88 in bits 16 to 31. The position sent is
        // the last noted screen position.
        int delta =
            (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y) * WHEEL_DELTA;
        QueueInput(window->handle, WM_MOUSEWHEEL,
                   (WPARAM(WORD(short(delta))) << 16) | ButtonFlags(SDL_GetMouseState(nullptr, nullptr)),
                   MAKELPARAM(MousePosition().x, MousePosition().y));
        return;
    }
    const SDL_MouseButtonEvent& button = event.button;
    UINT down, up;
    switch (button.button)
    {
    case SDL_BUTTON_LEFT:
        down = WM_LBUTTONDOWN, up = WM_LBUTTONUP;
        break;
    case SDL_BUTTON_RIGHT:
        down = WM_RBUTTONDOWN, up = WM_RBUTTONUP;
        break;
    case SDL_BUTTON_MIDDLE:
        down = WM_MBUTTONDOWN, up = WM_MBUTTONUP;
        break;
    default:
        return; // other buttons have no message here
    }
    NoteMousePosition(*window, button.x, button.y);
    // Releases keep the up message, and presses choose below.
    UINT message = up;
    if (event.type == SDL_MOUSEBUTTONDOWN)
    {
        // Every second click of a series is the double click (DBLCLK = DOWN + 2),
        // for classes that ask for them.
        bool doubleClick =
            button.clicks >= 2 && button.clicks % 2 == 0 && (window->windowClass->style & CS_DBLCLKS);
        // With CS_DBLCLKS, clicks 1, 2, 3 and 4 give DOWN, DBLCLK, DOWN, DBLCLK; without it, every
        // press is DOWN.
        message = doubleClick ? down + 2 : down;
    }
    QueueInput(window->handle, message, ButtonFlags(SDL_GetMouseState(nullptr, nullptr)),
               MAKELPARAM(button.x, button.y));
}
} // namespace WinApiStandIn

using namespace WinApiStandIn;

HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName)
{
    // Only the predefined cursors are served, so a module handle or a named resource fails.
    if (hInstance || !IS_INTRESOURCE(lpCursorName))
    {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    struct System
    {
        WORD id;
        SDL_SystemCursor cursor;
    };
    static const System systems[] = {{32512, SDL_SYSTEM_CURSOR_ARROW},
                                     {32513, SDL_SYSTEM_CURSOR_IBEAM},
                                     {32514, SDL_SYSTEM_CURSOR_WAIT},
                                     {32515, SDL_SYSTEM_CURSOR_CROSSHAIR},
                                     {32649, SDL_SYSTEM_CURSOR_HAND}};
    // The integer resource ID is the low word of the pointer value.
    WORD id = WORD(reinterpret_cast<uintptr_t>(lpCursorName));
    for (const System& system : systems)
    {
        if (system.id != id)
            continue;
        std::lock_guard<std::recursive_mutex> guard(UserLock());
        // Each system cursor gets the fixed handle HANDLE_CURSOR plus its table index. It is
        // created on the first load and shared by every later load.
        uintptr_t handle = HANDLE_CURSOR + size_t(&system - systems);
        if (!FindCursor(reinterpret_cast<HCURSOR>(handle)))
        {
            auto cursor = std::make_unique<Cursor>();
            cursor->systemCursor = system.cursor;
            AddCursor(std::move(cursor), handle);
        }
        return reinterpret_cast<HCURSOR>(handle);
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

// Returns the counter after the change: shows and hides are counted, not set.
int WINAPI ShowCursor(BOOL bShow)
{
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    showCount += bShow ? 1 : -1;
    ShowCurrentCursor();
    return showCount;
}

HCURSOR WINAPI SetCursor(HCURSOR hCursor)
{
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    HCURSOR previous = currentCursor;
    // An unknown handle leaves the current cursor as it is and still returns it. A null handle is
    // accepted and hides the cursor.
    if (hCursor && !FindCursor(hCursor))
    {
        SetLastError(ERROR_INVALID_CURSOR_HANDLE);
        return previous;
    }
    currentCursor = hCursor;
    ShowCurrentCursor();
    return previous;
}

BOOL WINAPI ClipCursor(const RECT* lpRect)
{
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    // The input system clips every frame: an unchanged rectangle costs nothing.
    if (clipped == (lpRect != nullptr) && (!lpRect || memcmp(lpRect, &clipRect, sizeof(RECT)) == 0))
        return TRUE;
    clipped = lpRect != nullptr;
    if (lpRect)
        clipRect = *lpRect;
    // SDL confines the mouse per window: each window gets its share of the rectangle.
    for (Window* window : AllWindows())
    {
        if (!window->sdl)
            continue;
        if (!lpRect)
        {
            SDL_SetWindowMouseRect(window->sdl, nullptr);
            continue;
        }
        // A clip of 100,100 to 740,580 on a client area at 100,100 becomes x 0, y 0, w 640, h 480.
        // An empty or inverted rectangle confines nothing.
        SDL_Rect rect{int(lpRect->left - window->clientRect.left), int(lpRect->top - window->clientRect.top),
                      int(lpRect->right - lpRect->left), int(lpRect->bottom - lpRect->top)};
        SDL_SetWindowMouseRect(window->sdl, rect.w > 0 && rect.h > 0 ? &rect : nullptr);
    }
    return TRUE;
}

BOOL WINAPI GetClipCursor(LPRECT lpRect)
{
    // A null output fails without setting an error.
    if (!lpRect)
        return FALSE;
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    if (clipped)
    {
        *lpRect = clipRect;
        return TRUE;
    }
    // Unclipped: the whole virtual desktop.
    *lpRect = VirtualDesktop();
    return TRUE;
}

BOOL WINAPI GetCursorPos(LPPOINT lpPoint)
{
    if (!lpPoint)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    // On X the server says where the pointer is now: it moves without a
    // motion event when a mode change, a restore or an activation moves the
    // window or the pointer. Read relative to one of our windows, so that
    // ScreenToClient gives the server's answer even before the window's new
    // place is known here.
    Window* reference = WindowUnderMouse();
    // If the window under the pointer has no SDL window, the first window that has one becomes the
    // reference. If none has one, the last window is kept and the server is not asked.
    for (Window* window : AllWindows())
        if (!reference || !reference->sdl)
            reference = window;
    int clientX = 0, clientY = 0;
    if (reference && reference->sdl && SDL_WasInit(SDL_INIT_VIDEO) &&
        PointerInWindow(reference->sdl, &clientX, &clientY))
    {
        // Stored as the screen position, so later reads that get no server answer start from it.
        NoteMousePosition(*reference, clientX, clientY);
        *lpPoint = MousePosition();
        return TRUE;
    }
    // Elsewhere, over one of our windows, the motion events tell the
    // position: SDL's global state misses motion made by XTest
    // (remote-control tools).
    bool overOurWindow = false;
    for (Window* window : AllWindows())
        overOurWindow = overOurWindow || (window->sdl && SDL_GetMouseFocus() == window->sdl);
    // Used only when the pointer is outside all our windows and video and a display exist.
    // Otherwise the last noted position is returned.
    if (SDL_WasInit(SDL_INIT_VIDEO) && HasDisplay() && !overOurWindow)
    {
        int x = 0, y = 0;
        SDL_GetGlobalMouseState(&x, &y);
        *lpPoint = {x, y};
        return TRUE;
    }
    *lpPoint = MousePosition();
    return TRUE;
}

BOOL WINAPI SetCursorPos(int X, int Y)
{
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    // Stored even without a display, so GetCursorPos and wheel messages report it in headless
    // runs.
    MousePosition() = {X, Y};
    if (SDL_WasInit(SDL_INIT_VIDEO) && HasDisplay())
        SDL_WarpMouseGlobal(X, Y);
    return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint)
{
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    Window* window = FindWindow(hWnd);
    if (!window || !lpPoint)
        return FALSE;
    // Only the client origin is subtracted, so the result may be negative or lie beyond the client
    // area.
    lpPoint->x -= window->clientRect.left;
    lpPoint->y -= window->clientRect.top;
    return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint)
{
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    Window* window = FindWindow(hWnd);
    if (!window || !lpPoint)
        return FALSE;
    lpPoint->x += window->clientRect.left;
    lpPoint->y += window->clientRect.top;
    return TRUE;
}

HCURSOR WINAPI CreateCursor(HINSTANCE, int xHotSpot, int yHotSpot, int nWidth, int nHeight,
                            const void* pvANDPlane, const void* pvXORPlane)
{
    // Each side is limited to 1 to 256 pixels. Both planes hold one bit per pixel, with the row
    // padding MonoBit expects.
    if (nWidth <= 0 || nHeight <= 0 || nWidth > 256 || nHeight > 256 || !pvANDPlane || !pvXORPlane)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto cursor = std::make_unique<Cursor>();
    cursor->hotX = xHotSpot;
    cursor->hotY = yHotSpot;
    cursor->width = nWidth;
    cursor->height = nHeight;
    cursor->argb.resize(size_t(nWidth) * size_t(nHeight));
    auto andPlane = static_cast<const uint8_t*>(pvANDPlane);
    auto xorPlane = static_cast<const uint8_t*>(pvXORPlane);
    for (int y = 0; y < nHeight; ++y)
        for (int x = 0; x < nWidth; ++x)
            cursor->argb[size_t(y * nWidth + x)] =
                MonoPixel(MonoBit(andPlane, nWidth, x, y), MonoBit(xorPlane, nWidth, x, y));
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    return AddCursor(std::move(cursor));
}

HICON WINAPI CreateIconIndirect(PICONINFO piconinfo)
{
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    // The mask must exist, and a colour bitmap, if one is named, must exist too.
    Bitmap* mask = piconinfo ? FindBitmap(piconinfo->hbmMask) : nullptr;
    Bitmap* color = piconinfo && piconinfo->hbmColor ? FindBitmap(piconinfo->hbmColor) : nullptr;
    if (!mask || (piconinfo->hbmColor && !color))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto cursor = std::make_unique<Cursor>();
    // Icons click at their centre; cursors where they say.
    cursor->width = mask->width;
    cursor->height = color ? mask->height : mask->height / 2; // a monochrome mask holds AND over XOR
    // A one-row monochrome mask halves to height 0 and is refused here.
    if (cursor->width <= 0 || cursor->height <= 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A click point outside the image is taken to its nearest pixel: SDL
    // refuses such cursors.
    cursor->hotX =
        piconinfo->fIcon ? cursor->width / 2 : int(std::min<DWORD>(piconinfo->xHotspot, cursor->width - 1));
    // For example, yHotspot 40 on a 32-row image gives 31, and an icon of 32 by 32 clicks at
    // 16,16.
    cursor->hotY =
        piconinfo->fIcon ? cursor->height / 2 : int(std::min<DWORD>(piconinfo->yHotspot, cursor->height - 1));
    // Pixels not written below stay 0, which is fully transparent, for example where the colour
    // bitmap is smaller than the mask.
    cursor->argb.resize(size_t(cursor->width) * size_t(cursor->height));
    if (color && color->bitsPerPixel == 32)
    {
        // Only the area covered by both images is copied.
        int width = std::min(cursor->width, color->width), height = std::min(cursor->height, color->height);
        bool anyAlpha = false;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const uint8_t* p = &color->bits[size_t(y * color->width + x) * 4];
                // Bytes are taken as blue, green, red and alpha in memory order, forming an
                // ARGB8888 value.
                uint32_t pixel =
                    uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
                anyAlpha = anyAlpha || p[3] != 0;
                cursor->argb[size_t(y * cursor->width + x)] = pixel;
            }
        // A colour image with no alpha anywhere takes its transparency from a 1-bit mask: a set
        // bit is transparent, and every other pixel is made opaque. Without a 1-bit mask, every
        // copied pixel becomes opaque.
        if (!anyAlpha)
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                {
                    bool transparent =
                        mask->bitsPerPixel == 1 && MonoBit(mask->bits.data(), mask->width, x, y);
                    uint32_t& pixel = cursor->argb[size_t(y * cursor->width + x)];
                    pixel = transparent ? 0 : (pixel | 0xFF000000u);
                }
    }
    else if (mask->bitsPerPixel == 1)
    {
        for (int y = 0; y < cursor->height; ++y)
            for (int x = 0; x < cursor->width; ++x)
            {
                bool andBit = MonoBit(mask->bits.data(), mask->width, x, y);
                bool xorBit = color ? false : MonoBit(mask->bits.data(), mask->width, x, y + cursor->height);
                cursor->argb[size_t(y * cursor->width + x)] = MonoPixel(andBit, xorBit);
            }
    }
    return AddCursor(std::move(cursor));
}

BOOL WINAPI DestroyCursor(HCURSOR hCursor)
{
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    uintptr_t handle = reinterpret_cast<uintptr_t>(hCursor);
    auto found = Cursors().find(handle);
    // The shared system cursors stay.
    if (found == Cursors().end() || handle < HANDLE_CURSOR + 0x100 || hCursor == currentCursor)
        return found != Cursors().end();
    if (found->second->sdl)
        SDL_FreeCursor(found->second->sdl);
    Cursors().erase(found);
    return TRUE;
}

BOOL WINAPI DestroyIcon(HICON hIcon)
{
    // Icons and cursors share one table, so an icon is destroyed the same way as a cursor.
    return DestroyCursor(hIcon);
}

BOOL WINAPI RegisterRawInputDevices(PCRAWINPUTDEVICE pRawInputDevices, UINT uiNumDevices, UINT cbSize)
{
    // Checks only the arguments and that each named target window exists; nothing is stored.
    if (!pRawInputDevices || uiNumDevices == 0 || cbSize != sizeof(RAWINPUTDEVICE))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    for (UINT i = 0; i < uiNumDevices; ++i)
        if (pRawInputDevices[i].hwndTarget && !FindWindow(pRawInputDevices[i].hwndTarget))
            return FALSE;
    return TRUE;
}
