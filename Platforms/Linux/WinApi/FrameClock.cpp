/*
 * Keeps a millisecond clock that moves only on the main thread's presents and sleeps, so timing
 * does not depend on machine speed. The frame length is parsed from the environment once, under a
 * once-flag; zero or text that does not parse leaves the clock off. All state is atomics, and only
 * the main thread ever adds to the clock.
 */
#include "Platforms/Linux/WinApi/FrameClock.h"
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace WinApiStandIn
{
namespace
{
// Starts above zero: callers often take 0 for "never".
constexpr uint64_t startMilliseconds = 10000;

std::once_flag readOnce;
std::atomic<DWORD> frameLength{0};
std::atomic<uint64_t> now{startMilliseconds};

// The thread the process started on, which runs the game loop.
bool OnMainThread()
{
    // The kernel gives a process's first thread the process id as its thread id, so this holds
    // there and on no other thread.
    return gettid() == getpid();
}

void ReadEnvironment()
{
    std::call_once(readOnce,
                   []
                   {
                       const char* text = std::getenv("BRISKO_FRAME_MS");
                       DWORD value = 0;
                       if (text && *text)
                       {
                           auto [end, error] = std::from_chars(text, text + std::strlen(text), value);
                           // Only a whole number with nothing after it counts, and it must fit a
                           // DWORD: "16" gives 16, while "16ms" or an overflowing value gives 0
                           // (clock off).
                           if (error != std::errc() || *end != '\0')
                               value = 0;
                       }
                       frameLength = value;
                   });
}
} // namespace

bool IsFrameClockOn()
{
    ReadEnvironment();
    return frameLength.load() != 0;
}

uint64_t GetFrameClockMilliseconds()
{
    return now.load();
}

void AdvanceFrameClock()
{
    if (IsFrameClockOn() && OnMainThread())
        now += frameLength.load();
}

bool SleepOnFrameClock(DWORD milliseconds)
{
    if (!IsFrameClockOn() || !OnMainThread())
        return false;
    now += milliseconds;
    // Whoever the main thread waits for gets to run.
    std::this_thread::yield();
    return true;
}

void SetFrameClockForTesting(DWORD frameMilliseconds)
{
    // Runs the once-flag first so that a later environment read cannot overwrite the test's frame
    // length.
    ReadEnvironment();
    frameLength = frameMilliseconds;
    now = startMilliseconds;
}
} // namespace WinApiStandIn
