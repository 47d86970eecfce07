/*
 * Maps engine thread ids to thread objects in a fixed table of 64 entries, chained into 32 hash
 * buckets under a spin lock. The one process-wide instance marks its own destruction at exit.
 */
#include "Common/Thread.h"
#include "Common/Diagnostics.h"

namespace Qel
{
Thread::~Thread()
{
    // Frees this thread object's storage for thread-local variables.
    Detail::TLSManager::ReleaseThreadData(this);
}

namespace Detail
{
namespace
{
std::atomic<ThreadList*> processList{nullptr};
std::atomic<bool> processListDestroyed{false};
} // namespace

ThreadList::ThreadList() : count(0)
{
    for (Entry& entry : entries)
        entry = Entry{0, nullptr, NO_ENTRY};
    for (int& head : buckets)
        head = NO_ENTRY;
}

ThreadList::~ThreadList()
{
    // Only the process-wide list records its destruction, so any later GetInstance asserts instead
    // of using a dead object.
    if (this == processList)
    {
        processListDestroyed = true;
        processList = nullptr;
    }
}

ThreadList& ThreadList::GetInstance()
{
    QEL_ASSERT_MSG(!processListDestroyed,
                   "Trying to access ThreadList singleton but it was already destructed");
    // Published once, by the thread that constructs it.
    static ThreadList& instance = []() -> ThreadList&
    {
        // Constructed on the first call; its stored address lets the destructor recognize it.
        static ThreadList list;
        processList.store(&list);
        return list;
    }();
    return instance;
}

bool ThreadList::IsDestroyed()
{
    return processListDestroyed;
}

int ThreadList::GetBucket(std::uint32_t threadId)
{
    // Folds the id into 5 bits: for id 0x1234, x becomes 140 and the bucket 8.
    std::uint32_t x = ((threadId >> 10 ^ threadId) >> 2) & 0x3FF;
    return static_cast<int>((x >> 5 ^ x) & 31);
}

void ThreadList::AddToList(std::uint32_t threadId, Thread* thread)
{
    lock.Acquire();
    int bucket = GetBucket(threadId);
    for (int entry = buckets[bucket]; entry != NO_ENTRY; entry = entries[entry].next)
    {
        if (entries[entry].threadId == threadId)
        {
            // The lock is released before panicking so the spin lock is not left held.
            lock.Release();
            QEL_PANIC("Qel::Detail::ThreadList.AddToList(): threadId is duplicated");
        }
    }
    if (count >= MAX_THREADS)
    {
        lock.Release();
        QEL_PANIC("Qel::Detail::ThreadList.AddToList(): too many threads in list");
    }
    // A count below 64 means some slot has a null thread; the new entry goes to the head of its
    // bucket's chain.
    int free = 0;
    while (entries[free].thread)
        ++free;
    entries[free] = Entry{threadId, thread, buckets[bucket]};
    buckets[bucket] = free;
    ++count;
    lock.Release();
}

void ThreadList::DeleteFromList(std::uint32_t threadId)
{
    lock.Acquire();
    // link points at whichever index refers to the current entry, so unlinking the head and an
    // inner entry is the same step.
    int* link = &buckets[GetBucket(threadId)];
    while (*link != NO_ENTRY && entries[*link].threadId != threadId)
        link = &entries[*link].next;
    if (*link == NO_ENTRY)
    {
        lock.Release();
        QEL_PANIC("Qel::Detail::ThreadList.DeleteFromList(): threadId not found");
    }
    Entry& entry = entries[*link];
    *link = entry.next;
    entry = Entry{0, nullptr, NO_ENTRY};
    --count;
    lock.Release();
}

Thread* ThreadList::Find(std::uint32_t threadId) const
{
    SpinLockGuard guard(lock);
    for (int entry = buckets[GetBucket(threadId)]; entry != NO_ENTRY; entry = entries[entry].next)
    {
        if (entries[entry].threadId == threadId)
            return entries[entry].thread;
    }
    return nullptr;
}

int ThreadList::GetNext(int entry) const
{
    // Starting from NO_ENTRY (-1) scans from slot 0; free slots, those with a null thread, are
    // skipped.
    for (int next = entry + 1; next < MAX_THREADS; ++next)
    {
        if (entries[next].thread)
            return next;
    }
    return NO_ENTRY;
}
} // namespace Detail
} // namespace Qel
