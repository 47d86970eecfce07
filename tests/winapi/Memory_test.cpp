/*
 * Checks VirtualAlloc and VirtualFree: reserving address space, committing pages inside it,
 * decommitting and releasing. Committed pages come zeroed and start on page boundaries. A death
 * test shows that touching a reserved page before it is committed kills the process, and a table
 * of bad requests checks the last error each one sets.
 */
#include "Platforms/Win32/WinApi.h"
#include <csignal>
#include <gtest/gtest.h>

namespace
{
const SIZE_T Size = 1 << 20;

TEST(VirtualMemory, CommittedPagesOfAReservationAreUsableAndZeroed)
{
    char* base = static_cast<char*>(VirtualAlloc(nullptr, Size, MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(base, nullptr);
    // A commit inside a page answers the page's start.
    char* page = static_cast<char*>(VirtualAlloc(base + 5000, 100, MEM_COMMIT, PAGE_READWRITE));
    // With 4096-byte pages, address 5000 falls in the page starting at 4096.
    ASSERT_EQ(page, base + 4096);
    EXPECT_EQ(page[0], 0);
    // Offset 904 inside the page is address base + 5000.
    page[5000 - 4096] = 42;
    // Committing again keeps the contents.
    ASSERT_NE(VirtualAlloc(base + 4096, 4096, MEM_COMMIT, PAGE_READWRITE), nullptr);
    EXPECT_EQ(page[5000 - 4096], 42);
    // Decommitting drops them.
    ASSERT_TRUE(VirtualFree(page, 4096, MEM_DECOMMIT));
    ASSERT_NE(VirtualAlloc(page, 4096, MEM_COMMIT, PAGE_READWRITE), nullptr);
    EXPECT_EQ(page[5000 - 4096], 0);
    EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
}

TEST(VirtualMemory, ReserveWithCommitIsUsableAtOnce)
{
    char* base = static_cast<char*>(VirtualAlloc(nullptr, 10000, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(base, nullptr);
    base[9999] = 1;
    EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
}

TEST(VirtualMemoryDeathTest, ReservedPagesAreInaccessibleUntilCommitted)
{
    char* base = static_cast<char*>(VirtualAlloc(nullptr, Size, MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(base, nullptr);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer takes the fault itself: it reports it and exits.
    EXPECT_DEATH(*reinterpret_cast<volatile char*>(base + 8192) = 1, "SEGV on unknown address");
#else
    // volatile keeps the store from being dropped, so the fault really happens in the death-test
    // child.
    EXPECT_EXIT(*reinterpret_cast<volatile char*>(base + 8192) = 1, testing::KilledBySignal(SIGSEGV), "");
#endif
    VirtualFree(base, 0, MEM_RELEASE);
}

TEST(VirtualMemory, RejectsWrongRequests)
{
    char* base = static_cast<char*>(VirtualAlloc(nullptr, Size, MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(base, nullptr);
    int onStack = 0;
    // Zero size, an unknown protection and no allocation type are bad parameters. Committing
    // outside any reservation is a bad address, whether on the stack, past the reservation's end
    // or with no address.
    struct Case
    {
        LPVOID address;
        SIZE_T size;
        DWORD type;
        DWORD protect;
        DWORD error;
    } cases[] = {
        {nullptr, 0, MEM_RESERVE, PAGE_READWRITE, ERROR_INVALID_PARAMETER},
        {nullptr, 4096, MEM_RESERVE, 0x1234, ERROR_INVALID_PARAMETER},
        {nullptr, 4096, 0, PAGE_READWRITE, ERROR_INVALID_PARAMETER},
        {&onStack, 4096, MEM_COMMIT, PAGE_READWRITE, ERROR_INVALID_ADDRESS},
        {base + Size - 4096, 8192, MEM_COMMIT, PAGE_READWRITE, ERROR_INVALID_ADDRESS},
        {nullptr, 4096, MEM_COMMIT, PAGE_READWRITE, ERROR_INVALID_ADDRESS},
    };
    for (const Case& c : cases)
    {
        // Cleared first so the check sees the error this call sets.
        SetLastError(0);
        EXPECT_EQ(VirtualAlloc(c.address, c.size, c.type, c.protect), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // Release needs the reservation's own base and a size of zero, and a second release of the
    // same base fails.
    EXPECT_FALSE(VirtualFree(base + 4096, 0, MEM_RELEASE));
    EXPECT_FALSE(VirtualFree(base, 4096, MEM_RELEASE));
    EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
    EXPECT_FALSE(VirtualFree(base, 0, MEM_RELEASE));
}
} // namespace
