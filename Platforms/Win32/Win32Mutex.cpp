/*
 * Implements the three recursive locks over an interlocked flag, a kernel mutex and a critical
 * section. Each Lock or successful TryLock holds off thread termination, records the owning thread
 * and raises lockCount. Each Unlock checks that the caller owns the lock, lowers the count and
 * allows termination again, so calls must pair one to one on the owning thread. The last release
 * marks itself in releasing so that the destructor, through ReleaseOnDestroy, can wait for it. The
 * Detail factories hand each lock out as a unique_ptr.
 */
#include "Platforms/Win32/Win32Mutex.h"
#include "Common/Diagnostics.h"

namespace Qel
{
namespace Win32
{
// ---- FastMutex ----

FastMutex::~FastMutex()
{
    ReleaseOnDestroy();
}

bool FastMutex::TakeFlag()
{
    LONG expected = 0;
    // Succeeds only for the thread that changes the flag from 0 to 1.
    return flag.compare_exchange_strong(expected, 1);
}

void FastMutex::Lock()
{
    const DWORD self = GetCurrentThreadId();
    Detail::HoldOffTermination();
    if (!TakeFlag())
    {
        // The flag is already taken; if this thread took it, the call only nests deeper.
        if (ownerThreadId.load() == self)
        {
            ++lockCount;
            return;
        }
        if (!TakeFlag())
        {
            // After one retry comes one yield of the time slice, then 1 ms sleeps until the flag
            // comes free.
            Sleep(0);
            while (!TakeFlag())
                Sleep(1);
        }
    }
    ownerThreadId.store(self);
    ++lockCount;
}

bool FastMutex::TryLock()
{
    const DWORD self = GetCurrentThreadId();
    Detail::HoldOffTermination();
    if (!TakeFlag())
    {
        if (ownerThreadId.load() != self)
        {
            Detail::AllowTermination();
            return false;
        }
        ++lockCount;
        return true;
    }
    ownerThreadId.store(self);
    ++lockCount;
    return true;
}

bool FastMutex::Unlock()
{
    if (ownerThreadId.load() != GetCurrentThreadId())
        QEL_PANIC("Mutex is not owned by this thread");
    // Unlock returns true while nested holds remain; after three Locks, the third Unlock returns
    // false and frees the flag.
    const bool stillHeld = --lockCount != 0;
    if (!stillHeld)
    {
        releasing.fetch_add(1);
        // The owner is cleared before the flag is freed, so the clear cannot wipe the id of the
        // next thread to take it.
        ownerThreadId.store(0);
        flag.store(0, std::memory_order_release);
        releasing.fetch_sub(1); // the object's last use here
    }
    Detail::AllowTermination();
    return stillHeld;
}

// ---- Mutex ----

Mutex::Mutex(const char* name)
{
    handle = CreateMutexA(nullptr, FALSE, name);
    if (!handle)
        QEL_PANIC_AT(36, "Failed to create mutex");
}

Mutex::~Mutex()
{
    ReleaseOnDestroy();
    CloseHandle(handle);
}

bool Mutex::Acquire(DWORD timeout)
{
    Detail::HoldOffTermination();
    DWORD result = WaitForSingleObject(handle, timeout);
    // A TryLock that times out returns false with termination allowed again.
    if (result == WAIT_TIMEOUT && timeout != INFINITE)
    {
        Detail::AllowTermination();
        return false;
    }
    // An abandoned mutex is still granted to this thread, so after the warning it is taken as
    // owned.
    if (result == WAIT_ABANDONED)
        Qel::Warning("previous thread that owned mutex was terminated but did not release the mutex\n");
    else if (result != WAIT_OBJECT_0)
    {
        Detail::AllowTermination();
        if (timeout == INFINITE)
            QEL_PANIC("Failed to acquire a mutex");
        QEL_PANIC_AT(97, "Failed to acquire a mutex");
    }
    ownerThreadId.store(GetCurrentThreadId());
    ++lockCount;
    return true;
}

void Mutex::Lock()
{
    Acquire(INFINITE);
}

bool Mutex::TryLock()
{
    return Acquire(0);
}

bool Mutex::Unlock()
{
    if (ownerThreadId.load() != GetCurrentThreadId())
        QEL_PANIC("Mutex is not owned by current thread");
    const bool stillHeld = --lockCount != 0;
    if (stillHeld)
    {
        // The kernel mutex counts its own recursive waits, so each Unlock releases it once, nested
        // or not.
        if (!ReleaseMutex(handle))
            QEL_PANIC("Failed to release mutex");
        Detail::AllowTermination();
        return true;
    }
    releasing.fetch_add(1);
    ownerThreadId.store(0);
    const bool released = ReleaseMutex(handle);
    releasing.fetch_sub(1); // the object's last use here
    Detail::AllowTermination();
    if (!released)
        QEL_PANIC("Failed to release mutex");
    return false;
}

// ---- CriticalSection ----

CriticalSection::CriticalSection()
{
    InitializeCriticalSection(&section);
}

CriticalSection::~CriticalSection()
{
    ReleaseOnDestroy();
    DeleteCriticalSection(&section);
}

void CriticalSection::Lock()
{
    Detail::HoldOffTermination();
    EnterCriticalSection(&section);
    ownerThreadId.store(GetCurrentThreadId());
    ++lockCount;
}

bool CriticalSection::TryLock()
{
    Detail::HoldOffTermination();
    if (!TryEnterCriticalSection(&section))
    {
        Detail::AllowTermination();
        return false;
    }
    ownerThreadId.store(GetCurrentThreadId());
    ++lockCount;
    return true;
}

bool CriticalSection::Unlock()
{
    if (ownerThreadId.load() != GetCurrentThreadId())
        QEL_PANIC("This thread has not entered into critical section");
    const bool stillHeld = --lockCount != 0;
    if (stillHeld)
        LeaveCriticalSection(&section);
    else
    {
        releasing.fetch_add(1);
        ownerThreadId.store(0);
        LeaveCriticalSection(&section);
        releasing.fetch_sub(1); // the object's last use here
    }
    Detail::AllowTermination();
    return stillHeld;
}
} // namespace Win32

namespace Detail
{
std::unique_ptr<Mutex> CreateFastMutex()
{
    return std::make_unique<Win32::FastMutex>();
}

std::unique_ptr<Mutex> CreateNamedMutex(const char* name)
{
    return std::make_unique<Win32::Mutex>(name);
}

std::unique_ptr<CriticalSection> CreateCriticalSection()
{
    return std::make_unique<Win32::CriticalSection>();
}
} // namespace Detail
} // namespace Qel
