/*
 * Keeps the arena's bookkeeping: free ranges packed from index 0 and ended by the first null
 * start, a sorted table of sixteen listed heaps with an overflow table behind it, and a
 * process-wide registry of 32 arenas searched by address. ArenaAllocateHeap cuts each heap
 * best-fit from the low end of a free range, so ranges only shrink or disappear. ArenaInit must
 * run before any other call on an arena, and registration comes after it so that lookups see its
 * bounds.
 */
#include "Common/MemoryArena.h"
#include "Common/MemoryHeap.h"
#include <atomic>
#include <cstring>

namespace Qel
{
namespace Detail
{
namespace
{
const int MaxArenas = 32;
std::atomic<MemoryArena*> registry[MaxArenas];

uint32_t RangesInUse(const MemoryArena& arena)
{
    uint32_t n = 0;
    while (n < ArenaFreeRanges && arena.ranges[n].start)
        ++n;
    return n;
}

bool HasHeapRoom(const MemoryArena& arena)
{
    // There is room while the last listed slot is empty or the overflow table still has space.
    return !arena.heaps[ArenaHeapSlots - 1] || arena.unlistedCount < ArenaUnlistedHeaps;
}
} // namespace

void ArenaInit(MemoryArena& arena, void* begin, size_t size)
{
    std::memset(&arena, 0, sizeof(arena));
    arena.begin = static_cast<char*>(begin);
    arena.end = arena.begin + size;
    arena.limit = ArenaHeapSlots;
    arena.ranges[0].start = arena.begin;
    arena.ranges[0].size = size;
}

MemoryHeap* ArenaAllocateHeap(MemoryArena& arena, size_t size)
{
    const uint32_t used = RangesInUse(arena);
    int best = -1;
    // Best fit takes the smallest range that holds size, and the first one on ties: with ranges of
    // 64K, 32K and 48K, a 40K request takes the 48K range.
    for (uint32_t i = 0; i < used; ++i)
        if (arena.ranges[i].size >= size && (best < 0 || arena.ranges[i].size < arena.ranges[best].size))
            best = static_cast<int>(i);
    if (best < 0 || !HasHeapRoom(arena))
        QEL_MEMORY_PANIC("Failed to allocate memory heap");

    ArenaRange& range = arena.ranges[best];
    MemoryHeap* heap = reinterpret_cast<MemoryHeap*>(range.start);

    int slot = 0;
    // The insertion point keeps the listed heaps ascending: it is the first empty slot or the
    // first heap above the new one.
    while (slot < ArenaHeapSlots && arena.heaps[slot] && arena.heaps[slot] < heap)
        ++slot;
    if (slot < ArenaHeapSlots && !arena.heaps[ArenaHeapSlots - 1])
    {
        for (int i = ArenaHeapSlots - 1; i > slot; --i)
            arena.heaps[i] = arena.heaps[i - 1];
        arena.heaps[slot] = heap;
    }
    else
        arena.unlistedHeaps[arena.unlistedCount++] = heap;

    // An exact fit removes the range and shifts the later ones down so the ranges stay packed;
    // otherwise the heap takes the range's low end.
    if (range.size == size)
    {
        for (uint32_t i = static_cast<uint32_t>(best); i + 1 < used; ++i)
            arena.ranges[i] = arena.ranges[i + 1];
        arena.ranges[used - 1].start = nullptr;
        arena.ranges[used - 1].size = 0;
    }
    else
    {
        range.start += size;
        range.size -= size;
    }

    // Only the header is committed here.
    if (!CommitSystemMemory(heap, HeapHeaderSize))
        QEL_MEMORY_PANIC("Failed to commit system memory");
    std::memset(static_cast<void*>(heap), 0, HeapHeaderSize);
    heap->heapSize = static_cast<uint32_t>(size);
    // This is the arena offset that used blocks store and that the heap checker compares against.
    heap->self = static_cast<uint32_t>(reinterpret_cast<char*>(heap) - arena.begin);
    return heap;
}

uint32_t FreeHeapSlots(const MemoryArena& arena)
{
    if (!HasHeapRoom(arena))
        return 0;
    return arena.limit - RangesInUse(arena);
}

size_t LargestFreeRange(const MemoryArena& arena)
{
    size_t largest = 0;
    for (uint32_t i = 0, n = RangesInUse(arena); i < n; ++i)
        if (arena.ranges[i].size > largest)
            largest = arena.ranges[i].size;
    return largest < 65536 ? 0 : largest;
}

int ListHeaps(const MemoryArena& arena, MemoryHeap* out[ArenaHeapSlots])
{
    int n = 0;
    while (n < ArenaHeapSlots && arena.heaps[n])
    {
        out[n] = arena.heaps[n];
        ++n;
    }
    return n;
}

bool ArenaKnowsHeap(const MemoryArena& arena, const MemoryHeap* heap)
{
    for (int i = 0; i < ArenaHeapSlots && arena.heaps[i]; ++i)
        if (arena.heaps[i] == heap)
            return true;
    for (uint32_t i = 0; i < arena.unlistedCount; ++i)
        if (arena.unlistedHeaps[i] == heap)
            return true;
    return false;
}

bool RegisterArena(MemoryArena* arena)
{
    for (std::atomic<MemoryArena*>& entry : registry)
    {
        MemoryArena* expected = nullptr;
        // Claims the first empty slot; the release half publishes the arena's fields to
        // FindArena's acquire load.
        if (entry.compare_exchange_strong(expected, arena, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

void UnregisterArena(MemoryArena* arena)
{
    for (std::atomic<MemoryArena*>& entry : registry)
    {
        MemoryArena* expected = arena;
        // Clears every slot holding this arena; slots holding other arenas fail the compare and
        // stay as they are.
        entry.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    }
}

MemoryArena* FindArena(const void* address)
{
    const char* p = static_cast<const char*>(address);
    for (std::atomic<MemoryArena*>& entry : registry)
    {
        MemoryArena* arena = entry.load(std::memory_order_acquire);
        if (arena && p >= arena->begin && p < arena->end)
            return arena;
    }
    return nullptr;
}

bool CreatePrivateArena(MemoryArena& arena, size_t size)
{
    // Larger sizes are refused so that offsets from begin stay within 32 bits.
    if (size > 0xFFFF0000u)
        return false;
    void* base = TryReserveSystemMemory(size);
    if (!base)
        return false;
    ArenaInit(arena, base, size);
    if (RegisterArena(&arena))
        return true;
    // When the registry is full, the reservation is given back.
    ReleaseSystemMemory(base);
    return false;
}

void ReleasePrivateArena(MemoryArena& arena)
{
    // Unregistering comes before the release so that FindArena stops matching addresses in the
    // range first.
    UnregisterArena(&arena);
    ReleaseSystemMemory(arena.begin);
    std::memset(&arena, 0, sizeof(arena));
}
} // namespace Detail
} // namespace Qel
