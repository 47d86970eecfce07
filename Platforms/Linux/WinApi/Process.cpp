#include "Platforms/Linux/WinApi/Kernel.h"
#include "Platforms/Linux/WinApi/KernelInternal.h"
#include <climits>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace
{
// Near enough to the process's start for GetProcessTimes.
const timespec processStart = []
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}();

// gettid is a system call, and locks ask for the id on every operation.
// 0 means "not read yet"; a forked child's only thread drops the parent's value.
thread_local DWORD cachedThreadId = 0;

void ForgetThreadIdInChild()
{
    cachedThreadId = 0;
}

bool ReadExecutablePath(std::string& path)
{
    std::vector<char> buffer(PATH_MAX);
    for (;;)
    {
        ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return false;
        if (size_t(length) < buffer.size())
        {
            path.assign(buffer.data(), size_t(length));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}
} // namespace

void WINAPI ExitProcess(UINT uExitCode)
{
    std::cout.flush();
    std::cerr.flush();
    std::clog.flush();
    fflush(nullptr);
    _exit(int(uExitCode));
}

BOOL WINAPI IsDebuggerPresent(void)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
    {
        if (line.compare(0, 10, "TracerPid:") == 0)
            return strtol(line.c_str() + 10, nullptr, 10) != 0 ? TRUE : FALSE;
    }
    return FALSE;
}

void WINAPI DebugBreak(void)
{
    raise(SIGTRAP);
}

HANDLE WINAPI GetCurrentProcess(void)
{
    return WinApiStandIn::CurrentProcessPseudoHandle();
}

DWORD WINAPI GetCurrentProcessId(void)
{
    return DWORD(getpid());
}

DWORD WINAPI GetCurrentThreadId(void)
{
    if (cachedThreadId != 0)
        return cachedThreadId;
    // Registered before any value is cached, so no cache survives a fork.
    static const bool forkHandled = pthread_atfork(nullptr, nullptr, &ForgetThreadIdInChild) == 0;
    DWORD id = DWORD(syscall(SYS_gettid));
    if (forkHandled)
        cachedThreadId = id;
    return id;
}

DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize)
{
    if (hModule)
    {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    std::string path;
    if (!ReadExecutablePath(path))
    {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    if (nSize == 0 || !lpFilename)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.size() >= nSize)
    {
        memcpy(lpFilename, path.data(), nSize - 1);
        lpFilename[nSize - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    memcpy(lpFilename, path.c_str(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return DWORD(path.size());
}

BOOL WINAPI GetProcessTimes(HANDLE hProcess, LPFILETIME lpCreationTime, LPFILETIME lpExitTime,
                            LPFILETIME lpKernelTime, LPFILETIME lpUserTime)
{
    if (hProcess != GetCurrentProcess())
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    using WinApiStandIn::ToFileTime;
    auto toUnits = [](const timeval& time)
    { return uint64_t(time.tv_sec) * 10000000u + uint64_t(time.tv_usec) * 10u; };
    if (lpCreationTime)
        *lpCreationTime = WinApiStandIn::ToAbsoluteFileTime(processStart);
    if (lpExitTime)
        *lpExitTime = ToFileTime(0);
    if (lpKernelTime)
        *lpKernelTime = ToFileTime(toUnits(usage.ru_stime));
    if (lpUserTime)
        *lpUserTime = ToFileTime(toUnits(usage.ru_utime));
    return TRUE;
}

void WinApiStandIn::OpenClosedStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd)
    {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd)
        {
            dup2(opened, fd);
            close(opened);
        }
    }
}
