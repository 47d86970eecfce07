// Shared state of the user-interface stand-in's sources; not for engine code.
#pragma once
#include "Platforms/Linux/WinApi/Gdi.h"
#include "Platforms/Linux/WinApi/SystemAllocator.h"
#include <SDL.h>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace WinApiStandIn
{
// One lock guards windows, classes, cursors and the queue: the engine uses
// them from one thread, other threads only post.
std::recursive_mutex& UserLock();

// Initialises SDL's video once; false when it cannot (then windows have no
// SDL window and the queue holds only posted messages).
bool EnsureVideo();
// Turns SDL's events into messages as SDL reads them (MessageQueue.cpp).
void WatchSdlEvents();

struct WindowClass : SystemObject
{
    SystemString name;
    UINT style = 0;
    WNDPROC procedure = nullptr;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
};

struct Window : SystemObject
{
    HWND handle = nullptr;
    WindowClass* windowClass = nullptr;
    WNDPROC procedure = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT windowRect{}; // screen coordinates, frame included
    RECT clientRect{}; // screen coordinates
    bool visible = false;
    bool fullscreen = false;
    bool trackLeave = false;
    SDL_Window* sdl = nullptr;
    SystemString title;
    // Set when the stand-in itself placed the SDL window: moves the window
    // manager makes soon after are its frame being put where the client was
    // meant to be, and the client is placed again (a few times at most).
    bool placing = false;
    Uint64 placedAt = 0; // SDL's milliseconds
    int placeAttempts = 0;
    bool placeAgain = false;
    // Something outside resized the window: it gets its size back, so that
    // drawing and mouse coordinates keep agreeing with the record.
    bool sizeAgain = false;
};

// With UserLock held. Null (and ERROR_INVALID_WINDOW_HANDLE) for an unknown handle.
Window* FindWindow(HWND handle);
Window* FindWindowBySdlId(Uint32 id);
// Windows in creation order.
std::vector<Window*> AllWindows();
// The frame AdjustWindowRectEx adds around a client area.
RECT FrameOf(DWORD style, bool menu, DWORD exStyle);
// Makes a WS_POPUP window full screen on its display while that display runs
// a full-screen mode, and windowed again otherwise.
void ApplyFullscreen(Window& window);
// Records which SDL windows hold a full-screen mode, whose desktop mode is
// put back on every way out of the process (DesktopMode.cpp).
void NoteFullscreenMode(SDL_Window* window, bool holdsMode);
// Before a window takes a full-screen mode: records the desktop's.
void PrepareFullscreenMode(SDL_Window* window);
// The window the user-interface activation follows; null when none.
HWND ActiveWindowHandle();
// Activation changes with their messages (WM_ACTIVATEAPP, WM_ACTIVATE).
void Activate(HWND window);
void Deactivate(HWND window);

// The queue.
struct QueuedMessage
{
    MSG msg{};
    SystemString characters; // what TranslateMessage makes of a key-down
    bool posted = false;     // by PostMessageA, which has a limit
    uint64_t serial = 0;     // order of arrival
};
// Appends an input message (never refused).
void QueueInput(const QueuedMessage& message);
void QueueInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Drops the queued messages of a destroyed window.
void ForgetWindowMessages(HWND hwnd);
// The last key-down still queued, to which text input belongs; null if none.
QueuedMessage* LastQueuedKeyDown();
DWORD MessageTime();
// The user moved a window (an SDL move event).
void NoteWindowMoved(Window& window, int x, int y);
// Puts the SDL window's client area where the record has it.
void PlaceSdlWindow(Window& window);
// The stand-in has just placed the window itself (PlaceSdlWindow, showing).
void NotePlaced(Window& window);
// Places again the windows whose frame the window manager put in the way.
void PlaceWindowsAgain();

// SDL events to messages (Keyboard.cpp and the queue).
void TranslateKeyEvent(const SDL_KeyboardEvent& event);
void TranslateTextEvent(const SDL_TextInputEvent& event);
void TranslateMouseEvent(const SDL_Event& event);
void TranslateWindowEvent(const SDL_WindowEvent& event);
// Key state bits for GetKeyState.
void SetKeyDown(int virtualKey, bool down);
bool IsKeyDown(int virtualKey);

// Cursors (Cursors.cpp).
struct Cursor : SystemObject
{
    int hotX = 0, hotY = 0, width = 0, height = 0;
    SystemVector<uint32_t> argb; // empty: a system cursor
    SDL_SystemCursor systemCursor = SDL_SYSTEM_CURSOR_ARROW;
    SDL_Cursor* sdl = nullptr;
};
Cursor* FindCursor(HCURSOR handle);
// Shows the class cursor of the window under the mouse.
void ApplyClassCursor(Window& window);
// Mouse position tracked from events, for when no window system reports it.
void NoteMousePosition(const Window& window, int clientX, int clientY);
POINT LastMousePosition();

// Monitors (Monitors.cpp): the rectangle of a display in its current mode,
// and the box around all of them.
struct DisplayInfo;
RECT MonitorRect(const DisplayInfo& display);
RECT VirtualDesktop();

// UTF-8 text as characters of the 8-bit code page; '?' for what it lacks.
std::string Utf8ToCodePage(const char* text);

// Bitmaps (Gdi.cpp).
struct Bitmap : SystemObject
{
    int width = 0, height = 0;
    UINT bitsPerPixel = 0;
    SystemVector<uint8_t> bits; // rows padded to 16 bits
};
Bitmap* FindBitmap(HBITMAP handle);

// Small-number handles: kinds are told apart by their range.
enum HandleKind : uintptr_t
{
    HANDLE_WINDOW = 0x20000,
    HANDLE_CURSOR = 0x30000,
    HANDLE_BITMAP = 0x40000,
    HANDLE_DC = 0x50000,
};
} // namespace WinApiStandIn
