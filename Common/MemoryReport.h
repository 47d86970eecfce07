// What a heap report holds: figures, fragmentation of both pools and the
// blocks that count as leaks.
#pragma once
#include <cstdint>

namespace Qel
{
class MemoryHeap;

namespace Detail
{
const uint32_t ReportMaxRecords = 100;

struct LeakRecord
{
    const void* pointer;
    uint32_t size; // usable bytes
};

struct MemoryReport
{
    const char* name;
    uint32_t heapSize;
    uint32_t usedBlocks;
    uint32_t freeBlocks;
    uint32_t allocateSize;
    uint32_t freeSize;
    float fragmentation[2]; // small pool, common pool
    // Every tracked used block, counted; at most ReportMaxRecords listed.
    uint32_t leakCount;
    uint32_t leakBytes;
    LeakRecord* records; // from the report heap, null when none
    uint32_t recordCount;
    bool incomplete; // more than ReportMaxRecords blocks were in use
};

// Fills `report` for a sound heap (run CheckHeap first); false when the
// record arrays could not be had. They come from `reportHeap`; the temporary
// array's own block is skipped when it lies in `heap`. Panics "Heap handle is
// wrong or heap is corrupted" for an invalid heap and "Memory heap is
// probably corrupted" when it holds more blocks than it counts.
bool BuildReport(MemoryReport& report, MemoryHeap* heap, MemoryHeap* reportHeap, bool leaks);
void FreeReport(MemoryReport& report);
} // namespace Detail
} // namespace Qel
