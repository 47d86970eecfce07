// Settings of presentation that come from the environment.
//
// Present.cpp presents through WinApiStandIn::GetSdlWindow: one copy into the window's own surface, never a
// GL texture (SDL_FRAMEBUFFER_ACCELERATION is 0 unless set); rows are copied when the surface has the
// frame's size and format, a window without alpha reading the frame as XRGB. It writes PNG captures
// (BRISKO_CAPTURE, BRISKO_CAPTURE_FRAMES) and paces to the display's refresh (RefreshPacer: an absolute
// grid of refresh periods of the device display's current mode, full screen too, whatever the presentation
// interval).
#pragma once
#include "Platforms/Linux/WinApi/WinTypes.h"
#include <chrono>
#include <string>

struct SDL_Window;

namespace D3D8Detail
{
// Reads BRISKO_CAPTURE and BRISKO_CAPTURE_FRAMES once, unless a test has set
// them.
void ReadPresentSettings();
// Expands a capture pattern for a frame number; empty when the pattern is
// not one "%d" conversion (with optional flags and width) and literal text.
std::string CaptureFileName(const std::string& pattern, int frame);

// Keeps presents to the display's refresh: each may return at the next point
// of a grid of refresh periods, an absolute deadline, so sleeping adds no
// drift. A frame late by less than a period keeps the grid (the next one is
// due sooner); the first frame, one later than that, or a faster rate starts
// a new grid at once.
class RefreshPacer
{
public:
    using Clock = std::chrono::steady_clock;
    // When the present made at `now` may return; `now` itself: no wait.
    Clock::time_point Deadline(Clock::time_point now, Clock::duration period);

private:
    bool started = false;
    Clock::time_point next;
};

// Refresh rate in Hz that a window's presents keep: the current mode of the
// device's display (the full-screen mode while one is in force), else what
// SDL says of the window's display, else 60.
int RefreshRate(SDL_Window* window, UINT adapter);
} // namespace D3D8Detail
