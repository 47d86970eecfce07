/*
 * Implements Windows process calls on Linux. ExitProcess first runs, at most once, a hook
 * installed through SetExitProcessHook, then EndProcessNow flushes every stream, writes a last
 * line to fd 2 and calls _exit. Ids and paths come from system calls and /proc; the calling
 * thread's id is cached per thread and cleared in a forked child. GetProcessTimes combines
 * getrusage with a start time worked out once from /proc/self/stat. OpenProcess wraps another pid
 * in a ProcessObject handle, and GetExitCodeProcess asks kill and /proc whether that pid still
 * runs.
 */
#include "Platforms/Linux/WinApi/Kernel.h"
#include "Platforms/Linux/WinApi/ExitHook.h"
#include "Platforms/Linux/WinApi/KernelInternal.h"
#include "Platforms/Linux/WinApi/KernelObject.h"
#include "Platforms/Linux/WinApi/Posix.h"
#include <atomic>
#include <climits>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <iterator>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace
{
// The process's start in real time, from the kernel's record of it (clock
// ticks since boot); worked out once, on first use, so that threads started
// by static constructors read it safely.
timespec ProcessStart()
{
    // A function-local static is initialised exactly once, even when several threads call at the
    // same time, so the lambda below runs only on the first call.
    static const timespec start = []
    {
        // Both clocks are read back to back, so that "now since boot" and "now in real time"
        // describe the same moment.
        timespec real{}, boot{};
        clock_gettime(CLOCK_REALTIME, &real);
        clock_gettime(CLOCK_BOOTTIME, &boot);
        unsigned long long startTicks = 0;
        std::ifstream stat("/proc/self/stat");
        // The whole stat line is read, because the command name inside parentheses may contain
        // spaces or ')'.
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The command name may hold anything; starttime is the 20th field after it.
        const size_t close = text.rfind(')');
        const long ticks = sysconf(_SC_CLK_TCK);
        // If the file cannot be read or parsed, or the tick rate is unknown, the current time is
        // returned instead of a start time.
        if (close == std::string::npos || ticks <= 0 ||
            sscanf(text.c_str() + close + 1,
                   " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                   &startTicks) != 1)
            return real;
        // Seconds from the process start to now, for example boot time 1000.5 s with starttime
        // 5000 ticks at 100 ticks/s gives 1000.5 - 50 = 950.5 s.
        const long double sinceStart =
            (boot.tv_sec + boot.tv_nsec / 1e9L) - static_cast<long double>(startTicks) / ticks;
        // A negative difference is clamped to zero, so the start time never comes after the moment
        // it was computed.
        const long double at = real.tv_sec + real.tv_nsec / 1e9L - (sinceStart > 0 ? sinceStart : 0);
        timespec result{};
        result.tv_sec = time_t(at);
        // The fraction left after truncating to whole seconds becomes nanoseconds, for example
        // 0.25 s gives 250000000.
        result.tv_nsec = long((at - result.tv_sec) * 1e9L);
        return result;
    }();
    return start;
}

// gettid is a system call, and locks ask for the id on every operation.
// 0 means "not read yet"; a forked child's only thread drops the parent's value.
thread_local DWORD cachedThreadId = 0;

// Installed as the pthread_atfork child handler by GetCurrentThreadId, so it runs in the child's
// only thread.
void ForgetThreadIdInChild()
{
    cachedThreadId = 0;
}

// readlink does not NUL-terminate and silently truncates. A result that fills the buffer may
// therefore be cut short, and the buffer is doubled and the read repeated until the result fits.
bool ReadExecutablePath(std::string& path)
{
    std::vector<char> buffer(PATH_MAX);
    for (;;)
    {
        ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return false;
        // A length equal to the buffer size is treated as possible truncation: with PATH_MAX 4096,
        // a return of 4096 retries with 8192 bytes.
        if (size_t(length) < buffer.size())
        {
            path.assign(buffer.data(), size_t(length));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}
} // namespace

namespace
{
// Atomic, so that ExitProcess can take and clear the hook in a single exchange even when two
// threads exit at once.
std::atomic<void (*)()> exitProcessHook{nullptr};
} // namespace

void WinApiStandIn::SetExitProcessHook(void (*hook)())
{
    exitProcessHook = hook;
}

void WinApiStandIn::EndProcessNow(int code, const char* lastLine)
{
    // Named objects are removed first, because _exit below runs no atexit handlers or static
    // destructors that could do it.
    RemoveNamedObjectsAtExit();
    // A report before static construction reached the standard streams ends
    // here too; this makes them, or merely counts once more when they exist.
    std::ios_base::Init streams;
    std::cout.flush();
    std::cerr.flush();
    std::clog.flush();
    fflush(nullptr);
    // write may store only part of the text, so the loop resumes at `done`. It stops on an error
    // or a zero write rather than spinning.
    for (size_t done = 0, length = lastLine ? strlen(lastLine) : 0; done < length;)
    {
        const ssize_t written =
            WinApiStandIn::RetryOnInterrupt([&] { return write(2, lastLine + done, length - done); });
        if (written <= 0)
            break;
        done += size_t(written);
    }
    // _exit skips every destructor and atexit handler, so the flushes above are the only ones that
    // happen.
    _exit(code);
}

void WINAPI ExitProcess(UINT uExitCode)
{
    // The hook is cleared before it runs, so a hook that itself calls ExitProcess cannot run a
    // second time.
    if (void (*hook)() = exitProcessHook.exchange(nullptr))
        hook();
    WinApiStandIn::EndProcessNow(int(uExitCode));
}

BOOL WINAPI IsDebuggerPresent(void)
{
    // Asked on the way out of every fatal report, also when memory ran out:
    // read into the stack.
    char status[8192];
    // At most 8191 bytes are read, which leaves room for the terminator written after the block.
    size_t length = 0;
    {
        WinApiStandIn::FileDescriptor file(
            WinApiStandIn::RetryOnInterrupt([] { return open("/proc/self/status", O_RDONLY | O_CLOEXEC); }));
        if (file.Get() < 0)
            return FALSE;
        // Reads until the buffer is full, or until end of file or an error returns zero or less.
        while (length < sizeof(status) - 1)
        {
            const ssize_t got = WinApiStandIn::RetryOnInterrupt(
                [&] { return read(file.Get(), status + length, sizeof(status) - 1 - length); });
            if (got <= 0)
                break;
            length += size_t(got);
        }
    }
    // Written after the descriptor has closed. If nothing was read, length is 0 and strstr sees an
    // empty string.
    status[length] = '\0';
    // The leading newline makes only a line that starts with TracerPid match. The 11 skipped
    // characters are exactly "\nTracerPid:", and strtol skips the spaces that follow. A nonzero
    // value is the pid of an attached tracer.
    const char* field = strstr(status, "\nTracerPid:");
    return field && strtol(field + 11, nullptr, 10) != 0 ? TRUE : FALSE;
}

void WINAPI DebugBreak(void)
{
    // Without a debugger attached, the default action for SIGTRAP ends the process with a core
    // dump.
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
    // Only a null module, meaning the executable itself, is supported here.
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
    // The path is read before the buffer is checked, so a path that cannot be read reports
    // ERROR_FILE_NOT_FOUND even when the buffer is also unusable.
    if (nSize == 0 || !lpFilename)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Truncation as on Windows: the path "/usr/bin/game" with nSize 8 copies "/usr/bi" plus a NUL
    // and returns 8, which equals nSize.
    if (path.size() >= nSize)
    {
        memcpy(lpFilename, path.data(), nSize - 1);
        lpFilename[nSize - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    // The copy includes the terminator, but the returned length does not.
    memcpy(lpFilename, path.c_str(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return DWORD(path.size());
}

BOOL WINAPI GetProcessTimes(HANDLE hProcess, LPFILETIME lpCreationTime, LPFILETIME lpExitTime,
                            LPFILETIME lpKernelTime, LPFILETIME lpUserTime)
{
    // Only the current process's pseudo handle is accepted, because getrusage below reports on
    // this process only.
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
    // Converts a timeval to 100 ns units, for example 2 s and 500 µs give 20000000 + 5000 =
    // 20005000.
    auto toUnits = [](const timeval& time)
    { return uint64_t(time.tv_sec) * 10000000u + uint64_t(time.tv_usec) * 10u; };
    if (lpCreationTime)
        *lpCreationTime = WinApiStandIn::ToAbsoluteFileTime(ProcessStart());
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
    // A descriptor counts as closed only when fcntl fails with EBADF. Any other failure leaves it
    // untouched.
    for (int fd = 0; fd <= 2; ++fd)
    {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // open returns the lowest free descriptor, which is normally fd itself. Otherwise it is
        // moved there with dup2. Without this, files opened later could take numbers 0 to 2 and
        // receive standard output.
        int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd)
        {
            dup2(opened, fd);
            close(opened);
        }
    }
}

namespace
{
bool IsProcessRunning(pid_t pid)
{
    // Signal 0 checks only that the pid exists. EPERM means it exists but belongs to another user.
    if (pid <= 0 || (kill(pid, 0) != 0 && errno != EPERM))
        return false;
    // A zombie has ended: only its parent has yet to read its status.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // If /proc cannot be read, the result of kill stands and the process counts as running.
    if (!std::getline(stat, line))
        return true;
    const size_t nameEnd = line.rfind(')');
    // The state letter is two characters past the last ')'. A line too short to hold it is taken
    // as running. Only the state 'Z' counts as ended.
    return nameEnd == std::string::npos || nameEnd + 2 >= line.size() || line[nameEnd + 2] != 'Z';
}

// Only records the pid given to OpenProcess, which GetExitCodeProcess polls later.
class ProcessObject : public WinApiStandIn::KernelObject
{
public:
    explicit ProcessObject(pid_t pid) : pid(pid) {}
    const pid_t pid;
};
} // namespace

HANDLE WINAPI OpenProcess(DWORD, BOOL, DWORD dwProcessId)
{
    // A pid above INT_MAX cannot be a pid_t and is refused before the cast.
    if (dwProcessId > DWORD(INT_MAX) || !IsProcessRunning(pid_t(dwProcessId)))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return (new ProcessObject(pid_t(dwProcessId)))->ToHandle();
}

BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode)
{
    if (!lpExitCode)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The pseudo handle always reports a running process without looking up any object.
    if (hProcess == GetCurrentProcess())
    {
        *lpExitCode = STILL_ACTIVE;
        return TRUE;
    }
    auto process = WinApiStandIn::KernelObject::FromHandle<ProcessObject>(hProcess);
    if (!process)
        return FALSE;
    *lpExitCode = IsProcessRunning(process->pid) ? STILL_ACTIVE : 0;
    return TRUE;
}
