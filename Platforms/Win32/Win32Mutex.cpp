#include "Platforms/Win32/Win32Mutex.h"
#include "Common/Diagnostics.h"

namespace Qel
{
namespace Win32
{
namespace
{
// A lock destroyed while held: the owner's own hold is dropped completely;
// another owner is waited for, then the lock is released once.
void ReleaseOnDestroy(Detail::ThreadSync& sync)
{
    std::uint32_t owner = sync.GetOwnerThreadId();
    if (owner == 0)
        return;
    if (owner == GetCurrentThreadId())
    {
        while (sync.Unlock())
        {
        }
        return;
    }
    sync.Lock();
    sync.Unlock();
}

bool TakeFlag(volatile LONG& flag)
{
    return InterlockedCompareExchange(&flag, 1, 0) == 0;
}
} // namespace

// ---- FastMutex ----

FastMutex::~FastMutex()
{
    ReleaseOnDestroy(*this);
}

void FastMutex::Lock()
{
    const DWORD self = GetCurrentThreadId();
    if (!TakeFlag(flag))
    {
        if (ownerThreadId == self)
        {
            ++lockCount;
            return;
        }
        if (!TakeFlag(flag))
        {
            Sleep(0);
            while (!TakeFlag(flag))
                Sleep(1);
        }
    }
    ownerThreadId = self;
    ++lockCount;
}

bool FastMutex::TryLock()
{
    const DWORD self = GetCurrentThreadId();
    if (!TakeFlag(flag))
    {
        if (ownerThreadId != self)
            return false;
        ++lockCount;
        return true;
    }
    ownerThreadId = self;
    ++lockCount;
    return true;
}

bool FastMutex::Unlock()
{
    if (ownerThreadId != GetCurrentThreadId())
        QEL_PANIC("Mutex is not owned by this thread");
    if (--lockCount != 0)
        return true;
    ownerThreadId = 0;
    __atomic_store_n(&flag, 0, __ATOMIC_RELEASE);
    return false;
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
    ReleaseOnDestroy(*this);
    CloseHandle(handle);
}

bool Mutex::Acquire(DWORD timeout)
{
    DWORD result = WaitForSingleObject(handle, timeout);
    if (result == WAIT_TIMEOUT && timeout != INFINITE)
        return false;
    if (result == WAIT_ABANDONED)
        Qel::Warning("previous thread that owned mutex was terminated but did not release the mutex\n");
    else if (result != WAIT_OBJECT_0)
    {
        if (timeout == INFINITE)
            QEL_PANIC("Failed to acquire a mutex");
        QEL_PANIC_AT(97, "Failed to acquire a mutex");
    }
    ownerThreadId = GetCurrentThreadId();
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
    if (ownerThreadId != GetCurrentThreadId())
        QEL_PANIC("Mutex is not owned by current thread");
    // Read before the release: a destructor waiting for it may free the object.
    const bool stillHeld = --lockCount != 0;
    if (!stillHeld)
        ownerThreadId = 0;
    if (!ReleaseMutex(handle))
        QEL_PANIC("Failed to release mutex");
    return stillHeld;
}

// ---- CriticalSection ----

CriticalSection::CriticalSection()
{
    InitializeCriticalSection(&section);
}

CriticalSection::~CriticalSection()
{
    ReleaseOnDestroy(*this);
    DeleteCriticalSection(&section);
}

void CriticalSection::Lock()
{
    EnterCriticalSection(&section);
    ownerThreadId = GetCurrentThreadId();
    ++lockCount;
}

bool CriticalSection::TryLock()
{
    if (!TryEnterCriticalSection(&section))
        return false;
    ownerThreadId = GetCurrentThreadId();
    ++lockCount;
    return true;
}

bool CriticalSection::Unlock()
{
    if (ownerThreadId != GetCurrentThreadId())
        QEL_PANIC("This thread has not entered into critical section");
    const bool stillHeld = --lockCount != 0;
    if (!stillHeld)
        ownerThreadId = 0;
    LeaveCriticalSection(&section);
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
