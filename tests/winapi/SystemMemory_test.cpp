#include "Platforms/Linux/WinApi/WinApi.h"
#include "tests/support/TestSupport.h"
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <new>
#include <string>
#include <unistd.h>

// The sanitizers own operator new, so there the test does not exist.
#if !defined(__SANITIZE_ADDRESS__)
namespace
{
// Blocks from the global operator new still live, counted per thread so that
// other threads cannot disturb a test.
thread_local long liveBlocks = 0;

DWORD WINAPI ReturnAtOnce(LPVOID)
{
    return 0;
}
} // namespace

// The other forms of new and delete in libstdc++ forward to these.
void* operator new(std::size_t size)
{
    void* block = std::malloc(size ? size : 1);
    if (!block)
        throw std::bad_alloc();
    ++liveBlocks;
    return block;
}

namespace
{
void Release(void* block) noexcept
{
    if (block)
        --liveBlocks;
    std::free(block);
}
} // namespace

void operator delete(void* block) noexcept
{
    Release(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    Release(block);
}

namespace
{
// The engine routes operator new into its own heaps and reports what is left
// at exit; the stand-in's tables and handles must not be in there.
TEST(SystemMemory, HandlesAndTablesNeverComeFromTheGlobalOperatorNew)
{
    const QelTest::TemporaryDirectory directory("winapi-sysmem-");
    const std::string file = directory.Path() + "/a.txt";
    const std::string pattern = directory.Path() + "/*";
    const std::string mutexName = "SystemMemory-" + std::to_string(getpid());
    close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));

    const long before = liveBlocks;
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 1, nullptr);
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    HANDLE named = CreateMutexA(nullptr, FALSE, mutexName.c_str());
    HANDLE self = OpenThread(0, FALSE, GetCurrentThreadId());
    HANDLE thread = CreateThread(nullptr, 0, ReturnAtOnce, nullptr, 0, nullptr);
    HANDLE opened =
        CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(pattern.c_str(), &data);
    HANDLE copy = nullptr;
    EXPECT_TRUE(DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &copy, 0, FALSE, 0));
    const long whileOpen = liveBlocks - before;

    for (HANDLE handle : {event, semaphore, mutex, named, self, thread, opened, copy})
        ASSERT_NE(handle, nullptr);
    ASSERT_NE(opened, INVALID_HANDLE_VALUE);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    for (HANDLE handle : {event, semaphore, mutex, named, self, thread, opened, copy})
        EXPECT_TRUE(CloseHandle(handle));
    EXPECT_TRUE(FindClose(find));
    const long afterClose = liveBlocks - before;

    EXPECT_EQ(whileOpen, 0);
    EXPECT_EQ(afterClose, 0); // nothing of the stand-in's went back through operator delete either
}
} // namespace
#endif
