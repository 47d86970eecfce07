/*
 * Tests a heap built inside a private arena, split into a small pool for blocks under 4096 bytes
 * that lies ahead of a common pool. Helpers read the heap's fields and block headers directly.
 * This lets cases check pool sizing, block placement, free-list and small-map bookkeeping,
 * in-place resizing and merging of freed neighbours. CheckMessage runs the heap's consistency
 * check, where an empty result means nothing was found, and the damage table expects each
 * corrupted field to produce one specific message. Further cases cover panics on foreign or freed
 * pointers and placing heaps in an arena, and a seeded stress run mixes every call before freeing
 * all blocks.
 */
#include "Common/Exception.h"
#include "Common/MemoryHeap.h"
#include "Common/MemoryReport.h"
#include "MemoryTestSupport.h"
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

using namespace Qel;
using namespace Qel::Detail;
using QelTest::CheckMessage;
using QelTest::PrivateArena;

namespace
{
// Byte offset from the arena base. Pool origins, free-list links and smallBlocks entries are
// stored as such offsets, which is why they are compared with this.
uint32_t OffsetOf(MemoryHeap* heap, const void* p)
{
    return static_cast<uint32_t>(static_cast<const char*>(p) - heap->ArenaBase());
}

// The small pool lies before the common pool, so any offset below commonPool.origin belongs to it.
// A zero origin means the heap has no small pool.
bool InSmallPool(MemoryHeap* heap, const void* p)
{
    return heap->smallPool.origin && OffsetOf(heap, p) < heap->commonPool.origin;
}

// First word of the 8-byte header in front of the user pointer; this word carries BlockPrevFree.
uint32_t HeaderWord(const void* p)
{
    return static_cast<const uint32_t*>(p)[-2];
}

TEST(MemoryHeap, PoolSizesFollowTheSmallPoolPercentage)
{
    PrivateArena arena(400u << 20);
    ASSERT_TRUE(arena.ok);
    struct Case
    {
        size_t size;
        uint32_t percent;
        uint32_t flags;
        uint32_t heapSize;
        uint32_t smallPool;
    } cases[] = {
        {314572800, 20, 11, 314572800, 62914560}, // "Common"
        {0x50000, 50, 2, 0x50000, 163840},        // "SafeHeap"
        {0x40000, 50, 2, 0x40000, 131072},        // "CRTHeap"
        {65536, 10, 2, 65536, 6144},
        {1000, 50, 2, 65536, 32768},  // below the minimum
        {70000, 50, 2, 73728, 36864}, // rounded up to 4096
        {65536, 0, 2, 65536, 0},      // no small pool
        {65536, 1, 2, 65536, 0},      // a percentage that gives less than a kilobyte
        {65536, 50, 4, 65536, 0},     // first fit: no small pool
        {65536, 80, 2, 65536, 32768}, // at most half
    };
    // Worked cases: 70000 rounds up to 18 pages of 4096, which is 73728, and half of that is
    // 36864. 10 % of 65536 is 6553, kept as 6144, which is whole kilobytes. 1 % gives 655, under a
    // kilobyte, so there is no small pool. 80 % is capped at half, 32768.
    for (const Case& c : cases)
    {
        MemoryHeap* heap = arena.CreateHeap(c.size, 4, c.flags, c.percent);
        ASSERT_NE(heap, nullptr);
        EXPECT_EQ(heap->heapSize, c.heapSize);
        // The small pool's size is the span from its origin to the common pool's origin.
        const uint32_t small = heap->smallPool.origin ? heap->commonPool.origin - heap->smallPool.origin : 0;
        EXPECT_EQ(small, c.smallPool) << c.size << " at " << c.percent << " %";
        EXPECT_EQ(GetHeapAllocateSize(heap), 0u);
        // Each pool keeps a 4-byte word at its end that never counts as free, so a heap with both
        // pools loses 8 bytes besides its header.
        const uint32_t terminators = c.smallPool ? 8 : 4;
        EXPECT_EQ(GetHeapFreeSize(heap), c.heapSize - HeapHeaderSize - terminators);
        EXPECT_EQ(CheckMessage(heap), "");
    }
}

TEST(MemoryHeap, RequestsOfUpTo4084BytesUseTheSmallPool)
{
    PrivateArena arena;
    MemoryHeap* heap = arena.CreateHeap(1 << 20);
    // A request is rounded up to 4 bytes and given an 8-byte header. 4084 makes a 4092-byte block
    // in the small pool, while 4088 makes exactly 4096 and goes to the common pool.
    void* small = HeapAllocate(heap, 4084);  // block of 4092
    void* common = HeapAllocate(heap, 4088); // block of 4096
    ASSERT_TRUE(small && common);
    EXPECT_TRUE(InSmallPool(heap, small));
    EXPECT_FALSE(InSmallPool(heap, common));
    EXPECT_EQ(GetBlockInfo(small).size, 4084u);
    EXPECT_EQ(GetBlockInfo(common).size, 4088u);
    // One byte becomes 4 usable bytes in the smallest, 12-byte block, and GetBlockInfo reports the
    // usable size.
    EXPECT_EQ(GetBlockInfo(HeapAllocate(heap, 1)).size, 4u); // 12-byte minimum block
    EXPECT_EQ(CheckMessage(heap), "");
}

TEST(MemoryHeap, FreeingTheLastBlockGivesItsBytesBackToTheTail)
{
    PrivateArena arena;
    MemoryHeap* heap = arena.CreateHeap(1 << 20);
    const uint32_t before = GetHeapFreeSize(heap);
    // 100 bytes lands in the small pool and 20000 in the common one, so the tails of both pools
    // are exercised.
    for (size_t size : {100u, 20000u})
    {
        void* p = HeapAllocate(heap, size);
        ASSERT_NE(p, nullptr);
        EXPECT_LT(GetHeapFreeSize(heap), before);
        // The freed block is the last in its pool, so it merges into the tail instead of becoming
        // a listed free block.
        HeapFree(p);
        EXPECT_EQ(GetHeapFreeSize(heap), before);
        EXPECT_EQ(GetHeapFreeBlocks(heap), 0u);
    }
}

TEST(MemoryHeap, FreedNeighboursMergeIntoOneBlock)
{
    PrivateArena arena;
    MemoryHeap* heap = arena.CreateHeap(1 << 20);
    void* a = HeapAllocate(heap, 100);
    void* b = HeapAllocate(heap, 100);
    void* c = HeapAllocate(heap, 100);
    void* d = HeapAllocate(heap, 100);
    // 100 bytes plus the 8-byte header gives 108-byte blocks laid end to end.
    EXPECT_EQ(static_cast<char*>(b) - static_cast<char*>(a), 108);
    HeapFree(a);
    HeapFree(c);
    // a and c are not adjacent, so they stay two free blocks until b joins them.
    EXPECT_EQ(GetHeapFreeBlocks(heap), 2u);
    HeapFree(b);
    EXPECT_EQ(GetHeapFreeBlocks(heap), 1u);
    EXPECT_EQ(heap->smallPool.freeSize, 3u * 108);
    // smallBlocks is indexed by block size in words, here 324 / 4 = 81. The entry holds the offset
    // of the merged block's header, 8 bytes before a.
    EXPECT_EQ(heap->smallPool.smallBlocks[3 * 108 / 4], OffsetOf(heap, a) - 8);
    // d follows the merged block, so its header flags the free block in front. The flag clears
    // once that block is handed out again.
    EXPECT_TRUE(HeaderWord(d) & BlockPrevFree);
    EXPECT_EQ(CheckMessage(heap), "");
    // The merged block serves a request of its exact size.
    EXPECT_EQ(HeapAllocate(heap, 3 * 108 - 8), a);
    EXPECT_FALSE(HeaderWord(d) & BlockPrevFree);
    EXPECT_EQ(CheckMessage(heap), "");
}

TEST(MemoryHeap, AlignedBlocksKeepTheirAlignmentAndOffset)
{
    PrivateArena arena;
    MemoryHeap* heap = arena.CreateHeap(4 << 20);
    const uint32_t before = GetHeapFreeSize(heap);
    std::vector<void*> blocks;
    // Ten alignments, two offsets and three sizes give 60 blocks. The offset is chosen so that p +
    // offset, not p itself, is aligned.
    for (uint32_t alignment = 8; alignment <= 4096; alignment *= 2)
        for (uint32_t offset : {0u, 12u})
            for (size_t size : {1u, 40u, 5000u})
            {
                void* p = AllocateAligned(heap, size, alignment, offset);
                ASSERT_NE(p, nullptr);
                EXPECT_EQ((reinterpret_cast<uintptr_t>(p) + offset) % alignment, 0u) << alignment;
                const BlockInfo info = GetBlockInfo(p);
                EXPECT_EQ(info.alignment, alignment);
                EXPECT_EQ(info.offset, offset);
                EXPECT_GE(info.size, size);
                // Filling every requested byte makes CheckMessage report any block that overlaps a
                // neighbour's header.
                std::memset(p, 0xAB, size);
                blocks.push_back(p);
            }
    EXPECT_EQ(CheckMessage(heap), "");
    // Out-of-range alignments and offsets are refused.
    EXPECT_EQ(AllocateAligned(heap, 10, 8192, 0), nullptr);
    EXPECT_EQ(AllocateAligned(heap, 10, 48, 0), nullptr);
    EXPECT_EQ(AllocateAligned(heap, 10, 64, 4096), nullptr);
    // The fixed seed gives the same free order on every run while freeing out of allocation order.
    // The final free size must equal the starting one, so no filler or split piece may be left
    // behind.
    std::shuffle(blocks.begin(), blocks.end(), std::mt19937(7));
    for (void* p : blocks)
        HeapFree(p);
    EXPECT_EQ(CheckMessage(heap), "");
    EXPECT_EQ(GetHeapFreeSize(heap), before);
}

TEST(MemoryHeap, SixteenByteBlocksMoveToTheCommonPoolWhenTheSmallPoolIsFull)
{
    PrivateArena arena;
    // A 16-byte request makes a 24-byte block. The 6144-byte pool, less its 4-byte end word, holds
    // (6144 - 4) / 24 = 255 of them.
    MemoryHeap* heap = arena.CreateHeap(65536, 4, 2, 10); // small pool of 6144 bytes
    int inSmallPool = 0;
    void* p;
    // The loop ends on the first block outside the small pool or on a failed request; the assert
    // below tells these two apart.
    while ((p = HeapAllocate(heap, 16)) && InSmallPool(heap, p))
        ++inSmallPool;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(inSmallPool, (6144 - 4) / 24);
    EXPECT_EQ(CheckMessage(heap), "");
}

TEST(MemoryHeap, ResizeInPlace)
{
    PrivateArena arena;
    MemoryHeap* heap = arena.CreateHeap(1 << 20);
    char* a = static_cast<char*>(HeapAllocate(heap, 100));
    char* b = static_cast<char*>(HeapAllocate(heap, 100));
    char* c = static_cast<char*>(HeapAllocate(heap, 100));
    std::memset(a, 'a', 100);
    // Blocked by a used neighbour.
    EXPECT_EQ(TryResize(a, 101), nullptr);
    // Same block size.
    EXPECT_EQ(TryResize(a, 97), a);
    // Into the tail and back.
    EXPECT_EQ(TryResize(c, 1000), c);
    // c is the last block, so the extra bytes come from the pool tail. Shrinking it to 10 rounds
    // up to 12 and returns the rest to the tail.
    EXPECT_EQ(GetBlockInfo(c).size, 1000u);
    EXPECT_EQ(TryResize(c, 10), c);
    EXPECT_EQ(GetBlockInfo(c).size, 12u);
    EXPECT_EQ(CheckMessage(heap), "");
    // Into a free neighbour, keeping what is left free ...
    HeapFree(b);
    // a and the freed b make 216 bytes together. 150 rounds to 152, a 160-byte block, leaving 56
    // bytes as a listed free block.
    EXPECT_EQ(TryResize(a, 150), a);
    EXPECT_EQ(GetBlockInfo(a).size, 152u);
    EXPECT_EQ(GetHeapFreeBlocks(heap), 1u);
    // ... or taking it whole when less than 12 bytes would remain.
    EXPECT_EQ(TryResize(a, 200), a);
    EXPECT_EQ(GetBlockInfo(a).size, 208u);
    EXPECT_EQ(GetHeapFreeBlocks(heap), 0u);
    EXPECT_FALSE(HeaderWord(c) & BlockPrevFree);
    EXPECT_EQ(CheckMessage(heap), "");
    // Shrinking in front of a used block: a small excess stays, a larger one is freed.
    EXPECT_EQ(TryResize(a, 204), a);
    EXPECT_EQ(GetBlockInfo(a).size, 208u);
    // Shrinking to 100 frees 108 bytes in front of c, which sets c's BlockPrevFree, and the first
    // 100 bytes keep their contents.
    EXPECT_EQ(TryResize(a, 100), a);
    EXPECT_TRUE(HeaderWord(c) & BlockPrevFree);
    EXPECT_EQ(std::count(a, a + 100, 'a'), 100);
    EXPECT_EQ(CheckMessage(heap), "");
    // A small-pool block never reaches 4096 bytes.
    EXPECT_TRUE(InSmallPool(heap, c));
    // c is the small pool's last used block and can grow into its tail, but 4088 would need a
    // 4096-byte block, which the small pool never holds.
    EXPECT_EQ(TryResize(c, 4088), nullptr);
    EXPECT_NE(TryResize(c, 4084), nullptr);
}

TEST(MemoryHeap, SizesNearTheWordLimitAreRefused)
{
    PrivateArena arena;
    MemoryHeap* heap = arena.CreateHeap(1 << 20);
    void* p = HeapAllocate(heap, 10);
    // These are sizes at or past the 32-bit limit, where adding the header and rounding would
    // overflow, plus one past MaxRequestSize. All three calls must refuse them.
    for (size_t size :
         {size_t(0xFFFFFFFF), size_t(0xFFFFFFF8), size_t(0x100000010), size_t(MaxRequestSize + 1)})
    {
        EXPECT_EQ(HeapAllocate(heap, size), nullptr) << size;
        EXPECT_EQ(AllocateAligned(heap, size, 4096, 0), nullptr) << size;
        EXPECT_EQ(TryResize(p, size), nullptr) << size;
    }
    // 2 MB cannot fit in a 1 MB heap, and none of the failed calls touch p's 12-byte block.
    EXPECT_EQ(HeapAllocate(heap, 2 << 20), nullptr);
    EXPECT_EQ(GetBlockInfo(p).size, 12u);
    EXPECT_EQ(CheckMessage(heap), "");
}

// The heap of each case holds, in its small pool: a used block, a free block,
// a used block, and a block aligned to 16 behind a 4-byte filler.
struct Damaged
{
    MemoryHeap* heap;
    char* used;
    char* freed;
    char* third;
    char* aligned;

    // Points at the 8-byte header in front of a user pointer. Word 0 holds a used block's flags or
    // a free block's prev link, and word 1 holds the heap field or the next link. A free 108-byte
    // block keeps its size and flags in word 2 and again in word 26, its last word.
    uint32_t* Header(char* p) const { return reinterpret_cast<uint32_t*>(p - 8); }
    // The 4-byte filler word sits just before aligned's header, padding third's 108-byte block up
    // to the 16-aligned block: 108 + 4 = 112.
    uint32_t& Filler() const { return reinterpret_cast<uint32_t*>(aligned - 8)[-1]; }
};

TEST(MemoryHeap, CheckHeapNamesTheDamage)
{
    PrivateArena arena;
    struct Case
    {
        const char* expected;
        void (*damage)(const Damaged& d);
    } cases[] = {
        {"Heap handle is wrong or heap is corrupted", [](const Damaged& d) { d.heap->self += 4; }},
        {"Memory heap header is corrupted", [](const Damaged& d) { d.heap->signature1 = 0; }},
        {"Memory heap header is corrupted", [](const Damaged& d) { d.heap->blockFlags = 1; }},
        {"SmallPool is corrupted: origin field is wrong",
         [](const Damaged& d) { d.heap->smallPool.origin += 4; }},
        {"SmallHeap is corrupted: pool.origin == NULL but pool.hugePiece is not zeroed",
         [](const Damaged& d) { d.heap->smallPool.origin = 0; }},
        {"UsedBlock is corrupted: heap field is wrong", [](const Damaged& d) { d.Header(d.used)[1] += 4; }},
        {"FreeBlock is corrupted: sizeFlags field repetition mismatch",
         [](const Damaged& d) { d.Header(d.freed)[26] = 0; }},
        {"Heap is corrupted: FreeBlock.prev field is not NULL for first block in list",
         [](const Damaged& d) { d.Header(d.freed)[0] = 4; }},
        // The list runs into a loop: the block is its own successor.
        {"Heap is corrupted: FreeBlock.prev field is wrong",
         [](const Damaged& d) { d.Header(d.freed)[1] = OffsetOf(d.heap, d.freed) - 8; }},
        {"Heap is corrupted: one of free blocks contains wrong flags",
         [](const Damaged& d) { d.Header(d.freed)[2] |= BlockUntracked; }},
        {"SmallPool is corrupted: smallMap[] array does not correspond to smallBlocks[] array",
         [](const Damaged& d) { d.heap->smallPool.smallMap[0] ^= 1; }},
        {"SmallPool is corrupted: smallMapMap field does not correspond to smallMap[] array",
         [](const Damaged& d) { d.heap->smallPool.smallMapMap ^= 0x80000000; }},
        {"SmallPool is corrupted: smallCount field is wrong (amount of free blocks in smallBlocks[] array "
         "differs)",
         [](const Damaged& d) { ++d.heap->smallPool.smallCount; }},
        {"SmallPool is corrupted: freeSize field does not correspond to the total size of all free blocks in "
         "small pool",
         [](const Damaged& d) { d.heap->smallPool.freeSize += 4; }},
        {"SmallPool is corrupted: *count fields don't correspond to real amount of blocks in the pool",
         [](const Damaged& d) { ++d.heap->smallPool.usedCount; }},
        {"SmallPool is corrupted: *count fields don't correspond to real amount of blocks in the pool",
         [](const Damaged& d) { ++d.heap->smallPool.fillerCount; }},
        {"SmallPool is corrupted: usedSize field does not correspond to real amount of used blocks in the "
         "pool",
         [](const Damaged& d) { d.heap->smallPool.usedSize += 4; }},
        {"SmallPool is corrupted: POOL_END_MARKER is missing", [](const Damaged& d)
         { reinterpret_cast<uint32_t*>(d.heap->ArenaBase() + d.heap->smallPool.hugePiece.start)[0] = 0; }},
        {"SmallPool is corrupted: hugePiece structure is wrong",
         [](const Damaged& d) { d.heap->smallPool.hugePiece.reserved += 4; }},
        {"CommonPool is corrupted: bigCount field is wrong (amount of free blocks in bigBlcoks list differs)",
         [](const Damaged& d) { ++d.heap->commonPool.bigCount; }},
        {"CommonPool is corrupted: hugePiece structure is wrong",
         [](const Damaged& d) { d.heap->commonPool.hugePiece.size += 4; }},
        // A used block made to look free, with a flag a free block never has.
        {"FreeBlock corrupted: block contains wrong flags",
         [](const Damaged& d)
         {
             // Clearing word 0 reads as a null prev link, and word 2 gets size 108 together with
             // BlockPrevFree.
             d.Header(d.third)[0] = 0;
             d.Header(d.third)[2] = 108 | BlockPrevFree;
         }},
        // A used block made to look free, in front of the listed free block.
        {"FreeBlock is corrupted: wrong block type before the block",
         [](const Damaged& d)
         {
             d.Header(d.used)[0] = 0;
             // Writing 108 into word 2 and into word 26, the block's last word, gives the fake
             // free block a matching size at both ends.
             d.Header(d.used)[2] = d.Header(d.used)[26] = 108;
         }},
        {"UsedBlock is corrupted: wrong block type before the block",
         [](const Damaged& d) { d.Header(d.third)[0] &= ~BlockPrevFree; }},
        {"UsedBlock is corrupted: wrong block type before the block",
         [](const Damaged& d) { d.Header(d.aligned)[0] |= BlockPrevFree; }},
        {"FillerBlock is corrupted: wrong block type before the block",
         [](const Damaged& d) { d.Filler() |= BlockPrevFree; }},
        {"FillerBlock is corrupted: align field is wrong",
         [](const Damaged& d) { d.Filler() = (d.Filler() & ~(15u << 14)) | (13u << 14); }},
        {"FillerBlock is corrupted: sizeFlags field contains unexpected bits",
         [](const Damaged& d) { d.Filler() |= 0x1000; }},
        {"Heap is corrupted: align or offset fields of FillerBlock don't correspond to real data alignment "
         "of "
         "UsedBlock",
         [](const Damaged& d) { d.Filler() |= 4u << 16; }},
        // The filler swallows its used block and ends the pool.
        {"Heap pool is corrupted: there is unexpected free or filler block at the end of pool",
         [](const Damaged& d)
         {
             // The filler's size bits become 112, so it spans from 12 bytes before aligned to
             // aligned + 100. Word 24 of aligned, at aligned + 96, receives the repeated copy at
             // its end.
             const uint32_t filler = (d.Filler() & ~0xFFCu) | 112;
             d.Filler() = filler;
             reinterpret_cast<uint32_t*>(d.aligned)[24] = filler;
         }},
    };
    for (const Case& c : cases)
    {
        // Each case builds a fresh heap from the same arena. The assertions confirm the layout the
        // damage lambdas rely on before any damage is applied.
        Damaged d;
        d.heap = arena.CreateHeap(65536);
        d.used = static_cast<char*>(HeapAllocate(d.heap, 100));
        d.freed = static_cast<char*>(HeapAllocate(d.heap, 100));
        d.third = static_cast<char*>(HeapAllocate(d.heap, 100));
        d.aligned = static_cast<char*>(AllocateAligned(d.heap, 100, 16, 0));
        HeapFree(d.freed);
        ASSERT_EQ(CheckMessage(d.heap), "");
        ASSERT_EQ(d.aligned - d.third, 112);
        // The low twelve bits of the filler word must read 4 | 2 = 6, since several cases edit
        // exactly these bits.
        ASSERT_EQ(d.Filler() & 0xFFF, 4u | 2u);
        c.damage(d);
        EXPECT_EQ(CheckMessage(d.heap), c.expected);
    }
    // A null handle gets the same message as a heap whose self field is off.
    EXPECT_EQ(CheckMessage(nullptr), "Heap handle is wrong or heap is corrupted");
}

TEST(MemoryHeap, ForeignAndFreedPointersPanic)
{
    PrivateArena arena;
    MemoryHeap* heap = arena.CreateHeap(65536);
    // While this lives, reports arrive as Exception::Panic, so each bad call can be caught.
    QelTest::ThrowingReports reportsThrow;
    int onStack = 0;
    EXPECT_THROW(HeapFree(&onStack), Exception::Panic);
    void* p = HeapAllocate(heap, 100);
    // The second block keeps p from being last in its pool, so freeing p leaves a listed free
    // block instead of returning its bytes to the tail.
    HeapAllocate(heap, 100);
    HeapFree(p);
    EXPECT_THROW(HeapFree(p), Exception::Panic);
    EXPECT_THROW(TryResize(p, 10), Exception::Panic);
    // The message is 41 characters long, so this compares it with the end of the report text.
    EXPECT_STREQ(GetReportText() + std::strlen(GetReportText()) - 41,
                 "Heap handle is wrong or heap is corrupted");
    EXPECT_EQ(CheckMessage(heap), "");

    // A report names its own source.
    MemoryReport report;
    // A stack address passed as a heap makes BuildReport panic, and the report text names
    // MemoryReport.cpp.
    EXPECT_THROW(BuildReport(report, reinterpret_cast<MemoryHeap*>(&onStack), heap, true), Exception::Panic);
    EXPECT_NE(std::strstr(GetReportText(), "Common/MemoryReport.cpp"), nullptr) << GetReportText();
}

TEST(MemoryArena, HeapsArePlacedBestFitAndListedInOrder)
{
    PrivateArena arena(1 << 20);
    MemoryHeap* a = arena.CreateHeap(65536);
    MemoryHeap* b = arena.CreateHeap(65536);
    ASSERT_TRUE(a && b);
    // The heaps are placed back to back from the arena's start.
    EXPECT_EQ(reinterpret_cast<char*>(a), arena.arena.begin);
    EXPECT_EQ(reinterpret_cast<char*>(b), arena.arena.begin + 65536);
    MemoryHeap* listed[ArenaHeapSlots];
    ASSERT_EQ(ListHeaps(arena.arena, listed), 2);
    EXPECT_EQ(listed[0], a);
    EXPECT_EQ(listed[1], b);
    EXPECT_EQ(FreeHeapSlots(arena.arena), 15u);
    // 1 MB less the two 64 KB heaps leaves 917504 bytes.
    EXPECT_EQ(LargestFreeRange(arena.arena), (1u << 20) - 2 * 65536);

    uint32_t notes = 0;
    // 2 MB exceeds the largest free range, so with these flags the call fails and records
    // HEAP_NOTE_NO_SPACE in notes.
    EXPECT_EQ(CreateHeapInArenas(arena.slots, 2, 2 << 20, "Big", 4, 2, 50, notes), nullptr);
    EXPECT_EQ(notes, HEAP_NOTE_NO_SPACE);
    // Allowed to shrink: takes what is left.
    MemoryHeap* shrunk = CreateHeapInArenas(arena.slots, 2, 2 << 20, "Big", 4, 3, 50, notes);
    ASSERT_NE(shrunk, nullptr);
    EXPECT_EQ(notes, HEAP_NOTE_DECREASED);
    // The shrunk heap takes all 917504 remaining bytes, leaving no free range.
    EXPECT_EQ(shrunk->heapSize, (1u << 20) - 2 * 65536);
    EXPECT_EQ(LargestFreeRange(arena.arena), 0u);
    EXPECT_EQ(FreeHeapSlots(arena.arena), 16u);
    EXPECT_EQ(CheckMessage(shrunk), "");
}

// Mixed sizes, alignments, resizes and frees, with the heap checked along the way.
TEST(MemoryHeap, SeededStress)
{
    // A 64 MB heap with a 20 % small pool inside a 96 MB arena; the fixed seed makes every run
    // identical.
    PrivateArena arena(96u << 20);
    MemoryHeap* heap = arena.CreateHeap(64u << 20, 4, 2, 20);
    ASSERT_NE(heap, nullptr);
    const uint32_t initialFree = GetHeapFreeSize(heap);
    struct Live
    {
        unsigned char* p;
        size_t size;
        unsigned char mark;
    };
    std::vector<Live> live;
    std::mt19937 random(20240611);
    const uint32_t alignments[] = {8, 16, 32, 64, 256, 1024, 4096};
    // 70 % of sizes are 1–64 bytes, 20 % are 65–1024, 8 % are 1025–8192 and 2 % are 8193–108192,
    // so both pools are used.
    auto pickSize = [&]() -> size_t
    {
        const uint32_t r = random() % 100;
        if (r < 70)
            return 1 + random() % 64;
        if (r < 90)
            return 65 + random() % 960;
        if (r < 98)
            return 1025 + random() % 7168;
        return 8193 + random() % 100000;
    };
    // Compares up to 16 bytes at each end of a live block against its mark, catching writes from
    // neighbouring blocks or contents lost on resize.
    auto verify = [](const Live& l)
    {
        const size_t n = std::min<size_t>(l.size, 16);
        for (size_t i = 0; i < n; ++i)
            if (l.p[i] != l.mark || l.p[l.size - 1 - i] != l.mark)
                return false;
        return true;
    };
    for (int op = 0; op < 300000; ++op)
    {
        const uint32_t r = random() % 100;
        // Allocation happens on 45 % of draws while fewer than 6000 blocks are live. At the cap,
        // those draws fall through to the free branch instead, since r < 80.
        if (live.empty() || (r < 45 && live.size() < 6000))
        {
            const size_t size = pickSize();
            void* p;
            if (random() % 10 < 6)
                p = HeapAllocate(heap, size);
            else
                p = AllocateAligned(heap, size, alignments[random() % 7], (random() % 16) * 4);
            ASSERT_NE(p, nullptr) << "op " << op;
            // The mark is the low byte of the op number, so neighbouring blocks usually carry
            // different marks.
            const unsigned char mark = static_cast<unsigned char>(op);
            std::memset(p, mark, size);
            live.push_back({static_cast<unsigned char*>(p), size, mark});
        }
        else
        {
            const size_t index = random() % live.size();
            Live& l = live[index];
            ASSERT_TRUE(verify(l)) << "op " << op;
            if (r < 80)
            {
                HeapFree(l.p);
                // Swap-and-pop removal: when index is the last entry, it copies onto itself before
                // the pop.
                l = live.back();
                live.pop_back();
            }
            else
            {
                const size_t size = pickSize();
                // A failed resize leaves the block and its contents as they were. On success the
                // whole new size is refilled, so verify sees valid bytes at both ends.
                if (TryResize(l.p, size))
                {
                    std::memset(l.p, l.mark, size);
                    l.size = size;
                }
            }
        }
        // A full heap check runs every 10000 ops, op 0 included.
        if (op % 10000 == 0)
        {
            ASSERT_EQ(CheckMessage(heap), "") << "op " << op;
        }
    }
    for (const Live& l : live)
    {
        ASSERT_TRUE(verify(l));
        HeapFree(l.p);
    }
    EXPECT_EQ(CheckMessage(heap), "");
    EXPECT_EQ(GetHeapAllocateSize(heap), 0u);
    // Everything merged back: only the pools' committed tails remain free.
    EXPECT_EQ(GetHeapFreeSize(heap), initialFree);
    EXPECT_EQ(GetHeapFreeBlocks(heap), 0u);
}
} // namespace
