// Qel::FrameTimer: the time between frames in whole milliseconds, carrying
// the fractions over so that the results add up to the elapsed time, and the
// frames counted per second.
//
// A counter can be injected (tests). The application registers its timer with SetApplicationTimer; the
// particle emitters read the frame rate from it.
#pragma once
#include <cstdint>

namespace Qel
{
class FrameTimer
{
public:
    typedef int64_t (*CounterFunction)();

    // Over the performance counter.
    FrameTimer();
    // Over another counter and its ticks per second (tests).
    FrameTimer(CounterFunction counter, CounterFunction frequency);

    // Milliseconds since the previous Update, or since construction.
    uint32_t Update();
    // Ticks of the last completed second; 0 until one has completed.
    uint32_t GetFPS() const { return fps; }

    // The application's timer, whose rate particle emitters follow; null
    // when there is no application.
    static const FrameTimer* GetApplicationTimer();
    static void SetApplicationTimer(const FrameTimer* timer);

private:
    CounterFunction readCounter;
    CounterFunction readFrequency;
    uint64_t lastCounter;
    // Ticks measured but not yet returned as milliseconds.
    uint64_t remainder;
    // Where the current counting second began; 0 until the first Update.
    uint64_t secondStart;
    uint32_t frameCount;
    uint32_t fps;
};
} // namespace Qel
