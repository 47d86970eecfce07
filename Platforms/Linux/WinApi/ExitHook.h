// What must happen before ExitProcess ends the process, for parts of the
// stand-in that change things outside it (the display mode).
#pragma once

namespace WinApiStandIn
{
// Runs once in ExitProcess before the streams are flushed; null removes it.
void SetExitProcessHook(void (*hook)());
// Ends the process as ExitProcess does, but without the hook: named objects
// whose last handle it holds go, the standard streams are flushed, and
// `lastLine` (when given) is written to standard error last.
[[noreturn]] void EndProcessNow(int code, const char* lastLine = nullptr);
} // namespace WinApiStandIn
