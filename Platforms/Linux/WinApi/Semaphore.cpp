/*
 * Provides a counting semaphore for Windows callers as a KernelObject whose count and maximum are
 * guarded by a Monitor. Waiters sleep on the monitor until the count is positive and then take one
 * unit. ReleaseSemaphore validates its arguments, resolves the handle and posts, which either adds
 * the whole amount and wakes every waiter or changes nothing.
 */
#include "Platforms/Linux/WinApi/Kernel.h"
#include "Platforms/Linux/WinApi/KernelObject.h"
#include "Platforms/Linux/WinApi/Monitor.h"

namespace
{
using WinApiStandIn::KernelObject;
using WinApiStandIn::MonitorLock;

class SemaphoreObject : public KernelObject
{
public:
    SemaphoreObject(LONG count, LONG maximum) : count_(count), maximum_(maximum) {}

    DWORD Wait(DWORD milliseconds) override
    {
        MonitorLock lock(monitor_);
        // The predicate is checked under the lock. A waiter that wakes to find the count already
        // taken goes back to waiting, or times out.
        if (!monitor_.WaitFor(milliseconds, [this] { return count_ > 0; }))
            return WAIT_TIMEOUT;
        // Decremented under the same lock that checked it, so each unit is taken by only one
        // waiter.
        --count_;
        return WAIT_OBJECT_0;
    }

    // False when the count would pass the maximum; then nothing changes.
    bool Post(LONG amount, LONG& previous)
    {
        MonitorLock lock(monitor_);
        previous = count_;
        // Written as a subtraction so the sum cannot overflow LONG. With maximum 10, count 8 and
        // amount 3, 3 > 2 fails and leaves the count at 8.
        if (amount > maximum_ - count_)
            return false;
        count_ += amount;
        // All waiters are woken, because an amount above 1 can satisfy several of them.
        monitor_.NotifyAll();
        return true;
    }

private:
    WinApiStandIn::Monitor monitor_;
    LONG count_;
    const LONG maximum_;
};
} // namespace

HANDLE WINAPI CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount, LPCSTR)
{
    // The initial count must lie between 0 and a positive maximum.
    if (lMaximumCount <= 0 || lInitialCount < 0 || lInitialCount > lMaximumCount)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return (new SemaphoreObject(lInitialCount, lMaximumCount))->ToHandle();
}

BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, PLONG lpPreviousCount)
{
    // A zero or negative release is refused before the handle is looked up.
    if (lReleaseCount <= 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    KernelObject::Ref<SemaphoreObject> semaphore = KernelObject::FromHandle<SemaphoreObject>(hSemaphore);
    if (!semaphore)
        return FALSE;
    LONG previous = 0;
    if (!semaphore->Post(lReleaseCount, previous))
    {
        SetLastError(ERROR_TOO_MANY_POSTS);
        return FALSE;
    }
    if (lpPreviousCount)
        *lpPreviousCount = previous;
    return TRUE;
}
