// The X window system below SDL, where SDL leaves a gap (X11Session.cpp).
#pragma once

struct SDL_Window;

namespace WinApiStandIn
{
// The layout makes Right Alt the level-3 shift (AltGr).
bool RightAltIsAltGr(SDL_Window* window);
// A window manager places and decorates windows; true off X.
bool HasWindowManager(SDL_Window* window);
// Where the client area's top-left corner is on the screen, as the X
// server has it now; false off X.
bool ClientOrigin(SDL_Window* window, int* x, int* y);
// Where the pointer is now, relative to the client area's top-left corner,
// as the X server has it; false off X or on another screen.
bool PointerInWindow(SDL_Window* window, int* x, int* y);
// Moves and sizes the window itself, for when no window manager does.
void CoverArea(SDL_Window* window, int x, int y, int width, int height);
// From now on a lost connection to any X display (the server ended or
// crashed), or a request an X display refused (the game's window destroyed
// from outside), ends the process at once: one line says so, exit code 1,
// and a server that still runs gets the desktop's mode back.
void EndProcessOnLostDisplay();
} // namespace WinApiStandIn
