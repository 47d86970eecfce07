#include "Common/TLSManager.h"
#include "Common/Diagnostics.h"
#include "Common/MemoryManager.h"
#include "Common/Thread.h"
#include "Common/ThreadSync.h"
#include <atomic>
#include <cstdint>
#include <new>

namespace Qel
{
namespace Detail
{
namespace
{
// Constant-initialised, so variables may be created during static
// initialisation in any order.
// Index 31 is never given out; its set bit also keeps word 0 from becoming
// empty, so the static block of group 0 is never freed.
const unsigned int ReservedIndex = 31;

SpinLock tlsLock;
std::atomic<bool> leakReporterEnsured{false};
TLSManager::Descriptor staticBlock[TLSManager::GROUP_SIZE] = {};
unsigned int usedCount = 1;
std::uint32_t bitmap[TLSManager::GROUP_COUNT] = {1u << ReservedIndex};
TLSManager::Descriptor* descriptorBlocks[TLSManager::GROUP_COUNT] = {staticBlock};

// Values of threads the engine did not create (libraries' audio and network
// threads): each such thread gets a record on first use, freed when it ends.
struct ForeignRecord
{
    ThreadData data;
    ForeignRecord* prev = nullptr;
    ForeignRecord* next = nullptr;
};
ForeignRecord* foreignRecords = nullptr; // guarded by tlsLock

struct ForeignHolder
{
    ForeignRecord* record = nullptr;
    ~ForeignHolder()
    {
        if (!record)
            return;
        TLSManager::ReleaseThreadData(record->data);
        tlsLock.Acquire();
        if (record->prev)
            record->prev->next = record->next;
        else
            foreignRecords = record->next;
        if (record->next)
            record->next->prev = record->prev;
        tlsLock.Release();
        delete record;
    }
};
thread_local ForeignHolder foreignHolder;

ThreadData& CurrentThreadData()
{
    if (Thread* thread = Thread::GetCurrentThread())
        return thread->tlsData;
    if (!foreignHolder.record)
    {
        ForeignRecord* record = new ForeignRecord;
        tlsLock.Acquire();
        record->next = foreignRecords;
        if (foreignRecords)
            foreignRecords->prev = record;
        foreignRecords = record;
        tlsLock.Release();
        foreignHolder.record = record;
    }
    return foreignHolder.record->data;
}

bool IsBitSet(unsigned int index)
{
    return (bitmap[index >> 5] >> (index & 31)) & 1u;
}

// Under tlsLock.
unsigned int AllocateIndex()
{
    if (usedCount >= TLSManager::MAX_INDEXES)
    {
        tlsLock.Release();
        QEL_PANIC("Failed to allocate TLS index: no more indexes available");
    }
    for (unsigned int word = 0; word < TLSManager::GROUP_COUNT; ++word)
    {
        if (bitmap[word] == 0xFFFFFFFFu)
            continue;
        unsigned int bit = static_cast<unsigned int>(__builtin_ctz(~bitmap[word]));
        bitmap[word] |= 1u << bit;
        ++usedCount;
        if (!descriptorBlocks[word])
            descriptorBlocks[word] = new TLSManager::Descriptor[TLSManager::GROUP_SIZE]();
        return word * 32 + bit;
    }
    // usedCount says there is room, so a clear bit exists.
    tlsLock.Release();
    QEL_PANIC("Failed to allocate TLS index: no more indexes available");
}

// Under tlsLock.
void FreeIndex(unsigned int index)
{
    unsigned int word = index >> 5;
    bitmap[word] &= ~(1u << (index & 31));
    --usedCount;
    if (bitmap[word] == 0)
    {
        delete[] descriptorBlocks[word];
        descriptorBlocks[word] = nullptr;
    }
}

// Under tlsLock: destroys and frees one thread's value of an index.
void ReleaseValue(ThreadData& data, unsigned int index)
{
    void** block = data.groups[index >> 5];
    if (!block || !block[index & 31])
        return;
    const TLSManager::Descriptor& descriptor = descriptorBlocks[index >> 5][index & 31];
    if (descriptor.destroy)
        descriptor.destroy(block[index & 31], descriptor.size);
    ::operator delete(block[index & 31]);
    __atomic_store_n(&block[index & 31], nullptr, __ATOMIC_RELEASE);
}
} // namespace

unsigned int TLSManager::CreateVariable(std::size_t size, ConstructFunc construct, const void* initialValue,
                                        DestroyFunc destroy)
{
    // The leak report at exit must come after the values are freed.
    if (!leakReporterEnsured.exchange(true))
        MemoryManager::EnsureLeakReporter();
    tlsLock.Acquire();
    unsigned int index = AllocateIndex();
    Descriptor& descriptor = descriptorBlocks[index >> 5][index & 31];
    descriptor.construct = construct;
    descriptor.destroy = destroy;
    descriptor.initialValue = initialValue;
    descriptor.size = size;
    tlsLock.Release();
    return index;
}

void TLSManager::DeleteVariable(unsigned int index)
{
    if (index >= MAX_INDEXES || index == ReservedIndex || !IsIndexUsed(index))
        return;
    tlsLock.Acquire();
    // At exit the list may already be gone, and with it every thread object.
    // Walked under its own lock, so that an ending thread neither leaves the
    // list nor frees its object meanwhile; such a thread waits for tlsLock to
    // release its values.
    if (!ThreadList::IsDestroyed())
        ThreadList::GetInstance().ForEachThread([index](Thread* thread)
                                                { ReleaseValue(thread->tlsData, index); });
    for (ForeignRecord* record = foreignRecords; record; record = record->next)
        ReleaseValue(record->data, index);
    descriptorBlocks[index >> 5][index & 31] = Descriptor();
    FreeIndex(index);
    tlsLock.Release();
}

void* TLSManager::GetData(unsigned int index)
{
    if (index >= MAX_INDEXES)
        return nullptr;
    ThreadData& data = CurrentThreadData();
    // Only this thread adds to its blocks; others change them under tlsLock.
    if (void** block = __atomic_load_n(&data.groups[index >> 5], __ATOMIC_ACQUIRE))
    {
        if (void* value = __atomic_load_n(&block[index & 31], __ATOMIC_ACQUIRE))
            return value;
    }
    // The first access: a deletion of another variable may be walking this
    // thread's blocks.
    tlsLock.Acquire();
    void**& block = data.groups[index >> 5];
    if (!block)
        __atomic_store_n(&block, new void*[GROUP_SIZE](), __ATOMIC_RELEASE);
    if (index == ReservedIndex || !IsBitSet(index))
    {
        tlsLock.Release();
        QEL_ASSERTION_FAILED("Qel::Detail::TLSManager.GetData: tlsIndex parameter is wrong");
        return nullptr;
    }
    const Descriptor descriptor = descriptorBlocks[index >> 5][index & 31];
    tlsLock.Release();
    // Made outside the lock: the value's constructor may use thread variables.
    void* value = ::operator new(descriptor.size);
    if (descriptor.construct)
        descriptor.construct(value, descriptor.size, descriptor.initialValue);
    SpinLockGuard guard(tlsLock);
    __atomic_store_n(&block[index & 31], value, __ATOMIC_RELEASE);
    return value;
}

void TLSManager::ReleaseThreadData(Thread* thread)
{
    QEL_ASSERT(thread != nullptr);
    ReleaseThreadData(thread->tlsData);
}

void TLSManager::ReleaseThreadData(ThreadData& data)
{
    tlsLock.Acquire();
    for (unsigned int group = 0; group < GROUP_COUNT; ++group)
    {
        void** block = data.groups[group];
        if (!block)
            continue;
        for (unsigned int slot = 0; slot < GROUP_SIZE; ++slot)
            ReleaseValue(data, group * 32 + slot);
        __atomic_store_n(&data.groups[group], nullptr, __ATOMIC_RELEASE);
        delete[] block;
    }
    tlsLock.Release();
}

unsigned int TLSManager::GetUsedCount()
{
    SpinLockGuard guard(tlsLock);
    return usedCount;
}

bool TLSManager::IsIndexUsed(unsigned int index)
{
    if (index >= MAX_INDEXES)
        return false;
    SpinLockGuard guard(tlsLock);
    return IsBitSet(index);
}

bool TLSManager::HasDescriptorBlock(unsigned int group)
{
    SpinLockGuard guard(tlsLock);
    return group < GROUP_COUNT && descriptorBlocks[group] != nullptr;
}
} // namespace Detail
} // namespace Qel
