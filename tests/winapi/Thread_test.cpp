/*
 * Tests CreateThread and the calls around threads: suspend counts, every way a thread ends and the
 * exit code it leaves, priority, stack size, per-thread processor times, the current-thread
 * pseudo-handle and OpenThread. Small thread functions report through their return values and the
 * atomics calls, stackSeen and spunUnits, which the tests read after waiting on the thread. Tests
 * that read calls or stackSeen reset them first.
 */
#include "Platforms/Linux/WinApi/Kernel.h"
#include <atomic>
#include <climits>
#include <ctime>
#include <gtest/gtest.h>
#include <pthread.h>
#include <thread>

namespace
{
std::atomic<int> calls{0};

// Counts each call and returns the parameter's pointer value as the exit code, so uintptr_t(5)
// gives 5.
DWORD WINAPI CountAndReturn(LPVOID parameter)
{
    ++calls;
    return DWORD(reinterpret_cast<uintptr_t>(parameter));
}

DWORD WINAPI WaitForEvent(LPVOID event)
{
    // Returns 7 once the handle is signalled; on a mutex held by another thread it waits until
    // terminated.
    WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
    return 7;
}

DWORD WINAPI ExitEarly(LPVOID)
{
    // ExitThread ends the thread here with code 42, so the function never returns.
    ExitThread(42);
}

// Never returns; only TerminateThread ends it.
DWORD WINAPI SleepForever(LPVOID)
{
    for (;;)
        Sleep(5);
}

TEST(Thread, SuspendedThreadRunsOnlyAfterResume)
{
    calls = 0;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, CountAndReturn, reinterpret_cast<LPVOID>(uintptr_t(5)),
                                 CREATE_SUSPENDED, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(GetThreadId(thread), id);
    // A thread created suspended starts with suspend count 1; SuspendThread returns that 1 and
    // raises the count to 2.
    EXPECT_EQ(SuspendThread(thread), 1u); // still held at creation: counts
    EXPECT_EQ(WaitForSingleObject(thread, 30), WAIT_TIMEOUT);
    EXPECT_EQ(calls.load(), 0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, DWORD(STILL_ACTIVE));

    // ResumeThread returns the previous count: 2 leaves it at 1 and still suspended, then 1 brings
    // it to 0 and the thread runs.
    EXPECT_EQ(ResumeThread(thread), 2u);
    EXPECT_EQ(WaitForSingleObject(thread, 30), WAIT_TIMEOUT);
    EXPECT_EQ(calls.load(), 0);
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 5u);
    // On a finished thread the count is already 0.
    EXPECT_EQ(ResumeThread(thread), 0u);
    EXPECT_TRUE(CloseHandle(thread));
}

TEST(Thread, ExitCodesOfEveryWayToEnd)
{
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE waiting = CreateThread(nullptr, 0, WaitForEvent, event, 0, nullptr);
    HANDLE exiting = CreateThread(nullptr, 0, ExitEarly, nullptr, 0, nullptr);
    HANDLE sleeping = CreateThread(nullptr, 0, SleepForever, nullptr, 0, nullptr);
    HANDLE never = CreateThread(nullptr, 0, CountAndReturn, nullptr, CREATE_SUSPENDED, nullptr);
    HANDLE held = CreateMutexA(nullptr, TRUE, nullptr);
    HANDLE blocked = CreateThread(nullptr, 0, WaitForEvent, held, 0, nullptr);

    EXPECT_EQ(WaitForSingleObject(waiting, 10), WAIT_TIMEOUT);
    // Suspending a thread that is already running fails with ERROR_NOT_SUPPORTED.
    EXPECT_EQ(SuspendThread(waiting), DWORD(-1)); // running: not supported
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
    SetEvent(event);
    EXPECT_TRUE(TerminateThread(sleeping, 3));
    // Reset before never is ended, so any run of it would show in the count.
    calls = 0;
    EXPECT_TRUE(TerminateThread(never, 4));
    EXPECT_EQ(WaitForSingleObject(blocked, 10), WAIT_TIMEOUT);
    // The main thread owns held, so blocked stays inside WaitForEvent until terminated.
    EXPECT_TRUE(TerminateThread(blocked, 6)); // waiting for a mutex that stays held

    struct Case
    {
        HANDLE thread;
        DWORD code;
    } cases[] = {{waiting, 7}, {exiting, 42}, {sleeping, 3}, {never, 4}, {blocked, 6}};
    // However a thread ended, its handle is signalled and keeps the code it ended with.
    for (const Case& c : cases)
    {
        EXPECT_EQ(WaitForSingleObject(c.thread, INFINITE), WAIT_OBJECT_0);
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeThread(c.thread, &code));
        EXPECT_EQ(code, c.code);
        CloseHandle(c.thread);
    }
    EXPECT_EQ(calls.load(), 0); // the terminated suspended thread never ran
    CloseHandle(event);
    // The main thread still owns held from its creation.
    EXPECT_TRUE(ReleaseMutex(held));
    CloseHandle(held);
}

TEST(Thread, PriorityIsRemembered)
{
    HANDLE thread = CreateThread(nullptr, 0, CountAndReturn, nullptr, CREATE_SUSPENDED, nullptr);
    // Normal until set.
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_NORMAL);
    for (int priority : {THREAD_PRIORITY_TIME_CRITICAL, THREAD_PRIORITY_IDLE, THREAD_PRIORITY_BELOW_NORMAL})
    {
        EXPECT_TRUE(SetThreadPriority(thread, priority));
        EXPECT_EQ(GetThreadPriority(thread), priority);
    }
    ResumeThread(thread);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    // A null handle gives THREAD_PRIORITY_ERROR_RETURN.
    EXPECT_EQ(GetThreadPriority(nullptr), THREAD_PRIORITY_ERROR_RETURN);
}

std::atomic<size_t> stackSeen{0};

DWORD WINAPI MeasureStack(LPVOID)
{
    pthread_attr_t attributes;
    size_t size = 0;
    // Reads the running thread's stack size; a failed query leaves 0, which fails the checks.
    if (pthread_getattr_np(pthread_self(), &attributes) == 0)
    {
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
    }
    stackSeen = size;
    return 0;
}

TEST(Thread, StackSizeIsHonoured)
{
    // Requests smaller than PTHREAD_STACK_MIN must be raised to at least it.
    const size_t minimum = PTHREAD_STACK_MIN;
    struct Case
    {
        SIZE_T asked;
        size_t atLeast;
    } cases[] = {{100, minimum}, {70000, 70000}, {1 << 20, 1 << 20}};
    for (const Case& c : cases)
    {
        stackSeen = 0;
        HANDLE thread = CreateThread(nullptr, c.asked, MeasureStack, nullptr, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        // At least what was asked, and less than 64 KiB more, allowing for rounding.
        EXPECT_GE(stackSeen.load(), c.atLeast) << c.asked;
        EXPECT_LT(stackSeen.load(), c.atLeast + 65536) << c.asked;
    }
}

// Processor time the spinning thread had used when it ended, in 100 ns units.
std::atomic<unsigned long long> spunUnits{0};

// Works until the thread's own processor clock shows 30 ms, however loaded
// the machine is.
DWORD WINAPI Spin(LPVOID)
{
    // volatile keeps the loop from being removed.
    volatile unsigned sum = 0;
    timespec used{};
    do
    {
        for (int i = 0; i < 10000; ++i)
            sum = sum + 1;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    } while (used.tv_sec == 0 && used.tv_nsec < 30000000);
    // Converts to 100 ns units: 30 ms is 30000000 ns, which is 300000 units.
    spunUnits = static_cast<unsigned long long>(used.tv_sec) * 10000000ull + used.tv_nsec / 100;
    return 0;
}

ULONGLONG Units(const FILETIME& time)
{
    // Joins the two 32-bit halves into one 64-bit count.
    return ULONGLONG(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

TEST(Thread, ThreadTimesCountTheThreadsOwnWork)
{
    HANDLE thread = CreateThread(nullptr, 0, Spin, nullptr, 0, nullptr);
    // The thread has ended, so its times are final.
    WaitForSingleObject(thread, INFINITE);
    FILETIME creation, exitTime, kernel, user;
    ASSERT_TRUE(GetThreadTimes(thread, &creation, &exitTime, &kernel, &user));
    // At least the 30 ms the loop required.
    EXPECT_GE(spunUnits.load(), 300000u);
    // All of its own work at least, give or take the microseconds the times are kept in.
    EXPECT_GE(Units(kernel) + Units(user) + 20, spunUnits.load());
    // The exit time is not earlier than the creation time.
    EXPECT_GE(Units(exitTime), Units(creation));
    EXPECT_GT(Units(creation), 116444736000000000ull); // after 1970, counted from 1601
    CloseHandle(thread);

    // A fresh thread that only waits has used next to nothing.
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE idle = CreateThread(nullptr, 0, WaitForEvent, event, 0, nullptr);
    ASSERT_TRUE(GetThreadTimes(idle, &creation, &exitTime, &kernel, &user));
    // Less than 10 ms of processor time, and the exit time stays 0 while the thread runs.
    EXPECT_LT(Units(kernel) + Units(user), 100000u);
    EXPECT_EQ(Units(exitTime), 0u);
    SetEvent(event);
    WaitForSingleObject(idle, INFINITE);
    CloseHandle(idle);
    CloseHandle(event);
}

TEST(Thread, CurrentThreadPseudoHandleAndOpenThread)
{
    // The pseudo-handle resolves to the calling thread.
    EXPECT_EQ(GetThreadId(GetCurrentThread()), GetCurrentThreadId());
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(GetCurrentThread(), &code));
    EXPECT_EQ(code, DWORD(STILL_ACTIVE));
    FILETIME times[4];
    EXPECT_TRUE(GetThreadTimes(GetCurrentThread(), &times[0], &times[1], &times[2], &times[3]));

    // A real handle made from the pseudo-handle names this thread from anywhere.
    HANDLE real = nullptr;
    // Unlike GetCurrentThread, the duplicate names this thread even when another thread uses it.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &real, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    DWORD seenId = 0;
    std::thread([&] { seenId = GetThreadId(real); }).join();
    EXPECT_EQ(seenId, GetCurrentThreadId());
    EXPECT_TRUE(CloseHandle(real));

    HANDLE self = OpenThread(THREAD_ALL_ACCESS, FALSE, GetCurrentThreadId());
    ASSERT_NE(self, nullptr);
    // A thread handle is signalled only when the thread ends.
    EXPECT_EQ(WaitForSingleObject(self, 0), WAIT_TIMEOUT); // still running
    EXPECT_TRUE(CloseHandle(self));

    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, WaitForEvent, event, 0, &id);
    HANDLE opened = OpenThread(SYNCHRONIZE, FALSE, id);
    ASSERT_NE(opened, nullptr);
    // After closing the creating handle the opened handle is the only reference left.
    CloseHandle(thread); // the opened handle alone keeps the object
    SetEvent(event);
    EXPECT_EQ(WaitForSingleObject(opened, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeThread(opened, &code));
    EXPECT_EQ(code, 7u);
    CloseHandle(opened);
    EXPECT_EQ(OpenThread(SYNCHRONIZE, FALSE, id), nullptr); // ended threads are not listed
    CloseHandle(event);
}
} // namespace
