// What the other stand-ins (Direct3D) need of the window stand-in, without
// depending on its message machinery.
#pragma once
#include "Platforms/Linux/WinApi/WinTypes.h"

struct SDL_Window;

namespace WinApiStandIn
{
// The SDL window behind a window handle; null for an unknown handle or a
// window that has no SDL window (no display).
SDL_Window* GetSdlWindow(HWND window);
// Asks the window to close, as a user closing it would (WM_CLOSE).
void PostCloseRequest(HWND window);
} // namespace WinApiStandIn
