// A heap: a contiguous part of an arena with a header and two pools, the
// small pool for blocks under 4096 bytes and the common pool for the rest.
// Words inside the heap are 32 bits; links between blocks and the heap word
// of each used block are offsets from the arena's begin, so a used block
// costs 8 bytes of header on every platform.
// Nothing here takes a lock: the memory manager's lock covers every call.
#pragma once
#include "Common/MemoryArena.h"
#include <cstddef>
#include <cstdint>

namespace Qel
{
namespace Detail
{
const uint32_t HeapSignature1 = 0xA56AA95A;
const uint32_t HeapSignature2 = 0x5459CA65;
const uint32_t PoolEndMarker = 0x3FFFFFFE;

// sizeFlags of a used block.
const uint32_t BlockUsed = 0x00000001;
const uint32_t BlockHasFiller = 0x00000002;
const uint32_t BlockUntracked = 0x40000000;
const uint32_t BlockPrevFree = 0x80000000;
const uint32_t BlockSizeMask = 0x3FFFFFFC;
const uint32_t UsedHeaderSize = 8;
const uint32_t MinBlockSize = 12;
// Requests above this are refused before any size arithmetic can wrap.
const size_t MaxRequestSize = 0x3FFF0000;

// Heap flags.
const uint32_t HEAP_MAY_SHRINK = 1;
const uint32_t HEAP_BEST_FIT = 2;
const uint32_t HEAP_FIRST_FIT = 4;
const uint32_t HEAP_QUIET = 8;

struct HugePiece
{
    uint32_t start;     // where the terminator lies
    uint32_t size;      // committed bytes free behind the terminator
    uint32_t commitEnd; // first uncommitted byte (less the terminator's word)
    uint32_t reserved;  // bytes not yet committed up to the pool's end
};

struct MemoryPool
{
    uint32_t origin; // 0 for an absent small pool
    uint32_t bigBlocks;
    uint32_t smallBlocks[1024];
    uint32_t smallMap[32];
    uint32_t smallMapMap;
    HugePiece hugePiece;
    uint32_t bigCount;
    uint32_t smallCount;
    uint32_t usedCount;
    uint32_t fillerCount;
    uint32_t freeSize;
    uint32_t usedSize;
};

struct BlockInfo
{
    uint32_t size; // usable bytes
    uint32_t alignment;
    uint32_t offset;
    bool tracked;
};

// Outcome of CreateHeapInArenas beyond the heap itself.
const uint32_t HEAP_NOTE_DECREASED = 1;
const uint32_t HEAP_NOTE_OTHER_ARENA = 2;
const uint32_t HEAP_NOTE_NO_SPACE = 4;
const uint32_t HEAP_NOTE_TOO_MANY = 8;
} // namespace Detail

// The heap header, at the heap's first byte.
class MemoryHeap
{
public:
    uint32_t signature1;
    uint32_t self; // the heap's own offset in its arena
    uint32_t heapSize;
    const char* name;
    uint32_t alignment;
    uint32_t flags;
    uint32_t blockFlags; // 0 or BlockUntracked, copied into every new block
    Detail::MemoryPool smallPool;
    Detail::MemoryPool commonPool;
    uint32_t signature2;

    char* ArenaBase() { return reinterpret_cast<char*>(this) - self; }
    const char* ArenaBase() const { return reinterpret_cast<const char*>(this) - self; }
};

namespace Detail
{
const uint32_t HeapHeaderSize = sizeof(MemoryHeap);
const uint32_t MinHeapSize = 8593;

// Places a heap of `kind` (1 and 3 in arena slot 0, 2 and 4 in slot 1; 3 and
// 4 may move to the other slot) and initialises it. `size` below 65536 is
// 65536, else rounded up to 4096. Null when refused; `notes` tells why or
// what changed. A null name is "Heap".
MemoryHeap* CreateHeapInArenas(MemoryArena* slots[2], int kind, size_t size, const char* name,
                               uint32_t alignment, uint32_t flags, uint32_t smallPoolPercent,
                               uint32_t& notes);

void InitHeap(MemoryHeap* heap, const char* name, uint32_t alignment, uint32_t flags,
              uint32_t smallPoolPercent);

// The heap's default alignment.
void* HeapAllocate(MemoryHeap* heap, size_t size);
// A block whose pointer plus `offset` is a multiple of `alignment` (a power
// of two up to 4096; `offset` a multiple of 4 below 4096); null when the heap
// has no room or the request is out of range.
void* AllocateAligned(MemoryHeap* heap, size_t size, uint32_t alignment, uint32_t offset);
void* AllocateAligned(MemoryHeap* heap, size_t size, uint32_t alignment, uint32_t offset,
                      uint32_t blockFlags);
void HeapFree(void* pointer);
// The same pointer resized in place, or null.
void* TryResize(void* pointer, size_t size);
// The same on a block whose heap the caller has already validated.
void HeapFreeBlock(MemoryHeap* heap, void* pointer);
void* TryResizeBlock(MemoryHeap* heap, void* pointer, size_t size);
BlockInfo GetBlockInfo(const void* pointer);

// The heap owning a block, or null when the pointer is none of ours or its
// heap word is damaged. BlockHeap panics instead of answering null.
MemoryHeap* FindBlockHeap(const void* pointer);
MemoryHeap* BlockHeap(const void* pointer);
// Whether `heap` is a heap some registered arena made and its self offset holds.
bool IsValidHeap(const MemoryHeap* heap);
// Panics "Heap handle is wrong or heap is corrupted" unless IsValidHeap.
void ValidateHeap(const MemoryHeap* heap);

uint32_t GetHeapAllocateSize(const MemoryHeap* heap);
uint32_t GetHeapFreeSize(const MemoryHeap* heap);
uint32_t GetHeapUsedBlocks(const MemoryHeap* heap);
uint32_t GetHeapFreeBlocks(const MemoryHeap* heap);

// The pool a block offset lies in.
inline MemoryPool& PoolOf(MemoryHeap* heap, uint32_t offset)
{
    return offset >= heap->commonPool.origin ? heap->commonPool : heap->smallPool;
}
} // namespace Detail
} // namespace Qel
