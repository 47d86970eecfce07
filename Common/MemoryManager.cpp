/*
 * Serves the whole process's allocation: one arena with a "SafeHeap" and a "CRTHeap" is set up
 * lazily on first use, and every call then works on a heap chosen explicitly, by id or through the
 * current heap. Each heap operation runs under the main lock, and one touching SafeHeap also under
 * the SafeHeap lock, while AllocateSafe takes only the latter. Failures are formatted under the
 * lock but printed after it, and Allocate and Reallocate turn them into exceptions. A leak
 * reporter, placed in static storage once both built-in heaps exist, warns about early untracked
 * allocations and reports the leaks of every heap but CRTHeap at exit.
 */
#include "Common/MemoryManager.h"
#include "Common/CoreUtils.h"
#include "Common/Diagnostics.h"
#include "Common/Exception.h"
#include "Common/MemoryCheck.h"
#include "Common/MemoryHeap.h"
#include "Common/MemoryReport.h"
#include "Common/ThreadSync.h"
#include <atomic>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

namespace Qel
{
namespace
{
using Detail::SpinLock;

// All of it constant-initialised: the manager works before any constructor
// and after every destructor of the process.
enum InitState
{
    NOT_INITIALIZED,
    INITIALIZING,
    INITIALIZED
};
// A compare-and-swap from NOT_INITIALIZED picks the single initialising thread; the others wait
// for INITIALIZED.
std::atomic<int> initState{NOT_INITIALIZED};
// Lets calls made on the initialising thread during Initialize, such as the heaps' own
// allocations, proceed instead of waiting on themselves.
thread_local bool initializingHere = false;

Detail::MemoryArena arena;
// Both slots point at the one arena, so the other-arena path of CreateHeapInArenas finds no
// different arena.
Detail::MemoryArena* arenaSlots[2];
MemoryHeap* safeHeap;
MemoryHeap* crtHeap;
// The target of calls that pass no heap; it is SafeHeap after Initialize until the first heap
// created afterwards replaces it.
MemoryHeap* currentHeap;

// The main lock, then the SafeHeap lock: AllocateSafe takes only the latter.
// Contended by every allocating thread, so waiters sleep in the kernel
// rather than in timed retries. Nothing done under them is a point where a
// killed thread could end.
Detail::BlockingLock mainLock;
Detail::BlockingLock safeLock;
// A spin lock byte that serialises creation of the leak reporter.
unsigned char reporterLockByte;
// Thread-local flags tell the guards and ReleaseMemoryLocks whether this thread still holds each
// lock.
thread_local bool holdsLock = false;
thread_local bool holdsSafeLock = false;

void Lock()
{
    mainLock.Lock();
    holdsLock = true;
}

void Unlock()
{
    holdsLock = false;
    mainLock.Unlock();
}

void LockSafe()
{
    safeLock.Lock();
    holdsSafeLock = true;
}

void UnlockSafe()
{
    holdsSafeLock = false;
    safeLock.Unlock();
}

// A panic under the lock lets go of it first (MemoryPanic); the guards then
// find nothing to release.
class ManagerLock
{
public:
    ManagerLock() { Lock(); }
    ~ManagerLock()
    {
        // Checked because MemoryPanic may already have released the lock on this thread.
        if (holdsLock)
            Unlock();
    }
    ManagerLock(const ManagerLock&) = delete;
    ManagerLock& operator=(const ManagerLock&) = delete;
};

// Taken, under the main lock, whenever an operation touches "SafeHeap".
class SafeHeapLock
{
public:
    // Locks only for SafeHeap; a null heap or any other heap takes nothing.
    explicit SafeHeapLock(const MemoryHeap* heap) : taken(heap && heap == safeHeap)
    {
        if (taken)
            LockSafe();
    }
    ~SafeHeapLock()
    {
        if (taken && holdsSafeLock)
            UnlockSafe();
    }
    SafeHeapLock(const SafeHeapLock&) = delete;
    SafeHeapLock& operator=(const SafeHeapLock&) = delete;

private:
    bool taken;
};

bool IsReady()
{
    // Acquire pairs with the release store at the end of Initialize, so the heap pointers written
    // there are visible.
    return initState.load(std::memory_order_acquire) == INITIALIZED;
}

// Ready, or this thread is initialising and its heaps already serve it.
bool IsUsable()
{
    return IsReady() || initializingHere;
}

const char* HeapName(const MemoryHeap* heap)
{
    return heap && heap->name ? heap->name : "Heap";
}

uint32_t Kb(size_t size)
{
    // Same rounding as CreateHeapInArenas, so a failure message shows the size actually sought;
    // example: 100000 bytes reads 100 Kb, 1000 bytes 64 Kb.
    size = size < 65536 ? 65536 : (size + 4095) & ~static_cast<size_t>(4095);
    return static_cast<uint32_t>(size / 1024);
}

MemoryHeap* CreateHeapInitialized(int kind, size_t size, const char* name, uint32_t alignment, uint32_t flags,
                                  uint32_t smallPoolPercent)
{
    if (alignment < 4 || alignment > 4096 || (alignment & (alignment - 1)))
        QEL_ASSERTION_FAILED("Qel::MemoryManager.CreateHeap: alignment parameter is wrong");
    // Both pointers are set only at the end of Initialize, so the heaps Initialize creates never
    // construct the reporter.
    if (safeHeap && crtHeap)
        MemoryManager::EnsureLeakReporter();
    // Heaps of the manager serve operator new.
    if (alignment < MemoryManager::MinimumAlignment)
        alignment = MemoryManager::MinimumAlignment;

    uint32_t notes = 0;
    MemoryHeap* heap = nullptr;
    {
        ManagerLock guard;
        // Larger sizes are refused before rounding so the rounded size still fits the 32-bit
        // heapSize.
        if (size <= 0xFFFFF000u)
            heap = Detail::CreateHeapInArenas(arenaSlots, kind, size, name, alignment, flags,
                                              smallPoolPercent, notes);
        else
            notes = Detail::HEAP_NOTE_NO_SPACE;
        // Only the first heap created while SafeHeap is current becomes current; later heaps leave
        // it alone.
        if (heap && (!currentHeap || currentHeap == safeHeap))
            currentHeap = heap;
    }

    // Messages are formatted and printed after the guard's scope, so Error and Warning run without
    // the main lock.
    char text[Detail::ReportBufferSize];
    const char* shown = name ? name : "Heap";
    if (!heap)
    {
        // Every refusal other than TOO_MANY, including an oversized request, reads as lack of
        // space.
        if (notes & Detail::HEAP_NOTE_TOO_MANY)
            SafeSprintf(sizeof(text), text, "Failed to create memory heap \"%s\": too many heaps created\n",
                        shown);
        else
            SafeSprintf(
                sizeof(text), text,
                "Failed to create memory heap \"%s\": not enough free space in Arena, requested heap size == "
                "%u Kb\n",
                shown, Kb(size));
        Error(text);
        return nullptr;
    }
    // HEAP_QUIET silences the warnings about a moved or smaller heap, never the failure message.
    if (!(flags & Detail::HEAP_QUIET))
    {
        if (notes & Detail::HEAP_NOTE_OTHER_ARENA)
        {
            SafeSprintf(sizeof(text), text,
                        "Heap \"%s\" was created in another Arena due to insufficiency of free space\n",
                        shown);
            Warning(text);
        }
        if (notes & Detail::HEAP_NOTE_DECREASED)
        {
            SafeSprintf(sizeof(text), text,
                        "Heap \"%s\" size was been decreased due to insufficiency of free space\n", shown);
            Warning(text);
        }
    }
    return heap;
}

// While a failure is reported, "SafeHeap" stands in for the current heap on
// the reporting thread only (Detail::SafeHeapScope); other threads keep theirs.
thread_local bool inSafeHeapScope = false;

void PrintFailure(const char* text)
{
    // Allocations made while printing draw on SafeHeap when they pass no heap.
    Detail::SafeHeapScope scope;
    Error(text);
}

MemoryHeap* ResolveHeap(MemoryHeap* heap)
{
    // No heap means the current heap, unvalidated; an explicit heap panics if it is not a valid
    // heap.
    if (!heap)
        return currentHeap;
    Detail::ValidateHeap(heap);
    return heap;
}

// The heap an allocation of `heap` (null: the current heap) draws on.
MemoryHeap* AllocationHeap(MemoryHeap* heap)
{
    // Only a call passing no heap is redirected, and only inside a SafeHeapScope on this thread.
    if (!heap && inSafeHeapScope && safeHeap)
        return safeHeap;
    return ResolveHeap(heap);
}

// ---- the leak reporter ----

class LeakReporter
{
public:
    LeakReporter()
    {
        MemoryManager::Initialize();
        // Read through the public call, which takes the main lock itself, before this constructor
        // takes it.
        const size_t bytes = MemoryManager::GetHeapAllocateSize(safeHeap);
        uint32_t blocks;
        {
            ManagerLock guard;
            SafeHeapLock safe(safeHeap);
            blocks = Detail::GetHeapUsedBlocks(safeHeap);
        }
        // Warns above 2048 bytes or from 65 blocks of SafeHeap allocated while its blocks were
        // still untracked.
        if ((bytes > 2048 || blocks >= 65) && !IsRunningInEditor())
        {
            char text[Detail::ReportBufferSize];
            SafeSprintf(
                sizeof(text), text,
                "untracked memory allocations were detected before entering main(): total %u bytes in %u "
                "block(s).\n    Check if there are any global objects which allocate memory in their "
                "constructors or during their lifetime.\n    You should call StartTrackingMemoryLeaks() "
                "function in their constructors or initialize them another way\n",
                static_cast<unsigned>(bytes), blocks);
            Warning(text);
        }
        ManagerLock guard;
        SafeHeapLock safe(safeHeap);
        // From here on new SafeHeap blocks are tracked and show up in leak reports.
        safeHeap->blockFlags = 0;
    }

    // Runs at exit through DestroyLeakReporter and reports leaks in every heap except CRTHeap.
    ~LeakReporter() { MemoryManager::ReportHeap(nullptr, true, false); }
};

// Raw storage, so no static constructor or destructor runs; EnsureLeakReporter builds it with
// placement new and atexit destroys it.
alignas(LeakReporter) unsigned char reporterStorage[sizeof(LeakReporter)];
bool reporterCreated;

void DestroyLeakReporter()
{
    reinterpret_cast<LeakReporter*>(reporterStorage)->~LeakReporter();
}

void PrintLeaks(const Detail::MemoryReport& report)
{
    char text[Detail::ReportBufferSize];
    SafeSprintf(sizeof(text), text, "memory leaks detected in heap \"%s\": total %u bytes in %u block(s)\n",
                report.name, report.leakBytes, report.leakCount);
    Warning(text);
    for (uint32_t i = 0; i < report.recordCount; ++i)
    {
        const Detail::LeakRecord& record = report.records[i];
        SafeSprintf(sizeof(text), text,
                    "<  Block #%u: address: 0x%016" PRIXPTR ", size: %u bytes. First bytes:\n", i + 1,
                    reinterpret_cast<uintptr_t>(record.pointer), record.size);
        Warning(text);
        const unsigned char* bytes = static_cast<const unsigned char*>(record.pointer);
        // At most the first 32 bytes are dumped, 16 per line; example: a 20-byte block gives one
        // line of 16 and one of 4.
        const uint32_t shown = record.size < 32 ? record.size : 32;
        for (uint32_t line = 0; line < shown; line += 16)
        {
            char hex[16 * 3 + 1] = "";
            char chars[17] = "";
            uint32_t n = 0;
            for (; n < 16 && line + n < shown; ++n)
            {
                const unsigned char byte = bytes[line + n];
                // Each byte adds three characters; a 4-byte limit leaves room for the terminating
                // NUL, which the next byte overwrites.
                SafeSprintf(4, hex + n * 3, " %02X", byte);
                // Control bytes and bytes of 128 and up, which are negative as signed char, print
                // as '.'.
                chars[n] = static_cast<signed char>(byte) < 32 ? '.' : static_cast<char>(byte);
            }
            chars[n] = '\0';
            SafeSprintf(sizeof(text), text, "<   %-48s   <%s>\n", hex, chars);
            Warning(text);
        }
    }
    if (report.incomplete)
        Warning("Report is incomplete! Not all leaks are shown.\n");
}

void PrintUsage(const Detail::MemoryReport& report)
{
    char text[Detail::ReportBufferSize];
    SafeSprintf(sizeof(text), text, "\nUsage report for memory heap \"%s\":\n", report.name);
    Message(text);
    SafeSprintf(sizeof(text), text, "  Overall heap size: %u Kb\n", report.heapSize / 1024);
    Message(text);
    SafeSprintf(sizeof(text), text, "  Currently allocated: %u bytes in %u block(s)\n", report.allocateSize,
                report.usedBlocks);
    Message(text);
    SafeSprintf(sizeof(text), text, "  Currently free: %u bytes in %u block(s)\n", report.freeSize,
                report.freeBlocks + 1);
    Message(text);
    SafeSprintf(sizeof(text), text, "  Current fragmentation (small/common pool): %.2f / %.2f\n",
                static_cast<double>(report.fragmentation[0]), static_cast<double>(report.fragmentation[1]));
    Message(text);
}
} // namespace

namespace Detail
{
// Saves the outer value so nested scopes restore it on exit.
SafeHeapScope::SafeHeapScope() : outer(inSafeHeapScope)
{
    inSafeHeapScope = true;
}

SafeHeapScope::~SafeHeapScope()
{
    inSafeHeapScope = outer;
}

void ReleaseMemoryLocks()
{
    // Released in the reverse of the order they are taken: SafeHeap lock first, then the main
    // lock.
    if (holdsSafeLock)
        UnlockSafe();
    if (holdsLock)
        Unlock();
}

void MemoryPanic(const char* file, int line, const char* message)
{
    // Locks are dropped before panicking so the panic's own output can allocate.
    ReleaseMemoryLocks();
    Panic(file, line, message);
}
} // namespace Detail

// ---- initialisation and heaps ----

void MemoryManager::Initialize()
{
    if (IsReady() || initializingHere)
        return;
    int expected = NOT_INITIALIZED;
    // A losing thread spins with yields until the winner publishes INITIALIZED.
    if (!initState.compare_exchange_strong(expected, INITIALIZING, std::memory_order_acq_rel))
    {
        while (!IsReady())
            std::this_thread::yield();
        return;
    }
    initializingHere = true;
    // Whether the editor runs decides the arena's size, but finding out may
    // allocate: the larger range is reserved first, the heaps serve that
    // allocation, and the arena is then cut to size.
    const size_t editorSize = 0x40000000;
    const size_t gameSize = 419430400;
    {
        ManagerLock guard;
        safeHeap = crtHeap = currentHeap = nullptr;
        // Everything is reset under the lock before the editor-sized range is reserved and
        // registered.
        std::memset(static_cast<void*>(&arena), 0, sizeof(arena));
        Detail::ArenaInit(arena, Detail::ReserveSystemMemory(editorSize), editorSize);
        Detail::RegisterArena(&arena);
        arenaSlots[0] = arenaSlots[1] = &arena;
    }
    // Kind 2 (slot 1), 0x50000 bytes, best fit, half for the small pool; the alignment of 4 is
    // raised to MinimumAlignment.
    MemoryHeap* safe = CreateHeapInitialized(2, 0x50000, "SafeHeap", 4, 2, 50);
    if (!safe)
        QEL_PANIC("Failed to create SafeHeap");
    // Published only after creation succeeded; the panics stop initialisation otherwise.
    safeHeap = safe;
    MemoryHeap* crt = CreateHeapInitialized(2, 0x40000, "CRTHeap", 4, 2, 50);
    if (!crt)
        QEL_PANIC("Failed to create CRTHeap");
    {
        ManagerLock guard;
        crtHeap = crt;
        // Blocks of both built-in heaps are untracked until the leak reporter clears SafeHeap's
        // flag.
        safeHeap->blockFlags = Detail::BlockUntracked;
        crtHeap->blockFlags = Detail::BlockUntracked;
        // Creating CRTHeap made it current, since SafeHeap was current then, so SafeHeap is
        // restored.
        currentHeap = safeHeap;
    }
    if (!IsRunningInEditor())
    {
        // The rest of the reservation stays unused.
        ManagerLock guard;
        // Outside the editor only the first gameSize bytes of the reservation remain in the arena
        // and its first range.
        arena.end = arena.begin + gameSize;
        arena.ranges[0].size -= editorSize - gameSize;
    }
    // The thread flag is cleared before the release store, so no thread sees INITIALIZED while
    // this one still bypasses the wait.
    initializingHere = false;
    initState.store(INITIALIZED, std::memory_order_release);
}

bool MemoryManager::IsInitialized()
{
    return IsReady();
}

MemoryHeap* MemoryManager::CreateHeap(int kind, size_t size, const char* name, uint32_t alignment,
                                      uint32_t flags, uint32_t smallPoolPercent)
{
    Initialize();
    return CreateHeapInitialized(kind, size, name, alignment, flags, smallPoolPercent);
}

// ---- allocation ----

void* MemoryManager::Allocate(size_t size, MemoryHeap* heap)
{
    // A zero size answers null without throwing.
    if (!size)
        return nullptr;
    Initialize();
    char text[Detail::ReportBufferSize];
    {
        ManagerLock guard;
        MemoryHeap* target = AllocationHeap(heap);
        if (target)
        {
            SafeHeapLock safe(target);
            if (void* p = Detail::HeapAllocate(target, size))
                return p;
        }
        // With no target the message names "Heap" at address 0.
        SafeSprintf(sizeof(text), text, "Failed to allocate %zu bytes from heap \"%s\" (0x%016" PRIXPTR ")\n",
                    size, HeapName(target), reinterpret_cast<uintptr_t>(target));
    }
    // Printed after the lock is gone: the debugger output may allocate.
    PrintFailure(text);
    throw Exception::Memory("Failed to allocate memory");
}

void* MemoryManager::TryAllocate(size_t size, MemoryHeap* heap)
{
    if (!size)
        return nullptr;
    Initialize();
    ManagerLock guard;
    MemoryHeap* target = AllocationHeap(heap);
    if (!target)
        return nullptr;
    SafeHeapLock safe(target);
    return Detail::HeapAllocate(target, size);
}

void* MemoryManager::TryAllocate(size_t size, int heapId)
{
    if (!size)
        return nullptr;
    Initialize();
    // Id 1 means CRTHeap; any other id means the current heap.
    return TryAllocate(size, heapId == 1 ? crtHeap : nullptr);
}

void* MemoryManager::TryAllocateAligned(size_t size, size_t alignment, MemoryHeap* heap)
{
    // Alignments above 4096 are refused here; smaller ones rise to the heap's alignment, and a
    // non-power of two makes AllocateAligned answer null.
    if (!size || alignment > 4096)
        return nullptr;
    Initialize();
    ManagerLock guard;
    MemoryHeap* target = AllocationHeap(heap);
    if (!target)
        return nullptr;
    SafeHeapLock safe(target);
    const uint32_t align =
        alignment > target->alignment ? static_cast<uint32_t>(alignment) : target->alignment;
    return Detail::AllocateAligned(target, size, align, 0, target->blockFlags);
}

void* MemoryManager::AllocateSafe(size_t size)
{
    // Takes no main lock and does not initialise; before the manager is usable it answers null.
    if (!IsUsable() || !safeHeap || !size)
        return nullptr;
    LockSafe();
    void* p = Detail::HeapAllocate(safeHeap, size);
    UnlockSafe();
    return p;
}

void MemoryManager::Deallocate(void* pointer)
{
    if (!pointer)
        return;
    // A non-null pointer before initialisation cannot be one of the manager's blocks.
    if (!IsUsable())
        QEL_ASSERTION_FAILED(
            "Qel::MemoryManager.Deallocate(): pointer != NULL but this block was not allocated by manager "
            "(pointer is incorrect)");
    ManagerLock guard;
    // Panics for a pointer that is not a used block of a known heap.
    MemoryHeap* heap = Detail::BlockHeap(pointer);
    SafeHeapLock safe(heap);
    Detail::HeapFreeBlock(heap, pointer);
}

void* MemoryManager::TryReallocate(void* pointer, size_t size, MemoryHeap* heap)
{
    // A null pointer allocates from `heap`; otherwise `heap` is ignored and the block stays in its
    // owner's heap.
    if (!pointer)
        return size ? TryAllocate(size, heap) : nullptr;
    if (!IsUsable())
        QEL_ASSERTION_FAILED(
            "Qel::MemoryManager.Deallocate(): pointer != NULL but this block was not allocated by manager "
            "(pointer is incorrect)");
    ManagerLock guard;
    MemoryHeap* owner = Detail::BlockHeap(pointer);
    SafeHeapLock safe(owner);
    // A zero size frees the block and answers null.
    if (!size)
    {
        Detail::HeapFreeBlock(owner, pointer);
        return nullptr;
    }
    if (void* same = Detail::TryResizeBlock(owner, pointer, size))
        return same;
    // Moved within the block's own heap, keeping its alignment and tracking.
    const Detail::BlockInfo info = Detail::GetBlockInfo(pointer);
    void* moved = Detail::AllocateAligned(owner, size, info.alignment, info.offset,
                                          info.tracked ? 0 : Detail::BlockUntracked);
    // When the move fails the old block is kept unchanged.
    if (!moved)
        return nullptr;
    // Copies the smaller of the old usable size and the new size.
    std::memcpy(moved, pointer, info.size < size ? info.size : size);
    Detail::HeapFreeBlock(owner, pointer);
    return moved;
}

void* MemoryManager::TryReallocate(void* pointer, size_t size, int heapId)
{
    // The heap id matters only when a new block is allocated.
    if (!pointer && size && heapId == 1)
    {
        Initialize();
        return TryAllocate(size, crtHeap);
    }
    return TryReallocate(pointer, size, static_cast<MemoryHeap*>(nullptr));
}

void* MemoryManager::Reallocate(void* pointer, size_t size)
{
    // With a non-null pointer and size 0 the block is freed and null returned without an
    // exception.
    void* p = TryReallocate(pointer, size, 0);
    if (!p && size)
    {
        char text[Detail::ReportBufferSize];
        SafeSprintf(sizeof(text), text,
                    "Failed to reallocate memory block, pointer == 0x%016" PRIXPTR ", newSize == %zu bytes\n",
                    reinterpret_cast<uintptr_t>(pointer), size);
        PrintFailure(text);
        throw Exception::Memory("Failed to reallocate memory block");
    }
    return p;
}

// ---- figures ----

size_t MemoryManager::GetBlockSize(const void* pointer)
{
    if (!pointer)
        return 0;
    if (!IsUsable())
        QEL_ASSERTION_FAILED(
            "Qel::MemoryManager.GetBlockSize(): pointer != NULLbut this block was not allocated by manager "
            "(pointer is incorrect)");
    ManagerLock guard;
    // Called only to panic on a pointer that is not a block.
    Detail::BlockHeap(pointer);
    return Detail::GetBlockInfo(pointer).size;
}

size_t MemoryManager::GetHeapAllocateSize(MemoryHeap* heap)
{
    // An explicit heap before initialisation cannot be a heap of the manager; a null heap
    // initialises and reads the current heap.
    if (heap && !IsReady())
        QEL_ASSERTION_FAILED(
            "Qel::MemoryManager.GetHeapAllocateSize(): memory manager was not initialized yet (there are "
            "no heaps created)");
    Initialize();
    ManagerLock guard;
    MemoryHeap* target = ResolveHeap(heap);
    SafeHeapLock safe(target);
    return target ? Detail::GetHeapAllocateSize(target) : 0;
}

size_t MemoryManager::GetHeapFreeSize(MemoryHeap* heap)
{
    if (heap && !IsReady())
        QEL_ASSERTION_FAILED(
            "Qel::MemoryManager.GetHeapFreeSize(): memory manager was not initialized yet (there are no "
            "heaps created)");
    Initialize();
    ManagerLock guard;
    MemoryHeap* target = ResolveHeap(heap);
    SafeHeapLock safe(target);
    return target ? Detail::GetHeapFreeSize(target) : 0;
}

MemoryHeap* MemoryManager::GetCurrentHeap()
{
    return currentHeap;
}

MemoryHeap* MemoryManager::GetSafeHeap()
{
    return safeHeap;
}

MemoryHeap* MemoryManager::GetCrtHeap()
{
    return crtHeap;
}

// ---- reports ----

void MemoryManager::EnsureLeakReporter()
{
    SpinLock::Acquire(reporterLockByte);
    if (!reporterCreated)
    {
        // The flag is set before construction, so any later call skips building a second reporter.
        reporterCreated = true;
        new (reporterStorage) LeakReporter();
        // Registered after construction, so the destructor runs only for a built reporter.
        std::atexit(DestroyLeakReporter);
    }
    SpinLock::Release(reporterLockByte);
}

void MemoryManager::ReportHeap(MemoryHeap* heap, bool leaks, bool usage)
{
    if (!leaks && !usage)
        return;
    Initialize();
    if (!heap)
    {
        MemoryHeap* heaps[Detail::ArenaHeapSlots];
        int count;
        {
            ManagerLock guard;
            // The heap list is copied under the lock and each heap is then reported by a recursive
            // call, so no lock is held between heaps.
            count = Detail::ListHeaps(arena, heaps);
        }
        for (int i = 0; i < count; ++i)
            if (heaps[i] != crtHeap)
                ReportHeap(heaps[i], leaks, usage);
        return;
    }

    Detail::MemoryReport report;
    const char* reason = nullptr;
    bool built = false;
    const char* name = "Heap";
    {
        ManagerLock guard;
        // The SafeHeap lock is held because BuildReport is handed SafeHeap.
        SafeHeapLock safe(safeHeap);
        if (Detail::IsValidHeap(heap))
            name = HeapName(heap);
        // A failed check leaves its message in reason and no report is built.
        if (Detail::CheckHeap(heap, reason))
            built = Detail::BuildReport(report, heap, safeHeap, leaks);
    }
    char text[Detail::ReportBufferSize];
    if (!built)
    {
        SafeSprintf(sizeof(text), text, "failed to generate report for heap \"%s\"\n", name);
        Warning(text);
        if (reason)
        {
            SafeSprintf(sizeof(text), text, "heap check failed: %s\n", reason);
            Warning(text);
        }
        return;
    }
    if (usage)
        PrintUsage(report);
    if (leaks && report.leakCount)
        PrintLeaks(report);
    ManagerLock guard;
    SafeHeapLock safe(safeHeap);
    // The report is released under the same two locks it was built under.
    Detail::FreeReport(report);
}
} // namespace Qel
