// A deterministic clock for tests and captured runs: with BRISKO_FRAME_MS set
// (or a test switching it on), the time functions advance only when the main
// thread presents a frame or sleeps, so the same game gives the same frames
// on a fast or a slow machine, and nothing waits for the display.
//
// Only the main thread (the process's first) moves the clock, by its presents and its Sleeps; the time
// functions of Time.cpp read it. In real time, Sleep wakes at the tick that timeBeginPeriod sets (the
// smallest asked for, at most 16 ms; to the millisecond when none is), as on Windows: brisko asks for 8 ms,
// so the engine's Sleep(1) polls cost what they cost there.
#pragma once
#include "Platforms/Linux/WinApi/WinTypes.h"
#include <cstdint>

namespace WinApiStandIn
{
// Whether the clock is frame-driven (BRISKO_FRAME_MS, read once).
bool IsFrameClockOn();
// Milliseconds of the frame-driven clock.
uint64_t GetFrameClockMilliseconds();
// A frame was presented: on the main thread the clock moves by the frame
// length; other threads' frames do not move it.
void AdvanceFrameClock();
// Sleep(n) on the main thread moves the clock by n, only yields, and returns
// true; other threads get false and sleep in real time.
bool SleepOnFrameClock(DWORD milliseconds);
// Tests: frame length in milliseconds (0: back to real time); the clock
// restarts.
void SetFrameClockForTesting(DWORD frameMilliseconds);
} // namespace WinApiStandIn
