// What must happen before ExitProcess ends the process, for parts of the
// stand-in that change things outside it (the display mode).
#pragma once

namespace WinApiStandIn
{
// Runs once in ExitProcess before the streams are flushed; null removes it.
void SetExitProcessHook(void (*hook)());
} // namespace WinApiStandIn
