// What SDL does not tell of the X window system: the keyboard layout's
// AltGr key, whether a window manager runs, where a window's client area
// and the pointer really are, and placing a window over a display when none does. Every
// answer is "no" under other video drivers.
#include "Platforms/Linux/WinApi/X11Session.h"
#include "Platforms/Linux/WinApi/DesktopRestorer.h"
#include "Platforms/Linux/WinApi/ExitHook.h"
#include <SDL_syswm.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <cstdio>

namespace WinApiStandIn
{
namespace
{
// Xlib's own handler calls exit(), whose handlers would tear the game down
// through the dead connection: they hang, or panic over what is still in
// use. Nothing can be shown any more, and what a save committed is on disk.
// The server may still run (it closed the game's client: xkill) and get its
// desktop mode back over a new connection; one that is gone refuses that
// at once.
int OnLostDisplay(Display* display)
{
    char line[512];
    snprintf(line, sizeof(line),
             "Display is gone: the connection to the X display \"%s\" was lost, the game ends\n",
             display ? DisplayString(display) : "");
    if (!IsDesktopRestorerDisplay(display))
        RestoreDesktopModeIfHeld();
    EndProcessNow(1, line);
}

// Xlib's own handler of a refused request calls exit() too, from inside the
// frame. The usual cause is another program that destroyed the game's
// window (xdotool windowclose, a window manager's kill): nothing can be
// shown any more, so the game ends as for a lost display, but the server is
// still there and gets its desktop mode back.
int OnRefusedRequest(Display* display, XErrorEvent* error)
{
    if (IsDesktopRestorerDisplay(display))
        return 0;
    char reason[160] = "";
    XGetErrorText(display, error->error_code, reason, sizeof(reason));
    char line[512];
    if (error->error_code == BadWindow || error->error_code == BadDrawable)
        snprintf(line, sizeof(line),
                 "Window is gone: the game's window on the X display \"%s\" was destroyed from outside (%s), "
                 "the game ends\n",
                 DisplayString(display), reason);
    else
        snprintf(line, sizeof(line),
                 "Display refused a request: the X display \"%s\" answered %s (request %d), the game ends\n",
                 DisplayString(display), reason, int(error->request_code));
    RestoreDesktopModeIfHeld();
    EndProcessNow(1, line);
}

// Right Alt on the keyboards X servers describe (evdev code 100 + 8).
const KeyCode RightAltKeyCode = 108;

Display* DisplayOf(SDL_Window* window, ::Window* xwindow = nullptr)
{
    if (!window)
        return nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return nullptr;
    if (xwindow)
        *xwindow = info.info.x11.window;
    return info.info.x11.display;
}
} // namespace

bool RightAltIsAltGr(SDL_Window* window)
{
    Display* display = DisplayOf(window);
    if (!display)
        return false;
    XkbStateRec state{};
    int group = XkbGetState(display, XkbUseCoreKbd, &state) == Success ? state.group : 0;
    KeySym symbol = XkbKeycodeToKeysym(display, RightAltKeyCode, group, 0);
    return symbol == XK_ISO_Level3_Shift || symbol == XK_Mode_switch;
}

bool HasWindowManager(SDL_Window* window)
{
    Display* display = DisplayOf(window);
    if (!display)
        return true; // other drivers place their windows themselves
    // An EWMH window manager names its check window on the root window, and
    // the check window names itself.
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None)
        return false;
    auto checkWindowOf = [&](::Window owner)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        ::Window result = None;
        if (XGetWindowProperty(display, owner, check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                               &remaining, &data) == Success &&
            data && type == XA_WINDOW && format == 32 && count == 1)
            result = ::Window(*reinterpret_cast<unsigned long*>(data));
        if (data)
            XFree(data);
        return result;
    };
    // A window manager that has gone leaves a stale name behind: errors of
    // the lookup on a dead window are ignored.
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    ::Window wm = checkWindowOf(DefaultRootWindow(display));
    bool alive = wm != None && checkWindowOf(wm) == wm;
    XSync(display, False);
    XSetErrorHandler(previous);
    return alive;
}

bool ClientOrigin(SDL_Window* window, int* x, int* y)
{
    ::Window xwindow = None;
    Display* display = DisplayOf(window, &xwindow);
    ::Window child = None;
    return display && XTranslateCoordinates(display, xwindow, DefaultRootWindow(display), 0, 0, x, y, &child);
}

bool PointerInWindow(SDL_Window* window, int* x, int* y)
{
    ::Window xwindow = None;
    Display* display = DisplayOf(window, &xwindow);
    ::Window root = None, child = None;
    int rootX = 0, rootY = 0;
    unsigned int buttons = 0;
    return display && XQueryPointer(display, xwindow, &root, &child, &rootX, &rootY, x, y, &buttons);
}

void CoverArea(SDL_Window* window, int x, int y, int width, int height)
{
    ::Window xwindow = None;
    Display* display = DisplayOf(window, &xwindow);
    if (!display)
        return;
    XMoveResizeWindow(display, xwindow, x, y, unsigned(width), unsigned(height));
    XRaiseWindow(display, xwindow);
    XFlush(display);
}

void EndProcessOnLostDisplay()
{
    XSetIOErrorHandler(OnLostDisplay);
    XSetErrorHandler(OnRefusedRequest);
}
} // namespace WinApiStandIn
