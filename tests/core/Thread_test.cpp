/*
 * Exercises the engine's thread class through FunctionThread, a subclass whose Run calls a stored
 * function, and the ThreadList registry that maps system thread ids to thread objects. Most thread
 * tests first install ThrowingReports and DebugCapture, so misuse reports become catchable
 * exceptions and debug output can be searched; PanicText turns such a report into its message
 * text. The tests follow the order Create, an optional Resume, Run, then Wait or Terminate, and
 * check that an ended or terminated object can be created again. The ThreadList tests store
 * fabricated pointers and use them only as distinct values to compare.
 */
#include "Common/Exception.h"
#include "Common/MemoryManager.h"
#include "Common/Thread.h"
#include "Platforms/Win32/Win32Thread.h"
#include "tests/core/ThreadTestSupport.h"
#include <gtest/gtest.h>
#include <atomic>
#include <functional>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using Qel::Detail::ThreadList;

namespace
{
// A thread whose body is a function.
class FunctionThread : public Qel::Win32::Thread
{
public:
    // Moves the body into the member. A lambda that captures test locals by reference keeps only
    // references, so those locals must outlive the thread.
    explicit FunctionThread(std::function<int(FunctionThread&)> body) : body(std::move(body)) {}
    // Runs on the new thread. Passing *this lets the body call Exit, Wait or Terminate on its own
    // object.
    int Run() override { return body(*this); }

private:
    std::function<int(FunctionThread&)> body;
};

// Runs the action and returns the message of a Qel::Exception::Generic it throws, or "(none)" when
// it returns normally. Any other exception type passes through to the caller.
std::string PanicText(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const Qel::Exception::Generic& failure)
    {
        return failure.what();
    }
    return "(none)";
}

// mainThreadAdopted in ThreadTestSupport.h already called GetCurrentThread during static
// initialisation. That makes the thread running this test the adopted main thread, registered in
// ThreadList under its system id.
TEST(ThreadTest, MainThreadIsAdoptedOnFirstUse)
{
    Qel::Thread* current = Qel::Thread::GetCurrentThread();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current, Qel::Thread::GetMainThread());
    EXPECT_TRUE(current->IsCreated());
    EXPECT_TRUE(current->IsRunning());
    EXPECT_EQ(current->GetThreadId(), GetCurrentThreadId());
    EXPECT_EQ(ThreadList::GetInstance().Find(GetCurrentThreadId()), current);
    EXPECT_GT(current->GetThreadTime(), 0.0);
    EXPECT_GE(current->GetProcessorCount(), 1);
}

TEST(ThreadTest, StartsSuspendedResumesAndReportsItsExitCode)
{
    QelTest::ThrowingReports reports;
    QelTest::DebugCapture capture;
    std::atomic<bool> ran{false};
    Qel::Thread* seenCurrent = nullptr;
    FunctionThread thread(
        [&](FunctionThread& self)
        {
            ran = true;
            seenCurrent = Qel::Thread::GetCurrentThread();
            EXPECT_EQ(self.GetThreadId(), GetCurrentThreadId());
            return 42;
        });
    EXPECT_EQ(thread.Wait(), 0); // never ran
    // The arguments are stack size, suspended and priority, as the stack and priority tests show.
    // Passing true keeps Run from starting until Resume is called.
    thread.Create(0, true, 0);
    EXPECT_TRUE(thread.IsCreated());
    EXPECT_FALSE(thread.IsRunning());
    // The thread is registered in ThreadList as soon as Create returns, before Run has started.
    EXPECT_EQ(ThreadList::GetInstance().Find(thread.GetThreadId()), &thread);
    // Gives a thread that started by mistake 20 ms to set ran, so the next check would catch it.
    Qel::Sleep(20);
    EXPECT_FALSE(ran);

    thread.Resume();
    // Wait returns the value that Run returned.
    EXPECT_EQ(thread.Wait(), 42);
    EXPECT_TRUE(ran);
    EXPECT_EQ(seenCurrent, &thread);
    // Once the thread has ended, the object leaves the created state and drops its id. This is
    // what allows Create to be called again further down.
    EXPECT_FALSE(thread.IsCreated());
    EXPECT_EQ(thread.GetThreadId(), 0u);
    EXPECT_NE(capture.Text().find("New thread is created, Id == 0x"), std::string::npos);

    // Ended threads can be started again.
    thread.Create(0, false, 0);
    EXPECT_EQ(thread.Wait(), 42);
}

TEST(ThreadTest, ExceptionInRunIsReportedAndEndsWithZero)
{
    QelTest::ThrowingReports reports;
    QelTest::DebugCapture capture;
    FunctionThread thread([](FunctionThread&) -> int { throw std::runtime_error("boom"); });
    thread.Create(0, false, 0);
    // The thread machinery catches an exception that escapes Run, logs it to debug output and ends
    // the thread with code 0, so the exception never reaches the test.
    EXPECT_EQ(thread.Wait(), 0);
    std::string text = capture.Text();
    EXPECT_NE(text.find("Error: unhandled exception were thrown in thread (Id == 0x"), std::string::npos)
        << text;
    EXPECT_NE(text.find("). Thread execution will be terminated now\n"), std::string::npos) << text;
}

TEST(ThreadTest, ExitFromRunEndsWithItsCode)
{
    // Counts OnExit calls to show that Exit runs the hook exactly once.
    struct Counting : FunctionThread
    {
        using FunctionThread::FunctionThread;
        void OnExit() override { ++exits; }
        int exits = 0;
    };
    QelTest::ThrowingReports reports;
    QelTest::DebugCapture capture;
    Counting thread(
        [](FunctionThread& self)
        {
            // Exit does not come back here. Run's return value 1 is never used, because Wait
            // yields 7.
            self.Exit(7);
            return 1;
        });
    thread.Create(0, false, 0);
    EXPECT_EQ(thread.Wait(), 7);
    EXPECT_EQ(thread.exits, 1);
}

// The engine lets go of a thread in Exit, before the thread has unwound; a
// caller of Wait may free what the thread still holds, and the leak report
// at exit must find none of the thread's bookkeeping.
TEST(ThreadTest, WaitReturnsOnceTheThreadHasEnded)
{
    QelTest::ThrowingReports reports;
    QelTest::DebugCapture capture;
    // Initialize makes the CRT heap available, so its allocated size can be sampled before and
    // after each case.
    Qel::MemoryManager::Initialize();
    Qel::MemoryHeap* crtHeap = Qel::MemoryManager::GetCrtHeap();
    struct Case
    {
        const char* name;
        bool exitInsideRun;
        int expected;
    } cases[] = {{"Run returns", false, 4}, {"Run calls Exit", true, 3}};
    for (const Case& c : cases)
    {
        const size_t crtBefore = Qel::MemoryManager::GetHeapAllocateSize(crtHeap);
        std::atomic<bool> unwound{false};
        {
            FunctionThread thread(
                [&](FunctionThread& self)
                {
                    // The destructor sleeps 100 ms before it sets the flag. A Wait that returned
                    // when the engine let go, before the stack had unwound, would therefore still
                    // see unwound false. The flag is also set in the Exit case, which shows that
                    // Exit unwinds Run's frame.
                    struct SlowUnwinding
                    {
                        std::atomic<bool>& flag;
                        ~SlowUnwinding()
                        {
                            Qel::Sleep(100);
                            flag = true;
                        }
                    } slow{unwound};
                    if (c.exitInsideRun)
                        self.Exit(3);
                    return 4;
                });
            thread.Create(0, false, 0);
            // Waited for once the engine has let go of it.
            while (thread.IsCreated())
                Qel::Sleep(1);
            // Wait must block until unwinding has finished, not merely until IsCreated turned
            // false.
            EXPECT_EQ(thread.Wait(), c.expected) << c.name;
            EXPECT_TRUE(unwound) << c.name;
            // Waiting again, once it is gone, returns at once.
            EXPECT_EQ(thread.Wait(), c.expected) << c.name;
        }
        // Nothing of the thread is left once its object is gone.
        EXPECT_EQ(Qel::MemoryManager::GetHeapAllocateSize(crtHeap), crtBefore) << c.name;
    }
}

// A ThreadVar gives each thread its own value, starting from the constructor's initial value. The
// main thread's copy becomes {1, 2, 3} after its push. The new thread first sees size 2, and its
// push of 9 never reaches the main thread's copy.
TEST(ThreadTest, ThreadVariablesAreFreshPerThreadAndReleasedAtExit)
{
    QelTest::ThrowingReports reports;
    QelTest::DebugCapture capture;
    Qel::ThreadVar<std::vector<int>> var(std::vector<int>{1, 2});
    var.Get().push_back(3);
    size_t seen = 0;
    FunctionThread thread(
        [&](FunctionThread&)
        {
            seen = var.Get().size();
            var.Get().push_back(9);
            return 0;
        });
    thread.Create(0, false, 0);
    thread.Wait();
    EXPECT_EQ(seen, 2u);
    EXPECT_EQ(var.Get().size(), 3u);
    // Every slot of tlsData.groups is null after Wait, so the thread's per-thread storage was
    // released when it ended.
    for (void** block : thread.tlsData.groups)
        EXPECT_EQ(block, nullptr);
}

TEST(ThreadTest, MisuseIsAPanic)
{
    QelTest::ThrowingReports reports;
    QelTest::DebugCapture capture;
    // Reports share one buffer, so the two threads take turns.
    std::atomic<bool> insideDone{false}, release{false};
    std::string fromInside;
    FunctionThread thread(
        [&](FunctionThread& self)
        {
            // Three misuses from inside the thread each raise a report: Wait and Terminate on its
            // own object, and Terminate on the main thread. The messages are concatenated, and the
            // main thread checks them only after insideDone is set.
            fromInside = PanicText([&] { self.Wait(); });
            fromInside += PanicText([&] { self.Terminate(); });
            fromInside += PanicText([] { Qel::Thread::GetMainThread()->Terminate(); });
            insideDone = true;
            // Keeps the thread alive so that the Create and Exit below are tried on a running
            // thread. Setting release lets it finish.
            while (!release)
                Qel::Sleep(1);
            return 0;
        });
    // Resume is refused before Create.
    EXPECT_NE(
        PanicText([&] { thread.Resume(); })
            .find("Qel::Win32::Thread.Resume(): thread was not created, was terminated or has finished"),
        std::string::npos);
    thread.Create(0, false, 0);
    while (!insideDone)
        Qel::Sleep(1);
    EXPECT_NE(fromInside.find("Qel::Win32::Thread.Wait(): function can only be called from other context"),
              std::string::npos);
    EXPECT_NE(
        fromInside.find("Qel::Win32::Thread.Terminate(): function can only be called from other context"),
        std::string::npos);
    EXPECT_NE(fromInside.find("Qel::Win32::Thread.Terminate(): main thread can not be terminated"),
              std::string::npos);
    EXPECT_NE(PanicText([&] { thread.Create(0, false, 0); })
                  .find("Qel::Win32::Thread.Create(): thread is already created"),
              std::string::npos);
    EXPECT_NE(PanicText([&] { thread.Exit(0); })
                  .find("Qel::Win32::Thread.Exit(): function can not be called from other context"),
              std::string::npos);
    release = true;
    EXPECT_EQ(thread.Wait(), 0);
}

TEST(ThreadTest, TerminateEndsAThreadFromOutside)
{
    QelTest::ThrowingReports reports;
    QelTest::DebugCapture capture;
    std::atomic<bool> started{false}, unwound{false};
    Qel::ThreadVar<std::string> var("initial");
    FunctionThread thread(
        [&](FunctionThread&)
        {
            // A destructor on Run's stack. unwound becomes true only if Terminate unwinds the
            // thread's frame instead of simply stopping the thread.
            struct Unwinding
            {
                std::atomic<bool>& flag;
                ~Unwinding() { flag = true; }
            } unwinding{unwound};
            // Writes the thread's own copy of var, so there is per-thread storage for Terminate to
            // release.
            var = "thread's own";
            started = true;
            // The body never returns by itself, so only Terminate can end it.
            for (;;)
                Qel::Sleep(1);
            return 5;
        });
    thread.Create(0, false, 0);
    while (!started)
        Qel::Sleep(1);
    // Saved before Terminate, which resets GetThreadId to 0, so the registry can still be searched
    // by the old id.
    std::uint32_t id = thread.GetThreadId();
    thread.Terminate();
    // Gone for good by the time Terminate returns, its variables with it.
    EXPECT_TRUE(unwound);
    EXPECT_FALSE(thread.IsCreated());
    EXPECT_EQ(thread.GetThreadId(), 0u);
    EXPECT_EQ(ThreadList::GetInstance().Find(id), nullptr);
    for (void** block : thread.tlsData.groups)
        EXPECT_EQ(block, nullptr);
    // A terminated thread never returned from Run, and Wait reports 0 for it.
    EXPECT_EQ(thread.Wait(), 0);
    thread.Terminate(); // no thread: nothing happens

    // Terminated threads can be started again.
    started = false;
    thread.Create(0, false, 0);
    while (!started)
        Qel::Sleep(1);
    thread.Terminate();
    EXPECT_FALSE(thread.IsCreated());
}

TEST(ThreadTest, DestroyingARunningThreadWarnsAndTerminatesIt)
{
    QelTest::ThrowingReports reports;
    QelTest::DebugCapture capture;
    std::uint32_t id = 0;
    std::atomic<bool> started{false};
    {
        FunctionThread thread(
            [&](FunctionThread&)
            {
                started = true;
                for (;;)
                    Qel::Sleep(1);
                return 0;
            });
        thread.Create(0, false, 0);
        id = thread.GetThreadId();
        while (!started)
            Qel::Sleep(1);
        // Leaving the scope destroys an object whose thread is still running. The destructor logs
        // the warning checked below and ends the thread.
        ASSERT_TRUE(thread.IsRunning());
    }
    EXPECT_EQ(ThreadList::GetInstance().Find(id), nullptr);
    // The system thread is gone too (its id is the kernel's; it may take a moment to be reaped).
    const std::string task = "/proc/self/task/" + std::to_string(id);
    // Polls up to 10000 times, sleeping 1 ms between polls, until the kernel drops the task entry
    // for the id.
    for (int i = 0; i < 10000 && access(task.c_str(), F_OK) == 0; ++i)
        Qel::Sleep(1);
    EXPECT_NE(access(task.c_str(), F_OK), 0) << "the thread still runs";
    EXPECT_NE(
        capture.Text().find("Warning: thread and its object are destroyed but thread was still alive\n"),
        std::string::npos);
}

// GetStackSize leaves 0 as 0 and raises any request up to 65536 to 65536. Larger requests round
// up, so 70000 becomes 73728, while 73728 stays as it is.
TEST(ThreadTest, StackSizes)
{
    const std::pair<int, SIZE_T> cases[] = {
        {0, 0}, {1, 65536}, {100, 65536}, {65535, 65536}, {65536, 65536}, {70000, 73728}, {73728, 73728},
    };
    for (const auto& [asked, used] : cases)
        EXPECT_EQ(Qel::Win32::Thread::GetStackSize(asked), used) << asked;
}

// Reads the new thread's real stack size with pthread_getattr_np, which checks that Create passes
// the rounded size to the system. size stays 0 if the query fails.
TEST(ThreadTest, CreateAsksForTheRoundedStackSize)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer gives every thread a larger stack of its own";
#endif
    QelTest::ThrowingReports reports;
    QelTest::DebugCapture capture;
    const std::pair<int, size_t> cases[] = {{100, 65536}, {70000, 73728}};
    for (const auto& [asked, expected] : cases)
    {
        size_t size = 0;
        FunctionThread thread(
            [&](FunctionThread&)
            {
                pthread_attr_t attributes;
                if (pthread_getattr_np(pthread_self(), &attributes) == 0)
                {
                    pthread_attr_getstacksize(&attributes, &size);
                    pthread_attr_destroy(&attributes);
                }
                return 0;
            });
        thread.Create(asked, false, 0);
        thread.Wait();
        EXPECT_EQ(size, expected) << asked;
    }
}

// Priorities below -2 map to -15 and those above 2 map to 15. The values -2 to 2 map to
// themselves.
TEST(ThreadTest, PrioritiesAreClampedAndMapped)
{
    const std::pair<int, int> cases[] = {
        {-9, -15}, {-3, -15}, {-2, -2}, {-1, -1}, {0, 0}, {1, 1}, {2, 2}, {3, 15}, {7, 15},
    };
    for (const auto& [priority, windows] : cases)
        EXPECT_EQ(Qel::Win32::Thread::GetWindowsPriority(priority), windows) << priority;

    QelTest::ThrowingReports reports;

    QelTest::DebugCapture capture;
    FunctionThread thread([](FunctionThread&) { return 0; });
    // SetPriority returns the previous priority, which is 0 before Create.
    EXPECT_EQ(thread.SetPriority(-1), 0);
    thread.Create(0, true, 2);
    EXPECT_EQ(thread.GetPriority(), 2);
    EXPECT_EQ(thread.SetPriority(7), 2);
    // The stored priority is clamped to 3 rather than kept at 7. The system thread receives
    // THREAD_PRIORITY_TIME_CRITICAL.
    EXPECT_EQ(thread.GetPriority(), 3);
    EXPECT_EQ(GetThreadPriority(thread.GetHandle()), THREAD_PRIORITY_TIME_CRITICAL);
    thread.Resume();
    thread.Wait();
}

// The busy thread's time shows up in the main thread's GetCpuUsage, so the value covers the whole
// process as a share of all processors. The 1300 ms sleep lets a sample that contains the busy
// thread's time complete.
TEST(ThreadTest, CpuUsageIsAShareOfAllProcessors)
{
    Qel::Thread* main = Qel::Thread::GetCurrentThread();
    ASSERT_NE(main, nullptr);
    std::atomic<bool> stop{false};
    FunctionThread busy(
        [&](FunctionThread&)
        {
            // volatile stops the compiler from removing the loop, so the thread really uses a
            // processor.
            volatile unsigned long spin = 0;
            while (!stop)
                spin = spin + 1;
            return 0;
        });
    QelTest::ThrowingReports reports;
    QelTest::DebugCapture capture;
    busy.Create(0, false, 0);
    Qel::Sleep(1300); // more than one sampling period after the baseline
    float usage = main->GetCpuUsage();
    stop = true;
    busy.Wait();
    EXPECT_GT(usage, 0.0f);
    // One busy thread fills one processor at most; other load only lowers it.
    EXPECT_LE(usage, 1.1f / main->GetProcessorCount());
    EXPECT_GT(busy.GetThreadTime(), 0.0); // kept after the end
}

// ---- the thread list ----

Qel::Thread* Fake(int n)
{
    // Distinct addresses 16 bytes apart, used only as values for ThreadList to store and compare.
    return reinterpret_cast<Qel::Thread*>(static_cast<std::uintptr_t>(0x1000 + n * 16));
}

// Walks from GetFirst through GetNext until NO_ENTRY and collects entry indices. These are slots,
// not thread ids.
std::vector<int> Entries(const ThreadList& list)
{
    std::vector<int> entries;
    for (int entry = list.GetFirst(); entry != ThreadList::NO_ENTRY; entry = list.GetNext(entry))
        entries.push_back(entry);
    return entries;
}

// Once 64 threads are held, a 65th add panics. After one is deleted there is a free slot, yet the
// duplicate id 100 is still refused. Deleting the already removed id a second time panics as well.
TEST(ThreadListTest, HoldsAtMost64DistinctThreads)
{
    QelTest::ThrowingReports reports;
    QelTest::DebugCapture capture;
    ThreadList list;
    // 64 ids in 32 buckets: chains are exercised too.
    for (int i = 0; i < 64; ++i)
        list.AddToList(100 + 4096u * i, Fake(i));
    EXPECT_EQ(list.GetCount(), 64);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(list.Find(100 + 4096u * i), Fake(i));
    EXPECT_EQ(list.Find(99), nullptr);

    EXPECT_NE(PanicText([&] { list.AddToList(7, Fake(99)); })
                  .find("Qel::Detail::ThreadList.AddToList(): too many threads in list"),
              std::string::npos);
    list.DeleteFromList(100 + 4096u * 5);
    EXPECT_NE(PanicText([&] { list.AddToList(100, Fake(99)); })
                  .find("Qel::Detail::ThreadList.AddToList(): threadId is duplicated"),
              std::string::npos);
    EXPECT_NE(PanicText([&] { list.DeleteFromList(100 + 4096u * 5); })
                  .find("Qel::Detail::ThreadList.DeleteFromList(): threadId not found"),
              std::string::npos);
}

// Deleting id 20 frees slot 1, and enumeration skips it. The next add, id 50, reuses slot 1
// instead of taking slot 4.
TEST(ThreadListTest, EnumerationSkipsFreedEntriesWhichAreReused)
{
    ThreadList list;
    list.AddToList(10, Fake(0));
    list.AddToList(20, Fake(1));
    list.AddToList(30, Fake(2));
    list.AddToList(40, Fake(3));
    list.DeleteFromList(20);
    EXPECT_EQ(Entries(list), (std::vector<int>{0, 2, 3}));
    list.AddToList(50, Fake(4));
    EXPECT_EQ(Entries(list), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(list.GetThread(1), Fake(4));
    EXPECT_EQ(list.GetEntryThreadId(1), 50u);
    EXPECT_EQ(list.Find(50), Fake(4));
    EXPECT_EQ(list.Find(20), nullptr);
}

// Pins the bucket function to fixed outputs, for example 0xFFFFFFFF and 132 both go to bucket 0,
// so any change in how ids spread across buckets shows up here.
TEST(ThreadListTest, BucketOfAnId)
{
    const std::pair<std::uint32_t, int> cases[] = {
        {0, 0}, {4, 1}, {128, 1}, {132, 0}, {1024, 8}, {0xFFFFFFFF, 0},
    };
    for (const auto& [id, bucket] : cases)
        EXPECT_EQ(ThreadList::GetBucket(id), bucket) << id;
}
} // namespace
