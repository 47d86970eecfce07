// Locks of the engine: the abstract recursive lock, its platform-neutral
// kinds and their factories, the byte spin lock of the lowest layers and the
// scoped guard. Thread variables (Qel::ThreadVar) come with this header too.
//
// Also here: the sleeping BlockingLock of the memory manager. Common/TLSManager and Common/ThreadVar.h hold
// thread variables; the Windows implementations are Platforms/Win32/Win32Mutex and Win32Thread over the
// stand-in. A thread that holds or waits for an engine lock is not ended by TerminateThread
// (Detail::HoldOffTermination). A lock's destructor waits for its owner to let go, unless the owner has
// ended (Detail::IsThreadRunning): a thread that ended holding it never will.
//
// Tests: tests/core/ThreadSync_test.cpp, Thread_test.cpp, ThreadContention_test.cpp (program test_threads,
// fragment 21-core-threads) and the memory tests in test_memory; both carry the label tsan, run in a
// ThreadSanitizer build (-DQEL_SANITIZE_THREAD=ON, suppressions with their reasons in tests/tsan.supp).
#pragma once
#include "Common/PlatformServices.h"
#include <atomic>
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
    std::uint32_t GetOwnerThreadId() const { return ownerThreadId.load(); }
    // Meaningful to the owner only.
    std::uint32_t GetLockCount() const { return lockCount; }

protected:
    // For destructors: a hold of the calling thread is dropped completely, one
    // of another thread waited for, and a release under way let finish.
    void ReleaseOnDestroy();

    std::atomic<std::uint32_t> ownerThreadId{0};
    std::uint32_t lockCount = 0;
    // Threads inside their final Unlock; a destructor waits for them to leave
    // before the lock's memory goes.
    std::atomic<std::uint32_t> releasing{0};
};

// A one-byte spin lock: 0 free, 1 taken. Not recursive, no owner. Usable
// before any constructor runs (constant-initialised), so the debug output and
// the thread machinery can rely on it. A thread that holds or waits for it is
// not ended by a kill until it lets go.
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
    static void Release(unsigned char& byte) noexcept
    {
        __atomic_store_n(&byte, 0, __ATOMIC_RELEASE);
        AllowTermination();
    }

private:
    unsigned char flag;
};

// A lock that spins briefly, then sleeps in the kernel; a release wakes one
// sleeper. Not recursive, no owner, constant-initialised. Neither waiting
// nor holding it gives a kill a point to act at, so callers must not reach
// one (a wait, sleep or I/O) while they hold it.
class BlockingLock
{
public:
    constexpr BlockingLock() noexcept : state(FREE), sleepers(0), wakePending(0) {}
    BlockingLock(const BlockingLock&) = delete;
    BlockingLock& operator=(const BlockingLock&) = delete;

    void Lock() noexcept
    {
        std::uint32_t expected = FREE;
        if (!state.compare_exchange_strong(expected, TAKEN, std::memory_order_acquire,
                                           std::memory_order_relaxed))
            LockContended();
    }
    bool TryLock() noexcept
    {
        std::uint32_t expected = FREE;
        return state.compare_exchange_strong(expected, TAKEN, std::memory_order_acquire,
                                             std::memory_order_relaxed);
    }
    void Unlock() noexcept
    {
        // Both sequentially consistent: a sleeper counts itself before the
        // kernel looks at state, so either it is seen here or it sees FREE.
        state.store(FREE);
        if (sleepers.load() != 0 && wakePending.exchange(1) == 0)
            WakeOne();
    }
    bool IsTaken() const noexcept { return state.load(std::memory_order_relaxed) != FREE; }

private:
    enum : std::uint32_t
    {
        FREE,
        TAKEN,
    };
    void LockContended() noexcept;
    void WakeOne() noexcept;

    std::atomic<std::uint32_t> state;
    std::atomic<std::uint32_t> sleepers; // threads in the kernel's wait, or about to be
    // One wake at a time: a holder that keeps taking the lock again does not
    // pay for a wake at every release while the woken thread gets going.
    std::atomic<std::uint32_t> wakePending;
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
