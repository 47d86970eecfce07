// Files opened and closed on several threads at once: each open and close
// updates the one table of the process's open files, which stays whole.
#include "Platforms/Linux/WinApi/WinApi.h"
#include "tests/support/TestSupport.h"
#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
HANDLE Open(const std::string& path, DWORD access, DWORD share)
{
    return CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}
} // namespace

TEST(FileSharingThreads, OpensAndClosesOnSeveralThreadsKeepTheTableWhole)
{
    QelTest::TemporaryDirectory directory{"winapi-sharing-threads-"};
    const int threadCount = 3;
    const int rounds = 20000;
    std::vector<std::string> paths;
    for (int i = 0; i < threadCount; ++i)
    {
        paths.push_back(directory.Path() + "/file" + std::to_string(i));
        directory.Write("file" + std::to_string(i), "content");
    }
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (const std::string& path : paths)
        threads.emplace_back(
            [&failures, path]
            {
                for (int round = 0; round < rounds; ++round)
                {
                    // Every other round two opens of the file at once.
                    HANDLE first = Open(path, GENERIC_READ, FILE_SHARE_READ);
                    HANDLE second =
                        round % 2 ? Open(path, GENERIC_READ, FILE_SHARE_READ) : INVALID_HANDLE_VALUE;
                    if (first == INVALID_HANDLE_VALUE || (round % 2 && second == INVALID_HANDLE_VALUE))
                        ++failures;
                    CloseHandle(first);
                    if (second != INVALID_HANDLE_VALUE)
                        CloseHandle(second);
                }
            });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // Nothing is left of any open: each file opens for writing alone.
    for (const std::string& path : paths)
    {
        HANDLE writer = Open(path, GENERIC_READ | GENERIC_WRITE, 0);
        EXPECT_NE(writer, INVALID_HANDLE_VALUE) << path;
        EXPECT_TRUE(CloseHandle(writer));
    }
}
