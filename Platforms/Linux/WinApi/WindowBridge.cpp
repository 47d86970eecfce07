// Until the window stand-in exists there are no windows to find or close.
#include "Platforms/Linux/WinApi/WindowBridge.h"

namespace WinApiStandIn
{
SDL_Window* GetSdlWindow(HWND)
{
    return nullptr;
}

void PostCloseRequest(HWND)
{
}
} // namespace WinApiStandIn
