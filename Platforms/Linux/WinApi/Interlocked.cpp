#include "Platforms/Linux/WinApi/Kernel.h"
#include "Platforms/Linux/WinApi/Monitor.h"
#include <cerrno>
#include <climits>
#include <cstdint>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

// All of them are full barriers, as on Windows.

LONG WINAPI InterlockedIncrement(LONG volatile* Addend)
{
    return __atomic_add_fetch(Addend, 1, __ATOMIC_SEQ_CST);
}

LONG WINAPI InterlockedDecrement(LONG volatile* Addend)
{
    return __atomic_sub_fetch(Addend, 1, __ATOMIC_SEQ_CST);
}

LONG WINAPI InterlockedExchange(LONG volatile* Target, LONG Value)
{
    return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}

LONG WINAPI InterlockedExchangeAdd(LONG volatile* Addend, LONG Value)
{
    return __atomic_fetch_add(Addend, Value, __ATOMIC_SEQ_CST);
}

LONG WINAPI InterlockedCompareExchange(LONG volatile* Destination, LONG Exchange, LONG Comparand)
{
    // On failure the current value lands in Comparand, which is what is returned either way.
    __atomic_compare_exchange_n(Destination, &Comparand, Exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return Comparand;
}

void* WINAPI InterlockedCompareExchangePointer(void* volatile* Destination, void* Exchange, void* Comparand)
{
    __atomic_compare_exchange_n(Destination, &Comparand, Exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return Comparand;
}

void* WINAPI InterlockedExchangePointer(void* volatile* Target, void* Value)
{
    return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}

// ---- waiting on an address ----

namespace
{
long Futex(volatile void* address, int operation, uint32_t value, const timespec* timeout)
{
    // syscall() itself is no cancellation point, unlike most blocking calls.
    return syscall(SYS_futex, address, operation | FUTEX_PRIVATE_FLAG, value, timeout, nullptr, 0);
}
} // namespace

BOOL WINAPI WaitOnAddress(volatile void* Address, void* CompareAddress, SIZE_T AddressSize,
                          DWORD dwMilliseconds)
{
    if (!Address || !CompareAddress || AddressSize != 4)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const uint32_t expected = *static_cast<const uint32_t*>(CompareAddress);
    timespec relative{};
    const timespec* timeout = nullptr;
    if (dwMilliseconds != INFINITE)
    {
        relative.tv_sec = time_t(dwMilliseconds / 1000);
        relative.tv_nsec = long(dwMilliseconds % 1000) * 1000000L;
        timeout = &relative;
    }
    if (Futex(Address, FUTEX_WAIT, expected, timeout) != 0 && errno == ETIMEDOUT)
    {
        SetLastError(ERROR_TIMEOUT);
        return FALSE;
    }
    // Woken, interrupted, or the word no longer held the value: the caller looks again.
    return TRUE;
}

void WINAPI WakeByAddressSingle(void* Address)
{
    Futex(Address, FUTEX_WAKE, 1, nullptr);
}

void WINAPI WakeByAddressAll(void* Address)
{
    Futex(Address, FUTEX_WAKE, INT_MAX, nullptr);
}
