// The arena: one range of reserved address space from which heaps are cut.
// Nothing in it is ever returned to the system. Every operation runs under
// the memory manager's lock (or on a caller's private arena).
#pragma once
#include <cstddef>
#include <cstdint>

namespace Qel
{
class MemoryHeap;

namespace Detail
{
const int ArenaHeapSlots = 16;
const int ArenaFreeRanges = 18;
// Heaps past the listed sixteen are still known, so that their blocks can be
// checked and freed; an arena refuses heaps beyond both tables.
const int ArenaUnlistedHeaps = 48;

struct ArenaRange
{
    char* start; // null: not in use
    size_t size;
};

struct MemoryArena
{
    char* begin;
    char* end;
    uint32_t limit;
    MemoryHeap* heaps[ArenaHeapSlots]; // ascending, empty slots null
    ArenaRange ranges[ArenaFreeRanges];
    MemoryHeap* unlistedHeaps[ArenaUnlistedHeaps];
    uint32_t unlistedCount;
};

// Makes [begin, begin + size) one arena with a single free range. An arena
// spans at most 4 GiB: block words hold 32-bit offsets from its begin.
void ArenaInit(MemoryArena& arena, void* begin, size_t size);

// Cuts a heap of `size` bytes (best fit), commits and zeroes its header and
// sets its size and self offset. Panics when no range fits.
MemoryHeap* ArenaAllocateHeap(MemoryArena& arena, size_t size);

// 16 minus the free ranges in use (0 as well when no heap table has room).
uint32_t FreeHeapSlots(const MemoryArena& arena);
// The largest free range, or 0 when it is below 65536 bytes.
size_t LargestFreeRange(const MemoryArena& arena);
// The listed heaps, ascending; answers their count.
int ListHeaps(const MemoryArena& arena, MemoryHeap* out[ArenaHeapSlots]);
// Whether `heap` is the address of a heap this arena made.
bool ArenaKnowsHeap(const MemoryArena& arena, const MemoryHeap* heap);

// Arenas that blocks may belong to. The manager registers its own; tests
// register private ones so their heaps never touch the process arena.
bool RegisterArena(MemoryArena* arena);
void UnregisterArena(MemoryArena* arena);
MemoryArena* FindArena(const void* address);

// A private arena of its own reservation, registered; for tests and tools.
bool CreatePrivateArena(MemoryArena& arena, size_t size);
void ReleasePrivateArena(MemoryArena& arena);

// Platform services of the memory system (Platforms/Win32/Win32MemorySystem).
// Reserve panics "Failed to allocate system memory" on failure; TryReserve
// answers null.
void* ReserveSystemMemory(size_t size);
void* TryReserveSystemMemory(size_t size);
bool CommitSystemMemory(void* address, size_t size);
void ReleaseSystemMemory(void* base);
size_t GetSystemPageSize();

// Memory panics: the manager's locks are let go first, because the report
// allocates and may run the handler on this thread.
[[noreturn]] void MemoryPanic(const char* file, int line, const char* message);
#define QEL_MEMORY_PANIC(msg) ::Qel::Detail::MemoryPanic(__FILE__, __LINE__, msg)
// Lets go of the manager's locks this thread holds (MemoryManager.cpp).
void ReleaseMemoryLocks();
} // namespace Detail
} // namespace Qel
