/*
 * Tests the memory manager's public calls against three kinds of heap: the built-in "SafeHeap" and
 * "CRTHeap", the "Common" heap made during static initialization, and heaps in a PrivateArena that
 * is released when each test ends. commonHeap is created first and stays current, so Allocate
 * without a heap and TryAllocate with heap id 0 both land in it. Texts printed by failures and
 * reports are caught with DebugCapture and compared whole. Tests that draw on Common or SafeHeap
 * free everything they take, so that CheckMessage and the allocated-size counters return to their
 * starting values.
 */
#include "Common/Diagnostics.h"
#include "Common/Exception.h"
#include "Common/MemoryManager.h"
#include "MemoryTestSupport.h"
#include <cstring>
#include <thread>
#include <vector>

using namespace Qel;
using QelTest::CheckMessage;
using QelTest::DebugCapture;
using QelTest::PrivateArena;

namespace
{
// This executable plays the process entry: the heap "Common" is made first
// and stays current.
MemoryHeap* const commonHeap = MemoryManager::CreateHeap(3, 314572800, "Common", 4, 11, 20);

std::string Hex(const void* p)
{
    char text[32];
    // Pads the address to 16 uppercase hex digits after "0x", matching how the manager prints
    // pointers in its messages.
    std::snprintf(text, sizeof(text), "0x%016llX",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return text;
}

TEST(MemoryManager, CommonIsTheCurrentHeap)
{
    ASSERT_NE(commonHeap, nullptr);
    // Creating Common is what made it current; the manager's own heaps exist before it.
    EXPECT_EQ(MemoryManager::GetCurrentHeap(), commonHeap);
    EXPECT_STREQ(commonHeap->name, "Common");
    EXPECT_STREQ(MemoryManager::GetSafeHeap()->name, "SafeHeap");
    EXPECT_STREQ(MemoryManager::GetCrtHeap()->name, "CRTHeap");
    EXPECT_EQ(MemoryManager::GetSafeHeap()->heapSize, 0x50000u);
    EXPECT_EQ(MemoryManager::GetCrtHeap()->heapSize, 0x40000u);
    // A later heap does not take over.
    MemoryHeap* second = MemoryManager::CreateHeap(2, 65536, "Second", 4, 8, 50);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(MemoryManager::GetCurrentHeap(), commonHeap);
    // Heap id 1 is "CRTHeap".
    void* crt = MemoryManager::TryAllocate(10, 1);
    // Passing a heap id instead of a heap pointer picks the heap by id, so this block lands in
    // CRTHeap even though Common is current.
    EXPECT_EQ(Detail::FindBlockHeap(crt), MemoryManager::GetCrtHeap());
    MemoryManager::Deallocate(crt);
}

TEST(MemoryManager, ZeroSizesAndTinyBlocks)
{
    // A zero-byte request gives null rather than a block, and freeing null is a no-op.
    EXPECT_EQ(MemoryManager::Allocate(0, nullptr), nullptr);
    EXPECT_EQ(MemoryManager::TryAllocate(0, 0), nullptr);
    EXPECT_EQ(MemoryManager::TryReallocate(nullptr, 0, 0), nullptr);
    EXPECT_EQ(MemoryManager::GetBlockSize(nullptr), 0u);
    MemoryManager::Deallocate(nullptr);

    const size_t before = MemoryManager::GetHeapAllocateSize();
    void* p = MemoryManager::TryAllocate(1, 0);
    ASSERT_NE(p, nullptr);
    // Reallocating to zero returns null and frees the block, which is why the allocated size is
    // back to its earlier value with no Deallocate.
    EXPECT_EQ(MemoryManager::TryReallocate(p, 0, 0), nullptr);
    EXPECT_EQ(MemoryManager::GetHeapAllocateSize(), before);

    // In a heap of alignment 4 a block is at least 12 bytes with its header.
    PrivateArena arena;
    MemoryHeap* heap = arena.CreateHeap(65536);
    // A 1-byte request is rounded up to the heap's 4-byte alignment, so GetBlockSize reports 4
    // usable bytes.
    EXPECT_EQ(MemoryManager::GetBlockSize(MemoryManager::TryAllocate(1, heap)), 4u);
}

TEST(MemoryManager, BlocksOfTheManagersHeapsAreSixteenByteAligned)
{
    std::vector<void*> blocks;
    // The sizes cover tiny, small-pool, common-pool and large requests, three of each.
    for (size_t size : {1u, 3u, 8u, 12u, 24u, 100u, 4000u, 5000u, 70000u})
        for (int i = 0; i < 3; ++i)
        {
            void* p = MemoryManager::Allocate(size);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << size;
            blocks.push_back(p);
        }
    void* aligned = MemoryManager::TryAllocateAligned(10, 256);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 256, 0u);
    blocks.push_back(aligned);
    // A 256-byte alignment is served, but 8192 is refused with null.
    EXPECT_EQ(MemoryManager::TryAllocateAligned(10, 8192), nullptr);
    for (void* p : blocks)
        MemoryManager::Deallocate(p);
    // Only an empty CheckMessage shows that the heap check passed after all the frees.
    EXPECT_EQ(CheckMessage(commonHeap), "");
}

TEST(MemoryManager, FailedAllocationsPrintAndThrow)
{
    DebugCapture capture;
    try
    {
        // The request equals the whole Common heap size, so with its header it cannot fit:
        // Allocate prints an error naming the heap and throws.
        MemoryManager::Allocate(314572800);
        FAIL() << "no exception";
    }
    catch (const Exception::Memory& e)
    {
        EXPECT_STREQ(e.what(), "Failed to allocate memory");
    }
    EXPECT_EQ(capture.Text(),
              "Error: Failed to allocate 314572800 bytes from heap \"Common\" (" + Hex(commonHeap) + ")\n");

    // Sizes whose arithmetic would wrap, or that a 32-bit size cannot hold.
    for (size_t size : {size_t(0xFFFFFFFF), size_t(0xFFFFFFF5), size_t(0x100000008), ~size_t(0)})
    {
        EXPECT_EQ(MemoryManager::TryAllocate(size, 0), nullptr) << size;
        EXPECT_EQ(MemoryManager::TryAllocateAligned(size, 64), nullptr) << size;
        EXPECT_THROW(MemoryManager::Allocate(size), Exception::Memory) << size;
    }
    EXPECT_EQ(CheckMessage(commonHeap), "");
}

// Records which heap serves an allocation of the current heap made while
// the debugger output is written.
void AllocatingOutputHook(const char*, void* context)
{
    // Heap id 0 means the current heap, so the heap found for p shows which heap was current while
    // the message was written.
    void* p = MemoryManager::TryAllocate(16, 0);
    *static_cast<MemoryHeap**>(context) = Detail::FindBlockHeap(p);
    MemoryManager::Deallocate(p);
}

TEST(MemoryManager, FailuresArePrintedWhileTheSafeHeapIsCurrent)
{
    void* block = MemoryManager::Allocate(100);
    struct Case
    {
        void (*fail)(void* block);
    } cases[] = {
        {[](void*) { MemoryManager::Allocate(314572800); }},
        {[](void* block) { MemoryManager::Reallocate(block, 314572800); }},
    };
    for (const Case& c : cases)
    {
        MemoryHeap* seen = nullptr;
        WinApiStandIn::SetDebugOutputHook(AllocatingOutputHook, &seen);
        // The failure message goes through the debug output hook, so `seen` records the heap that
        // was current at that moment.
        EXPECT_THROW(c.fail(block), Exception::Memory);
        WinApiStandIn::SetDebugOutputHook(nullptr, nullptr);
        // The message is written while SafeHeap is current, so printing never depends on the heap
        // that just ran out.
        EXPECT_EQ(seen, MemoryManager::GetSafeHeap());
        // Restored afterwards.
        EXPECT_EQ(MemoryManager::GetCurrentHeap(), commonHeap);
        void* p = MemoryManager::TryAllocate(16, 0);
        EXPECT_EQ(Detail::FindBlockHeap(p), commonHeap);
        MemoryManager::Deallocate(p);
    }
    MemoryManager::Deallocate(block);
}

// A report may be of the current heap's exhaustion: the handler that shows
// it, and a box without one, must not draw on that heap.
TEST(MemoryManager, ReportsAreMadeWhileTheSafeHeapIsCurrent)
{
    // While this object lives, a panic report throws Exception::Panic instead of ending the
    // process.
    QelTest::ThrowingReports reports;
    MemoryHeap* seen = nullptr;
    Qel::SetErrorHandler(
        [](const char*, void* context)
        {
            void* p = MemoryManager::TryAllocate(16, 0);
            *static_cast<MemoryHeap**>(context) = Detail::FindBlockHeap(p);
            MemoryManager::Deallocate(p);
        },
        &seen);
    EXPECT_THROW(QEL_PANIC("exhausted"), Exception::Panic);
    // The error handler ran while SafeHeap was current.
    EXPECT_EQ(seen, MemoryManager::GetSafeHeap());
    // Restored afterwards; scopes nest.
    {
        Detail::SafeHeapScope outer;
        {
            // When the inner scope ends, SafeHeap stays current because the outer scope is still
            // open; Common returns only when the outer scope ends.
            Detail::SafeHeapScope inner;
        }
        void* p = MemoryManager::TryAllocate(16, 0);
        EXPECT_EQ(Detail::FindBlockHeap(p), MemoryManager::GetSafeHeap());
        MemoryManager::Deallocate(p);
    }
    void* p = MemoryManager::TryAllocate(16, 0);
    EXPECT_EQ(Detail::FindBlockHeap(p), commonHeap);
    MemoryManager::Deallocate(p);
}

TEST(MemoryManager, OutsideTheEditorTheArenaHolds400MiB)
{
    const Detail::MemoryArena* arena = Detail::FindArena(MemoryManager::GetSafeHeap());
    ASSERT_NE(arena, nullptr);
    // 419430400 bytes is 400 MiB.
    EXPECT_EQ(arena->end - arena->begin, 419430400);
    EXPECT_EQ(Detail::FindArena(commonHeap), arena);
    // What is left after "SafeHeap", "CRTHeap" and "Common" (other tests may add small heaps).
    EXPECT_LE(Detail::LargestFreeRange(*arena), 419430400u - 0x50000 - 0x40000 - 314572800);
}

TEST(MemoryManager, ReallocationKeepsContentAlignmentAndTracking)
{
    PrivateArena arena;
    MemoryHeap* heap = arena.CreateHeap(1 << 20);
    char* p = static_cast<char*>(MemoryManager::TryAllocateAligned(100, 64, heap));
    ASSERT_NE(p, nullptr);
    std::memset(p, 'x', 100);
    // Sitting right after p, blocker leaves no room to grow p in place, so growing it to 5000
    // bytes must move it (q != p).
    void* blocker = MemoryManager::TryAllocate(16, heap);
    // The heap argument only matters for a null block.
    char* q = static_cast<char*>(MemoryManager::TryReallocate(p, 5000, commonHeap));
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    EXPECT_EQ(Detail::FindBlockHeap(q), heap);
    // The moved block keeps the 64-byte alignment it was allocated with and stays in its own heap.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % 64, 0u);
    EXPECT_EQ(Detail::GetBlockInfo(q).alignment, 64u);
    EXPECT_EQ(std::string(q, 100), std::string(100, 'x'));

    DebugCapture capture;
    // 2 << 20 = 2097152 bytes, more than the 1 MiB heap holds. The failure prints the pointer and
    // size, throws, and leaves q and its content untouched.
    EXPECT_THROW(MemoryManager::Reallocate(q, 2 << 20), Exception::Memory);
    EXPECT_EQ(capture.Text(), "Error: Failed to reallocate memory block, pointer == " + Hex(q) +
                                  ", newSize == 2097152 bytes\n");
    EXPECT_EQ(std::string(q, 100), std::string(100, 'x'));
    MemoryManager::Deallocate(blocker);
    // Shrinking returns the same pointer.
    EXPECT_EQ(MemoryManager::Reallocate(q, 10), q);
    MemoryManager::Deallocate(q);
    EXPECT_EQ(CheckMessage(heap), "");
    EXPECT_EQ(MemoryManager::GetHeapAllocateSize(heap), 0u);
}

TEST(MemoryManager, LeakAndUsageReports)
{
    PrivateArena arena;
    MemoryHeap* heap = arena.CreateHeap(65536);
    // The flag applies to blocks allocated while it is set, so only `untracked` is exempt from
    // leak reports.
    heap->blockFlags = Detail::BlockUntracked;
    void* untracked = MemoryManager::Allocate(8, heap);
    heap->blockFlags = 0;
    char* a = static_cast<char*>(MemoryManager::Allocate(20, heap));
    std::memcpy(a, "ABCDEFGHIJKLMNOPQRS", 20);
    unsigned char* b = static_cast<unsigned char*>(MemoryManager::Allocate(40, heap));
    for (int i = 0; i < 40; ++i)
        b[i] = static_cast<unsigned char>(0x7A + i); // 'z', '{' ... then bytes of 0x80 and more
    ASSERT_NE(untracked, nullptr);

    DebugCapture capture;
    MemoryManager::ReportHeap(heap, true, true);
    // Usage counts every block: 8 + 20 + 40 = 68 bytes in 3. Leaks skip the untracked block: 60
    // bytes in 2. Each dump row shows 16 bytes, bytes of 0x80 and above print as '.', and only the
    // first 32 bytes of the 40-byte block appear.
    const std::string expected =
        "\nUsage report for memory heap \"Test\":\n"
        "  Overall heap size: 64 Kb\n"
        "  Currently allocated: 68 bytes in 3 block(s)\n"
        "  Currently free: " +
        std::to_string(MemoryManager::GetHeapFreeSize(heap)) +
        " bytes in 1 block(s)\n"
        "  Current fragmentation (small/common pool): 0.00 / 0.00\n"
        "Warning: memory leaks detected in heap \"Test\": total 60 bytes in 2 block(s)\n"
        "  Block #1: address: " +
        Hex(a) +
        ", size: 20 bytes. First bytes:\n"
        "    41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50   <ABCDEFGHIJKLMNOP>\n"
        "    51 52 53 00                                       <QRS.>\n"
        "  Block #2: address: " +
        Hex(b) +
        ", size: 40 bytes. First bytes:\n"
        "    7A 7B 7C 7D 7E 7F 80 81 82 83 84 85 86 87 88 89   <z{|}~\x7f..........>\n"
        "    8A 8B 8C 8D 8E 8F 90 91 92 93 94 95 96 97 98 99   <................>\n";
    EXPECT_EQ(capture.Text(), expected);
    // The report's arrays were given back.
    EXPECT_EQ(CheckMessage(MemoryManager::GetSafeHeap()), "");
}

// Each pool gives half of the hundred listed blocks; what one lacks the other gives.
TEST(MemoryManager, ReportsListAtMostOneHundredBlocks)
{
    struct Case
    {
        size_t small, common, listedSmall, listedCommon;
    } cases[] = {{75, 75, 50, 50}, {140, 10, 90, 10}, {10, 140, 10, 90}};
    for (const Case& c : cases)
    {
        PrivateArena arena;
        MemoryHeap* heap = arena.CreateHeap(2 << 20);
        for (size_t i = 0; i < c.small; ++i)
            MemoryManager::Allocate(16, heap);
        for (size_t i = 0; i < c.common; ++i)
            MemoryManager::Allocate(5000, heap);
        DebugCapture capture;
        MemoryManager::ReportHeap(heap, true, false);
        const std::string text = capture.Text();
        auto count = [&](const std::string& what)
        {
            size_t n = 0;
            for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; ++at)
                ++n;
            return n;
        };
        EXPECT_EQ(count("Block #"), 100u);
        EXPECT_EQ(count("size: 16 bytes"), c.listedSmall);
        EXPECT_EQ(count("size: 5000 bytes"), c.listedCommon);
        const std::string total =
            "total " + std::to_string(c.small * 16 + c.common * 5000) + " bytes in 150 block(s)\n";
        EXPECT_NE(text.find(total), std::string::npos);
        EXPECT_NE(text.find("Block #100: "), std::string::npos);
        EXPECT_NE(text.find("Warning: Report is incomplete! Not all leaks are shown.\n"), std::string::npos);
    }
}

TEST(MemoryManager, ReportOfADamagedHeapNamesTheCheckFailure)
{
    PrivateArena arena;
    MemoryHeap* heap = arena.CreateHeap(65536);
    MemoryManager::Allocate(10, heap);
    // Damaging one header signature makes the heap check fail, so the report prints the check's
    // reason instead of any usage.
    heap->signature2 = 0;
    DebugCapture capture;
    MemoryManager::ReportHeap(heap, true, true);
    EXPECT_EQ(capture.Text(), "Warning: failed to generate report for heap \"Test\"\n"
                              "Warning: heap check failed: Memory heap header is corrupted\n");
}

TEST(MemoryManager, CreateHeapChecksItsArguments)
{
    QelTest::ThrowingReports reportsThrow;
    for (uint32_t alignment : {0u, 2u, 12u, 8192u})
        EXPECT_THROW(MemoryManager::CreateHeap(2, 65536, "Odd", alignment, 2, 50), Exception::Assertion);
    EXPECT_NE(std::string(Detail::GetReportText())
                  .find("Qel::MemoryManager.CreateHeap: alignment parameter is wrong"),
              std::string::npos);

    DebugCapture capture;
    // 2 << 30 bytes is 2097152 Kb, more than the arena has free, so CreateHeap prints why and
    // returns null without throwing.
    EXPECT_EQ(MemoryManager::CreateHeap(2, size_t(2) << 30, "Huge", 4, 2, 50), nullptr);
    EXPECT_EQ(capture.Text(),
              "Error: Failed to create memory heap \"Huge\": not enough free space in Arena, requested "
              "heap size == 2097152 Kb\n");
}

// A damaged block is reported with the manager's lock released: the report
// (here its error handler) allocates, and must neither hang nor fail.
void AllocatingHandler(const char*, void*)
{
    // This allocates from the current Common heap, not from the damaged test heap.
    void* p = MemoryManager::Allocate(64);
    MemoryManager::Deallocate(p);
}

TEST(MemoryManagerDeathTest, DamagedBlockEndsInTheReport)
{
    PrivateArena arena;
    MemoryHeap* heap = arena.CreateHeap(65536);
    uint32_t* p = static_cast<uint32_t*>(MemoryManager::Allocate(16, heap));
    p[-1] += 4;
    // In a child process, with reports not set to throw, the damaged block ends the process with
    // code 1 and the corruption message.
    EXPECT_EXIT(
        {
            SetErrorHandler(AllocatingHandler, nullptr);
            MemoryManager::Deallocate(p);
        },
        testing::ExitedWithCode(1), "Heap handle is wrong or heap is corrupted");

    QelTest::ThrowingReports reportsThrow;
    SetErrorHandler(AllocatingHandler, nullptr);
    // With reports set to throw, both Deallocate and GetBlockSize detect the damage and raise
    // Panic, and the handler's allocation still succeeds.
    EXPECT_THROW(MemoryManager::Deallocate(p), Exception::Panic);
    EXPECT_THROW(MemoryManager::GetBlockSize(p), Exception::Panic);
    SetErrorHandler(nullptr, nullptr);
    p[-1] -= 4;
    MemoryManager::Deallocate(p);
    EXPECT_EQ(CheckMessage(heap), "");
}

TEST(MemoryManager, ExceptionTextsLiveInTheSafeHeap)
{
    // The constructor copies the text into a block, and that block is in SafeHeap.
    Exception::RuntimeError error("text of the exception");
    EXPECT_EQ(Detail::FindBlockHeap(error.GetText()), MemoryManager::GetSafeHeap());
}

// Exception texts are allocated and freed on many threads at once, while
// other threads use the main lock on the same heap.
TEST(MemoryManager, SafeAllocationsFromManyThreads)
{
    MemoryHeap* safe = MemoryManager::GetSafeHeap();
    const size_t before = MemoryManager::GetHeapAllocateSize(safe);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [t]
            {
                for (int i = 0; i < 20000; ++i)
                {
                    // Odd threads copy exception texts; even threads allocate, grow and free
                    // SafeHeap blocks directly, so both paths run at the same time.
                    if (t % 2)
                    {
                        Exception::RuntimeError error("a text copied into the safe heap");
                        Exception::RuntimeError copy(error);
                    }
                    else
                    {
                        void* p = MemoryManager::AllocateSafe(24 + i % 100);
                        void* q = MemoryManager::TryReallocate(p, 200, 0);
                        // If growing fails, TryReallocate returns null and p is still the live
                        // block, so p is freed instead.
                        MemoryManager::Deallocate(q ? q : p);
                    }
                }
            });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(CheckMessage(safe), "");
    // Every block taken by the threads has been given back.
    EXPECT_EQ(MemoryManager::GetHeapAllocateSize(safe), before);
}
} // namespace
