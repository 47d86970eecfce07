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

std::uint32_t GetCurrentThreadSystemId()
{
    return GetCurrentThreadId();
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
