// Qel::Thread: the engine's thread object; Qel::Win32::Thread implements it.
// Also the process-wide thread list that maps thread ids to thread objects.
//
// Thread::Terminate waits 2 s for a killed thread, then warns and lets it go. Thread::Wait returns once the
// thread has ended (its handle signalled), also when it has already left Exit and still unwinds; only a
// thread let go is not waited for. A thread's link to its object (Win32Thread.cpp) lives in "CRTHeap",
// which the leak report leaves out.
#pragma once
#include "Common/TLSManager.h"
#include "Common/ThreadSync.h"
#include <atomic>
#include <cstdint>

namespace Qel
{
class Thread
{
public:
    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    virtual ~Thread();

    // Starts the thread. stackSize 0 keeps the system default; priority is
    // -3 (idle) to 3 (time-critical).
    virtual void Create(int stackSize = 0, bool suspended = false, int priority = 0) = 0;
    // Kills the thread from another thread.
    virtual void Terminate() = 0;
    virtual void Hook() = 0;
    // Waits for the thread's end; returns its exit code. The argument is unused.
    virtual int Wait(int timeout = 0) = 0;
    // Process-wide system timer resolution in ms; 0 ends the one in force.
    virtual void SetTimerResolution(int ms) = 0;
    virtual int GetProcessorCount() = 0;
    // Share of all processors used by the process over the last second, 0 to 1.
    virtual float GetCpuUsage() = 0;
    // Processor time of this thread in seconds.
    virtual double GetThreadTime() = 0;
    virtual int GetPriority() = 0;
    // Returns the previous priority.
    virtual int SetPriority(int priority) = 0;
    virtual void Resume() = 0;
    // The thread's body; returns its exit code.
    virtual int Run() = 0;
    // Ends the calling thread, which must be this object's own.
    virtual void Exit(int exitCode) = 0;
    virtual void OnExit() {}

    std::uint32_t GetThreadId() const { return threadId.load(); }
    bool IsCreated() const { return isCreated.load(); }
    bool IsRunning() const { return isRunning.load(); }

    // The calling thread's object; the main-thread object is created on
    // first use. Threads the engine did not create get null.
    static Thread* GetCurrentThread();
    // Creates the main-thread object. True while it is being constructed.
    static bool InitializeMainThread();
    // The main-thread object, or null.
    static Thread* GetMainThread();

    // The thread's variables (Qel::ThreadVar).
    Detail::ThreadData tlsData;

protected:
    // Written under the object's lock, read from any thread.
    std::atomic<std::uint32_t> threadId{0};
    std::atomic<bool> isCreated{false};
    std::atomic<bool> isRunning{false};
};

// Sleeps the calling thread.
void Sleep(int ms);

namespace Detail
{
// Thread id to thread object, at most 64 threads.
class ThreadList
{
public:
    enum
    {
        MAX_THREADS = 64,
        BUCKET_COUNT = 32,
        NO_ENTRY = -1,
    };

    ThreadList();
    ~ThreadList();
    ThreadList(const ThreadList&) = delete;
    ThreadList& operator=(const ThreadList&) = delete;

    // The process-wide list.
    static ThreadList& GetInstance();
    // Whether the process-wide list was already destroyed at exit.
    static bool IsDestroyed();

    void AddToList(std::uint32_t threadId, Thread* thread);
    void DeleteFromList(std::uint32_t threadId);
    Thread* Find(std::uint32_t threadId) const;
    int GetCount() const { return count; }

    // Calls visit(thread) for every listed thread in entry order, under the
    // list's lock: no thread leaves the list, so no object goes, meanwhile.
    // visit must not take the list's lock again.
    template <class Visit> void ForEachThread(Visit visit)
    {
        SpinLockGuard guard(lock);
        for (int entry = GetFirst(); entry != NO_ENTRY; entry = GetNext(entry))
            visit(entries[entry].thread);
    }

    // Enumeration in entry order: entries in use only; NO_ENTRY at the end.
    // Unguarded: for a list no other thread changes.
    int GetFirst() const { return GetNext(NO_ENTRY); }
    int GetNext(int entry) const;
    Thread* GetThread(int entry) const { return entries[entry].thread; }
    std::uint32_t GetEntryThreadId(int entry) const { return entries[entry].threadId; }

    static int GetBucket(std::uint32_t threadId);

private:
    struct Entry
    {
        std::uint32_t threadId;
        Thread* thread;
        int next;
    };

    int count;
    Entry entries[MAX_THREADS];
    int buckets[BUCKET_COUNT];
    mutable SpinLock lock;
};
} // namespace Detail
} // namespace Qel
