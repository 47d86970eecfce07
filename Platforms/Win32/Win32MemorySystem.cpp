// Reserving and committing address space for the memory manager's arena.
#include "Common/MemoryArena.h"
#include "Platforms/Win32/WinApi.h"

namespace Qel
{
namespace Detail
{
// Panics rather than return null, so callers need no check; TryReserveSystemMemory is the form
// that may fail.
void* ReserveSystemMemory(size_t size)
{
    void* base = TryReserveSystemMemory(size);
    if (!base)
        QEL_MEMORY_PANIC("Failed to allocate system memory");
    return base;
}

void* TryReserveSystemMemory(size_t size)
{
    return VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_READWRITE);
}

bool CommitSystemMemory(void* address, size_t size)
{
    return VirtualAlloc(address, size, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

void ReleaseSystemMemory(void* base)
{
    // Releasing with size 0 frees the whole reservation, so base must be the address the reserve
    // returned.
    VirtualFree(base, 0, MEM_RELEASE);
}

size_t GetSystemPageSize()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}
} // namespace Detail
} // namespace Qel
