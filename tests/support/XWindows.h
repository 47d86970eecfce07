// Finding a game's windows on a test's X server by their titles, and asking
// one to close as a window manager does.
#pragma once
#include <X11/Xlib.h>
#include <string>

namespace QelTest
{
// WM_NAME, or the UTF-8 _NET_WM_NAME where a window has only that (SDL's
// message boxes).
inline std::string WindowName(Display* display, ::Window of)
{
    std::string result;
    char* name = nullptr;
    if (XFetchName(display, of, &name) && name)
    {
        result = name;
        XFree(name);
        return result;
    }
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, of, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(display, "UTF8_STRING", False), &type, &format, &items, &after,
                           &data) == Success &&
        data)
    {
        if (format == 8)
            result.assign(reinterpret_cast<const char*>(data), items);
        XFree(data);
    }
    return result;
}

// The first window titled `title` below `parent`, at any depth; 0 when
// there is none.
inline ::Window FindWindow(Display* display, ::Window parent, const std::string& title)
{
    ::Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count))
        return 0;
    ::Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i)
    {
        if (WindowName(display, children[i]) == title)
            found = children[i];
        if (!found)
            found = FindWindow(display, children[i], title);
    }
    if (children)
        XFree(children);
    return found;
}

// What a window manager's close button does: WM_DELETE_WINDOW; the game's
// listener decides.
inline void RequestClose(Display* display, ::Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}
} // namespace QelTest
