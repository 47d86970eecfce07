/*
 * Tests the critical section: the fixture initialises one section before each test and deletes it
 * after. TryFromOtherThread probes the section from a fresh thread, which leaves at once if it
 * gets in. The tests check that the owner may enter again and that other threads are kept out of a
 * shared counter.
 */
#include "Platforms/Linux/WinApi/Kernel.h"
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace
{
class CriticalSectionTest : public testing::Test
{
protected:
    void SetUp() override { InitializeCriticalSection(&section); }
    void TearDown() override { DeleteCriticalSection(&section); }
    bool TryFromOtherThread()
    {
        bool entered = false;
        // The thread is joined before returning, so entered is read only after the thread has
        // written it.
        std::thread(
            [&]
            {
                entered = TryEnterCriticalSection(&section);
                if (entered)
                    LeaveCriticalSection(&section);
            })
            .join();
        return entered;
    }
    CRITICAL_SECTION section;
};

TEST_F(CriticalSectionTest, IsRecursiveAndExcludesOtherThreads)
{
    EnterCriticalSection(&section);
    EXPECT_TRUE(TryEnterCriticalSection(&section)); // the owner may enter again
    EXPECT_FALSE(TryFromOtherThread());
    LeaveCriticalSection(&section);
    EXPECT_FALSE(TryFromOtherThread()); // still held once
    LeaveCriticalSection(&section);
    EXPECT_TRUE(TryFromOtherThread());
}

TEST_F(CriticalSectionTest, GuardsSharedData)
{
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 20000; ++i)
                {
                    EnterCriticalSection(&section);
                    ++counter;
                    LeaveCriticalSection(&section);
                }
            });
    for (auto& thread : threads)
        thread.join();
    // Four threads of 20000 increments each reach 80000 only if no increment is lost.
    EXPECT_EQ(counter, 80000);
}
} // namespace
