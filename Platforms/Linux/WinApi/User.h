// User-interface part of the Windows API stand-in, over SDL2: window classes
// and windows, the message queue, keyboard and mouse messages, cursors.
//
// Where it departs from the original interface:
// - One message queue serves the process; it is pumped on the thread that
//   calls PeekMessageA/GetMessageA (the thread that created the windows).
// - Window, cursor, icon, bitmap and device-context handles are small
//   numbers, so that SetClassLongA/SetWindowLongA (32-bit LONG) carry them.
// - Activation and close messages are posted, not sent.
// - Client and window rectangles are answered at once from the stored record;
//   the SDL window follows asynchronously (X11 resizes are asynchronous).
// - Frame metrics are fixed: caption 23, fixed frame 3, sizing frame 4,
//   thin border 1, menu 20, client edge 2.
// - There are no resources: LoadIconA of a module resource answers null.
// - Letters follow the keyboard layout, but punctuation keys give the virtual
//   keys of their US position whatever the layout (on a German layout the
//   key of ö gives VK_OEM_1, that of ß VK_OEM_MINUS), where Windows gives the
//   layout's own codes.
// - On X, Right Alt that the layout makes the level-3 shift is AltGr: it
//   arrives as Left Ctrl and Right Alt key downs, as on Windows.
// - A window keeps the client size it was given: a resize from outside (a
//   tiling window manager) is undone.
// - Moving a window is the window manager's: no WM_SYSCOMMAND comes before
//   it (SC_MOVE, 0xF012 for a title drag), so a window procedure cannot
//   refuse it; WM_MOVE and WM_EXITSIZEMOVE follow it. A full-screen window
//   has no frame to drag and is never moved. The one WM_SYSCOMMAND sent is
//   SC_CLOSE, by DefWindowProcA for Alt+F4; DefWindowProcA compares
//   wParam & 0xFFF0, as window procedures must.
//
// The user-interface part of qel_winapi: this header (with Gdi.h: monitors, display settings, device
// contexts, bitmaps; both gathered by WinApi.h), one file per area: Windows.cpp, MessageQueue.cpp,
// Keyboard.cpp (SDL scancodes to virtual keys, scan codes and code page 1252), Cursors.cpp (cursors, cursor
// position and clipping, mouse messages; without a window system the pointer starts at the centre of the
// primary display, as on Windows), Monitors.cpp, Gdi.cpp; shared state in UserInternal.h. Monitors, modes
// and the Direct3D stand-in's adapters all answer from the one display table (Display.h), whose test
// backend is SetDisplaysForTesting. WindowBridge.h gives the Direct3D stand-in the SDL window and the close
// request.
// - SDL events become messages as SDL reads them (an event watch), so SDL's fixed queue can never drop a
//   key change; moves in a row collapse into one. Text is attached to its key-down and posted by
//   TranslateMessage.
// - X11Session.cpp answers what SDL does not tell of X (libX11): whether Right Alt is AltGr, whether a
//   window manager runs, where the pointer is (GetCursorPos asks the server every time, relative to one of
//   our windows: a mode change, a restore or an activation moves the window or the pointer without a motion
//   event), and placing a full-screen window over its display when none does. The client keeps the place
//   and size the record gives it: a window manager's first placement of the frame and resizes from outside
//   are undone. The border is set before full screen and again after it (SDL ignores it meanwhile), and the
//   click that activates a window reaches it.
// - Full screen goes through SDL's full screen at every mode, the desktop's included; DesktopMode.cpp puts
//   the desktop mode back on every way out (ExitProcess through ExitHook.h, exit, fatal signals). A fatal
//   signal may stop the main thread inside a call that holds SDL's connection locked, so the handler never
//   asks SDL: DesktopRestorer.cpp records the desktop's modes (XRandR: screen size and each CRTC) over a
//   connection of its own before the first full-screen mode, and a thread of its own, woken through a pipe,
//   puts them back over a new connection; the handler waits for it at most 3 s, then the signal ends the
//   process. Requests SDL had already sent (a mode switch under way) would undo the restore, so the handler
//   first shuts SDL's socket down and the thread waits until the server has closed the game's client (a 1x1
//   pixmap made on SDL's connection is gone) before it restores.
// - Video start-up: with no video driver named and no DISPLAY or WAYLAND_DISPLAY, SDL's video is not
//   started (no library probe speaks) and one line says the game runs without a window. With one of them
//   set, only those window systems are tried (never SDL's offscreen or dummy driver, where the game would
//   run unseen); none answering gives the same line, naming the display. A driver named in SDL_VIDEODRIVER
//   (the tests' dummy) is taken as it is.
// - Once SDL runs on X, Xlib's I/O error handler (process-wide, so SDL's connection too) is ours: a lost
//   display (a logout, a crashed server) writes one line, "Display is gone: ...", flushes the streams and
//   ends with _exit(1) (through ExitHook.h's EndProcessNow, without the desktop-mode hook), since Xlib's
//   own exit would run the application's teardown on the dead connection (hangs, panics, leak reports).
//   Saves are committed files when the save returns, so they stay. A request the server refuses on SDL's
//   connection (another program destroyed the game's window: xdotool windowclose, a window manager's kill)
//   ends the game the same way, "Window is gone: ..." (or "Display refused a request: ..." for another
//   error), exit code 1, after the desktop's mode is put back apart from SDL. It is not taken as a close
//   request: with its window gone the game can show nothing, and a script may ignore OnClose.
//
// Tests: test_winui (tests/winapi: windows, queue, keys and text, mouse and cursors, monitors; headless,
// SDL events pushed directly), test_winui_xvfb (tests/winapi/XvfbInput_test.cpp: xdotool on a private Xvfb,
// skipped with a message when Xvfb or xdotool is missing; AltGr on a German layout, outside resizes),
// test_render_xorg and test_render_xorg_wm (tests/render/XorgModes_test.cpp: real mode switches on a
// private Xorg with the dummy driver, tests/support/XorgDummy.h, without and with openbox; under openbox
// the frame and place after full screen and the activating click; the desktop mode after a panic,
// ExitProcess, exit and fatal signals, in death-test children), test_window_ends_xorg
// (tests/e2e/WindowSystemEnds_test.cpp: the real brisko on that Xorg, ended by SIGTERM and SIGINT at random
// moments of full-screen play run after run under one single-instance mutex, and by xdotool windowclose
// windowed and in full screen: gone promptly, one line, the desktop's mode back, the save kept),
// tests/e2e/XvfbGame_test.cpp (keys and a click reach the listener and a control, a key bound from the
// script reaches the player's virtual device, WM_DELETE_WINDOW ends the run with 0, the cursor shown over a
// graphic, read back through XFIXES, is the texture its skin piece names, with its click point; message
// boxes are logged to standard error). No fuzz target or benchmark: nothing here reads outside data.
#pragma once
#include "Platforms/Linux/WinApi/WinTypes.h"

typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef WORD ATOM;
typedef struct HICON__* HICON;
typedef HICON HCURSOR;
typedef struct HBRUSH__* HBRUSH;
typedef struct HMENU__* HMENU;
typedef struct HDC__* HDC;
typedef struct HBITMAP__* HBITMAP;
typedef void* HGDIOBJ;
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

typedef const RECT* LPCRECT;

typedef struct tagMSG
{
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *LPMSG;

typedef struct tagWNDCLASSEXA
{
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
} WNDCLASSEXA, *LPWNDCLASSEXA;
typedef WNDCLASSEXA WNDCLASSEX;

typedef struct tagTRACKMOUSEEVENT
{
    DWORD cbSize;
    DWORD dwFlags;
    HWND hwndTrack;
    DWORD dwHoverTime;
} TRACKMOUSEEVENT, *LPTRACKMOUSEEVENT;

typedef struct _ICONINFO
{
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask;
    HBITMAP hbmColor;
} ICONINFO, *PICONINFO;

#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)(((WORD)(l)) | (((DWORD)(WORD)(h)) << 16)))
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEA
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)

// ---- messages ----
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ACTIVATEAPP 0x001C
#define WM_SETCURSOR 0x0020
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_SYSCOMMAND 0x0112
#define WM_KEYFIRST 0x0100
#define WM_KEYLAST 0x0109
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_MOUSEWHEEL 0x020A
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSELAST 0x020A
#define WM_EXITSIZEMOVE 0x0232
#define WM_MOUSELEAVE 0x02A3
#define WM_USER 0x0400

#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

#define SC_SIZE 0xF000
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_KEYMENU 0xF100
#define SC_SCREENSAVE 0xF140
#define SC_MONITORPOWER 0xF170

#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010
#define WHEEL_DELTA 120

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

#define TME_HOVER 0x00000001
#define TME_LEAVE 0x00000002
#define TME_CANCEL 0x80000000
#define HOVER_DEFAULT 0xFFFFFFFF

// ---- virtual keys ----
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_LWIN 0x5B
#define VK_RWIN 0x5C
#define VK_APPS 0x5D
#define VK_NUMPAD0 0x60
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F4 0x73
#define VK_F10 0x79
#define VK_F12 0x7B
#define VK_F24 0x87
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_OEM_3 0xC0
#define VK_OEM_4 0xDB
#define VK_OEM_5 0xDC
#define VK_OEM_6 0xDD
#define VK_OEM_7 0xDE
#define VK_OEM_102 0xE2

// ---- classes and windows ----
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020

#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_VISIBLE 0x10000000L
#define WS_MINIMIZE 0x20000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW 0x00CF0000L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_APPWINDOW 0x00040000L
#define CW_USEDEFAULT ((int)0x80000000)

#define GWL_WNDPROC (-4)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GCL_HCURSOR (-12)
#define GCL_HICON (-14)
#define GCLP_HCURSOR (-12)

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWNA 8
#define SW_RESTORE 9

#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)-1)
#define HWND_NOTOPMOST ((HWND)-2)
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080

#define IDI_APPLICATION MAKEINTRESOURCE(32512)
#define IDC_ARROW MAKEINTRESOURCE(32512)
#define IDC_IBEAM MAKEINTRESOURCE(32513)
#define IDC_WAIT MAKEINTRESOURCE(32514)
#define IDC_CROSS MAKEINTRESOURCE(32515)
#define IDC_HAND MAKEINTRESOURCE(32649)

#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_CLASS_DOES_NOT_EXIST 1411L
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#define ERROR_NOT_ENOUGH_QUOTA 1816L
#define ERROR_INVALID_CURSOR_HANDLE 1402L

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName);
HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName);
HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName);

// The class atom, or 0 with ERROR_CLASS_ALREADY_EXISTS / ERROR_INVALID_PARAMETER.
ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* lpwcx);
BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE hInstance);
// Opens an SDL window for the client area (borderless unless the style has a
// caption), hidden unless WS_VISIBLE. Sends WM_CREATE; -1 from it fails.
HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X,
                            int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam);
// Sends WM_DESTROY, closes the SDL window and drops the window's queued messages.
BOOL WINAPI DestroyWindow(HWND hWnd);
BOOL WINAPI IsWindow(HWND hWnd);
BOOL WINAPI IsWindowVisible(HWND hWnd);
// Previous visibility.
BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow);
BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);
LONG WINAPI SetWindowLongA(HWND hWnd, int nIndex, LONG dwNewLong);
LONG WINAPI GetWindowLongA(HWND hWnd, int nIndex);
LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int nIndex);
DWORD WINAPI SetClassLongA(HWND hWnd, int nIndex, LONG dwNewLong);
ULONG_PTR WINAPI SetClassLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString);
// Client rectangle: (0, 0, width, height). Window rectangle: screen coordinates.
BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect);
BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect);
BOOL WINAPI AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL bMenu, DWORD dwExStyle);
// Activation follows at once (WM_ACTIVATEAPP, WM_ACTIVATE posted); the SDL
// window is raised and its later focus events change nothing more.
BOOL WINAPI SetForegroundWindow(HWND hWnd);
HWND WINAPI GetForegroundWindow(void);
HWND WINAPI SetFocus(HWND hWnd);
HWND WINAPI GetFocus(void);
HWND WINAPI GetActiveWindow(void);
// Nothing is painted by the window system: the renderer presents whole frames.
BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);

// ---- messages ----
// SDL events become messages with Windows' numbers and parameter bits:
// focus changes WM_ACTIVATEAPP/WM_ACTIVATE, the window's close WM_CLOSE (never
// WM_QUIT), a move by the user WM_MOVE then WM_EXITSIZEMOVE, keys
// WM_(SYS)KEYDOWN/UP, text WM_CHAR through TranslateMessage, the mouse
// WM_MOUSEMOVE, button and wheel messages and WM_MOUSELEAVE. Input messages
// are never dropped; PostMessageA fails with ERROR_NOT_ENOUGH_QUOTA beyond
// 10000 posted messages.
BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
BOOL WINAPI TranslateMessage(const MSG* lpMsg);
LRESULT WINAPI DispatchMessageA(const MSG* lpMsg);
LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
void WINAPI PostQuitMessage(int nExitCode);
LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL WINAPI TrackMouseEvent(LPTRACKMOUSEEVENT lpEventTrack);
// Key state as the queue has seen it: bit 15 down, bit 0 toggled.
short WINAPI GetKeyState(int nVirtKey);

// Raw input is never delivered (nothing reads it); registering records the
// devices and accepts a null target window.
typedef struct tagRAWINPUTDEVICE
{
    WORD usUsagePage;
    WORD usUsage;
    DWORD dwFlags;
    HWND hwndTarget;
} RAWINPUTDEVICE, *PRAWINPUTDEVICE;
typedef const RAWINPUTDEVICE* PCRAWINPUTDEVICE;
#define RIDEV_REMOVE 0x00000001
BOOL WINAPI RegisterRawInputDevices(PCRAWINPUTDEVICE pRawInputDevices, UINT uiNumDevices, UINT cbSize);

// ---- cursors ----
int WINAPI ShowCursor(BOOL bShow);
HCURSOR WINAPI SetCursor(HCURSOR hCursor);
// The same rectangle again changes nothing.
BOOL WINAPI ClipCursor(const RECT* lpRect);
BOOL WINAPI GetClipCursor(LPRECT lpRect);
BOOL WINAPI GetCursorPos(LPPOINT lpPoint);
BOOL WINAPI SetCursorPos(int X, int Y);
BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint);
BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint);
HCURSOR WINAPI CreateCursor(HINSTANCE hInst, int xHotSpot, int yHotSpot, int nWidth, int nHeight,
                            const void* pvANDPlane, const void* pvXORPlane);
// Cursors and icons from a colour bitmap (32-bit BGRA: its alpha, or the mask
// when all alpha is 0) or a monochrome one.
HICON WINAPI CreateIconIndirect(PICONINFO piconinfo);
BOOL WINAPI DestroyCursor(HCURSOR hCursor);
BOOL WINAPI DestroyIcon(HICON hIcon);
