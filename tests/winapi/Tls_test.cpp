/*
 * Tests thread-local slots: a value set on one thread is not seen on another, and a successful
 * read clears the last error. Indexes never handed out, or already freed, are refused.
 */
#include "Platforms/Linux/WinApi/Kernel.h"
#include <gtest/gtest.h>
#include <thread>

namespace
{
TEST(Tls, ValuesArePerThread)
{
    DWORD index = TlsAlloc();
    ASSERT_NE(index, TLS_OUT_OF_INDEXES);
    int mine = 1, theirs = 2;
    EXPECT_EQ(TlsGetValue(index), nullptr);
    EXPECT_TRUE(TlsSetValue(index, &mine));
    void* seenFirst = &mine;
    void* seenAfter = nullptr;
    // The worker first sees its own empty slot, not &mine, and its set does not change what the
    // main thread reads afterwards.
    std::thread(
        [&]
        {
            seenFirst = TlsGetValue(index);
            TlsSetValue(index, &theirs);
            seenAfter = TlsGetValue(index);
        })
        .join();
    EXPECT_EQ(seenFirst, nullptr);
    EXPECT_EQ(seenAfter, &theirs);
    // TlsGetValue returns null both for a stored null and on failure, so a successful read must
    // reset the stale error set here.
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(TlsGetValue(index), &mine);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    EXPECT_TRUE(TlsFree(index));
}

TEST(Tls, BadIndexesFail)
{
    // Neither index was handed out by TlsAlloc.
    for (DWORD index : {TLS_OUT_OF_INDEXES, DWORD(1u << 20)})
    {
        EXPECT_FALSE(TlsSetValue(index, nullptr));
        EXPECT_EQ(TlsGetValue(index), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        EXPECT_FALSE(TlsFree(index));
    }
    DWORD index = TlsAlloc();
    EXPECT_TRUE(TlsFree(index));
    EXPECT_FALSE(TlsFree(index)); // freed twice
}
} // namespace
