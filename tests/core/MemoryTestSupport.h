// Helpers of the memory tests: heaps in private arenas, and the shared ones.
#pragma once
#include "Common/MemoryArena.h"
#include "Common/MemoryHeap.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>
#include <string>

namespace QelTest
{
// An arena of its own, released at the end of the test.
class PrivateArena
{
public:
    explicit PrivateArena(size_t size = 64u << 20)
    {
        ok = Qel::Detail::CreatePrivateArena(arena, size);
        slots[0] = slots[1] = &arena;
    }
    ~PrivateArena()
    {
        if (ok)
            Qel::Detail::ReleasePrivateArena(arena);
    }
    PrivateArena(const PrivateArena&) = delete;
    PrivateArena& operator=(const PrivateArena&) = delete;

    Qel::MemoryHeap* CreateHeap(size_t size, uint32_t alignment = 4, uint32_t flags = 2,
                                uint32_t percent = 50, int kind = 2, const char* name = "Test")
    {
        uint32_t notes = 0;
        return Qel::Detail::CreateHeapInArenas(slots, kind, size, name, alignment, flags, percent, notes);
    }

    bool ok = false;
    Qel::Detail::MemoryArena arena;
    Qel::Detail::MemoryArena* slots[2];
};

inline std::string CheckMessage(const Qel::MemoryHeap* heap);
} // namespace QelTest

#include "Common/MemoryCheck.h"

inline std::string QelTest::CheckMessage(const Qel::MemoryHeap* heap)
{
    const char* message = nullptr;
    return Qel::Detail::CheckHeap(heap, message) ? std::string() : std::string(message ? message : "?");
}
