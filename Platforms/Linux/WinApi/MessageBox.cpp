#include "Platforms/Linux/WinApi/Kernel.h"
#include "Platforms/Linux/WinApi/Posix.h"
#include <SDL.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/uio.h>
#include <unistd.h>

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

// "caption: text", or the caption alone, as one line on standard error: in
// one write where the pipe takes it, so that other threads' lines do not
// cut into it. Allocates nothing: a report that memory ran out comes here.
void WriteBoxLine(const char* caption, const char* text)
{
    const bool captionOnly = WinApiStandIn::DebugOutputJustWrote(text);
    const char* parts[] = {caption, ": ", text, "\n"};
    iovec vectors[4];
    int count = 0;
    for (int i = 0; i < 4; ++i)
    {
        if (captionOnly && (i == 1 || i == 2))
            continue;
        vectors[count].iov_base = const_cast<char*>(parts[i]);
        vectors[count].iov_len = strlen(parts[i]);
        ++count;
    }
    ssize_t written = WinApiStandIn::RetryOnInterrupt([&] { return writev(STDERR_FILENO, vectors, count); });
    if (written < 0)
        return;
    for (int i = 0; i < count; ++i)
    {
        const char* rest = static_cast<const char*>(vectors[i].iov_base);
        size_t left = vectors[i].iov_len;
        const size_t skipped = size_t(written) < left ? size_t(written) : left;
        rest += skipped;
        left -= skipped;
        written -= ssize_t(skipped);
        while (left > 0)
        {
            const ssize_t more =
                WinApiStandIn::RetryOnInterrupt([&] { return write(STDERR_FILENO, rest, left); });
            if (more < 0)
                return;
            rest += more;
            left -= size_t(more);
        }
    }
}
// SDL shows a box on X in a child process of its own and waits for it. A
// game ended by a signal meanwhile would leave that child behind, showing
// the box and holding the game's connection, files and single-instance
// mutex: the child goes as soon as the game does.
thread_local bool showingBox = false;
pid_t boxParent = 0;

void OnForkedChild()
{
    if (!showingBox)
        return;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != boxParent) // the game went before the line above
        _exit(1);
}

void PrepareBoxChild()
{
    static const bool registered = pthread_atfork(nullptr, nullptr, OnForkedChild) == 0;
    (void)registered;
    boxParent = getpid();
}
} // namespace

int WINAPI MessageBoxA(HWND, LPCSTR lpText, LPCSTR lpCaption, UINT uType)
{
    const char* text = lpText ? lpText : "";
    const char* caption = lpCaption ? lpCaption : "Error";
    ButtonSet buttons = ButtonsOf(uType);

    // Logs keep what a box shows, display or not: a box's text cannot be
    // copied, and once it is closed it is gone.
    WriteBoxLine(caption, text);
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
        PrepareBoxChild();
        showingBox = true;
        const int shown = SDL_ShowMessageBox(&box, &pressed);
        showingBox = false;
        if (shown == 0)
            return pressed > 0 ? pressed : buttons.ids[buttons.count - 1];
        // No usable window system after all: answered as without a display.
    }
    return buttons.ids[0];
}
