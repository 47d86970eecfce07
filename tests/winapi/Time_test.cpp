/*
 * Tests the Windows timing calls. The performance counter runs at ten million ticks a second, and
 * the millisecond clocks read that same counter. Timer periods are accepted only in a fixed range,
 * and begun periods set the tick that sleeps end on. The last test also calls
 * WinApiStandIn::SleepEnd with fixed times, so its rounding is checked without real sleeping.
 */
#include "Platforms/Linux/WinApi/Kernel.h"
#include <gtest/gtest.h>

namespace
{
TEST(Time, PerformanceCounterRunsAtTenMegahertz)
{
    LARGE_INTEGER frequency;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency.QuadPart, 10000000);

    LARGE_INTEGER before, after;
    ASSERT_TRUE(QueryPerformanceCounter(&before));
    Sleep(20);
    ASSERT_TRUE(QueryPerformanceCounter(&after));
    // At 10,000,000 ticks per second a millisecond is 10,000 ticks, so 20 ms is at least 200,000
    // ticks.
    EXPECT_GE(after.QuadPart - before.QuadPart, 20 * 10000); // slept at least 20 ms
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
}

TEST(Time, MillisecondClocksAgreeWithThePerformanceCounter)
{
    LARGE_INTEGER before, after;
    QueryPerformanceCounter(&before);
    DWORD ms = timeGetTime();
    DWORD ticks = GetTickCount();
    QueryPerformanceCounter(&after);
    // Same clock, milliseconds cut to 32 bits.
    DWORD low = DWORD(before.QuadPart / 10000), high = DWORD(after.QuadPart / 10000);
    // Unsigned differences from low keep the check right even when the 32-bit millisecond value
    // wraps between the two counter reads: each clock must fall between low and high.
    EXPECT_LE(DWORD(ms - low), DWORD(high - low));
    EXPECT_LE(DWORD(ticks - low), DWORD(high - low));
}

TEST(Time, TimerPeriodAcceptsOneToAMillion)
{
    struct Case
    {
        UINT period;
        MMRESULT expected;
    } cases[] = {{0, TIMERR_NOCANDO},
                 {1, TIMERR_NOERROR},
                 {8, TIMERR_NOERROR},
                 {1000000, TIMERR_NOERROR},
                 {1000001, TIMERR_NOCANDO}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(timeBeginPeriod(c.period), c.expected) << c.period;
        EXPECT_EQ(timeEndPeriod(c.period), c.expected) << c.period;
    }
}
TEST(Time, TimerPeriodsMakeSleepsEndAtTheFinestTick)
{
    // No period may be open when this test starts; the test above ends every period it begins.
    ASSERT_EQ(WinApiStandIn::GetTimerPeriod(), 0u);
    // The expected tick is the finest period still begun, or 0 when none is. With only 40 left the
    // tick is 16, not 40, and ending 3, which was never begun, still succeeds.
    const struct
    {
        bool begin;
        UINT period;
        UINT tick; // after the call
    } steps[] = {{true, 8, 8},   {true, 1, 1},   {false, 1, 8}, {true, 40, 8},
                 {false, 8, 16}, {false, 3, 16}, {false, 40, 0}};
    for (const auto& step : steps)
    {
        ASSERT_EQ(step.begin ? timeBeginPeriod(step.period) : timeEndPeriod(step.period),
                  MMRESULT(TIMERR_NOERROR));
        EXPECT_EQ(WinApiStandIn::GetTimerPeriod(), step.tick) << step.begin << " " << step.period;
    }

    const struct
    {
        uint64_t now;
        DWORD milliseconds;
        UINT period;
        uint64_t end;
    } sleeps[] = {{1000, 1, 0, 1001}, {1000, 1, 1, 1001}, {1000, 1, 8, 1008},  {1003, 5, 8, 1008},
                  {1004, 5, 8, 1016}, {1007, 1, 8, 1008}, {1000, 20, 16, 1024}};
    // The end is now plus milliseconds, rounded up to a multiple of the period: 1004 + 5 = 1009
    // becomes 1016, and 1003 + 5 = 1008 stays. Periods 0 and 1 leave it unchanged.
    for (const auto& c : sleeps)
        EXPECT_EQ(WinApiStandIn::SleepEnd(c.now, c.milliseconds, c.period), c.end)
            << c.now << " + " << c.milliseconds << " at " << c.period;
}
} // namespace
