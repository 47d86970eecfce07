// Windows puts the desktop mode back when a process that changed it ends; X
// keeps whatever mode was set last. So the desktop mode is restored on every
// way out: ExitProcess (every fatal report ends there), exit and a return
// from main, the fatal signals, and a connection the X server closed while
// it still runs (X11Session.cpp). A signal may come while the main thread
// is inside a call on SDL's connection, which SDL cannot then use: the
// handler has the modes put back over another connection.
#include "Platforms/Linux/WinApi/DesktopRestorer.h"
#include "Platforms/Linux/WinApi/ExitHook.h"
#include "Platforms/Linux/WinApi/UserInternal.h"
#include <atomic>
#include <csignal>
#include <cstdlib>

namespace WinApiStandIn
{
namespace
{
const int FatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTERM, SIGINT, SIGHUP, SIGQUIT};
const size_t MaxWindows = 8;

// The windows that hold a full-screen mode. Fixed slots: a signal handler
// reads them.
std::atomic<SDL_Window*> fullscreenWindows[MaxWindows];
struct sigaction previousActions[sizeof(FatalSignals) / sizeof(FatalSignals[0])];
// Between the desktop's modes being recorded and the window noting its mode.
std::atomic<bool> switching{false};
// Long enough for any X server that answers at all; a process ending by a
// signal must end whatever happens.
const int RestoreMilliseconds = 3000;

bool HoldsAnyMode()
{
    for (auto& slot : fullscreenWindows)
        if (slot.load())
            return true;
    return false;
}

void RestoreNow()
{
    for (auto& slot : fullscreenWindows)
        if (SDL_Window* window = slot.exchange(nullptr))
            SDL_SetWindowFullscreen(window, 0); // SDL puts the desktop mode back
}

void OnExitProcess()
{
    RestoreNow();
}

void OnFatalSignal(int signal)
{
    RestoreDesktopModeIfHeld();
    for (size_t i = 0; i < sizeof(FatalSignals) / sizeof(FatalSignals[0]); ++i)
        if (FatalSignals[i] == signal)
            sigaction(signal, &previousActions[i], nullptr);
    // Delivered with the previous action once this handler returns (a
    // fault would also come back by itself).
    raise(signal);
}

void InstallOnce()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    atexit(RestoreNow);
    SetExitProcessHook(OnExitProcess);
    for (size_t i = 0; i < sizeof(FatalSignals) / sizeof(FatalSignals[0]); ++i)
    {
        struct sigaction action = {};
        action.sa_handler = OnFatalSignal;
        sigemptyset(&action.sa_mask);
        // A signal ignored before (SIGHUP under nohup) stays ignored.
        if (sigaction(FatalSignals[i], nullptr, &previousActions[i]) == 0 &&
            previousActions[i].sa_handler != SIG_IGN)
            sigaction(FatalSignals[i], &action, nullptr);
    }
}
} // namespace

void PrepareFullscreenMode(SDL_Window* window)
{
    if (HoldsAnyMode())
        return;
    switching = true;
    SaveDesktopModes(window);
}

void RestoreDesktopModeIfHeld()
{
    if (switching.load() || HoldsAnyMode())
        RestoreDesktopModesApart(RestoreMilliseconds);
}

void NoteFullscreenMode(SDL_Window* window, bool holdsMode)
{
    switching = false;
    if (holdsMode)
        InstallOnce();
    for (auto& slot : fullscreenWindows)
        if (slot.load() == window)
            slot = nullptr;
    if (!holdsMode)
        return;
    for (auto& slot : fullscreenWindows)
    {
        SDL_Window* empty = nullptr;
        if (slot.compare_exchange_strong(empty, window))
            return;
    }
}
} // namespace WinApiStandIn
