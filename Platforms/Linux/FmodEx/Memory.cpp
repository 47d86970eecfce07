// Memory of the stand-in: the C heap until FMOD_Memory_Initialize installs
// the caller's callbacks, then only the callbacks. Each block carries its
// size and its origin, so statistics are exact and a block is always
// returned to the allocator that made it.
#include "Platforms/Linux/FmodEx/FmodInternal.h"
#include <cstdlib>
#include <cstring>

namespace
{
// Prefix placed before every block handed out; callers get the address just past it, so HeaderOf
// can step back from any pointer this file returned.
struct Header
{
    uint64_t size;
    // Nonzero when the block came from the user callbacks; freeing and resizing follow this flag,
    // not the callbacks installed now.
    uint64_t fromCallbacks;
};
static_assert(sizeof(Header) == 16, "blocks stay 16-byte aligned");

// Null until FMOD_Memory_Initialize installs all three together; while null, new blocks come from
// the C heap.
FMOD_MEMORY_ALLOCCALLBACK userAlloc = nullptr;
FMOD_MEMORY_REALLOCCALLBACK userRealloc = nullptr;
FMOD_MEMORY_FREECALLBACK userFree = nullptr;
std::atomic<int64_t> current{0};
std::atomic<int64_t> peak{0};

// Adds the change to the running total, then raises the peak; on a lost race compare_exchange_weak
// reloads seen and the loop retries while the new total is still higher. Example: current 100,
// peak 120, Count(50) gives now 150 and peak 150.
void Count(int64_t change)
{
    int64_t now = current.fetch_add(change) + change;
    int64_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now))
    {
    }
}

// Valid only for pointers returned by Allocate or Reallocate.
Header* HeaderOf(void* block)
{
    return static_cast<Header*>(block) - 1;
}
} // namespace

namespace FmodEx
{
void* Allocate(size_t size)
{
    size_t total = size + sizeof(Header);
    // Rejects wrap-around and totals the unsigned callback size cannot hold: size 0xFFFFFFF0 plus
    // 16 makes 0x100000000, which fails.
    if (total < size || total > 0xFFFFFFFFu)
        return nullptr;
    bool viaCallbacks = userAlloc != nullptr;
    void* raw = viaCallbacks ? userAlloc(static_cast<unsigned>(total), FMOD_MEMORY_NORMAL, nullptr)
                             : std::malloc(total);
    if (!raw)
        return nullptr;
    Header* header = static_cast<Header*>(raw);
    header->size = size;
    header->fromCallbacks = viaCallbacks;
    // Statistics count the caller's bytes only, without the header.
    Count(static_cast<int64_t>(size));
    return header + 1;
}

void* Reallocate(void* block, size_t size)
{
    if (!block)
        return Allocate(size);
    Header* header = HeaderOf(block);
    size_t total = size + sizeof(Header);
    if (total < size || total > 0xFFFFFFFFu)
        return nullptr;
    uint64_t oldSize = header->size;
    bool viaCallbacks = header->fromCallbacks != 0;
    void* raw = viaCallbacks ? userRealloc(header, static_cast<unsigned>(total), FMOD_MEMORY_NORMAL, nullptr)
                             : std::realloc(header, total);
    // On failure the old block stays valid and the counters are unchanged.
    if (!raw)
        return nullptr;
    header = static_cast<Header*>(raw);
    header->size = size;
    // Counts only the difference: growing 100 bytes to 40 adds -60.
    Count(static_cast<int64_t>(size) - static_cast<int64_t>(oldSize));
    return header + 1;
}

void Free(void* block)
{
    if (!block)
        return;
    Header* header = HeaderOf(block);
    // Counted before release, because the header goes away with the block.
    Count(-static_cast<int64_t>(header->size));
    if (header->fromCallbacks)
        userFree(header, FMOD_MEMORY_NORMAL, nullptr);
    else
        std::free(header);
}
} // namespace FmodEx

extern "C" FMOD_RESULT FMOD_Memory_Initialize(void* poolmem, int poollen, FMOD_MEMORY_ALLOCCALLBACK useralloc,
                                              FMOD_MEMORY_REALLOCCALLBACK userrealloc,
                                              FMOD_MEMORY_FREECALLBACK userfree, FMOD_MEMORY_TYPE)
{
    // A fixed pool is not offered: the engine always brings callbacks.
    if (poolmem || poollen)
        return FMOD_ERR_UNSUPPORTED;
    // Callbacks come as a full set or not at all; none returns later blocks to the C heap, while
    // blocks already made keep their recorded origin.
    bool all = useralloc && userrealloc && userfree;
    bool none = !useralloc && !userrealloc && !userfree;
    if (!all && !none)
        return FMOD_ERR_INVALID_PARAM;
    // Refused once a system exists.
    if (FmodEx::AnySystemExists())
        return FMOD_ERR_INITIALIZED;
    userAlloc = useralloc;
    userRealloc = userrealloc;
    userFree = userfree;
    return FMOD_OK;
}

extern "C" FMOD_RESULT FMOD_Memory_GetStats(int* currentalloced, int* maxalloced, FMOD_BOOL)
{
    // Either pointer may be null; its value is then skipped.
    if (currentalloced)
        *currentalloced = static_cast<int>(current.load());
    if (maxalloced)
        *maxalloced = static_cast<int>(peak.load());
    return FMOD_OK;
}
