// Turns the test X server's key auto-repeat on while it lives, for a test of
// repeats: the servers start with it off (Xvfb.h).
#pragma once
#include <X11/Xlib.h>

namespace QelTest
{
class AutoRepeat
{
public:
    AutoRepeat() { Set(true); }
    ~AutoRepeat() { Set(false); }
    AutoRepeat(const AutoRepeat&) = delete;
    AutoRepeat& operator=(const AutoRepeat&) = delete;

private:
    // Its own connection, closed at once: the server has taken the change
    // once XSync returns.
    static void Set(bool on)
    {
        if (Display* display = XOpenDisplay(nullptr))
        {
            if (on)
                XAutoRepeatOn(display);
            else
                XAutoRepeatOff(display);
            XSync(display, False);
            XCloseDisplay(display);
        }
    }
};
} // namespace QelTest
