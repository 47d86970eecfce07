/*
 * Counts frames and, when an environment variable lists the current frame number, logs a heading
 * and then a heap report from the memory manager. The variable is read on the first call only;
 * without it the function returns before counting any frame.
 */
#include "Common/HeapReportFrames.h"
#include "Common/CoreUtils.h"
#include "Common/Diagnostics.h"
#include "Common/MemoryManager.h"
#include <cstdint>
#include <cstdlib>

namespace Qel
{
namespace
{
// Parsed again each time: a list kept would itself be heap the reports count.
bool IsListed(const char* list, unsigned long frame)
{
    while (*list)
    {
        char* end = nullptr;
        unsigned long value = std::strtoul(list, &end, 10);
        // Parsing stops at the first entry that is not a number. "10,20" matches frames 10 and 20,
        // but "10,x,20" never matches 20.
        if (end == list)
            return false;
        if (value == frame)
            return true;
        list = *end == ',' ? end + 1 : end;
    }
    return false;
}
} // namespace

void ReportHeapAfterFrame()
{
    static const char* const frames = std::getenv("BRISKO_HEAP_REPORT_FRAMES");
    static unsigned long frame = 0;
    if (!frames)
        return;
    ++frame;
    if (!IsListed(frames, frame))
        return;
    char text[64];
    SafeSprintf(sizeof(text), text, "Heap report after frame %lu:", frame);
    Message(text);
    MemoryManager::ReportHeap(nullptr, false, true);
}
} // namespace Qel
