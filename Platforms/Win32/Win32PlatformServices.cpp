/*
 * Maps the engine's platform calls onto Windows functions: debugger output and breaks, error
 * boxes, process exit, tick and performance counters, process and thread checks, termination
 * guards and waits on a 32-bit word.
 */
#include "Common/PlatformServices.h"
#include "Common/CoreUtils.h"
#include "Platforms/Win32/WinApi.h"

namespace Qel
{
namespace Detail
{
void OutputToDebugger(const char* text)
{
    OutputDebugStringA(text);
}

void ShowErrorBox(const char* text, const char* caption)
{
    MessageBoxA(nullptr, text, caption, MB_OK | MB_ICONERROR);
}

bool IsDebuggerAttached()
{
    return IsDebuggerPresent();
}

void BreakIntoDebugger()
{
    DebugBreak();
}

void EndProcess(unsigned int exitCode)
{
    ExitProcess(exitCode);
}

std::uint32_t GetTickCount32()
{
    return GetTickCount();
}

std::uint32_t GetCurrentProcessSystemId()
{
    return GetCurrentProcessId();
}

bool IsProcessRunning(std::uint32_t systemId)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, systemId);
    // Only an invalid-parameter error means the id names no process; any other failure, such as
    // refused access, still counts as running.
    if (!process)
        return GetLastError() != ERROR_INVALID_PARAMETER; // no such process
    DWORD code = 0;
    // Where the exit code cannot be read, the process is counted as running.
    const bool running = !GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

std::uint32_t GetCurrentThreadSystemId()
{
    return GetCurrentThreadId();
}

bool IsThreadRunning(std::uint32_t systemId)
{
    HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, systemId);
    if (!thread)
        return GetLastError() != ERROR_INVALID_PARAMETER; // no such thread
    // A thread handle becomes signalled when the thread ends, so a zero-timeout wait that times
    // out means the thread still runs.
    const bool running = WaitForSingleObject(thread, 0) == WAIT_TIMEOUT;
    CloseHandle(thread);
    return running;
}

// TerminateThread ends a Windows thread at once; the stand-in's kill waits
// for a point where the thread may end, and these keep it out of the locks.
void HoldOffTermination()
{
    WinApiStandIn::HoldOffTermination();
}

void AllowTermination()
{
    WinApiStandIn::AllowTermination();
}

void WaitOnWord(volatile std::uint32_t* word, std::uint32_t expected, std::uint32_t milliseconds)
{
    // Returns on a wake, on a timeout or spuriously, and reports none of these, so the word must
    // be read again afterwards.
    WaitOnAddress(word, &expected, sizeof expected, milliseconds);
}

void WakeOneOnWord(volatile std::uint32_t* word)
{
    WakeByAddressSingle(const_cast<std::uint32_t*>(word));
}
} // namespace Detail

int64_t GetPerformanceCounter()
{
    LARGE_INTEGER value;
    QueryPerformanceCounter(&value);
    return value.QuadPart;
}

int64_t GetPerformanceFrequency()
{
    LARGE_INTEGER value;
    QueryPerformanceFrequency(&value);
    return value.QuadPart;
}
} // namespace Qel
