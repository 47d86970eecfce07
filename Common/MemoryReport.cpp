/*
 * Builds a heap report: the heap's figures, a fragmentation estimate for its small and common
 * pools, and a walk of both pools that counts tracked used blocks and lists some of them. For leak
 * reports, BuildReport gathers records in a temporary array from the report heap, then copies them
 * into an array of exactly the right size; FreeReport releases that array.
 */
#include "Common/MemoryReport.h"
#include "Common/MemoryHeap.h"
#include <cstring>

namespace Qel
{
namespace Detail
{
namespace
{
// The result is bigCount plus smallCount over usedCount, scaled by the share of the span that lies
// before the huge piece. For example, 5 over 10 with a 1000-byte huge piece ending a 4000-byte
// span gives 0.5 × 0.75 = 0.375. A pool with no origin or no used blocks gives 0, which also keeps
// the division defined.
float Fragmentation(const MemoryPool& pool)
{
    if (!pool.origin || !pool.usedCount)
        return 0.0f;
    const HugePiece& t = pool.hugePiece;
    const double tail = double(t.size) + t.reserved;
    const double span = double(t.start - pool.origin) + tail;
    const double freeBlocks = double(pool.bigCount) + pool.smallCount;
    return static_cast<float>(freeBlocks / pool.usedCount * (1.0 - tail / span));
}

// Walks a pool's blocks, counting the tracked used ones and recording up to
// `limit` of them.
void CollectPool(const MemoryHeap* heap, const MemoryPool& pool, const void* skip, LeakRecord* out,
                 uint32_t limit, uint32_t& recorded, uint32_t& count, uint32_t& bytes)
{
    if (!pool.origin)
        return;
    const char* base = heap->ArenaBase();
    uint32_t taken = 0;
    // Each step moves on by the block's size and stops at the huge piece's start. The count and
    // byte totals add to what earlier calls left, so both pools sum into one total.
    for (uint32_t b = pool.origin; b != pool.hugePiece.start;)
    {
        const uint32_t first = *reinterpret_cast<const uint32_t*>(base + b);
        uint32_t size;
        // A header with both low bits clear keeps its size in the word at offset 8. A used block
        // keeps it under BlockSizeMask, and any other block keeps it in the header's own bits.
        if ((first & 3) == 0)
            size = *reinterpret_cast<const uint32_t*>(base + b + 8);
        else if (first & BlockUsed)
        {
            size = first & BlockSizeMask;
            const char* pointer = base + b + UsedHeaderSize;
            // A used block past the limit is still counted and its bytes added; it is just not
            // listed.
            if (!(first & BlockUntracked) && pointer != skip)
            {
                ++count;
                bytes += size - UsedHeaderSize;
                if (out && taken < limit)
                {
                    out[recorded + taken].pointer = pointer;
                    out[recorded + taken].size = size - UsedHeaderSize;
                    ++taken;
                }
            }
        }
        else
            size = first & 0xFFC;
        b += size;
    }
    recorded += taken;
}
} // namespace

bool BuildReport(MemoryReport& report, MemoryHeap* heap, MemoryHeap* reportHeap, bool leaks)
{
    if (!IsValidHeap(heap))
        QEL_MEMORY_PANIC("Heap handle is wrong or heap is corrupted");
    std::memset(&report, 0, sizeof(report));
    report.name = heap->name;
    report.heapSize = heap->heapSize;
    report.usedBlocks = GetHeapUsedBlocks(heap);
    report.freeBlocks = GetHeapFreeBlocks(heap);
    report.allocateSize = GetHeapAllocateSize(heap);
    report.freeSize = GetHeapFreeSize(heap);
    report.fragmentation[0] = Fragmentation(heap->smallPool);
    report.fragmentation[1] = Fragmentation(heap->commonPool);
    report.incomplete = report.usedBlocks > ReportMaxRecords;
    if (!leaks || !report.usedBlocks)
        return true;

    const uint32_t n = report.usedBlocks < ReportMaxRecords ? report.usedBlocks : ReportMaxRecords;
    LeakRecord* temporary = static_cast<LeakRecord*>(HeapAllocate(reportHeap, n * sizeof(LeakRecord)));
    if (!temporary)
        return false;
    // Each pool gets half the records; what one leaves over goes to the other.
    const uint32_t commonShare = heap->commonPool.usedCount < n / 2 ? heap->commonPool.usedCount : n / 2;
    uint32_t recorded = 0;
    // With 250 used blocks, n is 100. If the common pool has 30 used, the small pool may list 70;
    // if the small pool lists only 20, the common pool may list 80.
    CollectPool(heap, heap->smallPool, temporary, temporary, n - commonShare, recorded, report.leakCount,
                report.leakBytes);
    CollectPool(heap, heap->commonPool, temporary, temporary, n - recorded, recorded, report.leakCount,
                report.leakBytes);
    // The temporary array is skipped so it goes uncounted when reportHeap is heap. A count still
    // above usedBlocks, which was read before that allocation, means the walk found more blocks
    // than the heap counts.
    if (report.leakCount > report.usedBlocks)
    {
        HeapFree(temporary);
        QEL_MEMORY_PANIC("Memory heap is probably corrupted");
    }
    if (recorded)
    {
        report.records = static_cast<LeakRecord*>(HeapAllocate(reportHeap, recorded * sizeof(LeakRecord)));
        // On failure the report keeps its figures and leak totals, with no records.
        if (!report.records)
        {
            HeapFree(temporary);
            return false;
        }
        std::memcpy(report.records, temporary, recorded * sizeof(LeakRecord));
        report.recordCount = recorded;
    }
    HeapFree(temporary);
    return true;
}

void FreeReport(MemoryReport& report)
{
    if (report.records)
        HeapFree(report.records);
    // After this reset, a second FreeReport, or one after a BuildReport that listed nothing, does
    // nothing.
    report.records = nullptr;
    report.recordCount = 0;
}
} // namespace Detail
} // namespace Qel
