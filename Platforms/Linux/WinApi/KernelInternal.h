// Helpers shared by the kernel stand-in's sources; not for engine code.
#pragma once
#include "Platforms/Linux/WinApi/KernelObject.h"
#include <cstdint>
#include <ctime>

namespace WinApiStandIn
{

inline HANDLE CurrentProcessPseudoHandle()
{
    return reinterpret_cast<HANDLE>(intptr_t(-1));
}

inline HANDLE CurrentThreadPseudoHandle()
{
    return reinterpret_cast<HANDLE>(intptr_t(-2));
}

inline bool IsPseudoHandle(HANDLE handle)
{
    return handle == CurrentProcessPseudoHandle() || handle == CurrentThreadPseudoHandle();
}

// Removes the named objects whose last handle anywhere this process holds:
// ExitProcess ends without closing them.
void RemoveNamedObjectsAtExit();

// The object behind a handle, the current-thread pseudo-handle included;
// the last error is set when there is none.
KernelObject::Ref<KernelObject> ResolveHandle(HANDLE handle);

// 100-nanosecond units, the FILETIME unit.
inline uint64_t ToHundredNanoseconds(const timespec& time)
{
    return uint64_t(time.tv_sec) * 10000000u + uint64_t(time.tv_nsec) / 100u;
}

inline FILETIME ToFileTime(uint64_t hundredNanoseconds)
{
    FILETIME result;
    result.dwLowDateTime = DWORD(hundredNanoseconds);
    result.dwHighDateTime = DWORD(hundredNanoseconds >> 32);
    return result;
}

// A point in time as a FILETIME: 100 ns units since 1 January 1601.
inline FILETIME ToAbsoluteFileTime(const timespec& realTime)
{
    const uint64_t unixEpochIn1601 = 116444736000000000ull;
    return ToFileTime(unixEpochIn1601 + ToHundredNanoseconds(realTime));
}

} // namespace WinApiStandIn
