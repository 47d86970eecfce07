#include "Common/ThreadSync.h"
#include "Common/Diagnostics.h"
#include <chrono>
#include <thread>

namespace Qel
{
namespace Detail
{
namespace
{
bool TakeByte(unsigned char& byte) noexcept
{
    unsigned char expected = 0;
    return __atomic_compare_exchange_n(&byte, &expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
}
} // namespace

bool SpinLock::TryAcquire(unsigned char& byte) noexcept
{
    HoldOffTermination();
    if (TakeByte(byte))
        return true;
    AllowTermination();
    return false;
}

void SpinLock::Acquire(unsigned char& byte) noexcept
{
    // The sleeps below are points where a kill could act; held off, a kill
    // neither unwinds through this noexcept function nor leaves the lock taken.
    HoldOffTermination();
    // An immediate retry, one yield, then 1 ms sleeps between attempts.
    if (TakeByte(byte) || TakeByte(byte))
        return;
    std::this_thread::yield();
    while (!TakeByte(byte))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void BlockingLock::LockContended() noexcept
{
    for (;;)
    {
        // About two microseconds of spinning: enough for the usual hold of a
        // few hundred instructions, far less than a sleep and a wake.
        for (int spin = 0; spin < 100; ++spin)
        {
            std::uint32_t seen = state.load(std::memory_order_relaxed);
            if (seen == FREE && state.compare_exchange_weak(seen, TAKEN, std::memory_order_acquire,
                                                            std::memory_order_relaxed))
                return;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        // Counted only while asleep, so that releases wake nobody once the
        // sleepers are up again. A wake sent before this thread reached the
        // kernel is lost; the time limit bounds what that costs.
        sleepers.fetch_add(1);
        WaitOnWord(reinterpret_cast<volatile std::uint32_t*>(&state), TAKEN, 1);
        sleepers.fetch_sub(1);
        wakePending.store(0);
    }
}

void BlockingLock::WakeOne() noexcept
{
    WakeOneOnWord(reinterpret_cast<volatile std::uint32_t*>(&state));
}

void ThreadSync::ReleaseOnDestroy()
{
    const std::uint32_t owner = ownerThreadId.load();
    if (owner == GetCurrentThreadSystemId())
    {
        while (Unlock())
        {
        }
    }
    else if (owner != 0)
    {
        // Waits for the owner to let go, unless it has ended: a thread that
        // ended holding the lock never will.
        for (;;)
        {
            if (TryLock())
            {
                Unlock();
                break;
            }
            const std::uint32_t holder = ownerThreadId.load();
            if (holder != 0 && !IsThreadRunning(holder))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // An owner that has just given the lock up may still be inside Unlock.
    while (releasing.load() != 0)
        std::this_thread::yield();
}

ScopedLock::ScopedLock(ThreadSync* lock) : sync(lock)
{
    QEL_ASSERT(sync != nullptr);
    sync->Lock();
}

ScopedLock::~ScopedLock()
{
    sync->Unlock();
}
} // namespace Detail
} // namespace Qel
