/*
 * Tests the kernel synchronisation objects behind HANDLE: auto- and manual-reset events, counting
 * semaphores, recursive mutexes with owner and abandonment rules, and handle checks with
 * duplicates that share one object. Each test drives its objects from the main thread and
 * short-lived std::threads, and checks the WAIT_* results and last-error values the calls give.
 */
#include "Platforms/Linux/WinApi/Kernel.h"
#include "Platforms/Linux/WinApi/KernelObject.h"
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace
{
TEST(Event, AutoResetLetsOneWaiterThrough)
{
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    // Unsignalled, so both a zero and a short timeout give WAIT_TIMEOUT.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(event, 10), WAIT_TIMEOUT);

    std::atomic<int> passed{0};
    std::vector<std::thread> waiters;
    // Both waiters block with INFINITE, so one SetEvent must release exactly one of them.
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back(
            [&]
            {
                if (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0)
                    ++passed;
            });
    EXPECT_TRUE(SetEvent(event));
    while (passed.load() == 0)
        Sleep(1);
    // Gives a wrongly released second waiter time to show up before the count is checked.
    Sleep(20);
    EXPECT_EQ(passed.load(), 1); // the event reset itself for the second waiter
    EXPECT_TRUE(SetEvent(event));
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(passed.load(), 2);
    // The second release also reset the event, leaving it unsignalled.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(event));
}

TEST(Event, ManualResetStaysSignalledUntilReset)
{
    HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    // Manual reset: successful waits leave the event signalled.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 5), WAIT_TIMEOUT);

    // Sets the event from another thread after 10 ms while the main thread waits with INFINITE.
    std::thread setter(
        [&]
        {
            Sleep(10);
            SetEvent(event);
        });
    EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
    setter.join();
    CloseHandle(event);
}

TEST(Semaphore, CountsAndRefusesToPassItsMaximum)
{
    // An initial count of 3 above the maximum of 2 is refused.
    EXPECT_EQ(CreateSemaphoreA(nullptr, 3, 2, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 2, nullptr);
    ASSERT_NE(semaphore, nullptr);
    // Takes the count from 1 to 0, so the next wait times out.
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 10), WAIT_TIMEOUT);

    LONG previous = -1;
    // 0 + 2 reaches the maximum exactly and reports the previous count 0; one more would make 3 of
    // 2 and fails with ERROR_TOO_MANY_POSTS, leaving the count at 2.
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 2, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, &previous));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_TOO_MANY_POSTS));
    // A count of 2 allows two waits and then times out.
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);

    std::thread poster(
        [&]
        {
            Sleep(10);
            ReleaseSemaphore(semaphore, 1, nullptr);
        });
    EXPECT_EQ(WaitForSingleObject(semaphore, INFINITE), WAIT_OBJECT_0);
    poster.join();
    CloseHandle(semaphore);
}

TEST(LocalMutex, RecursiveOwnedByOneThread)
{
    // Created owned, so the same thread's wait succeeds at once and holds it twice.
    HANDLE mutex = CreateMutexA(nullptr, TRUE, nullptr);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); // second level
    DWORD otherWait = 0;
    BOOL otherRelease = TRUE;
    DWORD otherError = 0;
    // Another thread can neither take the mutex while it is held nor release it.
    std::thread(
        [&]
        {
            otherWait = WaitForSingleObject(mutex, 10);
            otherRelease = ReleaseMutex(mutex);
            otherError = GetLastError();
        })
        .join();
    EXPECT_EQ(otherWait, WAIT_TIMEOUT);
    EXPECT_FALSE(otherRelease);
    EXPECT_EQ(otherError, DWORD(ERROR_NOT_OWNER));

    // Two releases match the two acquisitions; a third finds it unowned.
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex)); // no longer owned
    // Once free, another thread takes it at once.
    std::thread(
        [&]
        {
            otherWait = WaitForSingleObject(mutex, 0);
            ReleaseMutex(mutex);
        })
        .join();
    EXPECT_EQ(otherWait, WAIT_OBJECT_0);
    CloseHandle(mutex);
}

TEST(LocalMutex, OwnerThreadEndingAbandonsIt)
{
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    // The thread ends while owning the mutex and never releases it.
    std::thread([&] { EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0); }).join();
    // The next waiter gets ownership with WAIT_ABANDONED instead of WAIT_OBJECT_0.
    EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); // usable again
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(mutex);
}

// A KernelObject subclass adding nothing, so the checks see only the base defaults.
class Plain : public WinApiStandIn::KernelObject
{
};

TEST(Handles, StaleAndForeignHandlesAreRefused)
{
    // An address that is no kernel object; with nullptr, each call must fail and report
    // ERROR_INVALID_HANDLE.
    int notAnObject = 0;
    struct Case
    {
        HANDLE handle;
    } cases[] = {{nullptr}, {&notAnObject}};
    for (const Case& c : cases)
    {
        SetLastError(0);
        EXPECT_FALSE(CloseHandle(c.handle));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
        EXPECT_EQ(WaitForSingleObject(c.handle, 0), WAIT_FAILED);
        EXPECT_FALSE(SetEvent(c.handle));
    }

    HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    // An event handle passed to a semaphore call.
    EXPECT_FALSE(ReleaseSemaphore(event, 1, nullptr)); // the wrong kind
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    HANDLE copy = nullptr;
    // The duplicate is a second reference to the same event object.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &copy, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    EXPECT_TRUE(CloseHandle(event));
    EXPECT_EQ(WaitForSingleObject(copy, 0), WAIT_OBJECT_0); // the duplicate keeps it alive
    EXPECT_TRUE(CloseHandle(copy));
    EXPECT_FALSE(CloseHandle(copy)); // now gone
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

    // ToHandle turns the heap object into a handle that CloseHandle accepts.
    HANDLE plain = (new Plain)->ToHandle();
    EXPECT_EQ(WaitForSingleObject(plain, 0), WAIT_FAILED); // not waitable by default
    EXPECT_TRUE(CloseHandle(plain));

    // Closing the pseudo-handles succeeds.
    EXPECT_TRUE(CloseHandle(GetCurrentProcess()));
    EXPECT_TRUE(CloseHandle(GetCurrentThread()));
}
} // namespace
