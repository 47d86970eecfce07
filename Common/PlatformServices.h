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
// The system's id of this process.
std::uint32_t GetCurrentProcessSystemId();
// Whether a process with that id is running now.
bool IsProcessRunning(std::uint32_t systemId);
// The system's id of the calling thread.
std::uint32_t GetCurrentThreadSystemId();
// Whether a thread of this process with that id is still running.
bool IsThreadRunning(std::uint32_t systemId);
// A thread killed from outside is not ended between these calls (they nest),
// so that it never leaves a lock it holds or waits for behind.
void HoldOffTermination();
void AllowTermination();
// Sleeps while *word equals expected, at most the given milliseconds (it may
// also return without a wake); wakes one thread sleeping on word. Never ends
// a killed thread.
const std::uint32_t WaitWithoutLimit = 0xFFFFFFFFu;
void WaitOnWord(volatile std::uint32_t* word, std::uint32_t expected, std::uint32_t milliseconds);
void WakeOneOnWord(volatile std::uint32_t* word);
} // namespace Detail
} // namespace Qel
