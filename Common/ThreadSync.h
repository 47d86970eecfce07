// Locks of the engine: the abstract recursive lock, its platform-neutral
// kinds and their factories, the byte spin lock of the lowest layers and the
// scoped guard. Thread variables (Qel::ThreadVar) come with this header too.
#pragma once
#include <cstdint>
#include <memory>

namespace Qel
{
namespace Detail
{
// A recursive lock. Unlock answers true while the caller still holds the
// lock and false when this call released it.
class ThreadSync
{
public:
    ThreadSync() = default;
    ThreadSync(const ThreadSync&) = delete;
    ThreadSync& operator=(const ThreadSync&) = delete;
    virtual ~ThreadSync() = default;

    virtual void Lock() = 0;
    virtual bool TryLock() = 0;
    virtual bool Unlock() = 0;

    // Windows id of the owning thread, 0 when free.
    std::uint32_t GetOwnerThreadId() const { return ownerThreadId; }
    std::uint32_t GetLockCount() const { return lockCount; }

protected:
    volatile std::uint32_t ownerThreadId = 0;
    std::uint32_t lockCount = 0;
};

// A one-byte spin lock: 0 free, 1 taken. Not recursive, no owner. Usable
// before any constructor runs (constant-initialised), so the memory manager
// and the debug output can rely on it.
class SpinLock
{
public:
    constexpr SpinLock() noexcept : flag(0) {}
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

    void Acquire() noexcept { Acquire(flag); }
    bool TryAcquire() noexcept { return TryAcquire(flag); }
    void Release() noexcept { Release(flag); }
    bool IsTaken() const noexcept { return __atomic_load_n(&flag, __ATOMIC_ACQUIRE) != 0; }

    // BasicLockable, for std::lock_guard.
    void lock() noexcept { Acquire(); }
    bool try_lock() noexcept { return TryAcquire(); }
    void unlock() noexcept { Release(); }

    // The same on a caller's own byte.
    static void Acquire(unsigned char& byte) noexcept;
    static bool TryAcquire(unsigned char& byte) noexcept;
    static void Release(unsigned char& byte) noexcept { __atomic_store_n(&byte, 0, __ATOMIC_RELEASE); }

private:
    unsigned char flag;
};

// Holds a SpinLock for a scope.
class SpinLockGuard
{
public:
    explicit SpinLockGuard(SpinLock& spinLock) noexcept : spin(spinLock) { spin.Acquire(); }
    ~SpinLockGuard() { spin.Release(); }
    SpinLockGuard(const SpinLockGuard&) = delete;
    SpinLockGuard& operator=(const SpinLockGuard&) = delete;

private:
    SpinLock& spin;
};

// Locks on construction, unlocks on destruction. A null lock is an
// assertion failure.
class ScopedLock
{
public:
    explicit ScopedLock(ThreadSync* sync);
    ~ScopedLock();
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    ThreadSync* sync;
};
} // namespace Detail

// Platform-neutral kinds of lock; Qel::Win32 implements them.
class Mutex : public Detail::ThreadSync
{
};

class CriticalSection : public Detail::ThreadSync
{
};

namespace Detail
{
// The platform's locks, so that platform-neutral code never names them.
std::unique_ptr<Mutex> CreateFastMutex();
// A named mutex is shared between processes; name may be null.
std::unique_ptr<Mutex> CreateNamedMutex(const char* name);
std::unique_ptr<CriticalSection> CreateCriticalSection();
} // namespace Detail
} // namespace Qel

#include "Common/ThreadVar.h"
