// Puts the X desktop's display modes back over a connection of its own, on
// a thread of its own: a signal or an Xlib error handler may have stopped
// the main thread inside a call that holds SDL's connection locked, where
// asking SDL would wait for ever.
#pragma once

typedef struct _XDisplay Display;
struct SDL_Window;

namespace WinApiStandIn
{
// Records the desktop's modes as the X server has them now; called before
// `window` takes a full-screen mode while none holds one. Main thread.
void SaveDesktopModes(SDL_Window* window);
// Ends the game's connection to the X server, has the restoring thread put
// the recorded modes back once the server has closed it, and waits for that
// at most `milliseconds`. True only when the server shows the recorded modes
// afterwards; false when the time ran out, the display could not be opened
// (the server is gone), it has no XRandR, or it kept another mode. For a
// process that is ending: async-signal-safe; once per process; false and
// nothing done before SaveDesktopModes.
bool RestoreDesktopModesApart(int milliseconds);
// The connection the desktop's modes are read or put back over, while it is
// open: errors on it are the restorer's own.
bool IsDesktopRestorerDisplay(Display* display);
// Only when a window holds a full-screen mode (or is taking one):
// RestoreDesktopModesApart with a bound fit for a process that is ending
// (DesktopMode.cpp).
void RestoreDesktopModeIfHeld();
} // namespace WinApiStandIn
