// The global operators routed to the memory manager, in a program linked
// with them: allocations before main land untracked in "SafeHeap", then
// "Common" takes every new and delete.
#include "Common/MemoryCheck.h"
#include "Common/MemoryHeap.h"
#include "Common/MemoryManager.h"
#include "Platforms/Win32/WinApi.h"
#include <atomic>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace Qel;

namespace
{
// Filled before main; nothing here may allocate.
char capturedBeforeMain[2048];
// Formatted before Common exists, while SafeHeap still holds only the pre-main blocks.
char expectedWarning[2048];
// A block allocated by a global constructor before Common exists.
char* globalBuffer;
MemoryHeap* commonHeap;

void CaptureHook(const char* text, void*)
{
    // Appends rather than overwrites because the hook may be called several times; the bound keeps
    // room for the terminating null.
    std::strncat(capturedBeforeMain, text, sizeof(capturedBeforeMain) - std::strlen(capturedBeforeMain) - 1);
}

// Plays the process entry, from a global constructor of its own.
struct ProcessEntry
{
    // Runs as a global constructor, before main and before lateDelete in this file's order.
    ProcessEntry()
    {
        // A global object that allocates in its constructor.
        globalBuffer = new char[4096];
        WinApiStandIn::SetDebugOutputHook(CaptureHook, nullptr);
        // These counts are read before Common is created, so they match the totals the warning
        // reports.
        const size_t bytes = MemoryManager::GetHeapAllocateSize(MemoryManager::GetSafeHeap());
        const uint32_t blocks = Detail::GetHeapUsedBlocks(MemoryManager::GetSafeHeap());
        std::snprintf(
            expectedWarning, sizeof(expectedWarning),
            "Warning: untracked memory allocations were detected before entering main(): total %u bytes "
            "in %u block(s).\n    Check if there are any global objects which allocate memory in their "
            "constructors or during their lifetime.\n    You should call StartTrackingMemoryLeaks() "
            "function in their constructors or initialize them another way\n",
            static_cast<unsigned>(bytes), blocks);
        // The capture hook is installed only around this call, so capturedBeforeMain holds only
        // what creating Common prints.
        commonHeap = MemoryManager::CreateHeap(3, 314572800, "Common", 4, 11, 20);
        WinApiStandIn::SetDebugOutputHook(nullptr, nullptr);
    }
} processEntry;

// Deletes after the statics constructed later have gone.
struct LateDelete
{
    // Built after processEntry, so this new is served by Common and tracked.
    int* value = new int(42);
    ~LateDelete() { delete value; }
} lateDelete;

std::string Check(const MemoryHeap* heap)
{
    const char* message = nullptr;
    // An empty string means the check passed; otherwise it is the check's failure message.
    return Detail::CheckHeap(heap, message) ? std::string() : std::string(message);
}

TEST(MemoryRouting, AllocationsBeforeMainAreReportedAndUntracked)
{
    EXPECT_STREQ(capturedBeforeMain, expectedWarning);
    EXPECT_EQ(Detail::FindBlockHeap(globalBuffer), MemoryManager::GetSafeHeap());
    // Blocks made before Common exists are not counted as leaks.
    EXPECT_FALSE(Detail::GetBlockInfo(globalBuffer).tracked);
    // The later global constructor already allocated from "Common".
    EXPECT_EQ(Detail::FindBlockHeap(lateDelete.value), commonHeap);
    EXPECT_TRUE(Detail::GetBlockInfo(lateDelete.value).tracked);
}

TEST(MemoryRouting, EveryFormOfNewUsesTheCurrentHeap)
{
    ASSERT_NE(commonHeap, nullptr);
    ASSERT_EQ(MemoryManager::GetCurrentHeap(), commonHeap);
    struct alignas(64) Wide
    {
        char bytes[100];
    };
    int* single = new int(7);
    int* array = new int[1000];
    Wide* wide = new Wide;
    Wide* wides = new Wide[3];
    void* nothrow = ::operator new(24, std::nothrow);
    void* alignedNothrow = ::operator new(24, std::align_val_t(256), std::nothrow);
    void* empty1 = ::operator new(0);
    void* empty2 = ::operator new(0);
    std::string text(1000, 't');
    std::vector<int> numbers;
    for (int i = 0; i < 10000; ++i)
        numbers.push_back(i);
    const void* blocks[] = {single,         array,  wide,   wides,       nothrow,
                            alignedNothrow, empty1, empty2, text.data(), numbers.data()};
    for (const void* p : blocks)
    {
        EXPECT_EQ(Detail::FindBlockHeap(p), commonHeap);
        // Every form of new gives at least 16-byte alignment, and the aligned forms give 64 or 256
        // bytes.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wide) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wides) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(alignedNothrow) % 256, 0u);
    EXPECT_NE(empty1, empty2);
    delete single;
    delete[] array;
    delete wide;
    delete[] wides;
    ::operator delete(nothrow, std::nothrow);
    ::operator delete(alignedNothrow, std::align_val_t(256), std::nothrow);
    ::operator delete(empty1, size_t(0));
    ::operator delete(empty2);
    EXPECT_EQ(Check(commonHeap), "");
}

TEST(MemoryRouting, ImpossibleRequestsFailTheStandardWay)
{
    // 0xFFFFFFF8 overflows once a header is added, 0x100000010 exceeds 32 bits, and 400 << 20 is
    // the whole arena. The throwing forms raise std::bad_alloc; the nothrow forms return null.
    for (size_t size : {size_t(0xFFFFFFF8), size_t(0x100000010), size_t(400) << 20})
    {
        EXPECT_THROW(static_cast<void>(::operator new(size)), std::bad_alloc) << size;
        EXPECT_THROW(static_cast<void>(::operator new[](size)), std::bad_alloc) << size;
        EXPECT_EQ(::operator new(size, std::nothrow), nullptr) << size;
        EXPECT_EQ(::operator new(size, std::align_val_t(64), std::nothrow), nullptr) << size;
    }
    // Alignments beyond a page are not served.
    EXPECT_EQ(::operator new(16, std::align_val_t(8192), std::nothrow), nullptr);
    EXPECT_EQ(Check(commonHeap), "");
}

TEST(MemoryRouting, NewAndDeleteFromManyThreads)
{
    const size_t before = MemoryManager::GetHeapAllocateSize(commonHeap);
    {
        std::mutex handOverLock;
        std::vector<std::string*> handedOver;
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t)
            threads.emplace_back(
                [t, &handOverLock, &handedOver]
                {
                    // Seeding with the thread number makes each thread's sizes and deletions
                    // repeat from run to run.
                    std::mt19937 random(t);
                    std::vector<std::string*> mine;
                    for (int i = 0; i < 60000; ++i)
                    {
                        mine.push_back(new std::string(random() % 300, 'a' + t));
                        if (mine.size() > 200)
                        {
                            const size_t victim = random() % mine.size();
                            delete mine[victim];
                            // Moves the last pointer into the freed slot so removal takes constant
                            // time.
                            mine[victim] = mine.back();
                            mine.pop_back();
                        }
                        // Every 1000 iterations a thread deletes the list another thread handed
                        // over, then hands over its own list; after the swap, mine is empty.
                        if (i % 1000 == 999)
                        {
                            // Blocks freed by another thread than the one that made them.
                            std::lock_guard<std::mutex> guard(handOverLock);
                            for (std::string* s : handedOver)
                                delete s;
                            handedOver.clear();
                            handedOver.swap(mine);
                        }
                    }
                    // Strings still held at the end are passed to the main thread, which deletes
                    // them after the joins.
                    std::lock_guard<std::mutex> guard(handOverLock);
                    for (std::string* s : mine)
                        handedOver.push_back(s);
                });
        for (std::thread& thread : threads)
            thread.join();
        for (std::string* s : handedOver)
            delete s;
    }
    EXPECT_EQ(Check(commonHeap), "");
    EXPECT_EQ(MemoryManager::GetHeapAllocateSize(commonHeap), before);
}
} // namespace
