// The restoring thread waits on a pipe for the one request a process ends
// with; shutting a socket down, writing to a pipe and polling one is all a
// signal handler does.
//
// Requests the game's connection had already sent would still be carried
// out after the modes were put back, and undo them (a mode switch under
// way). So the handler first shuts that connection down, and the thread
// waits until the server has closed the game's client, which it does only
// after every request the client sent: a pixmap made on the game's
// connection goes with it.
#include "Platforms/Linux/WinApi/DesktopRestorer.h"
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace WinApiStandIn
{
namespace
{
const int MaxCrtcs = 16;
const int MaxOutputs = 16;

struct SavedCrtc
{
    RRCrtc crtc;
    RRMode mode;
    int x, y;
    Rotation rotation;
    int outputCount;
    RROutput outputs[MaxOutputs];
};

// Fixed storage: written on the main thread before any window holds a mode,
// read by the restoring thread only while `saved` says it is whole.
struct SavedDesktop
{
    int width, height, widthMm, heightMm;
    int crtcCount;
    SavedCrtc crtcs[MaxCrtcs];
} desktop;
std::atomic<bool> saved{false};

// The game's connection and the pixmap that lives as long as its client.
std::atomic<int> gameConnection{-1};
std::atomic<unsigned long> gameMarker{0};
const int ClientGoneMilliseconds = 2000;

int requestPipe[2] = {-1, -1};
// One byte, never read, once the thread is done: every waiter sees it. (An
// end of file would not do: a child process the game forked, such as the
// one that shows a message box, holds a copy of the write end.)
int donePipe[2] = {-1, -1};
// Whether the thread, once done, found the modes as recorded or put them
// back.
std::atomic<bool> restored{false};
std::atomic<Display*> restorerDisplay{nullptr};

bool Differs(const SavedCrtc& want, XRRCrtcInfo* now)
{
    return now->mode != want.mode || now->x != want.x || now->y != want.y || now->rotation != want.rotation;
}

long long NowMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

void WaitUntilGameClientGone(Display* display)
{
    const Pixmap marker = gameMarker.load();
    if (!marker)
        return;
    const long long end = NowMilliseconds() + ClientGoneMilliseconds;
    ::Window root;
    int x, y;
    unsigned width, height, border, depth;
    // Errors on this connection are ignored (IsDesktopRestorerDisplay): a
    // refused request is a failed call.
    while (XGetGeometry(display, marker, &root, &x, &y, &width, &height, &border, &depth) &&
           NowMilliseconds() < end)
        usleep(5000);
}

bool Restore()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    restorerDisplay = display;
    WaitUntilGameClientGone(display);
    int eventBase = 0, errorBase = 0;
    ::Window root = DefaultRootWindow(display);
    XRRScreenResources* resources = XRRQueryExtension(display, &eventBase, &errorBase)
                                        ? XRRGetScreenResourcesCurrent(display, root)
                                        : nullptr;
    bool back = false;
    if (resources)
    {
        XGrabServer(display);
        // As xrandr does: what would not fit the desktop's screen is turned
        // off first, then the screen takes its size, then each mode its place.
        for (int i = 0; i < desktop.crtcCount; ++i)
        {
            XRRCrtcInfo* now = XRRGetCrtcInfo(display, resources, desktop.crtcs[i].crtc);
            if (!now)
                continue;
            if (Differs(desktop.crtcs[i], now) && now->mode != None &&
                (now->x + int(now->width) > desktop.width || now->y + int(now->height) > desktop.height))
                XRRSetCrtcConfig(display, resources, desktop.crtcs[i].crtc, CurrentTime, 0, 0, None,
                                 RR_Rotate_0, nullptr, 0);
            XRRFreeCrtcInfo(now);
        }
        if (DisplayWidth(display, DefaultScreen(display)) != desktop.width ||
            DisplayHeight(display, DefaultScreen(display)) != desktop.height)
            XRRSetScreenSize(display, root, desktop.width, desktop.height, desktop.widthMm, desktop.heightMm);
        for (int i = 0; i < desktop.crtcCount; ++i)
        {
            SavedCrtc& want = desktop.crtcs[i];
            XRRCrtcInfo* now = XRRGetCrtcInfo(display, resources, want.crtc);
            if (now && Differs(want, now))
                XRRSetCrtcConfig(display, resources, want.crtc, CurrentTime, want.x, want.y, want.mode,
                                 want.rotation, want.outputs, want.outputCount);
            if (now)
                XRRFreeCrtcInfo(now);
        }
        XUngrabServer(display);
        // Back is what the server has now, whatever it refused on the way.
        ::Window rootOfRoot;
        int x, y;
        unsigned width = 0, height = 0, border, depth;
        back = XGetGeometry(display, root, &rootOfRoot, &x, &y, &width, &height, &border, &depth) &&
               int(width) == desktop.width && int(height) == desktop.height;
        for (int i = 0; i < desktop.crtcCount; ++i)
        {
            XRRCrtcInfo* now = XRRGetCrtcInfo(display, resources, desktop.crtcs[i].crtc);
            back = back && now && !Differs(desktop.crtcs[i], now);
            if (now)
                XRRFreeCrtcInfo(now);
        }
        XRRFreeScreenResources(resources);
    }
    restorerDisplay = nullptr;
    XCloseDisplay(display);
    return back;
}

void* RestorerThread(void*)
{
    char request;
    while (read(requestPipe[0], &request, 1) < 0 && errno == EINTR)
        continue;
    restored = saved.load(std::memory_order_acquire) && Restore();
    const char done = 'd';
    while (write(donePipe[1], &done, 1) < 0 && errno == EINTR)
        continue;
    return nullptr;
}

bool StartRestorer()
{
    static bool started = false;
    if (started)
        return true;
    if (pipe2(requestPipe, O_CLOEXEC) != 0)
        return false;
    if (pipe2(donePipe, O_CLOEXEC) != 0)
    {
        close(requestPipe[0]);
        close(requestPipe[1]);
        return false;
    }
    // No signal is ever handled on this thread: the handler waits for it.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pthread_t thread;
    started = pthread_create(&thread, nullptr, RestorerThread, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (started)
        pthread_detach(thread);
    return started;
}

// A pixmap of the game's client: the server frees it when it closes the
// client. Main thread, SDL's connection.
void MarkGameClient(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return;
    Display* display = info.info.x11.display;
    if (Pixmap old = gameMarker.exchange(0))
        XFreePixmap(display, old);
    gameMarker = XCreatePixmap(display, DefaultRootWindow(display), 1, 1, 1);
    XFlush(display);
    gameConnection = ConnectionNumber(display);
}
} // namespace

void SaveDesktopModes(SDL_Window* window)
{
    if (!StartRestorer())
        return;
    MarkGameClient(window);
    saved.store(false, std::memory_order_release);
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return;
    restorerDisplay = display;
    int eventBase = 0, errorBase = 0;
    XRRScreenResources* resources = XRRQueryExtension(display, &eventBase, &errorBase)
                                        ? XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display))
                                        : nullptr;
    if (resources)
    {
        int screen = DefaultScreen(display);
        desktop.width = DisplayWidth(display, screen);
        desktop.height = DisplayHeight(display, screen);
        desktop.widthMm = DisplayWidthMM(display, screen);
        desktop.heightMm = DisplayHeightMM(display, screen);
        desktop.crtcCount = 0;
        for (int i = 0; i < resources->ncrtc && desktop.crtcCount < MaxCrtcs; ++i)
        {
            XRRCrtcInfo* info = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
            if (!info)
                continue;
            SavedCrtc& crtc = desktop.crtcs[desktop.crtcCount++];
            crtc.crtc = resources->crtcs[i];
            crtc.mode = info->mode;
            crtc.x = info->x;
            crtc.y = info->y;
            crtc.rotation = info->rotation;
            crtc.outputCount = info->noutput < MaxOutputs ? info->noutput : MaxOutputs;
            for (int o = 0; o < crtc.outputCount; ++o)
                crtc.outputs[o] = info->outputs[o];
            XRRFreeCrtcInfo(info);
        }
        XRRFreeScreenResources(resources);
        saved.store(true, std::memory_order_release);
    }
    restorerDisplay = nullptr;
    XCloseDisplay(display);
}

bool RestoreDesktopModesApart(int milliseconds)
{
    if (requestPipe[1] < 0 || !saved.load(std::memory_order_acquire))
        return false;
    // Nothing more of the game's reaches the server, and it closes the client.
    if (int connection = gameConnection.load(); connection >= 0)
        shutdown(connection, SHUT_RDWR);
    const char request = 'r';
    while (write(requestPipe[1], &request, 1) < 0 && errno == EINTR)
        continue;
    const long long end = NowMilliseconds() + milliseconds;
    for (;;)
    {
        pollfd done{donePipe[0], POLLIN, 0};
        long long left = end - NowMilliseconds();
        if (left <= 0)
            return false;
        int ready = poll(&done, 1, int(left));
        if (ready > 0)
            return restored.load();
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

bool IsDesktopRestorerDisplay(Display* display)
{
    return display && display == restorerDisplay.load();
}
} // namespace WinApiStandIn
