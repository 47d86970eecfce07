/*
 * Tests the engine's thread synchronisation and thread storage. Typed tests run the same checks on
 * FastMutex, Mutex and CriticalSection: recursive holding, exclusion between threads, panics on a
 * foreign unlock, and destruction while held. Further tests cover ScopedLock, the non-recursive
 * SpinLock, and named mutexes shared by name or abandoned by a killed child process. The child is
 * this same binary, re-launched with an environment variable. ThreadVar tests check per-thread
 * copies of an initial value and when those copies are freed. TLSManager tests fill all 256
 * indexes and check lowest-first reuse and descriptor blocks per group of 32.
 */
#include "Common/Exception.h"
#include "Common/ThreadSync.h"
#include "Platforms/Win32/Win32Mutex.h"
#include "tests/core/ThreadTestSupport.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <type_traits>
#include <typeinfo>
#include <unistd.h>
#include <vector>

// Used to copy the current environment into the child process started by AbandonedByKilledProcess.
extern char** environ;

using Qel::Detail::TLSManager;

namespace
{
// ---- the three recursive locks behave alike ----

template <class Lock> std::unique_ptr<Lock> MakeLock()
{
    return std::make_unique<Lock>();
}

template <class Lock> class RecursiveLockTest : public ::testing::Test
{
};

using LockTypes = ::testing::Types<Qel::Win32::FastMutex, Qel::Win32::Mutex, Qel::Win32::CriticalSection>;
TYPED_TEST_SUITE(RecursiveLockTest, LockTypes);

TYPED_TEST(RecursiveLockTest, NeedsAsManyUnlocksAsLocks)
{
    auto lock = MakeLock<TypeParam>();
    lock->Lock();
    lock->Lock();
    EXPECT_TRUE(lock->TryLock());
    // Two Locks plus a successful TryLock make three holds by the same thread.
    EXPECT_EQ(lock->GetLockCount(), 3u);
    EXPECT_EQ(lock->GetOwnerThreadId(), GetCurrentThreadId());
    // Unlock answers true while holds remain: three holds give true, true, then false, after which
    // the owner id reads 0.
    EXPECT_TRUE(lock->Unlock());
    EXPECT_TRUE(lock->Unlock());
    EXPECT_FALSE(lock->Unlock());
    EXPECT_EQ(lock->GetOwnerThreadId(), 0u);
}

TYPED_TEST(RecursiveLockTest, TryLockFromAnotherThreadFailsWhileHeld)
{
    auto lock = MakeLock<TypeParam>();
    lock->Lock();
    bool taken = true;
    // Recursion applies only to the owner, so TryLock from another thread fails.
    std::thread([&] { taken = lock->TryLock(); }).join();
    EXPECT_FALSE(taken);
    // False means the last hold is gone, so the second foreign TryLock below must succeed.
    EXPECT_FALSE(lock->Unlock());

    std::thread(
        [&]
        {
            taken = lock->TryLock();
            if (taken)
                lock->Unlock();
        })
        .join();
    EXPECT_TRUE(taken);
}

TYPED_TEST(RecursiveLockTest, UnlockByANonOwnerIsAPanic)
{
    // Each lock type words its wrong-owner panic differently; the map, keyed by type name, picks
    // the expected text for TypeParam.
    static const std::map<std::string, std::string> expected = {
        {typeid(Qel::Win32::FastMutex).name(), "Mutex is not owned by this thread"},
        {typeid(Qel::Win32::Mutex).name(), "Mutex is not owned by current thread"},
        {typeid(Qel::Win32::CriticalSection).name(), "This thread has not entered into critical section"},
    };
    QelTest::ThrowingReports reports;
    QelTest::DebugCapture capture;
    auto lock = MakeLock<TypeParam>();
    std::string message;
    lock->Lock();
    std::thread(
        [&]
        {
            // The panic is caught inside the thread, because an exception escaping a std::thread
            // function would call std::terminate.
            try
            {
                lock->Unlock();
            }
            catch (const Qel::Exception::Panic& panic)
            {
                message = panic.what();
            }
        })
        .join();
    EXPECT_NE(message.find(expected.at(typeid(TypeParam).name())), std::string::npos) << message;
    // The failed foreign unlock left the owner's single hold in place, and this releases it.
    EXPECT_FALSE(lock->Unlock());
}

TYPED_TEST(RecursiveLockTest, ExcludesOtherThreads)
{
    auto lock = MakeLock<TypeParam>();
    int counter = 0;
    auto work = [&]
    {
        for (int i = 0; i < 2000; ++i)
        {
            Qel::Detail::ScopedLock guard(lock.get());
            // Reading, yielding, then writing widens the race window; without exclusion,
            // increments would be lost and the total would fall below 4000.
            int seen = counter;
            std::this_thread::yield();
            counter = seen + 1;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 4000);
}

TYPED_TEST(RecursiveLockTest, DestroyingAHeldLockReleasesIt)
{
    // Held twice by the destroying thread: the destructor drops both holds,
    // so another thread can take what outlives the object.
    if constexpr (std::is_same_v<TypeParam, Qel::Win32::Mutex>)
    {
        std::atomic<bool> taken{false};
        // The kernel mutex outlives the object through a second one of the same name.
        const std::string name = "QelDestroyedHeld-" + std::to_string(getpid());
        // Opening the same name keeps the kernel mutex alive after held is destroyed, so its state
        // can still be queried.
        Qel::Win32::Mutex survivor(name.c_str());
        {
            Qel::Win32::Mutex held(name.c_str());
            held.Lock();
            held.Lock();
        }
        std::thread(
            [&]
            {
                // Succeeds only if held's destructor dropped both of its holds.
                if (survivor.TryLock())
                {
                    taken = true;
                    survivor.Unlock();
                }
            })
            .join();
        EXPECT_TRUE(taken);
    }
    else
    {
        // A destroyed fast mutex or critical section cannot be asked without
        // using the dead object; the ThreadSanitizer build reports a section
        // destroyed while locked.
        auto lock = MakeLock<TypeParam>();
        lock->Lock();
        lock->Lock();
        // Nothing is checked afterwards: the case passes if the destruction itself neither throws
        // nor reports.
        lock.reset();
    }
}

TYPED_TEST(RecursiveLockTest, DestroyingALockHeldElsewhereWaitsForItsRelease)
{
    TypeParam* lock = new TypeParam();
    std::atomic<bool> held{false}, released{false};
    std::thread owner(
        [&]
        {
            lock->Lock();
            held = true;
            // The owner keeps the lock for 20 ms. The check on released after delete shows that
            // the destructor waited for this Unlock.
            Qel::Sleep(20);
            released = true;
            lock->Unlock();
        });
    while (!held)
        std::this_thread::yield();
    delete lock;
    EXPECT_TRUE(released);
    owner.join();
}

TEST(ScopedLockTest, NullLockIsAnAssertion)
{
    QelTest::ThrowingReports reports;
    QelTest::DebugCapture capture;
    // A ScopedLock built on a null lock must raise an assertion.
    EXPECT_THROW(Qel::Detail::ScopedLock(nullptr), Qel::Exception::Assertion);
}

TEST(SpinLockTest, ExcludesOtherThreadsAndIsNotRecursive)
{
    static Qel::Detail::SpinLock spin; // constant-initialised
    EXPECT_TRUE(spin.TryAcquire());
    // Fails on the very thread that holds the lock, which shows it is not recursive.
    EXPECT_FALSE(spin.TryAcquire());
    spin.Release();

    long counter = 0;
    auto work = [&]
    {
        for (int i = 0; i < 2000; ++i)
        {
            Qel::Detail::SpinLockGuard guard(spin);
            long seen = counter;
            std::this_thread::yield();
            counter = seen + 1;
        }
    };
    std::thread a(work), b(work), c(work);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(counter, 6000);
    // Every guard released its hold, so the lock ends up free.
    EXPECT_FALSE(spin.IsTaken());
}

// ---- a named mutex abandoned by a killed process ----

const char* const ChildEnv = "QEL_TEST_ABANDON_MUTEX";

// Runs only in the child process that AbandonedByKilledProcess starts.
TEST(NamedMutexChild, LockAndDie)
{
    // The variable carries the mutex name; normal runs lack it and skip this test.
    const char* name = std::getenv(ChildEnv);
    if (!name)
        GTEST_SKIP() << "the child process of AbandonedByKilledProcess";
    // Never deleted, and the process kills itself, so no destructor releases the lock and the
    // mutex is left abandoned.
    Qel::Win32::Mutex* mutex = new Qel::Win32::Mutex(name);
    mutex->Lock();
    raise(SIGKILL);
}

TEST(NamedMutexTest, AbandonedByKilledProcess)
{
    std::string name = "QelThreadSyncTest-" + std::to_string(getpid());
    // Our handle keeps the named mutex alive after the child is gone.
    Qel::Win32::Mutex mutex(name.c_str());

    // The child receives the full current environment plus the variable naming the mutex; envp
    // must be null-terminated.
    std::string env = std::string(ChildEnv) + "=" + name;
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
        envp.push_back(*e);
    envp.push_back(env.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=NamedMutexChild.LockAndDie";
    // Re-runs this same test binary, filtered down to the child test.
    char exe[] = "/proc/self/exe";
    char* argv[] = {exe, filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, exe, nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child must have died from SIGKILL; a skip or a normal exit would mean the mutex was
    // never abandoned.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    QelTest::ThrowingReports reports;

    QelTest::DebugCapture capture;
    // Taking the abandoned mutex succeeds, makes the caller its owner, and writes exactly one
    // warning.
    EXPECT_TRUE(mutex.TryLock());
    EXPECT_EQ(capture.Text(),
              "Warning: previous thread that owned mutex was terminated but did not release the mutex\n");
    EXPECT_EQ(mutex.GetOwnerThreadId(), GetCurrentThreadId());
    EXPECT_FALSE(mutex.Unlock());
}

TEST(NamedMutexTest, SharedByName)
{
    std::string name = "QelThreadSyncShared-" + std::to_string(getpid());
    Qel::Win32::Mutex first(name.c_str());
    Qel::Win32::Mutex second(name.c_str());
    first.Lock();
    bool taken = true;
    // Both objects name one kernel mutex, so first's hold blocks second in another thread; once it
    // is released, second can take it.
    std::thread([&] { taken = second.TryLock(); }).join();
    EXPECT_FALSE(taken);
    EXPECT_FALSE(first.Unlock());
    EXPECT_TRUE(second.TryLock());
    EXPECT_FALSE(second.Unlock());
}

// ---- thread variables ----

// Counts live instances, so that leaked or doubly destroyed values show.
struct Counted
{
    static std::atomic<int> live;
    int value;
    Counted(int v = 0) : value(v) { ++live; }
    Counted(const Counted& other) : value(other.value) { ++live; }
    Counted& operator=(const Counted&) = default;
    ~Counted() { --live; }
};
std::atomic<int> Counted::live{0};

TEST(ThreadVarTest, EachThreadStartsFromTheInitialValue)
{
    Qel::ThreadVar<std::string> name("initial");
    name = "main";
    std::string seen;
    std::thread(
        [&]
        {
            // A thread's first Get sees the constructor's value, not main's "main", and the
            // thread's assignment leaves main's value untouched.
            seen = name.Get();
            name = "other";
        })
        .join();
    EXPECT_EQ(seen, "initial");
    EXPECT_EQ(name.Get(), "main");
}

TEST(ThreadVarTest, ValuesOfForeignThreadsAreFreedWhenTheyEnd)
{
    Qel::ThreadVar<Counted> var(Counted(7));
    int before = Counted::live;
    int seen = 0;
    std::thread(
        [&]
        {
            seen = var.Get().value;
            var.Get().value = 9;
            // One extra live Counted: this thread's own copy of the initial value.
            EXPECT_EQ(Counted::live, before + 1);
        })
        .join();
    EXPECT_EQ(seen, 7);
    // The thread's copy was destroyed when the thread ended; main's copy still holds 7, unaffected
    // by the foreign write of 9.
    EXPECT_EQ(Counted::live, before);
    EXPECT_EQ(var.Get().value, 7);
}

TEST(ThreadVarTest, DeletingAVariableDestroysEveryThreadsValue)
{
    int before = Counted::live;
    std::optional<Qel::ThreadVar<Counted>> var;
    var.emplace(Counted(1));
    var->Get();
    std::atomic<bool> read{false}, release{false};
    std::thread foreign(
        [&]
        {
            var->Get();
            read = true;
            while (!release)
                std::this_thread::yield();
        });
    while (!read)
        std::this_thread::yield();
    EXPECT_EQ(Counted::live, before + 3); // initial value and two thread values
    // The variable goes while the foreign thread still runs.
    var.reset();
    // Resetting frees the initial value and both thread values, including the one belonging to the
    // still-running foreign thread.
    EXPECT_EQ(Counted::live, before);
    release = true;
    foreign.join();
    // The foreign thread ending afterwards destroys nothing a second time.
    EXPECT_EQ(Counted::live, before);
}

TEST(TLSManagerTest, GetDataRejectsBadIndexes)
{
    QelTest::ThrowingReports reports;
    QelTest::DebugCapture capture;
    // Indexes of 256 and above answer null without an assertion.
    EXPECT_EQ(TLSManager::GetData(256), nullptr);
    EXPECT_EQ(TLSManager::GetData(1000), nullptr);
    unsigned int unused = 0;
    while (TLSManager::IsIndexUsed(unused))
        ++unused;
    try
    {
        // An index within range but not in use is what asserts.
        TLSManager::GetData(unused);
        ADD_FAILURE() << "no assertion";
    }
    catch (const Qel::Exception::Assertion& assertion)
    {
        EXPECT_NE(std::string(assertion.what())
                      .find("Qel::Detail::TLSManager.GetData: tlsIndex parameter is wrong"),
                  std::string::npos);
    }
    TLSManager::DeleteVariable(unused); // not taken: ignored
    // Index 31 is reserved: deleting it is ignored and it stays in use.
    TLSManager::DeleteVariable(31);     // reserved: ignored
    EXPECT_TRUE(TLSManager::IsIndexUsed(31));
}

void ExpectBlocksMatchBitmap()
{
    for (unsigned int group = 0; group < TLSManager::GROUP_COUNT; ++group)
    {
        bool used = false;
        for (unsigned int slot = 0; slot < TLSManager::GROUP_SIZE; ++slot)
            used = used || TLSManager::IsIndexUsed(group * 32 + slot);
        EXPECT_EQ(TLSManager::HasDescriptorBlock(group), used) << "group " << group;
    }
}

TEST(TLSManagerTest, IndexesFillLowestFirstUpTo255)
{
    QelTest::ThrowingReports reports;
    QelTest::DebugCapture capture;
    unsigned int before = TLSManager::GetUsedCount();
    // At least the reserved index 31 is already taken.
    ASSERT_GE(before, 1u);
    ASSERT_TRUE(TLSManager::IsIndexUsed(31));
    std::vector<unsigned int> expected;
    for (unsigned int index = 0; index < 256; ++index)
    {
        if (!TLSManager::IsIndexUsed(index))
            expected.push_back(index);
    }

    std::vector<unsigned int> got;
    // Each CreateVariable returns the lowest free index, so the results equal the ascending list
    // of free indexes.
    for (size_t i = 0; i < expected.size(); ++i)
        got.push_back(TLSManager::CreateVariable(sizeof(int), nullptr, nullptr, nullptr));
    EXPECT_EQ(got, expected);
    // Indexes run from 0 to 255, so every one is now taken.
    EXPECT_EQ(TLSManager::GetUsedCount(), 256u);
    try
    {
        // A 257th request finds no free index and panics.
        TLSManager::CreateVariable(sizeof(int), nullptr, nullptr, nullptr);
        ADD_FAILURE() << "no panic";
    }
    catch (const Qel::Exception::Panic& panic)
    {
        EXPECT_NE(std::string(panic.what()).find("Failed to allocate TLS index: no more indexes available"),
                  std::string::npos);
    }

    // A freed index is given out again first.
    unsigned int reused = got[got.size() / 2];
    TLSManager::DeleteVariable(reused);
    EXPECT_EQ(TLSManager::CreateVariable(sizeof(int), nullptr, nullptr, nullptr), reused);

    // Emptied groups lose their descriptor blocks, group 0 never does.
    for (unsigned int index : got)
        TLSManager::DeleteVariable(index);
    EXPECT_EQ(TLSManager::GetUsedCount(), before);
    // Group 0 keeps its block because the reserved index 31 lies in it.
    EXPECT_TRUE(TLSManager::HasDescriptorBlock(0));
    ExpectBlocksMatchBitmap();

    unsigned int first = TLSManager::CreateVariable(sizeof(int), nullptr, nullptr, nullptr);
    // With every index freed again, the lowest free one is given out first.
    EXPECT_EQ(first, expected.front());
    ExpectBlocksMatchBitmap();
    TLSManager::DeleteVariable(first);
    ExpectBlocksMatchBitmap();
}
} // namespace
