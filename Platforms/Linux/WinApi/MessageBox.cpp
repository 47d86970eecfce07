#include "Platforms/Linux/WinApi/Kernel.h"
#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace WinApiStandIn
{
bool HasDisplay()
{
    const char* driver = getenv("SDL_VIDEODRIVER");
    if (driver && (strcmp(driver, "dummy") == 0 || strcmp(driver, "offscreen") == 0))
        return false;
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}
} // namespace WinApiStandIn

namespace
{
struct ButtonSet
{
    int count;
    int ids[3];
    const char* texts[3];
};

ButtonSet ButtonsOf(UINT type)
{
    switch (type & 0xF)
    {
    case MB_OKCANCEL:
        return {2, {IDOK, IDCANCEL}, {"OK", "Cancel"}};
    case MB_YESNO:
        return {2, {IDYES, IDNO}, {"Yes", "No"}};
    case MB_YESNOCANCEL:
        return {3, {IDYES, IDNO, IDCANCEL}, {"Yes", "No", "Cancel"}};
    default:
        return {1, {IDOK}, {"OK"}};
    }
}

Uint32 SdlFlagsOf(UINT type)
{
    switch (type & 0xF0)
    {
    case MB_ICONHAND:
        return SDL_MESSAGEBOX_ERROR;
    case MB_ICONWARNING:
        return SDL_MESSAGEBOX_WARNING;
    default:
        return SDL_MESSAGEBOX_INFORMATION;
    }
}
} // namespace

int WINAPI MessageBoxA(HWND, LPCSTR lpText, LPCSTR lpCaption, UINT uType)
{
    const char* text = lpText ? lpText : "";
    const char* caption = lpCaption ? lpCaption : "Error";
    ButtonSet buttons = ButtonsOf(uType);

    if (WinApiStandIn::HasDisplay())
    {
        SDL_MessageBoxButtonData data[3] = {};
        for (int i = 0; i < buttons.count; ++i)
        {
            data[i].buttonid = buttons.ids[i];
            data[i].text = buttons.texts[i];
        }
        data[0].flags = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        data[buttons.count - 1].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        SDL_MessageBoxData box = {};
        box.flags = SdlFlagsOf(uType);
        box.title = caption;
        box.message = text;
        box.numbuttons = buttons.count;
        box.buttons = data;
        int pressed = 0;
        if (SDL_ShowMessageBox(&box, &pressed) == 0)
            return pressed > 0 ? pressed : buttons.ids[buttons.count - 1];
        // No usable window system after all: fall through to standard error.
    }

    // A text the debug output has just put on standard error is not repeated.
    std::string line = WinApiStandIn::DebugOutputJustWrote(text) ? std::string(caption) + "\n"
                                                                 : std::string(caption) + ": " + text + "\n";
    fwrite(line.data(), 1, line.size(), stderr);
    fflush(stderr);
    return buttons.ids[0];
}
