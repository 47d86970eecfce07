// The operating-system services the platform-neutral core calls: debugger
// output and breakpoints, the error box, ending the process, the tick count
// and thread ids. Platforms/Win32 provides them, as it does the performance
// counter of Common/CoreUtils.h.
#pragma once
#include <cstdint>

namespace Qel
{
namespace Detail
{
// Unserialised; the core writes through WriteDebugOutput.
void OutputToDebugger(const char* text);
// A modal box with an OK button and the error icon.
void ShowErrorBox(const char* text, const char* caption);
bool IsDebuggerAttached();
void BreakIntoDebugger();
// Ends the process at once.
[[noreturn]] void EndProcess(unsigned int exitCode);
// Milliseconds, wrapping at 32 bits.
std::uint32_t GetTickCount32();
// The system's id of the calling thread.
std::uint32_t GetCurrentThreadSystemId();
} // namespace Detail
} // namespace Qel
