// Consistency check of a heap: header, pools, free lists, maps and a walk of
// every block. Never panics: a failure answers false with its message.
#pragma once

namespace Qel
{
class MemoryHeap;

namespace Detail
{
bool CheckHeap(const MemoryHeap* heap, const char*& message);
} // namespace Detail
} // namespace Qel
