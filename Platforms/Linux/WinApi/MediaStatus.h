// Media errors for tests: Windows reports none, so a run that wants the
// engine's media-error screen names one here (BRISKO_MEDIA_STATUS), by the
// frames presented so far. The Direct3D stand-in counts its frames here, so
// the file system above sees them without reaching up to it.
//
// Present bumps the count (D3D8StandIn::GetPresentedFrameCount reads it) and
// Qel::Win32::FileSystem::GetMediaStatus answers from it, so the file system needs no hook set by the
// renderer. Test: tests/e2e/MediaStatusRun_test.cpp (the frames named show the error screen, the frames
// around them are those of a run without errors).
#pragma once
#include <cstdint>

namespace WinApiStandIn
{
// A frame of a device's own swap chain was presented.
void CountPresentedFrame();
uint64_t GetPresentedFrameCount();
// BRISKO_MEDIA_STATUS="S:A:B" (read once): S while the presented-frame count
// is at least A and below B; otherwise 0, as when the variable is unset. A
// malformed value is reported once on standard error and means none.
int GetSimulatedMediaStatus();
// Tests: the setting as the variable would hold it (null: none); the count
// restarts at 0.
void SetMediaStatusForTesting(const char* setting);
} // namespace WinApiStandIn
