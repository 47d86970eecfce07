/*
 * Checks the Interlocked functions against their Windows results. Increment and decrement answer
 * the new value, while exchange-add, exchange and compare-exchange answer the value held before
 * the call. A second test runs four threads that each bump a shared counter and, under a
 * compare-exchange spin lock, a plain one; both must end at 4 × 20000 = 80000.
 */
#include "Platforms/Linux/WinApi/Kernel.h"
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace
{
TEST(Interlocked, ResultsFollowWindows)
{
    LONG volatile value = 5;
    EXPECT_EQ(InterlockedIncrement(&value), 6);
    EXPECT_EQ(InterlockedDecrement(&value), 5);
    EXPECT_EQ(InterlockedExchangeAdd(&value, 10), 5); // old value
    EXPECT_EQ(value, 15);
    EXPECT_EQ(InterlockedExchange(&value, -1), 15);
    EXPECT_EQ(InterlockedCompareExchange(&value, 7, 0), -1); // no match: unchanged
    EXPECT_EQ(value, -1);
    EXPECT_EQ(InterlockedCompareExchange(&value, 7, -1), -1); // match: swapped
    EXPECT_EQ(value, 7);

    int a = 0, b = 0;
    void* volatile pointer = &a;
    EXPECT_EQ(InterlockedCompareExchangePointer(&pointer, &b, nullptr), &a);
    EXPECT_EQ(pointer, &a);
    EXPECT_EQ(InterlockedCompareExchangePointer(&pointer, &b, &a), &a);
    EXPECT_EQ(pointer, &b);
    EXPECT_EQ(InterlockedExchangePointer(&pointer, nullptr), &b);
    EXPECT_EQ(pointer, nullptr);
}

TEST(Interlocked, NoUpdateIsLostBetweenThreads)
{
    LONG volatile counter = 0;
    LONG volatile flag = 0;
    // Not atomic: it reaches 80000 only if the spin lock lets one thread in at a time.
    long inside = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 20000; ++i)
                {
                    InterlockedIncrement(&counter);
                    // A compare-exchange spin lock guarding a plain counter.
                    while (InterlockedCompareExchange(&flag, 1, 0) != 0)
                    {
                    }
                    ++inside;
                    // Releasing with an interlocked store lets the next spinning thread's
                    // compare-exchange from 0 succeed.
                    InterlockedExchange(&flag, 0);
                }
            });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 80000);
    EXPECT_EQ(inside, 80000);
}
} // namespace
