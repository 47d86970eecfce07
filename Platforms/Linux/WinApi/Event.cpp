/*
 * Provides Windows events as kernel objects. CreateEventA wraps a new EventObject in a handle.
 * SetEvent and ResetEvent find that object again by its handle and change its flag under the
 * object's monitor. Wait blocks on the same monitor until the flag is set or the time runs out.
 */
#include "Platforms/Linux/WinApi/Kernel.h"
#include "Platforms/Linux/WinApi/KernelObject.h"
#include "Platforms/Linux/WinApi/Monitor.h"

namespace
{
using WinApiStandIn::KernelObject;
using WinApiStandIn::MonitorLock;

class EventObject : public KernelObject
{
public:
    EventObject(bool manualReset, bool signalled) : manualReset_(manualReset), signalled_(signalled) {}

    DWORD Wait(DWORD milliseconds) override
    {
        MonitorLock lock(monitor_);
        // The predicate is tested while the lock is held. An event that is already set returns at
        // once.
        if (!monitor_.WaitFor(milliseconds, [this] { return signalled_; }))
            return WAIT_TIMEOUT;
        if (!manualReset_)
            signalled_ = false; // an auto-reset event lets exactly one waiter through
        return WAIT_OBJECT_0;
    }

    // Only setting the flag wakes waiters. Resetting it only stops later waits from passing, so it
    // has no one to notify.
    void Set(bool signalled)
    {
        MonitorLock lock(monitor_);
        signalled_ = signalled;
        if (signalled)
            monitor_.NotifyAll();
    }

private:
    WinApiStandIn::Monitor monitor_;
    const bool manualReset_;
    bool signalled_;
};

BOOL SetState(HANDLE hEvent, bool signalled)
{
    // A handle that names no EventObject fails with FALSE and leaves every event unchanged.
    KernelObject::Ref<EventObject> event = KernelObject::FromHandle<EventObject>(hEvent);
    if (!event)
        return FALSE;
    event->Set(signalled);
    return TRUE;
}
} // namespace

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR)
{
    return (new EventObject(bManualReset != FALSE, bInitialState != FALSE))->ToHandle();
}

BOOL WINAPI SetEvent(HANDLE hEvent)
{
    return SetState(hEvent, true);
}

BOOL WINAPI ResetEvent(HANDLE hEvent)
{
    return SetState(hEvent, false);
}
