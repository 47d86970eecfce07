// A mutex with a condition on CLOCK_MONOTONIC, for the waitable objects of
// the kernel stand-in. Raw pthreads rather than std::condition_variable: the
// waits must be cancellation points that unwind (TerminateThread), and the
// standard waits are noexcept.
#pragma once
#include "Platforms/Linux/WinApi/Kernel.h"
#include <cerrno>
#include <pthread.h>
#include <time.h>

// Functions that contain a cancellation point carry this: TerminateThread's
// unwinding leaves no stale AddressSanitizer poison behind them, which the
// sanitizer would later take for a stack overflow.
#define WINAPI_CANCELLATION_POINT __attribute__((no_sanitize("address")))

namespace WinApiStandIn
{

// The deadline of a wait of the given milliseconds from now (not for INFINITE).
inline WINAPI_CANCELLATION_POINT timespec DeadlineAfter(DWORD milliseconds)
{
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += time_t(milliseconds / 1000);
    deadline.tv_nsec += long(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L)
    {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

class Monitor
{
public:
    Monitor()
    {
        pthread_mutex_init(&mutex_, nullptr);
        pthread_condattr_t attributes;
        pthread_condattr_init(&attributes);
        pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
        pthread_cond_init(&condition_, &attributes);
        pthread_condattr_destroy(&attributes);
    }
    ~Monitor()
    {
        pthread_cond_destroy(&condition_);
        pthread_mutex_destroy(&mutex_);
    }
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    void Lock() { pthread_mutex_lock(&mutex_); }
    void Unlock() { pthread_mutex_unlock(&mutex_); }
    void NotifyAll() { pthread_cond_broadcast(&condition_); }

    // With the monitor locked: waits until ready() holds or the time is up
    // (0 only checks, INFINITE has no limit); returns ready().
    template <class Ready> WINAPI_CANCELLATION_POINT bool WaitFor(DWORD milliseconds, Ready ready)
    {
        if (ready() || milliseconds == 0)
            return ready();
        if (milliseconds == INFINITE)
        {
            while (!ready())
                pthread_cond_wait(&condition_, &mutex_);
            return true;
        }
        timespec deadline = DeadlineAfter(milliseconds);
        while (!ready())
        {
            if (pthread_cond_timedwait(&condition_, &mutex_, &deadline) == ETIMEDOUT)
                return ready();
        }
        return true;
    }

private:
    pthread_mutex_t mutex_;
    pthread_cond_t condition_;
};

// Holds a monitor's lock for a scope; also releases it when a cancelled wait unwinds.
class MonitorLock
{
public:
    explicit MonitorLock(Monitor& monitor) : monitor_(monitor) { monitor_.Lock(); }
    ~MonitorLock() { monitor_.Unlock(); }
    MonitorLock(const MonitorLock&) = delete;
    MonitorLock& operator=(const MonitorLock&) = delete;

private:
    Monitor& monitor_;
};

} // namespace WinApiStandIn
