// Threads, locks and thread variables under contention: killing threads in
// and around locks, destroying locks while their owners let go, deleting
// thread variables while threads come and go.
#include "Common/Exception.h"
#include "Common/MemoryCheck.h"
#include "Common/MemoryManager.h"
#include "Platforms/Win32/Win32Mutex.h"
#include "Platforms/Win32/Win32Thread.h"
#include "tests/core/ThreadTestSupport.h"
#include <gtest/gtest.h>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
class FunctionThread : public Qel::Win32::Thread
{
public:
    explicit FunctionThread(std::function<int()> body) : body(std::move(body)) {}
    int Run() override { return body(); }

private:
    std::function<int()> body;
};

// ---- deleting thread variables while engine threads start and end ----

struct Counted
{
    static std::atomic<int> live;
    Counted() { ++live; }
    Counted(const Counted&) { ++live; }
    ~Counted() { --live; }
};
std::atomic<int> Counted::live{0};

TEST(ThreadVarChurnTest, DeletingVariablesWhileThreadsComeAndGo)
{
    QelTest::ThrowingReports reports;
    QelTest::DebugCapture capture;
    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    // Each engine thread has values of its own, so that deletions visit it.
    Qel::ThreadVar<Counted> kept;
    auto churn = [&]
    {
        while (!stop)
        {
            FunctionThread thread(
                [&]
                {
                    kept.Get();
                    return 0;
                });
            thread.Create(0, false, 0);
            thread.Wait();
            ++started;
        }
    };
    std::vector<std::thread> churning;
    for (int i = 0; i < 3; ++i)
        churning.emplace_back(churn);
    const int before = Counted::live;
    for (int i = 0; i < 20000 || started < 3000; ++i)
    {
        Qel::ThreadVar<Counted> var;
        var.Get();
    }
    stop = true;
    for (std::thread& thread : churning)
        thread.join();
    EXPECT_EQ(Counted::live, before);
}

// ---- Terminate never hangs and never kills the process ----

using LockFactory = std::function<std::unique_ptr<Qel::Detail::ThreadSync>()>;

struct LockKind
{
    const char* name;
    LockFactory make;
};

const LockKind lockKinds[] = {
    {"FastMutex", [] { return std::make_unique<Qel::Win32::FastMutex>(); }},
    {"Mutex", [] { return std::make_unique<Qel::Win32::Mutex>(); }},
    {"CriticalSection", [] { return std::make_unique<Qel::Win32::CriticalSection>(); }},
};

// A handle of the thread's own, to see it end after its object let it go.
HANDLE OpenOsThread(const Qel::Thread& thread)
{
    return OpenThread(SYNCHRONIZE, FALSE, thread.GetThreadId());
}

void ExpectLetGo(FunctionThread& thread, const QelTest::DebugCapture& capture, const std::string& label)
{
    EXPECT_FALSE(thread.IsCreated()) << label;
    EXPECT_EQ(thread.GetThreadId(), 0u) << label;
    EXPECT_NE(capture.Text().find("did not end within 2000 ms of its termination"), std::string::npos)
        << label << ": " << capture.Text();
}

__attribute__((noinline)) int SpinUntil(const std::atomic<bool>& stop)
{
    while (!stop)
    {
    }
    return 0;
}

TEST(TerminateTest, ABusyThreadIsLetGoAfterABoundedWait)
{
    QelTest::ThrowingReports reports;
    QelTest::DebugCapture capture;
    std::atomic<bool> running{false}, stop{false};
    // The loop keeps its flag in its own frame: the body, held by the
    // object, goes with the object.
    auto thread = std::make_unique<FunctionThread>(
        [&]
        {
            const std::atomic<bool>& until = stop;
            running = true;
            return SpinUntil(until);
        });
    thread->Create(0, false, 0);
    while (!running)
        Qel::Sleep(1);
    HANDLE os = OpenOsThread(*thread);
    thread->Terminate();
    ExpectLetGo(*thread, capture, "busy");
    // Nothing is left to wait for: Wait returns at once, the thread still
    // running. Should it wait instead, the safety net ends the thread.
    std::atomic<bool> waited{false};
    std::thread safetyNet(
        [&]
        {
            for (int i = 0; i < 3000 && !waited; ++i)
                Qel::Sleep(10);
            if (!waited)
                stop = true;
        });
    EXPECT_EQ(thread->Wait(0), 0);
    EXPECT_EQ(WaitForSingleObject(os, 0), WAIT_TIMEOUT) << "Wait waited for the thread it let go";
    waited = true;
    safetyNet.join();
    // The object goes first; the thread, let go, never comes back to it.
    thread.reset();
    stop = true;
    EXPECT_EQ(WaitForSingleObject(os, 10000), WAIT_OBJECT_0);
    CloseHandle(os);
}

// A kill never acts while a thread waits for a lock or holds one: it acts
// once the thread has let go, at its next sleep.
TEST(TerminateTest, AThreadInsideALockEndsOnlyAfterLettingGo)
{
    for (const LockKind& kind : lockKinds)
    {
        for (bool holds : {false, true})
        {
            const std::string label = std::string(kind.name) + (holds ? " held" : " awaited");
            QelTest::ThrowingReports reports;
            QelTest::DebugCapture capture;
            std::unique_ptr<Qel::Detail::ThreadSync> lock = kind.make();
            std::atomic<bool> inside{false}, release{false};
            if (!holds)
                lock->Lock(); // the thread waits for it
            FunctionThread thread(
                [&]
                {
                    if (holds)
                        lock->Lock();
                    inside = true;
                    if (!holds)
                        lock->Lock();
                    while (!release)
                        Qel::Sleep(1);
                    lock->Unlock();
                    for (;;)
                        Qel::Sleep(1);
                    return 0;
                });
            thread.Create(0, false, 0);
            while (!inside)
                Qel::Sleep(1);
            Qel::Sleep(20); // into the wait
            HANDLE os = OpenOsThread(thread);
            thread.Terminate();
            ExpectLetGo(thread, capture, label);
            release = true;
            if (!holds)
                lock->Unlock();
            EXPECT_EQ(WaitForSingleObject(os, 10000), WAIT_OBJECT_0) << label;
            CloseHandle(os);
            // Given back whole: free, and never abandoned.
            EXPECT_TRUE(lock->TryLock()) << label;
            EXPECT_FALSE(lock->Unlock()) << label;
            EXPECT_EQ(capture.Text().find("previous thread that owned mutex was terminated"),
                      std::string::npos)
                << label;
        }
    }
}

// A thread that ends holding a lock never gives it back: the lock's
// destructor does not wait for it (at exit, it would wait forever).
TEST(TerminateTest, ALockWhoseOwnerEndedIsDestroyedWithoutWaiting)
{
    for (const LockKind& kind : lockKinds)
    {
        for (bool engineThread : {true, false})
        {
            const std::string label =
                std::string(kind.name) + (engineThread ? " engine thread" : " std::thread");
            QelTest::ThrowingReports reports;
            QelTest::DebugCapture capture;
            std::unique_ptr<Qel::Detail::ThreadSync> lock = kind.make();
            if (engineThread)
            {
                FunctionThread thread(
                    [&]
                    {
                        lock->Lock();
                        return 0;
                    });
                thread.Create(0, false, 0);
                thread.Wait();
            }
            else
                std::thread([&] { lock->Lock(); }).join();
            EXPECT_NE(lock->GetOwnerThreadId(), 0u) << label;
            lock.reset();
            SUCCEED() << label;
        }
    }
}

TEST(TerminateTest, AThreadContendingForTheHeapEndsAtItsNextSleep)
{
    QelTest::ThrowingReports reports;
    QelTest::DebugCapture capture;
    Qel::MemoryManager::Initialize();
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    auto allocate = [&]
    {
        for (int i = 0; !stop; ++i)
        {
            void* p = Qel::MemoryManager::TryAllocate(16 + i % 240, 0);
            Qel::MemoryManager::Deallocate(p);
            if (i % 64 == 0)
            {
                ++rounds;
                Qel::Sleep(0);
            }
        }
    };
    std::vector<std::thread> others;
    for (int i = 0; i < 3; ++i)
        others.emplace_back(allocate);
    FunctionThread thread(
        [&]
        {
            allocate();
            return 0;
        });
    thread.Create(0, false, 0);
    while (rounds < 200)
        Qel::Sleep(1);
    HANDLE os = OpenOsThread(thread);
    thread.Terminate();
    EXPECT_EQ(WaitForSingleObject(os, 10000), WAIT_OBJECT_0);
    CloseHandle(os);
    EXPECT_FALSE(thread.IsCreated());
    stop = true;
    for (std::thread& other : others)
        other.join();
    // The lock was given back and the heap left whole.
    void* p = Qel::MemoryManager::TryAllocate(100, 0);
    EXPECT_NE(p, nullptr);
    Qel::MemoryManager::Deallocate(p);
    const char* reason = nullptr;
    EXPECT_TRUE(Qel::Detail::CheckHeap(Qel::MemoryManager::GetCurrentHeap(), reason)) << reason;
}

// ---- destroying a lock while its owner releases it ----

template <class Lock> class LockDestructionTest : public ::testing::Test
{
};
using LockTypes = ::testing::Types<Qel::Win32::FastMutex, Qel::Win32::Mutex, Qel::Win32::CriticalSection>;
TYPED_TEST_SUITE(LockDestructionTest, LockTypes);

TYPED_TEST(LockDestructionTest, DestroyingALockWhileItsOwnerReleasesIt)
{
    QelTest::ThrowingReports reports;
    QelTest::DebugCapture capture;
    const int rounds = 20000;
    std::atomic<TypeParam*> handed{nullptr};
    std::atomic<int> held{-1}, done{-1};
    std::string failure;
    std::thread owner(
        [&]
        {
            for (int i = 0; i < rounds; ++i)
            {
                TypeParam* lock;
                while (!(lock = handed.exchange(nullptr)))
                    std::this_thread::yield();
                try
                {
                    lock->Lock();
                    held = i;
                    lock->Unlock(); // the lock may be destroyed meanwhile
                }
                catch (const Qel::Exception::Generic& error)
                {
                    if (failure.empty())
                        failure = error.what();
                    held = i;
                }
                done = i;
            }
        });
    for (int i = 0; i < rounds; ++i)
    {
        TypeParam* lock = new TypeParam();
        handed = lock;
        while (held != i)
            std::this_thread::yield();
        delete lock;
        while (done != i)
            std::this_thread::yield();
    }
    owner.join();
    EXPECT_EQ(failure, "");
}
} // namespace
