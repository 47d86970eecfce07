/*
 * Implements the heap's block allocator on 32-bit words addressed as byte offsets from the arena
 * base. Free blocks sit on per-class lists (under 4096 bytes) or on one big list per pool, and
 * each pool keeps an untouched tail that is committed on demand and ended by a terminator word.
 * Allocation picks a pool and a candidate block, carves an aligned used block out of it, and gives
 * the leftover to a list or back to the tail; freeing and shrinking merge with free neighbours
 * found through the previous-free bit and the footer word. A free block's first word is a link
 * with both low bits zero, while a used header, a filler word and the terminator all have nonzero
 * low bits, which is how a neighbour is classified.
 */
#include "Common/MemoryHeap.h"
#include <cstring>
#include <initializer_list>

namespace Qel
{
namespace Detail
{
namespace
{
// Bytes committed beyond a request when a tail has to grow, so successive carves do not each
// commit memory; Grow caps it at what is still reserved.
const uint32_t GrowExtra = 0x80000;
// Low bits of a filler word; they differ from a used header's BlockUsed bit and from a free
// block's zero link bits.
const uint32_t FillerKind = 2;
// Extracts the pad from a filler word, and is also applied to the offset field when GetBlockInfo
// decodes one.
const uint32_t FillerSizeMask = 0xFFC;

// Word access inside one arena.
struct Words
{
    char* base;

    uint32_t* At(uint32_t offset) const { return reinterpret_cast<uint32_t*>(base + offset); }
    uint32_t& Word(uint32_t offset, uint32_t index = 0) const { return At(offset)[index]; }
    uint32_t Offset(const void* p) const { return static_cast<uint32_t>(static_cast<const char*>(p) - base); }
};

inline uint32_t Log2(uint32_t value)
{
    // Counts trailing zeros, so it is exact only for a power of two and gives the lowest set bit
    // of any other value; callers pass an alignment or a bitmap already known to be nonzero,
    // because the builtin's result for 0 is undefined.
    return static_cast<uint32_t>(__builtin_ctz(value));
}

// ---- free lists ----

void Push(const Words& w, MemoryPool& pool, uint32_t block, uint32_t size)
{
    // Blocks of 4096 bytes or more share one unsorted list; smaller ones go on the list of class
    // size / 4 and set that class's bit in both bitmap levels.
    uint32_t* head;
    if (size >= 4096)
    {
        head = &pool.bigBlocks;
        ++pool.bigCount;
    }
    else
    {
        // Example: a 24-byte block is class 6, so bit 6 of smallMap[0] and bit 0 of smallMapMap
        // are set.
        const uint32_t c = size / 4;
        head = &pool.smallBlocks[c];
        pool.smallMap[c / 32] |= 1u << (c % 32);
        pool.smallMapMap |= 1u << (c / 32);
        ++pool.smallCount;
    }
    // Word 0 is the back link, word 1 the forward link, word 2 the size and the last word a footer
    // copy of the size; the footer is what HeapFreeBlock reads at start - 4 to find this block's
    // start. For a 12-byte block word 2 and the footer are the same word.
    w.Word(block, 0) = 0;
    w.Word(block, 1) = *head;
    w.Word(block, 2) = size;
    w.Word(block, size / 4 - 1) = size;
    if (*head)
        w.Word(*head, 0) = block;
    *head = block;
    pool.freeSize += size;
}

void Unlink(const Words& w, MemoryPool& pool, uint32_t block)
{
    // The size in word 2 decides which list head to patch when the block is first on its list.
    const uint32_t size = w.Word(block, 2);
    const uint32_t prev = w.Word(block, 0);
    const uint32_t next = w.Word(block, 1);
    if (next)
        w.Word(next, 0) = prev;
    if (size >= 4096)
    {
        if (prev)
            w.Word(prev, 1) = next;
        else
            pool.bigBlocks = next;
        --pool.bigCount;
    }
    else
    {
        const uint32_t c = size / 4;
        if (prev)
            w.Word(prev, 1) = next;
        else
            pool.smallBlocks[c] = next;
        // The class bit, and then the bitmap-word bit, are cleared only once the class list is
        // empty, so a set bit always means a non-empty list.
        if (!pool.smallBlocks[c])
        {
            pool.smallMap[c / 32] &= ~(1u << (c % 32));
            if (!pool.smallMap[c / 32])
                pool.smallMapMap &= ~(1u << (c / 32));
        }
        --pool.smallCount;
    }
    pool.freeSize -= size;
}

// The head of the smallest non-empty class at or above `c`, or 0.
uint32_t SmallestClassFrom(const MemoryPool& pool, uint32_t c)
{
    // Class 1024 is past the last small class and has no bitmap bit.
    if (c >= 1024)
        return 0;
    const uint32_t word = c / 32;
    // Keeps only classes at or above c in c's own bitmap word; for c = 70 that is word 2 masked
    // from bit 6 up.
    const uint32_t bits = pool.smallMap[word] & (~0u << (c % 32));
    if (bits)
        return pool.smallBlocks[word * 32 + Log2(bits)];
    // Otherwise looks at the first non-empty bitmap word after c's; the last word has nothing
    // after it, and shifting by 32 would be undefined.
    const uint32_t words = word + 1 < 32 ? pool.smallMapMap & (~0u << (word + 1)) : 0;
    if (!words)
        return 0;
    const uint32_t w2 = Log2(words);
    return pool.smallBlocks[w2 * 32 + Log2(pool.smallMap[w2])];
}

uint32_t FindBig(const Words& w, const MemoryPool& pool, uint32_t r, bool bestFit)
{
    uint32_t best = 0;
    uint32_t bestSize = 0;
    // Best fit stops at the first block within max(r / 8, 6) bytes of the request; for r = 8000 a
    // 8900-byte block is taken at once, otherwise the smallest sufficient block on the list wins.
    const uint32_t slack = r / 8 > 6 ? r / 8 : 6;
    for (uint32_t b = pool.bigBlocks; b; b = w.Word(b, 1))
    {
        const uint32_t size = w.Word(b, 2);
        if (size < r)
            continue;
        // In first-fit mode the first block of at least r bytes is returned.
        if (!bestFit || size <= r + slack)
            return b;
        if (!best || size < bestSize)
        {
            best = b;
            bestSize = size;
        }
    }
    return best;
}

// ---- the untouched tail ----

bool Grow(const Words& w, MemoryPool& pool, uint32_t n)
{
    HugePiece& tail = pool.hugePiece;
    // Commits at most what is still reserved; the extra 4 bytes keep the word at the new commitEnd
    // committed for the terminator. Answers false when nothing is reserved or the commit fails,
    // and leaves the counters untouched then.
    const uint32_t m = n < tail.reserved ? n : tail.reserved;
    if (!m || !CommitSystemMemory(w.base + tail.commitEnd, static_cast<size_t>(m) + 4))
        return false;
    tail.commitEnd += m;
    tail.size += m;
    tail.reserved -= m;
    return true;
}

bool Ensure(const Words& w, MemoryPool& pool, uint32_t n, uint32_t extra)
{
    const HugePiece& tail = pool.hugePiece;
    if (tail.size >= n)
        return true;
    // Summed in 64 bits so that size plus reserved cannot wrap; when even the whole reservation
    // cannot reach n, nothing is committed.
    if (static_cast<uint64_t>(tail.size) + tail.reserved < n)
        return false;
    return Grow(w, pool, n + extra) && tail.size >= n;
}

uint32_t Carve(const Words& w, MemoryPool& pool, uint32_t n)
{
    HugePiece& tail = pool.hugePiece;
    // Requires tail.size >= n (see Ensure); the terminator moves to the new start, which stays
    // inside committed memory.
    const uint32_t block = tail.start;
    tail.start += n;
    tail.size -= n;
    w.Word(tail.start) = PoolEndMarker;
    return block;
}

// Gives the bytes [block, block + size) back to the tail that starts right behind them.
void ReturnToTail(const Words& w, MemoryPool& pool, uint32_t block, uint32_t size)
{
    // Requires block + size == hugePiece.start; the old terminator becomes ordinary tail bytes.
    pool.hugePiece.start = block;
    pool.hugePiece.size += size;
    w.Word(block) = PoolEndMarker;
}

// ---- finding a block; each answers the block and its size ----

struct Found
{
    uint32_t block;
    uint32_t size;
};

// Unlink leaves word 2 intact, so the size is read afterwards; the block may exceed the request
// and AllocateAligned splits off the rest.
Found TakeListed(const Words& w, MemoryPool& pool, uint32_t block)
{
    Unlink(w, pool, block);
    return {block, w.Word(block, 2)};
}

Found TakeFromTail(const Words& w, MemoryPool& pool, uint32_t r)
{
    if (!Ensure(w, pool, r, GrowExtra))
        return {0, 0};
    return {Carve(w, pool, r), r};
}

// Order: small pool exact class, any big block of the small pool, the small tail, a larger small
// class of the small pool, then the common pool's exact class, larger class, big list and tail;
// every candidate is split later by AllocateAligned.
Found SmallAlloc(const Words& w, MemoryHeap* heap, uint32_t r)
{
    const uint32_t c = r / 4;
    MemoryPool& small = heap->smallPool;
    if (small.origin)
    {
        if (small.smallBlocks[c])
            return TakeListed(w, small, small.smallBlocks[c]);
        if (small.bigBlocks)
            return TakeListed(w, small, small.bigBlocks);
        Found f = TakeFromTail(w, small, r);
        if (f.block)
            return f;
        // The larger-class search runs only when a class above c can still hold a block under 4096
        // bytes.
        if (r + 4 < 4096)
            if (uint32_t b = SmallestClassFrom(small, c + 1))
                return TakeListed(w, small, b);
    }
    // Reached when there is no small pool or it could not serve r.
    MemoryPool& common = heap->commonPool;
    if (common.smallBlocks[c])
        return TakeListed(w, common, common.smallBlocks[c]);
    if (r + 4 < 4096)
        if (uint32_t b = SmallestClassFrom(common, c + 1))
            return TakeListed(w, common, b);
    if (common.bigBlocks)
        return TakeListed(w, common, common.bigBlocks);
    return TakeFromTail(w, common, r);
}

Found CommonAlloc(const Words& w, MemoryHeap* heap, uint32_t r)
{
    // InitHeap sets one of the two fit flags, so without HEAP_BEST_FIT the search is first fit.
    const bool bestFit = (heap->flags & HEAP_BEST_FIT) != 0;
    MemoryPool& common = heap->commonPool;
    if (uint32_t b = FindBig(w, common, r, bestFit))
        return TakeListed(w, common, b);
    Found f = TakeFromTail(w, common, r);
    if (f.block)
        return f;
    MemoryPool& small = heap->smallPool;
    // Requests of 4096 bytes or more spill into the small pool only when it exists, first its big
    // list and then its tail.
    if (!small.origin)
        return {0, 0};
    if (uint32_t b = FindBig(w, small, r, bestFit))
        return TakeListed(w, small, b);
    return TakeFromTail(w, small, r);
}

bool IsPowerOfTwo(uint32_t v)
{
    return v && !(v & (v - 1));
}
} // namespace

// ---- creation ----

MemoryHeap* CreateHeapInArenas(MemoryArena* slots[2], int kind, size_t size, const char* name,
                               uint32_t alignment, uint32_t flags, uint32_t smallPoolPercent, uint32_t& notes)
{
    // Sizes below 65536 become 65536 and larger ones round up to 4096; example: 100000 becomes
    // 102400.
    notes = 0;
    size = size < 65536 ? 65536 : (size + 4095) & ~static_cast<size_t>(4095);
    // Kinds 1 and 3 use slot 0, every other kind slot 1.
    int slot = (kind == 1 || kind == 3) ? 0 : 1;
    MemoryArena* arena = slots[slot];
    uint32_t freeSlots = FreeHeapSlots(*arena);
    size_t largest = LargestFreeRange(*arena) & ~static_cast<size_t>(4095);

    // Either the chosen arena's largest free range is too small or it has no heap slot left.
    if (!(largest >= size && freeSlots))
    {
        const bool mayShrink = (flags & HEAP_MAY_SHRINK) != 0;
        // With HEAP_MAY_SHRINK a free slot and a range of at least 65536 bytes and one eighth of
        // the request is accepted in the same arena; example: a 1 MB request takes a 256 KB range
        // and notes the decrease.
        if (mayShrink && freeSlots && largest >= 65536 && largest >= size / 8)
        {
            size = largest;
            notes |= HEAP_NOTE_DECREASED;
        }
        else
        {
            if (kind == 3 || kind == 4)
            {
                MemoryArena* other = slots[1 - slot];
                const size_t otherLargest = LargestFreeRange(*other) & ~static_cast<size_t>(4095);
                // Kinds 3 and 4 move to the other slot's arena only when it is a different arena
                // with a free slot and a strictly larger range.
                if (other != arena && FreeHeapSlots(*other) && otherLargest > largest)
                {
                    arena = other;
                    freeSlots = FreeHeapSlots(*other);
                    largest = otherLargest;
                    notes |= HEAP_NOTE_OTHER_ARENA;
                }
            }
            // The shrink rule is tried once more against whichever arena was chosen; without room
            // the note is NO_SPACE, replacing any earlier note.
            if (largest < size && freeSlots)
            {
                if (mayShrink && largest >= 65536 && largest * 8 >= size)
                {
                    size = largest;
                    notes |= HEAP_NOTE_DECREASED;
                }
                else
                {
                    notes = HEAP_NOTE_NO_SPACE;
                    return nullptr;
                }
            }
        }
    }
    // A full slot table is reported as TOO_MANY rather than NO_SPACE.
    if (!freeSlots)
    {
        notes = HEAP_NOTE_TOO_MANY;
        return nullptr;
    }
    MemoryHeap* heap = ArenaAllocateHeap(*arena, size);
    InitHeap(heap, name, alignment, flags, smallPoolPercent);
    return heap;
}

void InitHeap(MemoryHeap* heap, const char* name, uint32_t alignment, uint32_t flags,
              uint32_t smallPoolPercent)
{
    if (heap->heapSize < MinHeapSize)
        QEL_MEMORY_PANIC("Heap size is insufficient");
    heap->signature1 = HeapSignature1;
    heap->signature2 = HeapSignature2;
    heap->name = name ? name : "Heap";
    // Alignment is raised to at least 4; when neither fit flag is given best fit is the default.
    heap->alignment = alignment < 4 ? 4 : alignment;
    if (!(flags & (HEAP_BEST_FIT | HEAP_FIRST_FIT)))
        flags |= HEAP_BEST_FIT;
    heap->flags = flags;

    const Words w{heap->ArenaBase()};
    uint32_t next = heap->self + HeapHeaderSize;
    const uint32_t end = heap->self + heap->heapSize;
    const uint32_t percent = smallPoolPercent > 50 ? 50 : smallPoolPercent;
    // Whole kilobytes only, with the percentage capped at 50; example: a 320 KB heap at 50 percent
    // gives 163840 bytes to the small pool.
    const uint32_t poolSize = static_cast<uint32_t>((heap->heapSize / 1024ull) * percent / 100 * 1024);
    // A percentage too small to give a kilobyte makes no small pool rather
    // than one of negative size.
    if ((flags & HEAP_BEST_FIT) && poolSize)
    {
        MemoryPool& small = heap->smallPool;
        small.origin = small.hugePiece.start = small.hugePiece.commitEnd = next;
        // Four bytes of each pool are held back for the terminator word at its end.
        small.hugePiece.reserved = poolSize - 4;
        if (!Grow(w, small, 32772))
            QEL_MEMORY_PANIC("Failed to commit system memory");
        // The terminator marks the pool's first block as the tail, so the pool starts empty.
        w.Word(small.hugePiece.start) = PoolEndMarker;
        next += poolSize;
    }
    MemoryPool& common = heap->commonPool;
    common.origin = common.hugePiece.start = common.hugePiece.commitEnd = next;
    // The common pool runs from after the small pool to the heap's end.
    common.hugePiece.reserved = end - next - 4;
    if (!Grow(w, common, 0x40004))
        QEL_MEMORY_PANIC("Failed to commit system memory");
    w.Word(common.hugePiece.start) = PoolEndMarker;
}

// ---- allocation ----

void* HeapAllocate(MemoryHeap* heap, size_t size)
{
    return AllocateAligned(heap, size, heap->alignment, 0, heap->blockFlags);
}

void* AllocateAligned(MemoryHeap* heap, size_t size, uint32_t alignment, uint32_t offset)
{
    ValidateHeap(heap);
    return AllocateAligned(heap, size, alignment, offset, heap->blockFlags);
}

void* AllocateAligned(MemoryHeap* heap, size_t size, uint32_t alignment, uint32_t offset, uint32_t blockFlags)
{
    if (alignment < 4)
        alignment = 4;
    // Refused requests answer null; MaxRequestSize keeps every later sum within 32 bits.
    if (size > MaxRequestSize || !IsPowerOfTwo(alignment) || alignment > 4096 || offset >= 4096 ||
        (offset & 3))
        return nullptr;
    const Words w{heap->ArenaBase()};
    // Adds the 8-byte header and rounds up to 4, with 12 as the floor; example: 1 byte becomes 12,
    // 5 bytes 16, 100 bytes 108.
    uint32_t s = (static_cast<uint32_t>(size) + 11) & ~3u;
    if (s < MinBlockSize)
        s = MinBlockSize;
    // A stronger alignment asks alignment extra bytes so the pad always fits.
    const uint32_t r = alignment == 4 ? s : s + alignment;
    Found f = r < 4096 ? SmallAlloc(w, heap, r) : CommonAlloc(w, heap, r);
    if (!f.block)
        return nullptr;

    uint32_t block = f.block;
    uint32_t b = f.size;
    MemoryPool& pool = PoolOf(heap, block);
    uint32_t pad = 0;
    if (alignment > 4)
    {
        const uintptr_t address = reinterpret_cast<uintptr_t>(w.base) + block;
        // The pad is always a multiple of 4 between 4 and alignment, never 0, because a filler
        // word must precede the header; example: alignment 16, offset 0 and an address ≡ 4 mod 16
        // give (4 + 8) & 15 = 12 and pad 4.
        pad = alignment - static_cast<uint32_t>((address + offset + UsedHeaderSize) & (alignment - 1));
        uint32_t prevFree = 0;
        // A pad of 16 or more frees its leading pad - 4 bytes as a block of its own, so a stored
        // pad is only ever 4, 8 or 12 and fits FillerSizeMask.
        if (pad - 4 >= MinBlockSize)
        {
            Push(w, pool, block, pad - 4);
            block += pad - 4;
            b -= pad - 4;
            pad = 4;
            prevFree = BlockPrevFree;
        }
        // The filler holds the pad, log2 of the alignment from bit 14 and the offset from bit 16;
        // GetBlockInfo decodes it for TryReallocate.
        const uint32_t filler = FillerKind | pad | (Log2(alignment) << 14) | (offset << 16);
        w.Word(block + pad - 4) = filler;
        // The filler is written at both ends of the pad: the word before the header lets
        // HeapFreeBlock find the pad, the first word carries the previous-free bit; with pad 4
        // both are one word.
        w.Word(block) = filler | prevFree;
    }

    const uint32_t need = pad + s;
    uint32_t usedSize;
    // A remainder of 12 bytes or more is split off, back to the tail when the block ended at the
    // tail, otherwise onto a free list.
    if (b - need >= MinBlockSize)
    {
        usedSize = s;
        const uint32_t rest = block + need;
        if (block + b == pool.hugePiece.start)
            ReturnToTail(w, pool, rest, b - need);
        else
            Push(w, pool, rest, b - need);
    }
    else
    {
        // A smaller remainder stays inside the used block, and the follower, no longer behind a
        // free block, loses its previous-free bit; the terminator carries no such bit.
        usedSize = b - pad;
        const uint32_t next = block + b;
        if (next != pool.hugePiece.start)
            w.Word(next) &= ~BlockPrevFree;
    }

    const uint32_t used = block + pad;
    // The header keeps the size, flags and the heap's own offset, which FindBlockHeap checks.
    w.Word(used, 0) = usedSize | blockFlags | BlockUsed | (pad ? BlockHasFiller : 0);
    w.Word(used, 1) = heap->self;
    ++pool.usedCount;
    // usedSize counts the pad too, and HeapFreeBlock subtracts the same total.
    pool.usedSize += pad + usedSize;
    if (pad)
        ++pool.fillerCount;
    return w.base + used + UsedHeaderSize;
}

// ---- freeing and resizing ----

void HeapFree(void* pointer)
{
    HeapFreeBlock(BlockHeap(pointer), pointer);
}

void* TryResize(void* pointer, size_t size)
{
    return TryResizeBlock(BlockHeap(pointer), pointer, size);
}

void HeapFreeBlock(MemoryHeap* heap, void* pointer)
{
    const Words w{heap->ArenaBase()};
    // The header sits 8 bytes before the user pointer.
    const uint32_t used = w.Offset(pointer) - UsedHeaderSize;
    const uint32_t flags = w.Word(used);
    MemoryPool& pool = PoolOf(heap, used);

    uint32_t start = used;
    uint32_t total = flags & BlockSizeMask;
    bool prevFree = (flags & BlockPrevFree) != 0;
    // With a filler the freed range starts at the pad, and the previous-free bit is read from the
    // filler's first word.
    if (flags & BlockHasFiller)
    {
        const uint32_t fillerSize = w.Word(used - 4) & FillerSizeMask;
        start = used - fillerSize;
        total += fillerSize;
        prevFree = (w.Word(start) & BlockPrevFree) != 0;
        --pool.fillerCount;
    }
    --pool.usedCount;
    pool.usedSize -= total;

    if (prevFree)
    {
        // The free neighbour's footer holds its size, which locates its start.
        const uint32_t prevSize = w.Word(start - 4);
        start -= prevSize;
        Unlink(w, pool, start);
        total += prevSize;
    }
    const uint32_t next = start + total;
    // A range that reaches the tail is absorbed by it, merged predecessor included, and never
    // listed.
    if (next == pool.hugePiece.start)
    {
        ReturnToTail(w, pool, start, total);
        return;
    }
    const uint32_t nextWord = w.Word(next);
    // Low bits 0 mean a free block; otherwise the used follower gets the previous-free bit so a
    // later free can merge backwards.
    if ((nextWord & 3) == 0)
    {
        const uint32_t nextSize = w.Word(next, 2);
        Unlink(w, pool, next);
        total += nextSize;
    }
    else
        w.Word(next) = nextWord | BlockPrevFree;
    Push(w, pool, start, total);
}

void* TryResizeBlock(MemoryHeap* heap, void* pointer, size_t size)
{
    if (size > MaxRequestSize)
        return nullptr;
    const Words w{heap->ArenaBase()};
    const uint32_t used = w.Offset(pointer) - UsedHeaderSize;
    uint32_t& flags = w.Word(used);
    // c includes the header but not a filler, so an aligned block resizes without moving its pad.
    const uint32_t c = flags & BlockSizeMask;
    uint32_t n = (static_cast<uint32_t>(size) + 11) & ~3u;
    if (n < MinBlockSize)
        n = MinBlockSize;
    MemoryPool& pool = PoolOf(heap, used);
    const uint32_t end = used + c;

    if (n == c)
        return pointer;
    if (n < c)
    {
        const uint32_t excess = c - n;
        if (end == pool.hugePiece.start)
            ReturnToTail(w, pool, used + n, excess);
        else if ((w.Word(end) & 3) == 0)
        {
            const uint32_t nextSize = w.Word(end, 2);
            Unlink(w, pool, end);
            Push(w, pool, used + n, excess + nextSize);
        }
        else if (excess < MinBlockSize)
            return pointer;
        else
        {
            Push(w, pool, used + n, excess);
            w.Word(end) |= BlockPrevFree;
        }
        flags = (flags & ~BlockSizeMask) | n;
        pool.usedSize -= excess;
        return pointer;
    }

    // A small-pool block may not grow to 4096 bytes or more in place.
    if (&pool == &heap->smallPool && n >= 4096)
        return nullptr;
    const uint32_t growth = n - c;
    if (end == pool.hugePiece.start)
    {
        if (!Ensure(w, pool, growth, GrowExtra))
            return nullptr;
        Carve(w, pool, growth);
        flags = (flags & ~BlockSizeMask) | n;
        pool.usedSize += growth;
        return pointer;
    }
    if ((w.Word(end) & 3) != 0)
        return nullptr;
    const uint32_t nextSize = w.Word(end, 2);
    if (nextSize < growth)
        return nullptr;
    Unlink(w, pool, end);
    const uint32_t rest = nextSize - growth;
    // A rest under 12 bytes is absorbed whole, so the block ends up c + nextSize and the following
    // block loses its previous-free bit.
    if (rest >= MinBlockSize)
    {
        Push(w, pool, used + n, rest);
        flags = (flags & ~BlockSizeMask) | n;
        pool.usedSize += growth;
    }
    else
    {
        w.Word(end + nextSize) &= ~BlockPrevFree;
        flags = (flags & ~BlockSizeMask) | (c + nextSize);
        pool.usedSize += nextSize;
    }
    return pointer;
}

BlockInfo GetBlockInfo(const void* pointer)
{
    const uint32_t* header = static_cast<const uint32_t*>(pointer) - 2;
    BlockInfo info;
    // Usable size excludes the 8-byte header; any pad words are not counted.
    info.size = (header[0] & BlockSizeMask) - UsedHeaderSize;
    info.tracked = !(header[0] & BlockUntracked);
    info.alignment = 4;
    info.offset = 0;
    if (header[0] & BlockHasFiller)
    {
        const uint32_t filler = header[-1];
        // Example: alignment 64 (log2 6) and offset 8: bits 14 up give 6 | 32, masked to 6, so 64;
        // bits 16 up give 8 | 1, masked with 0xFFC to 8.
        info.alignment = 1u << ((filler >> 14) & 15);
        info.offset = (filler >> 16) & FillerSizeMask;
    }
    return info;
}

// ---- validation ----

MemoryHeap* FindBlockHeap(const void* pointer)
{
    const uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
    MemoryArena* arena = FindArena(pointer);
    // Pointers outside registered arenas, not 4-aligned or too low to have a header and heap
    // header before them are refused before any read.
    if (!arena || (p & 3) || p < reinterpret_cast<uintptr_t>(arena->begin) + HeapHeaderSize + UsedHeaderSize)
        return nullptr;
    const uint32_t* header = static_cast<const uint32_t*>(pointer) - 2;
    const uint32_t heapOffset = header[1];
    if (heapOffset >= static_cast<size_t>(arena->end - arena->begin))
        return nullptr;
    MemoryHeap* heap = reinterpret_cast<MemoryHeap*>(arena->begin + heapOffset);
    // The heap word must name a heap the arena made, that heap's self offset must agree and the
    // block must be marked used.
    if (!ArenaKnowsHeap(*arena, heap) || heap->self != heapOffset || !(header[0] & BlockUsed))
        return nullptr;
    const char* first = reinterpret_cast<const char*>(heap) + HeapHeaderSize + UsedHeaderSize;
    if (static_cast<const char*>(pointer) < first ||
        static_cast<const char*>(pointer) >= reinterpret_cast<const char*>(heap) + heap->heapSize)
        return nullptr;
    return heap;
}

MemoryHeap* BlockHeap(const void* pointer)
{
    MemoryHeap* heap = FindBlockHeap(pointer);
    if (!heap)
        QEL_MEMORY_PANIC("Heap handle is wrong or heap is corrupted");
    return heap;
}

bool IsValidHeap(const MemoryHeap* heap)
{
    if (!heap)
        return false;
    const MemoryArena* arena = FindArena(heap);
    return arena && ArenaKnowsHeap(*arena, heap) &&
           heap->self == static_cast<uint32_t>(reinterpret_cast<const char*>(heap) - arena->begin);
}

void ValidateHeap(const MemoryHeap* heap)
{
    if (!IsValidHeap(heap))
        QEL_MEMORY_PANIC("Heap handle is wrong or heap is corrupted");
}

// ---- figures ----

uint32_t GetHeapAllocateSize(const MemoryHeap* heap)
{
    uint32_t total = 0;
    for (const MemoryPool* pool : {&heap->smallPool, &heap->commonPool})
        total += pool->usedSize - UsedHeaderSize * pool->usedCount - 4 * pool->fillerCount;
    return total;
}

uint32_t GetHeapFreeSize(const MemoryHeap* heap)
{
    uint32_t total = 0;
    for (const MemoryPool* pool : {&heap->smallPool, &heap->commonPool})
        total += pool->freeSize + pool->hugePiece.size + pool->hugePiece.reserved;
    return total;
}

uint32_t GetHeapUsedBlocks(const MemoryHeap* heap)
{
    return heap->smallPool.usedCount + heap->commonPool.usedCount;
}

uint32_t GetHeapFreeBlocks(const MemoryHeap* heap)
{
    // Counts listed blocks only; a tail is not a listed block.
    return heap->smallPool.bigCount + heap->smallPool.smallCount + heap->commonPool.bigCount +
           heap->commonPool.smallCount;
}
} // namespace Detail
} // namespace Qel
