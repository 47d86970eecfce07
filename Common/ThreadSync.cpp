#include "Common/ThreadSync.h"
#include "Common/Diagnostics.h"
#include <chrono>
#include <thread>

namespace Qel
{
namespace Detail
{
bool SpinLock::TryAcquire(unsigned char& byte) noexcept
{
    unsigned char expected = 0;
    return __atomic_compare_exchange_n(&byte, &expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
}

void SpinLock::Acquire(unsigned char& byte) noexcept
{
    // An immediate retry, one yield, then 1 ms sleeps between attempts.
    if (TryAcquire(byte) || TryAcquire(byte))
        return;
    std::this_thread::yield();
    while (!TryAcquire(byte))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
