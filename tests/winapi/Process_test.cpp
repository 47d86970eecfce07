/*
 * Checks the Windows-style process calls against what Linux reports directly: the executable path
 * from /proc/self/exe, thread and process ids from gettid and getpid, process liveness through
 * OpenProcess and GetExitCodeProcess, per-thread last-error values, tracer detection, the flushing
 * done by ExitProcess, system info and accumulated processor time. Several tests fork a child and
 * learn what the call saw there only from the child's exit status, so the child must end with
 * _exit and report through that status alone.
 */
#include "Platforms/Linux/WinApi/Kernel.h"
#include <gtest/gtest.h>
#include <climits>
#include <cstdio>
#include <iostream>
#include <string>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
// Reads at most PATH_MAX bytes, so the extra zeroed byte stays NUL; a failed readlink gives an
// empty string, which makes later comparisons fail rather than crash.
std::string ExecutablePath()
{
    char buffer[PATH_MAX + 1] = {};
    ssize_t length = readlink("/proc/self/exe", buffer, PATH_MAX);
    return length > 0 ? std::string(buffer, size_t(length)) : std::string();
}

TEST(Process, GetModuleFileNameGivesTheExecutable)
{
    char buffer[MAX_PATH * 4];
    // Seeds a non-success error so the last check proves the call itself sets ERROR_SUCCESS.
    SetLastError(ERROR_INVALID_HANDLE);
    DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof(buffer));
    EXPECT_EQ(std::string(buffer), ExecutablePath());
    EXPECT_EQ(length, ExecutablePath().size());
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
}

TEST(Process, GetModuleFileNameCutsLikeWindows)
{
    const std::string path = ExecutablePath();
    // The size-4 case below is a truncation only when the path is longer than four characters.
    ASSERT_GT(path.size(), 4u);
    // nSize too small by one, much too small, one: the path is cut to nSize - 1 characters and NUL.
    for (DWORD size : {DWORD(path.size()), DWORD(4), DWORD(1)})
    {
        // The buffer is longer than the path and filled with '#', so a byte written at index nSize
        // or beyond shows up. Example: for a 10-character path and nSize 4, the call must return
        // 4, copy the first 3 characters, put NUL at index 3, and leave index 4 as '#'.
        std::string buffer(path.size() + 8, '#');
        SetLastError(0);
        DWORD result = GetModuleFileNameA(nullptr, &buffer[0], size);
        EXPECT_EQ(result, size);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
        EXPECT_EQ(std::string(buffer.c_str()), path.substr(0, size - 1));
        EXPECT_EQ(buffer[size], '#') << "wrote past nSize";
    }
    // path.size() + 1 holds the path and its NUL exactly, so the full length comes back with no
    // truncation.
    std::string exact(path.size() + 1, '#');
    EXPECT_EQ(GetModuleFileNameA(nullptr, &exact[0], DWORD(exact.size())), path.size());
    EXPECT_EQ(std::string(exact.c_str()), path);

    char untouched = '#';
    // With nSize zero nothing may be written, not even a NUL.
    EXPECT_EQ(GetModuleFileNameA(nullptr, &untouched, 0), 0u);
    EXPECT_EQ(untouched, '#');
}

TEST(Process, ThreadAndProcessIds)
{
    DWORD mine = GetCurrentThreadId();
    EXPECT_EQ(mine, DWORD(syscall(SYS_gettid)));
    EXPECT_EQ(GetCurrentProcessId(), DWORD(getpid()));
    DWORD other = 0;
    // A second thread must see a different, non-zero id, and the calling thread's id must be the
    // same afterwards.
    std::thread([&] { other = GetCurrentThreadId(); }).join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, mine);
    EXPECT_EQ(GetCurrentThreadId(), mine);

    // A forked child's thread has an id of its own, not the parent's remembered one.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(GetCurrentThreadId() == DWORD(syscall(SYS_gettid)) && GetCurrentThreadId() != mine ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Another process opens while it runs; an ended one, reaped or not, does not,
// and a handle taken while it ran sees it end.
TEST(Process, OtherProcessesAreRunningUntilTheyEnd)
{
    // Returns the process's exit code, 0xFFFFFFFF when OpenProcess fails with
    // ERROR_INVALID_PARAMETER, and 0 for any other failure, so each outcome differs from
    // STILL_ACTIVE.
    auto exitCode = [](DWORD id)
    {
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
        DWORD code = 1;
        if (!process)
            return GetLastError() == ERROR_INVALID_PARAMETER ? DWORD(0xFFFFFFFF) : DWORD(0);
        EXPECT_TRUE(GetExitCodeProcess(process, &code));
        CloseHandle(process);
        return code;
    };
    EXPECT_EQ(exitCode(GetCurrentProcessId()), DWORD(STILL_ACTIVE));
    EXPECT_EQ(exitCode(1), DWORD(STILL_ACTIVE)); // init, always there
    // The child blocks reading this pipe, so it is certainly still running until the parent writes
    // its one byte.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        char byte;
        // Exits 3 after reading the byte, 4 if the read fails.
        _exit(read(gate[0], &byte, 1) == 1 ? 3 : 4);
    }
    // Opened while the child runs, so it can later show that an existing handle reports the end.
    HANDLE held = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(child));
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(exitCode(DWORD(child)), DWORD(STILL_ACTIVE));
    ASSERT_EQ(write(gate[1], "x", 1), 1);
    siginfo_t ended{};
    // WNOWAIT waits for the exit but leaves the child unreaped, so the next lookup meets a zombie.
    ASSERT_EQ(waitid(P_PID, id_t(child), &ended, WEXITED | WNOWAIT), 0); // a zombie now
    EXPECT_EQ(exitCode(DWORD(child)), DWORD(0xFFFFFFFF));
    DWORD code = STILL_ACTIVE;
    EXPECT_TRUE(GetExitCodeProcess(held, &code));
    EXPECT_NE(code, DWORD(STILL_ACTIVE));
    int status = 0;
    // Reaps the child; its id must still fail to open afterwards.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(exitCode(DWORD(child)), DWORD(0xFFFFFFFF));
    CloseHandle(held);
    close(gate[0]);
    close(gate[1]);
}

TEST(Process, LastErrorIsPerThread)
{
    // Set on this thread only; the new thread must start at ERROR_SUCCESS and its own SetLastError
    // must not reach back here.
    SetLastError(ERROR_ACCESS_DENIED);
    DWORD seen = 1;
    std::thread(
        [&]
        {
            seen = GetLastError();
            SetLastError(ERROR_FILE_NOT_FOUND);
        })
        .join();
    EXPECT_EQ(seen, DWORD(ERROR_SUCCESS));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
}

TEST(Process, IsDebuggerPresentSeesATracer)
{
    EXPECT_FALSE(IsDebuggerPresent());
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // 77 marks that tracing was refused, so the parent can skip instead of failing.
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(77);
        // After PTRACE_TRACEME the parent is the tracer, so the call must see one and exit 1.
        _exit(IsDebuggerPresent() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "ptrace not permitted here";
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(ProcessDeathTest, ExitProcessFlushesStreamsAndUsesTheCode)
{
    // Fully buffered stderr holds the fprintf text until flushed; the expected output needs
    // ExitProcess to flush stdio and std::clog in that order and exit with code 3.
    EXPECT_EXIT(
        {
            setvbuf(stderr, nullptr, _IOFBF, 4096);
            fprintf(stderr, "stdio pending;");
            std::clog << "clog pending";
            ExitProcess(3);
        },
        testing::ExitedWithCode(3), "stdio pending;clog pending");
}

TEST(Process, SystemInfo)
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    EXPECT_EQ(info.dwPageSize, DWORD(sysconf(_SC_PAGESIZE)));
    // Fixed at 64 KiB, independent of the page size.
    EXPECT_EQ(info.dwAllocationGranularity, 65536u);
    EXPECT_EQ(info.dwNumberOfProcessors, DWORD(sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_GE(info.dwNumberOfProcessors, 1u);
}

TEST(Process, ProcessTimesGrowWithWork)
{
    FILETIME creation, exitTime, kernel, user;
    ASSERT_TRUE(GetProcessTimes(GetCurrentProcess(), &creation, &exitTime, &kernel, &user));
    // Adds kernel and user time, each rebuilt as a 64-bit count from its high and low halves.
    auto total = [&]
    {
        return (ULONGLONG(kernel.dwHighDateTime) << 32 | kernel.dwLowDateTime) +
               (ULONGLONG(user.dwHighDateTime) << 32 | user.dwLowDateTime);
    };
    ULONGLONG before = total();
    // volatile keeps the busy loop from being removed, so the work really uses processor time.
    volatile unsigned spin = 0;
    LARGE_INTEGER start, now;
    QueryPerformanceCounter(&start);
    do
    {
        for (int i = 0; i < 100000; ++i)
            spin = spin + 1;
        QueryPerformanceCounter(&now);
    } while (now.QuadPart - start.QuadPart < 200000); // 20 ms of work
    ASSERT_TRUE(GetProcessTimes(GetCurrentProcess(), &creation, &exitTime, &kernel, &user));
    EXPECT_GT(total(), before);
    // A null handle, unlike the current-process pseudo-handle, must be refused.
    EXPECT_FALSE(GetProcessTimes(nullptr, &creation, &exitTime, &kernel, &user));
}
} // namespace
