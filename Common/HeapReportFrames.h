// A test facility: with BRISKO_HEAP_REPORT_FRAMES set to frame counts
// ("100,20000"), the application prints the heaps' usage reports to the
// debug output after those frames, so that a run's memory can be compared
// from outside. Unset, it does nothing.
//
// Qel::ReportHeapAfterFrame is called at the end of Application::Render; it counts rendered frames. The
// tour's soak run (tests/samples/TourSoak_test.cpp) compares two such reports.
#pragma once

namespace Qel
{
// Called once at the end of every frame the application renders.
void ReportHeapAfterFrame();
} // namespace Qel
