// Windows locks: the fast in-process mutex, the named system mutex and the
// critical section. All are recursive.
#pragma once
#include "Common/ThreadSync.h"
#include "Platforms/Win32/WinApi.h"
#include <atomic>

namespace Qel
{
namespace Win32
{
// Interlocked spin, then yielding and sleeping; never enters the kernel
// while free or already owned by the caller.
//
// All three locks: a thread that holds or waits for one is not ended by
// TerminateThread until it lets go, and a lock destroyed while its owner
// releases it waits for that release to finish.
class FastMutex : public Qel::Mutex
{
public:
    FastMutex() = default;
    ~FastMutex() override;
    void Lock() override;
    bool TryLock() override;
    bool Unlock() override;

private:
    bool TakeFlag();

    // 0 free, 1 taken; changed only by compare-exchange and the release.
    std::atomic<LONG> flag{0};
};

// A Windows mutex; a named one is shared between processes.
class Mutex : public Qel::Mutex
{
public:
    // name may be null for an unnamed mutex.
    explicit Mutex(const char* name = nullptr);
    ~Mutex() override;
    void Lock() override;
    bool TryLock() override;
    bool Unlock() override;

private:
    bool Acquire(DWORD timeout);

    HANDLE handle = nullptr;
};

class CriticalSection : public Qel::CriticalSection
{
public:
    CriticalSection();
    ~CriticalSection() override;
    void Lock() override;
    bool TryLock() override;
    bool Unlock() override;

private:
    CRITICAL_SECTION section;
};
} // namespace Win32
} // namespace Qel
