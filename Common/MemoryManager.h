// The one allocator of the engine: static operations over named heaps cut
// from one reserved range of address space. Its state is constant-initialised,
// so it serves allocations before main and frees after static destruction.
//
// Heap arguments: null (or id 0) is the current heap; TryAllocate and
// TryReallocate also take id 1, the heap "CRTHeap". Heaps made here align
// their blocks to at least 16 bytes, as operator new needs.
//
// With MemoryArena, MemoryHeap, MemoryCheck and MemoryReport (fragment 30-core-memory). With
// QEL_ROUTE_GLOBAL_NEW (on by default) programs that declare ROUTE_NEW, and brisko, link qel_route_new
// (GlobalNew.cpp) whole: every new and delete of the process goes to the current heap. The sanitizer builds
// switch the option off (the sanitizers need the system allocator), so there new is glibc's and the tests
// that depend on the heaps check QEL_ROUTE_GLOBAL_NEW. Memory taken before main is counted; over 2048 bytes
// or 64 blocks the program warns "untracked memory allocations were detected before entering main()". The
// memory manager's own panics go through QEL_MEMORY_PANIC, which lets go of its locks first.
//
// Failure reports never draw on the heap they may be reporting on: a Detail::SafeHeapScope makes "SafeHeap"
// serve the current heap on the reporting thread while the manager prints a failure, while a panic or
// failed assertion shows its box and runs the error handler (Common/Diagnostics.cpp), and while the process
// entry and the Lua panic box (Game/Main.cpp, LDB::PanicBox) report. Below them, MessageBoxA,
// IsDebuggerPresent and ExitProcess of the stand-in allocate nothing, so a report made before the heaps
// exist (the reservation refused) still ends with its text and exit code 1. Bookkeeping that is the
// system's, not the program's, is no leak: the stand-in's objects live in malloc memory
// (SystemAllocator.h), and a thread's link to its object in "CRTHeap", which the leak report leaves out.
//
// Tests: tests/core/MemoryManager_test.cpp (test_memory, test_memory_routing), tests/e2e/Startup_test.cpp
// (FatalReportsBeforeMainEndWithTheReportAndExitCodeOne, the exhausted heap in
// FailuresOfMainScriptEndWithExitCodeOne). Benchmark: bench_memory (bench/MemoryBench.cpp): the engine-like
// load and a mixed load of sizes 8 to 4096, each at 1 and 4 threads beside glibc's malloc, with the ratio
// printed at the end.
#pragma once
#include <cstddef>
#include <cstdint>

namespace Qel
{
class MemoryHeap;

class MemoryManager
{
public:
    static const uint32_t MinimumAlignment = 16;

    // Reserves the arena and creates "SafeHeap" and "CRTHeap"; later calls
    // return at once. The operations below call it when needed.
    static void Initialize();
    static bool IsInitialized();

    // Makes a heap (kind 1 or 3: arena slot 0, 2 or 4: slot 1; flags: 1 may
    // shrink, 2 best fit with a small pool, 4 first fit, 8 quiet). The first
    // heap after initialisation becomes current. Null when refused.
    static MemoryHeap* CreateHeap(int kind, size_t size, const char* name, uint32_t alignment, uint32_t flags,
                                  uint32_t smallPoolPercent);

    // Throws Qel::Exception::Memory after printing the failure; size 0 gives null.
    static void* Allocate(size_t size, MemoryHeap* heap = nullptr);
    // Null on failure, silently.
    static void* TryAllocate(size_t size, MemoryHeap* heap = nullptr);
    static void* TryAllocate(size_t size, int heapId);
    // Pointer a multiple of `alignment` (a power of two up to 4096); null on failure.
    static void* TryAllocateAligned(size_t size, size_t alignment, MemoryHeap* heap = nullptr);
    // From "SafeHeap" under its own lock; null before initialisation or for size 0.
    static void* AllocateSafe(size_t size);
    static void Deallocate(void* pointer);

    // Resizes in place when it can, else moves within the block's own heap;
    // null on failure with the old block untouched. Size 0 frees.
    static void* TryReallocate(void* pointer, size_t size, MemoryHeap* heap = nullptr);
    static void* TryReallocate(void* pointer, size_t size, int heapId);
    // Throws Qel::Exception::Memory after printing the failure.
    static void* Reallocate(void* pointer, size_t size);

    // Usable bytes of a block (may exceed what was asked); 0 for null.
    static size_t GetBlockSize(const void* pointer);
    // Bytes handed out / still available in a heap (null: the current heap).
    static size_t GetHeapAllocateSize(MemoryHeap* heap = nullptr);
    static size_t GetHeapFreeSize(MemoryHeap* heap = nullptr);

    // Creates, once, the reporter that warns about what was allocated before
    // tracking started and lists leaks at exit.
    static void EnsureLeakReporter();
    // Checks a heap and prints its leak and usage reports; null: every heap
    // but "CRTHeap".
    static void ReportHeap(MemoryHeap* heap, bool leaks, bool usage);

    static MemoryHeap* GetCurrentHeap();
    static MemoryHeap* GetSafeHeap();
    static MemoryHeap* GetCrtHeap();
};

namespace Detail
{
// While one lives, the calling thread's allocations from the current heap
// come from "SafeHeap" (once it exists): a failure report never depends on
// the heap whose exhaustion it may be reporting.
class SafeHeapScope
{
public:
    SafeHeapScope();
    ~SafeHeapScope();
    SafeHeapScope(const SafeHeapScope&) = delete;
    SafeHeapScope& operator=(const SafeHeapScope&) = delete;

private:
    bool outer;
};
} // namespace Detail
} // namespace Qel
