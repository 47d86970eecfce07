/*
 * Fills SYSTEM_INFO from the architecture chosen at compile time and from sysconf. The allocation
 * granularity and the address range are fixed Windows values.
 */
#include "Platforms/Linux/WinApi/Kernel.h"
#include <cstring>
#include <unistd.h>

void WINAPI GetSystemInfo(LPSYSTEM_INFO lpSystemInfo)
{
    if (!lpSystemInfo)
        return;
    // Zeroed first, so that any field not set below, such as dwProcessorType on ARM, reads as 0.
    memset(lpSystemInfo, 0, sizeof(*lpSystemInfo));
#if defined(__x86_64__)
    lpSystemInfo->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    lpSystemInfo->dwProcessorType = PROCESSOR_AMD_X8664;
#elif defined(__i386__)
    lpSystemInfo->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
    lpSystemInfo->dwProcessorType = PROCESSOR_INTEL_PENTIUM;
#elif defined(__aarch64__)
    lpSystemInfo->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM64;
#elif defined(__arm__)
    lpSystemInfo->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM;
#else
    lpSystemInfo->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
#endif
    long pageSize = sysconf(_SC_PAGESIZE);
    // Falls back to 4096 bytes when sysconf cannot give the page size.
    lpSystemInfo->dwPageSize = pageSize > 0 ? DWORD(pageSize) : 4096;
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    lpSystemInfo->dwNumberOfProcessors = processors > 0 ? DWORD(processors) : 1;
    DWORD count = lpSystemInfo->dwNumberOfProcessors;
    // One bit per processor: 6 processors give 0b111111, which is 63. With 64 or more, all bits
    // are set, which also avoids a shift by the full width of the type, undefined in C++.
    lpSystemInfo->dwActiveProcessorMask =
        count >= sizeof(DWORD_PTR) * 8 ? ~DWORD_PTR(0) : (DWORD_PTR(1) << count) - 1;
    lpSystemInfo->dwAllocationGranularity = 65536;
    lpSystemInfo->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(uintptr_t(0x10000));
    lpSystemInfo->lpMaximumApplicationAddress =
        reinterpret_cast<LPVOID>(uintptr_t(sizeof(void*) == 8 ? 0x7FFFFFFEFFFFull : 0x7FFEFFFFul));
}
