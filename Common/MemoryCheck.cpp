/*
 * Validates one heap's structure and returns the first inconsistency as a message. CheckHeap tests
 * the header, then each pool's origin and huge-piece bounds, then its free lists. It then walks
 * every block from origin to huge piece and finally sums the pool sizes against heapSize. Each
 * stage runs only after the earlier ones pass, since later word reads rely on the bounds they
 * proved. Checker reads raw 32-bit words at offsets from the arena base, the same offsets that
 * heap->self and block links use. Both pools get the same checks and differ only in their message
 * texts.
 */
#include "Common/MemoryCheck.h"
#include "Common/MemoryHeap.h"
#include <initializer_list>

namespace Qel
{
namespace Detail
{
namespace
{
// Texts that differ between the two pools.
struct PoolTexts
{
    const char* origin;
    const char* hugePiece;
    const char* bigCount;
    const char* smallCount;
    const char* freeSize;
    const char* smallMap;
    const char* smallMapMap;
    const char* endMarker;
    const char* counts;
    const char* walkedFree;
    const char* walkedUsed;
};

// The message texts follow the order of PoolTexts' fields, one per failed check.
const PoolTexts SmallTexts = {
    "SmallPool is corrupted: origin field is wrong",
    "SmallPool is corrupted: hugePiece structure is wrong",
    "SmallPool is corrupted: bigCount field is wrong (amount of free blocks in bigBlocks list differs)",
    "SmallPool is corrupted: smallCount field is wrong (amount of free blocks in smallBlocks[] array "
    "differs)",
    "SmallPool is corrupted: freeSize field does not correspond to the total size of all free blocks in "
    "small pool",
    "SmallPool is corrupted: smallMap[] array does not correspond to smallBlocks[] array",
    "SmallPool is corrupted: smallMapMap field does not correspond to smallMap[] array",
    "SmallPool is corrupted: POOL_END_MARKER is missing",
    "SmallPool is corrupted: *count fields don't correspond to real amount of blocks in the pool",
    "SmallPool is corrupted: freeSize field does not correspond to real amount of free blocks in the pool",
    "SmallPool is corrupted: usedSize field does not correspond to real amount of used blocks in the pool",
};

const PoolTexts CommonTexts = {
    "CommonPool is corrupted: origin field is wrong",
    "CommonPool is corrupted: hugePiece structure is wrong",
    "CommonPool is corrupted: bigCount field is wrong (amount of free blocks in bigBlcoks list differs)",
    "CommonPool is corrupted: smallCount field is wrong (amount of free blocks in smallBlocks[] array "
    "differs)",
    "CommonPool is corrupted: freeSize field does not correspond to the total size of all free blocks in "
    "common pool",
    "CommonPool is corrupted: smallMap[] array does not correspond to smallBlocks[] array",
    "CommonPool is corrupted: smallMapMap field does not correspond to smallMap[] array",
    "CommonPool is corrupted: POOL_END_MARKER is missing",
    "CommonPool is corrupted: *count fields don't correspond to real amount of blocks in the pool",
    "CommonPool is corrupted: freeSize field does not correspond to real amount of free blocks in the pool",
    "CommonPool is corrupted: usedSize field does not correspond to real amount of used blocks in the pool",
};

const char* const SizeMismatch =
    "Heap is corrupted: field heapSize differs from the total size of all blocks in heap";

class Checker
{
public:
    // base is the arena base, so every offset below is relative to it, not to the heap.
    Checker(const MemoryHeap* h) : heap(h), base(h->ArenaBase()) {}

    // Has no bounds test of its own; callers bound offsets before reading.
    uint32_t Word(uint32_t offset) const { return *reinterpret_cast<const uint32_t*>(base + offset); }

    // Links must point at blocks inside the pool.
    bool Inside(const MemoryPool& pool, uint32_t block) const
    {
        // Widened to 64 bits so that a block near the top of the offset range cannot wrap past the
        // test; links must also be 4-aligned.
        return block >= pool.origin && uint64_t(block) + MinBlockSize <= pool.hugePiece.start && !(block & 3);
    }

    // Walks one list; counts blocks and bytes. Null on success.
    const char* CheckList(const MemoryPool& pool, uint32_t head, uint32_t& count, uint64_t& bytes,
                          const char* countText) const
    {
        // A free block holds prev at b, next at b + 4 and size at b + 8; the first block of a list
        // must have prev 0.
        uint32_t prev = 0;
        // No list can hold more blocks than the pool fits. Because count keeps growing across the
        // small lists, this also bounds their total and ends a cyclic list instead of looping
        // forever.
        const uint32_t limit = (pool.hugePiece.start - pool.origin) / MinBlockSize + 1;
        for (uint32_t b = head; b; b = Word(b + 4))
        {
            if (!Inside(pool, b) || count > limit)
                return countText;
            if (Word(b) != prev)
                return prev ? "Heap is corrupted: FreeBlock.prev field is wrong"
                            : "Heap is corrupted: FreeBlock.prev field is not NULL for first block in list";
            const uint32_t size = Word(b + 8);
            // Sizes of free blocks carry no flag bits.
            if (size & (BlockUsed | BlockHasFiller | BlockUntracked | BlockPrevFree))
                return "Heap is corrupted: one of free blocks contains wrong flags";
            if (size < MinBlockSize || uint64_t(b) + size > pool.hugePiece.start)
                return countText;
            ++count;
            bytes += size;
            prev = b;
        }
        return nullptr;
    }

    const char* CheckLists(const MemoryPool& pool, const PoolTexts& t) const
    {
        uint32_t bigCount = 0;
        uint64_t freeBytes = 0;
        if (const char* m = CheckList(pool, pool.bigBlocks, bigCount, freeBytes, t.bigCount))
            return m;
        uint32_t smallCount = 0;
        // The 1024 small lists share one count and one byte total with the big list.
        for (uint32_t c = 0; c < 1024; ++c)
            if (const char* m = CheckList(pool, pool.smallBlocks[c], smallCount, freeBytes, t.smallCount))
                return m;
        if (bigCount != pool.bigCount)
            return t.bigCount;
        if (smallCount != pool.smallCount)
            return t.smallCount;
        if (freeBytes != pool.freeSize)
            return t.freeSize;
        // Bit c of smallMap must be set exactly when list c is non-empty; list 37 is word 1, bit
        // 5.
        for (uint32_t c = 0; c < 1024; ++c)
            if (((pool.smallMap[c / 32] >> (c % 32)) & 1) != (pool.smallBlocks[c] != 0))
                return t.smallMap;
        // Each smallMapMap bit summarises one of the 32 smallMap words.
        for (uint32_t word = 0; word < 32; ++word)
            if (((pool.smallMapMap >> word) & 1) != (pool.smallMap[word] != 0))
                return t.smallMapMap;
        // The end marker sits in the word at the huge piece's start.
        if (Word(pool.hugePiece.start) != PoolEndMarker)
            return t.endMarker;
        return nullptr;
    }

    // What a walk of one pool has seen so far.
    struct WalkState
    {
        // Kind of the previous block, which decides what may follow it.
        enum Kind
        {
            None,
            Free,
            Used,
            Filler
        };
        Kind before = None;
        // The alignment and offset the last filler asks of the used block after it.
        uint32_t fillerAlignment = 0, fillerOffset = 0;
        uint32_t freeBlocks = 0, fillers = 0, usedBlocks = 0;
        uint64_t freeBytes = 0, usedBytes = 0;
    };

    // Each block check takes the block at b, in a pool ending at end, and
    // gives its size: null on success.
    const char* CheckFreeBlock(uint32_t b, uint32_t end, WalkState& walk, uint32_t& size) const
    {
        // Tested before the size at b + 8 is read, so that the read stays before the pool's end.
        if (b + MinBlockSize > end)
            return SizeMismatch;
        size = Word(b + 8);
        if (size & (BlockUsed | BlockHasFiller | BlockUntracked | BlockPrevFree))
            return "FreeBlock corrupted: block contains wrong flags";
        if (size < MinBlockSize || size > end - b)
            return SizeMismatch;
        // A free block may only start the pool or follow a used block, and its size is repeated in
        // its last word.
        if (walk.before == WalkState::Free || walk.before == WalkState::Filler)
            return "FreeBlock is corrupted: wrong block type before the block";
        if (Word(b + size - 4) != size)
            return "FreeBlock is corrupted: sizeFlags field repetition mismatch";
        ++walk.freeBlocks;
        walk.freeBytes += size;
        return nullptr;
    }

    const char* CheckUsedBlock(uint32_t b, uint32_t end, uint32_t first, WalkState& walk,
                               uint32_t& size) const
    {
        // A used block keeps its size and flags in the first word and the owning heap's self
        // offset in the second.
        size = first & BlockSizeMask;
        if (size < MinBlockSize || size > end - b)
            return SizeMismatch;
        if (Word(b + 4) != heap->self)
            return "UsedBlock is corrupted: heap field is wrong";
        const bool hasFiller = (first & BlockHasFiller) != 0;
        const bool prevFree = (first & BlockPrevFree) != 0;
        // BlockHasFiller must match a filler just before, and BlockPrevFree a free block just
        // before.
        if (hasFiller != (walk.before == WalkState::Filler) || prevFree != (walk.before == WalkState::Free))
            return "UsedBlock is corrupted: wrong block type before the block";
        if (hasFiller)
        {
            // The data address must sit offset bytes before a multiple of the filler's alignment:
            // with alignment 16 and offset 4, p must end in 0xC.
            const uintptr_t p = reinterpret_cast<uintptr_t>(base) + b + UsedHeaderSize;
            if ((p + walk.fillerOffset) & (walk.fillerAlignment - 1))
                return "Heap is corrupted: align or offset fields of FillerBlock don't correspond to "
                       "real "
                       "data alignment of UsedBlock";
        }
        ++walk.usedBlocks;
        walk.usedBytes += size;
        return nullptr;
    }

    const char* CheckFillerBlock(uint32_t b, uint32_t end, uint32_t first, WalkState& walk,
                                 uint32_t& size) const
    {
        // Filler size comes from bits 2 to 11 of the first word: a multiple of 4 from 4 to 4092.
        size = first & 0xFFC;
        if (size < 4 || size > end - b)
            return SizeMismatch;
        const bool prevFree = (first & BlockPrevFree) != 0;
        // Two fillers never touch, and BlockPrevFree must match a free block before.
        if (walk.before == WalkState::Filler || prevFree != (walk.before == WalkState::Free))
            return "FillerBlock is corrupted: wrong block type before the block";
        // A 4-byte filler is one word: bit 31 is in its "last" word too.
        const uint32_t last = Word(b + size - 4) & ~BlockPrevFree;
        if (last != (first & ~BlockPrevFree))
            return "FillerBlock is corrupted: sizeFlags field repetition mismatch";
        // The alignment exponent is in bits 14 to 17 and is accepted from 2 to 12, i.e. 4 to 4096
        // bytes; the offset comes from bits 18 to 27.
        const uint32_t log2 = (last >> 14) & 15;
        if (log2 < 2 || log2 > 12)
            return "FillerBlock is corrupted: align field is wrong";
        if (last & 0x30003000)
            return "FillerBlock is corrupted: sizeFlags field contains unexpected bits";
        walk.fillerAlignment = 1u << log2;
        walk.fillerOffset = (last >> 16) & 0xFFC;
        ++walk.fillers;
        // Filler bytes count toward usedBytes, so the pool's usedSize must include them.
        walk.usedBytes += size;
        return nullptr;
    }

    // The pool's counts and sizes against what the walk found.
    static const char* CheckTotals(const MemoryPool& pool, const PoolTexts& t, const WalkState& walk)
    {
        // A pool may end only after a used block, or be empty.
        if (walk.before == WalkState::Free || walk.before == WalkState::Filler)
            return "Heap pool is corrupted: there is unexpected free or filler block at the end of pool";
        // The free blocks found must equal the big and small list counts together.
        if (walk.freeBlocks != pool.bigCount + pool.smallCount || walk.fillers != pool.fillerCount ||
            walk.usedBlocks != pool.usedCount)
            return t.counts;
        if (walk.freeBytes != pool.freeSize)
            return t.walkedFree;
        if (walk.usedBytes != pool.usedSize)
            return t.walkedUsed;
        return nullptr;
    }

    // Walks the pool block by block, from its origin to its huge piece.
    const char* Walk(const MemoryPool& pool, const PoolTexts& t) const
    {
        WalkState walk;
        const uint32_t end = pool.hugePiece.start;
        // Each block's size moves b on to the next block. Every check refuses a size running past
        // end, and minimum sizes of at least 4 keep the loop advancing.
        for (uint32_t b = pool.origin; b != end;)
        {
            const uint32_t first = Word(b);
            uint32_t size = 0;
            WalkState::Kind kind;
            const char* message;
            // A free block's first word is its 4-aligned prev link, so its low two bits are clear;
            // any other first word is a used block or a filler, told apart by BlockUsed.
            if ((first & 3) == 0)
            {
                kind = WalkState::Free;
                message = CheckFreeBlock(b, end, walk, size);
            }
            else if (first & BlockUsed)
            {
                kind = WalkState::Used;
                message = CheckUsedBlock(b, end, first, walk, size);
            }
            else
            {
                kind = WalkState::Filler;
                message = CheckFillerBlock(b, end, first, walk, size);
            }
            if (message)
                return message;
            // Recorded only after the check, because each check judges its block against the one
            // before it.
            walk.before = kind;
            b += size;
        }
        return CheckTotals(pool, t, walk);
    }

    const MemoryHeap* heap;
    const char* base;
};
} // namespace

bool CheckHeap(const MemoryHeap* heap, const char*& message)
{
    message = nullptr;
    if (!IsValidHeap(heap))
    {
        message = "Heap handle is wrong or heap is corrupted";
        return false;
    }
    // Only BlockUntracked may be set in the heap's blockFlags.
    if (heap->signature1 != HeapSignature1 || heap->signature2 != HeapSignature2 ||
        (heap->blockFlags & ~BlockUntracked))
    {
        message = "Memory heap header is corrupted";
        return false;
    }
    const Checker check(heap);
    // All bounds are arena offsets; the heap spans self to self + heapSize.
    const uint32_t headerEnd = heap->self + HeapHeaderSize;
    const uint32_t heapEnd = heap->self + heap->heapSize;
    const uint64_t poolRoom = heap->heapSize - HeapHeaderSize;
    const MemoryPool& small = heap->smallPool;
    const MemoryPool& common = heap->commonPool;

    // A small pool is either absent (origin 0) or starts right after the header.
    if (small.origin != 0 && small.origin != headerEnd)
    {
        message = SmallTexts.origin;
        return false;
    }
    if (small.origin)
    {
        const HugePiece& t = small.hugePiece;
        // The small pool's huge piece, reserve and 4-byte end marker must reach exactly the common
        // pool's origin.
        if (t.start < small.origin || uint64_t(t.size) + t.reserved >= poolRoom ||
            uint64_t(t.start) + t.size + t.reserved + 4 != common.origin)
        {
            message = SmallTexts.hugePiece;
            return false;
        }
    }
    else if (small.hugePiece.start != 0 || small.hugePiece.size + small.hugePiece.reserved != 0)
    {
        message = "SmallHeap is corrupted: pool.origin == NULL but pool.hugePiece is not zeroed";
        return false;
    }
    if (small.origin && (message = check.CheckLists(small, SmallTexts)))
        return false;

    // The common pool must start inside the heap and be 4-aligned.
    if (common.origin < headerEnd || common.origin >= heapEnd || (common.origin & 3))
    {
        message = CommonTexts.origin;
        return false;
    }
    {
        const HugePiece& t = common.hugePiece;
        // Its huge piece, reserve and end marker must end exactly at the heap's end.
        if (t.start < common.origin || uint64_t(t.size) + t.reserved >= poolRoom ||
            uint64_t(t.start) + 4 + t.size + t.reserved != heapEnd || (t.start & 3))
        {
            message = CommonTexts.hugePiece;
            return false;
        }
    }
    if ((message = check.CheckLists(common, CommonTexts)))
        return false;

    // The walks follow the list checks, which have already proved the pool bounds and the end
    // marker.
    if (small.origin && (message = check.Walk(small, SmallTexts)))
        return false;
    if ((message = check.Walk(common, CommonTexts)))
        return false;

    // With no small pool, a common pool with usedSize 4096, freeSize 1024, a huge piece of 8192
    // and reserve 0 passes only when heapSize is HeapHeaderSize + 13316.
    uint64_t total = HeapHeaderSize;
    for (const MemoryPool* pool : {&small, &common})
        if (pool->origin)
            total += uint64_t(pool->usedSize) + pool->freeSize + pool->hugePiece.size +
                     pool->hugePiece.reserved + 4;
    if (total != heap->heapSize)
    {
        message = SizeMismatch;
        return false;
    }
    return true;
}
} // namespace Detail
} // namespace Qel
