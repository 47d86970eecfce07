// A test facility: with BRISKO_HEAP_REPORT_FRAMES set to frame counts
// ("100,20000"), the application prints the heaps' usage reports to the
// debug output after those frames, so that a run's memory can be compared
// from outside. Unset, it does nothing.
#pragma once

namespace Qel
{
// Called once at the end of every frame the application renders.
void ReportHeapAfterFrame();
} // namespace Qel
