/*
 * Implements VirtualAlloc and VirtualFree over anonymous mmap, recording each reservation's
 * page-rounded base and size in a fixed table guarded by tableLock, where a slot with size 0 is
 * free. Reserving maps the whole range, either inaccessible or, when MEM_COMMIT comes with
 * MEM_RESERVE, with the asked protection. Committing alone changes the protection of pages that
 * lie inside one recorded reservation. Decommitting maps fresh inaccessible pages over the range,
 * and releasing unmaps the reservation and frees its slot. Committing or freeing works only on
 * reservations made here earlier.
 */
#include "Platforms/Linux/WinApi/Memory.h"
#include "Platforms/Linux/WinApi/Kernel.h"
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
// The reservations made so far. A fixed table: this code runs under the
// memory manager, before main and after static destruction, and must never
// allocate.
struct Reservation
{
    uintptr_t base;
    size_t size;
};

const int MaxReservations = 256;
Reservation reservations[MaxReservations];
std::mutex tableLock;

size_t PageSize()
{
    // Read once on the first call; a function-local static is initialized safely even when threads
    // race to it.
    static const size_t pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return pageSize;
}

int ProtectionOf(DWORD protect)
{
    // Only the low byte is looked at, so modifier bits above it are ignored; an unknown protection
    // gives -1, which VirtualAlloc rejects.
    switch (protect & 0xFF)
    {
    case PAGE_NOACCESS:
        return PROT_NONE;
    case PAGE_READONLY:
        return PROT_READ;
    case PAGE_READWRITE:
        return PROT_READ | PROT_WRITE;
    case PAGE_EXECUTE:
        return PROT_EXEC;
    case PAGE_EXECUTE_READ:
        return PROT_READ | PROT_EXEC;
    case PAGE_EXECUTE_READWRITE:
        return PROT_READ | PROT_WRITE | PROT_EXEC;
    default:
        return -1;
    }
}

// The reservation holding [address, address + size), or null. Caller holds tableLock.
Reservation* FindReservation(uintptr_t address, size_t size)
{
    // Written with offsets rather than address + size, so the check cannot wrap. For example, base
    // 0x1000 with size 0x2000 holds address 0x2000 with size 0x1000, since the offset is 0x1000
    // and 0x1000 <= 0x2000 - 0x1000. A size of 0 also matches an address at the very end of a
    // reservation.
    for (Reservation& r : reservations)
        if (r.size && address >= r.base && address - r.base <= r.size && size <= r.size - (address - r.base))
            return &r;
    return nullptr;
}

LPVOID Reserve(SIZE_T size, DWORD type, int prot)
{
    const size_t page = PageSize();
    // Rounds up to whole pages, which needs a power-of-two page size: with 4096-byte pages, 5000
    // becomes 8192.
    const size_t rounded = (size + page - 1) & ~(page - 1);
    std::lock_guard<std::mutex> guard(tableLock);
    Reservation* slot = nullptr;
    // Takes the first free slot; when all MaxReservations slots are in use, the call fails before
    // anything is mapped.
    for (Reservation& r : reservations)
        if (!r.size)
        {
            slot = &r;
            break;
        }
    if (!slot)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // MEM_RESERVE alone leaves every page inaccessible until it is committed.
    const int initial = (type & MEM_COMMIT) ? prot : PROT_NONE;
    // MAP_NORESERVE keeps large reservations from claiming swap up front.
    void* p = mmap(nullptr, rounded, initial, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The slot is filled only after mmap succeeds, and still under the lock, so a failed map
    // leaves it free.
    slot->base = reinterpret_cast<uintptr_t>(p);
    slot->size = rounded;
    return p;
}
} // namespace

LPVOID WINAPI VirtualAlloc(LPVOID lpAddress, SIZE_T dwSize, DWORD flAllocationType, DWORD flProtect)
{
    const int prot = ProtectionOf(flProtect);
    // Fails on a zero size, an unknown protection, or a call that asks for neither commit nor
    // reserve.
    if (dwSize == 0 || prot < 0 || !(flAllocationType & (MEM_COMMIT | MEM_RESERVE)))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // With both flags, reserving wins and commits the whole new range at once.
    if (flAllocationType & MEM_RESERVE)
    {
        // Reserving at a chosen address is not needed by the engine.
        if (lpAddress)
        {
            SetLastError(ERROR_INVALID_ADDRESS);
            return nullptr;
        }
        return Reserve(dwSize, flAllocationType, prot);
    }

    const size_t page = PageSize();
    const uintptr_t address = reinterpret_cast<uintptr_t>(lpAddress);
    // Rejects a null address and a range whose end would wrap past the top of the address space.
    if (!address || address + dwSize < address)
    {
        SetLastError(ERROR_INVALID_ADDRESS);
        return nullptr;
    }
    // With 4096-byte pages, address 0x10010 and size 0x20 give first 0x10000 and last 0x11000: the
    // one page covering the range.
    const uintptr_t first = address & ~(page - 1);
    const uintptr_t last = (address + dwSize + page - 1) & ~(page - 1);
    std::lock_guard<std::mutex> guard(tableLock);
    // The covered pages must lie within a single reservation; a range that spans two adjacent
    // reservations is refused.
    if (!FindReservation(first, last - first))
    {
        SetLastError(ERROR_INVALID_ADDRESS);
        return nullptr;
    }
    if (mprotect(reinterpret_cast<void*>(first), last - first, prot) != 0)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Answers the start of the first covered page, which may lie below lpAddress.
    return reinterpret_cast<LPVOID>(first);
}

BOOL WINAPI VirtualFree(LPVOID lpAddress, SIZE_T dwSize, DWORD dwFreeType)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(lpAddress);
    std::lock_guard<std::mutex> guard(tableLock);
    if (dwFreeType == MEM_RELEASE)
    {
        // A size of 0 finds any reservation holding the address; the next check then requires the
        // address to be exactly its base.
        Reservation* r = FindReservation(address, 0);
        if (dwSize != 0 || !r || r->base != address)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // Unmaps the full rounded size recorded at reservation, then clears the slot for reuse.
        munmap(lpAddress, r->size);
        r->base = 0;
        r->size = 0;
        return TRUE;
    }
    if (dwFreeType == MEM_DECOMMIT)
    {
        const size_t page = PageSize();
        const uintptr_t first = address & ~(page - 1);
        const uintptr_t last = (address + dwSize + page - 1) & ~(page - 1);
        // Unlike MEM_RELEASE, decommitting needs a non-zero size inside one reservation.
        if (dwSize == 0 || !FindReservation(first, last - first))
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // A fresh inaccessible mapping over the pages drops their contents.
        void* p = mmap(reinterpret_cast<void*>(first), last - first, PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
        if (p == MAP_FAILED)
        {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        return TRUE;
    }
    // Any other free type, including MEM_DECOMMIT combined with MEM_RELEASE, is refused.
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}
