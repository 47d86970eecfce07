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
    // A thread that has slept takes the lock as slept on: others may still
    // sleep, and only its release can wake them.
    std::uint32_t taken = TAKEN;
    for (;;)
    {
        // Spinning covers the usual hold of a few hundred instructions; a
        // sleep in the kernel and the wake cost far more.
        for (int spin = 0; spin < 100; ++spin)
        {
            std::uint32_t seen = state.load(std::memory_order_relaxed);
            if (seen == FREE && state.compare_exchange_weak(seen, taken, std::memory_order_acquire,
                                                            std::memory_order_relaxed))
                return;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        // Marked as slept on from now on, so that its release wakes someone.
        if (state.exchange(SLEEPERS, std::memory_order_acquire) == FREE)
            return;
        WaitOnWord(reinterpret_cast<volatile std::uint32_t*>(&state), SLEEPERS);
        taken = SLEEPERS;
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
        Lock();
        Unlock();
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
