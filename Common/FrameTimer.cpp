/*
 * Turns a tick counter into whole milliseconds per frame, carrying the ticks left over from each
 * step into later steps, and counts the frames that fall within each second of ticks. A
 * process-wide pointer holds whatever timer SetApplicationTimer registered, for other code to read
 * through GetApplicationTimer. The timer it points to is not owned here.
 */
#include "Common/FrameTimer.h"
#include "Common/CoreUtils.h"

namespace Qel
{
namespace
{
const FrameTimer* applicationTimer = nullptr;
} // namespace

const FrameTimer* FrameTimer::GetApplicationTimer()
{
    return applicationTimer;
}

void FrameTimer::SetApplicationTimer(const FrameTimer* timer)
{
    applicationTimer = timer;
}

FrameTimer::FrameTimer() : FrameTimer(&GetPerformanceCounter, &GetPerformanceFrequency) {}

// The constructor reads the counter once, so the first Update measures from construction.
FrameTimer::FrameTimer(CounterFunction counter, CounterFunction frequency)
    : readCounter(counter), readFrequency(frequency), lastCounter(uint64_t(counter())), remainder(0),
      secondStart(0), frameCount(0), fps(0)
{
}

uint32_t FrameTimer::Update()
{
    const uint64_t f = uint64_t(readFrequency());
    const uint64_t now = uint64_t(readCounter());
    const uint64_t d = now - lastCounter;
    const uint32_t ms = uint32_t(d * 1000 / f);
    // The low 32 bits taken unsigned: a step past 2^31 ms stays consistent.
    const uint64_t used = uint64_t(ms) * f / 1000;
    // Example at 1,000,000 ticks per second, where a millisecond is 1,000 ticks. A step of 16,700
    // ticks returns 16 and keeps 700 ticks. The next such step brings the remainder to 1,400,
    // returns 17 and keeps 400.
    remainder += d - used;
    const uint32_t result = ms + uint32_t(remainder * 1000 / f);
    // This keeps less than one millisecond of ticks, because the whole milliseconds in the
    // remainder were already added to the result.
    remainder %= f / 1000;
    lastCounter = now;

    // The first Update only starts the counting second; its frame is not counted.
    if (secondStart == 0)
        secondStart = now;
    else if (now < secondStart + f)
        ++frameCount;
    else
    {
        // The next second starts one second after this one, not now.
        secondStart += f;
        // The update that closes a second is not counted in either second.
        fps = frameCount;
        frameCount = 0;
    }
    return result;
}
} // namespace Qel
