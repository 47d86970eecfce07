#include "Platforms/Linux/WinApi/Kernel.h"
#include "Platforms/Linux/WinApi/KernelInternal.h"
#include "Platforms/Linux/WinApi/Monitor.h"
#include "Platforms/Linux/WinApi/FrameClock.h"
#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

namespace
{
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
} // namespace

WINAPI_CANCELLATION_POINT void WINAPI Sleep(DWORD dwMilliseconds)
{
    if (dwMilliseconds == 0)
    {
        // A sleep all the same: a killed thread ends here.
        pthread_testcancel();
        sched_yield();
        return;
    }
    if (dwMilliseconds != INFINITE && WinApiStandIn::SleepOnFrameClock(dwMilliseconds))
        return;
    if (dwMilliseconds == INFINITE)
    {
        for (;;)
            pause();
    }
    // nanosleep, not std::this_thread::sleep_for: a cancellation point that
    // TerminateThread can end the thread at.
    timespec left{time_t(dwMilliseconds / 1000), long(dwMilliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR)
    {
    }
}

DWORD WINAPI timeGetTime(void)
{
    return DWORD(MonotonicMilliseconds());
}

DWORD WINAPI GetTickCount(void)
{
    return DWORD(MonotonicMilliseconds());
}

MMRESULT WINAPI timeBeginPeriod(UINT uPeriod)
{
    return CheckPeriod(uPeriod);
}

MMRESULT WINAPI timeEndPeriod(UINT uPeriod)
{
    return CheckPeriod(uPeriod);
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
    lpFrequency->QuadPart = 10000000;
    return TRUE;
}
