#include "Common/FrameTimer.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <random>

using Qel::FrameTimer;

namespace
{
// A 10 MHz counter that moves only when a test moves it.
int64_t fakeCounter = 0;
int64_t ReadFakeCounter()
{
    return fakeCounter;
}
int64_t FakeFrequency()
{
    return 10000000;
}
const int64_t TicksPerMs = 10000;
const int64_t TicksPerSecond = 10000000;

class FrameTimerTest : public testing::Test
{
protected:
    void SetUp() override { fakeCounter = 1000 * TicksPerSecond; }
    FrameTimer MakeTimer() { return FrameTimer(&ReadFakeCounter, &FakeFrequency); }
};

TEST_F(FrameTimerTest, FractionsCarryOver)
{
    FrameTimer timer = MakeTimer();
    uint32_t total = 0;
    for (int i = 0; i < 10; ++i)
    {
        fakeCounter += 15 * TicksPerMs / 10;
        const uint32_t ms = timer.Update();
        EXPECT_TRUE(ms == 1 || ms == 2) << ms;
        total += ms;
    }
    EXPECT_EQ(total, 15u);
}

TEST_F(FrameTimerTest, RandomIntervalsSumToTheElapsedTime)
{
    std::mt19937 random(24);
    std::uniform_int_distribution<int64_t> interval(0, 80 * TicksPerMs);
    FrameTimer timer = MakeTimer();
    const int64_t start = fakeCounter;
    uint64_t total = 0;
    for (int i = 0; i < 10000; ++i)
    {
        fakeCounter += interval(random);
        total += timer.Update();
        // Never more than one millisecond short.
        ASSERT_LE(uint64_t((fakeCounter - start) / TicksPerMs) - total, 1u) << i;
    }
    EXPECT_EQ(total, uint64_t((fakeCounter - start) / TicksPerMs));
}

TEST_F(FrameTimerTest, FramesPerSecond)
{
    FrameTimer timer = MakeTimer();
    // Rounded up, so that 60 ticks make a second.
    const int64_t step = TicksPerSecond / 60 + 1;
    // Not before one full second after the first tick.
    for (int i = 0; i < 60; ++i)
    {
        fakeCounter += step;
        timer.Update();
        EXPECT_EQ(timer.GetFPS(), 0u) << i;
    }
    // The tick that closes a second counts in neither.
    for (int second = 0; second < 3; ++second)
        for (int i = 0; i < 60; ++i)
        {
            fakeCounter += step;
            timer.Update();
        }
    EXPECT_EQ(timer.GetFPS(), 59u);

    // After a pause the counting second catches up one second per tick: the
    // first closes the 59 ticks before the pause, four close empty seconds,
    // then ticks count again.
    fakeCounter += 5 * TicksPerSecond;
    const uint32_t expected[] = {59, 0, 0, 0, 0, 0, 0};
    for (uint32_t fps : expected)
    {
        fakeCounter += 1;
        timer.Update();
        EXPECT_EQ(timer.GetFPS(), fps);
    }
    fakeCounter += TicksPerSecond;
    timer.Update();
    EXPECT_EQ(timer.GetFPS(), 2u);
}

TEST_F(FrameTimerTest, RealCounterRuns)
{
    FrameTimer timer;
    EXPECT_LT(timer.Update(), 1000u);
    EXPECT_EQ(timer.GetFPS(), 0u);
}
} // namespace
