// Windows locks: the fast in-process mutex, the named system mutex and the
// critical section. All are recursive.
#pragma once
#include "Common/ThreadSync.h"
#include "Platforms/Win32/WinApi.h"

namespace Qel
{
namespace Win32
{
// Interlocked spin, then yielding and sleeping; never enters the kernel
// while free or already owned by the caller.
class FastMutex : public Qel::Mutex
{
public:
    FastMutex() = default;
    ~FastMutex() override;
    void Lock() override;
    bool TryLock() override;
    bool Unlock() override;

private:
    volatile LONG flag = 0;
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
