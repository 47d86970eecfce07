/*
 * Implements the Windows timing calls over the POSIX monotonic clock: millisecond tick counts, a
 * 100 ns performance counter, Sleep, and the counting of timeBeginPeriod/timeEndPeriod requests.
 * While the frame clock is on, tick counts and the performance counter read its milliseconds
 * instead. Period requests are counted per period under a mutex, and the finest one still
 * requested is published in an atomic that Sleep reads to round its wake-up time.
 */
#include "Platforms/Linux/WinApi/Kernel.h"
#include "Platforms/Linux/WinApi/KernelInternal.h"
#include "Platforms/Linux/WinApi/Monitor.h"
#include "Platforms/Linux/WinApi/FrameClock.h"
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

namespace
{
// Whole milliseconds, truncated: 5 s and 2,999,999 ns give 5002.
uint64_t MonotonicMilliseconds()
{
    if (WinApiStandIn::IsFrameClockOn())
        return WinApiStandIn::GetFrameClockMilliseconds();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
}

MMRESULT CheckPeriod(UINT period)
{
    return period >= 1 && period <= 1000000 ? TIMERR_NOERROR : TIMERR_NOCANDO;
}

// Requests of timeBeginPeriod not yet ended, by period (coarser ones count
// as the coarsest tick), and the tick they make. Sleep reads only the atomic:
// it runs inside locks' back-off, where nothing may allocate or wait.
std::mutex periodsLock;
std::array<unsigned, WinApiStandIn::MaxTimerPeriod + 1> requests{};
std::atomic<UINT> tick{0};

// Periods above MaxTimerPeriod share the last slot. An end without a begin leaves the count at 0
// instead of wrapping. The scan stops at the first period still requested, and tick falls back to
// 0 when none remain.
void CountRequest(UINT period, bool begin)
{
    std::lock_guard<std::mutex> guard(periodsLock);
    unsigned& count = requests[std::min<UINT>(period, WinApiStandIn::MaxTimerPeriod)];
    if (begin)
        ++count;
    else if (count > 0)
        --count;
    UINT smallest = 0;
    for (UINT p = 1; p < requests.size() && !smallest; ++p)
        if (requests[p] > 0)
            smallest = p;
    tick = smallest;
}

uint64_t ClockMilliseconds(const timespec& t)
{
    return uint64_t(t.tv_sec) * 1000u + uint64_t(t.tv_nsec) / 1000000u;
}
} // namespace

namespace WinApiStandIn
{
UINT GetTimerPeriod()
{
    return tick.load();
}

// Rounds the deadline up to a multiple of the period: now 1003, 10 ms, period 4 gives end 1013,
// then (1013 + 3) / 4 * 4 = 1016.
uint64_t SleepEnd(uint64_t now, DWORD milliseconds, UINT period)
{
    uint64_t end = now + milliseconds;
    return period > 1 ? (end + period - 1) / period * period : end;
}
} // namespace WinApiStandIn

WINAPI_CANCELLATION_POINT void WINAPI Sleep(DWORD dwMilliseconds)
{
    if (dwMilliseconds == 0)
    {
        // A sleep all the same: a killed thread ends here.
        pthread_testcancel();
        sched_yield();
        return;
    }
    // A finite sleep ends here when the frame clock takes it.
    if (dwMilliseconds != INFINITE && WinApiStandIn::SleepOnFrameClock(dwMilliseconds))
        return;
    if (dwMilliseconds == INFINITE)
    {
        // pause returns after each caught signal, so the loop keeps INFINITE from ever returning.
        for (;;)
            pause();
    }
    // clock_nanosleep, not std::this_thread::sleep_for: a cancellation point
    // that TerminateThread can end the thread at.
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    // With a period of 0 or 1 the deadline is not rounded.
    if (UINT period = WinApiStandIn::GetTimerPeriod(); period > 1)
    {
        uint64_t end = WinApiStandIn::SleepEnd(ClockMilliseconds(until), dwMilliseconds, period);
        until = {time_t(end / 1000), long(end % 1000) * 1000000L};
    }
    else
    {
        until.tv_sec += time_t(dwMilliseconds / 1000);
        until.tv_nsec += long(dwMilliseconds % 1000) * 1000000L;
        // Carries whole seconds out of tv_nsec so that it stays below one second.
        if (until.tv_nsec >= 1000000000L)
        {
            until.tv_sec += 1;
            until.tv_nsec -= 1000000000L;
        }
    }
    // An absolute deadline lets a sleep broken by a signal restart with the same end time.
    // clock_nanosleep returns the error number itself rather than setting errno.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR)
    {
    }
}

DWORD WINAPI timeGetTime(void)
{
    // Truncation to DWORD wraps after 2^32 ms.
    return DWORD(MonotonicMilliseconds());
}

DWORD WINAPI GetTickCount(void)
{
    return DWORD(MonotonicMilliseconds());
}

MMRESULT WINAPI timeBeginPeriod(UINT uPeriod)
{
    MMRESULT result = CheckPeriod(uPeriod);
    if (result == TIMERR_NOERROR)
        CountRequest(uPeriod, true);
    return result;
}

MMRESULT WINAPI timeEndPeriod(UINT uPeriod)
{
    MMRESULT result = CheckPeriod(uPeriod);
    if (result == TIMERR_NOERROR)
        CountRequest(uPeriod, false);
    return result;
}

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount)
{
    if (!lpPerformanceCount)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (WinApiStandIn::IsFrameClockOn())
    {
        // Milliseconds times 10000 are 100 ns units, matching the frequency below.
        lpPerformanceCount->QuadPart = LONGLONG(WinApiStandIn::GetFrameClockMilliseconds() * 10000u);
        return TRUE;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    lpPerformanceCount->QuadPart = LONGLONG(WinApiStandIn::ToHundredNanoseconds(now));
    return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency)
{
    if (!lpFrequency)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // 10 MHz: each count is 100 ns.
    lpFrequency->QuadPart = 10000000;
    return TRUE;
}
