// Presenting a finished frame: the window (through SDL, one copy of the
// back buffer into the window's surface), frame capture to PNG files, the
// close request after a given number of frames, and pacing to the display's
// refresh or to the deterministic clock.
#include "Platforms/Linux/D3D8/Internal.h"
#include "Platforms/Linux/D3D8/Presenting.h"
#include "Platforms/Linux/WinApi/Display.h"
#include "Platforms/Linux/WinApi/FrameClock.h"
#include "Platforms/Linux/WinApi/MediaStatus.h"
#include "Platforms/Linux/WinApi/WindowBridge.h"
#include <SDL.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <png.h>
#include <thread>

namespace D3D8Detail
{
namespace
{
struct Settings
{
    std::mutex lock;
    bool read = false;
    std::string pattern;
    int closeAfter = 0;
    bool pace = true;
    int frames = 0; // frames of device swap chains presented so far
};

Settings& TheSettings()
{
    static Settings settings;
    return settings;
}

} // namespace

RefreshPacer::Clock::time_point RefreshPacer::Deadline(Clock::time_point now, Clock::duration period)
{
    if (!started || now >= next + period || next > now + period)
    {
        started = true;
        next = now;
    }
    Clock::time_point deadline = std::max(next, now);
    next += period;
    return deadline;
}

int RefreshRate(SDL_Window* window, UINT adapter)
{
    if (adapter < WinApiStandIn::GetDisplayCount())
    {
        DWORD rate = WinApiStandIn::GetDisplay(adapter).currentMode.refreshRate;
        if (rate > 0)
            return int(rate);
    }
    SDL_DisplayMode mode;
    int display = window ? SDL_GetWindowDisplayIndex(window) : -1;
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
        return mode.refresh_rate;
    return 60;
}

void ReadPresentSettings()
{
    Settings& s = TheSettings();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.read)
        return;
    s.read = true;
    if (const char* pattern = std::getenv("BRISKO_CAPTURE"))
    {
        s.pattern = pattern;
        if (!s.pattern.empty() && CaptureFileName(s.pattern, 0).empty())
        {
            std::fprintf(stderr, "BRISKO_CAPTURE needs one %%d for the frame number: \"%s\"\n", pattern);
            s.pattern.clear();
        }
    }
    if (const char* frames = std::getenv("BRISKO_CAPTURE_FRAMES"))
        s.closeAfter = std::max(0, std::atoi(frames));
}

std::string CaptureFileName(const std::string& pattern, int frame)
{
    std::string out;
    bool converted = false;
    for (size_t i = 0; i < pattern.size(); ++i)
    {
        if (pattern[i] != '%')
        {
            out += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%')
        {
            out += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < pattern.size() && std::string("0-+ ").find(pattern[j]) != std::string::npos)
            ++j;
        size_t widthStart = j;
        while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9')
            ++j;
        if (converted || j >= pattern.size() || pattern[j] != 'd' || j - widthStart > 3)
            return {};
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, pattern.substr(i, j - i + 1).c_str(), frame);
        out += buffer;
        converted = true;
        i = j;
    }
    return converted ? out : std::string();
}

bool WritePng(const char* path, PixelBuffer& frame)
{
    FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_byte> row(size_t(frame.width) * 4);
    bool ok = png && info;
    if (ok && setjmp(png_jmpbuf(png)) == 0)
    {
        png_init_io(png, file);
        png_set_IHDR(png, info, frame.width, frame.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        uint32_t opaque = frame.format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0;
        for (UINT y = 0; y < frame.height; ++y)
        {
            const uint32_t* pixels = frame.Pixels32() + size_t(y) * (frame.pitch / 4);
            for (UINT x = 0; x < frame.width; ++x)
            {
                uint32_t c = pixels[x] | opaque;
                row[4 * x] = png_byte(c >> 16);
                row[4 * x + 1] = png_byte(c >> 8);
                row[4 * x + 2] = png_byte(c);
                row[4 * x + 3] = png_byte(c >> 24);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
    }
    else
        ok = false;
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    return std::fclose(file) == 0 && ok;
}

// The frame goes straight into the window's own surface (on X11 a shared
// memory image): it was drawn in memory, and a texture of a GPU renderer, or
// of a software GL, would only cost another upload and copy per frame. SDL
// would put a texture behind the surface unless told not to (the
// environment's SDL_FRAMEBUFFER_ACCELERATION still decides).
namespace
{
// The frame's rows into a surface of its size and format: what SDL's blit
// of one format to itself does, with the C library's faster copy.
bool CopyRows(SDL_Surface* surface, PixelBuffer& frame)
{
    if (SDL_LockSurface(surface) != 0)
        return false;
    for (UINT y = 0; y < frame.height; ++y)
        std::memcpy(static_cast<uint8_t*>(surface->pixels) + size_t(y) * surface->pitch,
                    frame.bits.data() + size_t(y) * frame.pitch, size_t(frame.width) * 4);
    SDL_UnlockSurface(surface);
    return true;
}

void Blit(SDL_Surface* surface, PixelBuffer& frame, Uint32 format)
{
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(frame.bits.data(), int(frame.width),
                                                             int(frame.height), 32, int(frame.pitch), format);
    if (!source)
        return;
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    if (surface->w == int(frame.width) && surface->h == int(frame.height))
        SDL_BlitSurface(source, nullptr, surface, nullptr);
    else
        SDL_BlitScaled(source, nullptr, surface, nullptr);
    SDL_FreeSurface(source);
}
} // namespace

void Presenter::Show(SDL_Window* window, PixelBuffer& frame)
{
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface)
        return;
    // A window without alpha shows the same colours from our pixels read as
    // XRGB: then the rows are copied instead of converted pixel by pixel.
    Uint32 format =
        surface->format->format == SDL_PIXELFORMAT_RGB888 ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_ARGB8888;
    bool copy = surface->format->format == format && surface->w == int(frame.width) &&
                surface->h == int(frame.height);
    if (!copy || !CopyRows(surface, frame))
        Blit(surface, frame, format);
    SDL_UpdateWindowSurface(window);
}

void Presenter::Present(const PresentTarget& target, PixelBuffer& frame)
{
    SDL_Window* sdlWindow = WinApiStandIn::GetSdlWindow(target.window);
    if (sdlWindow)
        Show(sdlWindow, frame);
    if (!target.ownSwapChain)
        return;

    Settings& s = TheSettings();
    bool close = false, pace;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (!s.pattern.empty())
        {
            std::string name = CaptureFileName(s.pattern, s.frames);
            if (!WritePng(name.c_str(), frame))
                std::fprintf(stderr, "Could not write the captured frame \"%s\"\n", name.c_str());
        }
        ++s.frames;
        WinApiStandIn::CountPresentedFrame();
        close = s.closeAfter > 0 && s.frames == s.closeAfter;
        pace = s.pace;
    }
    if (close && target.window)
        WinApiStandIn::PostCloseRequest(target.window);

    if (WinApiStandIn::IsFrameClockOn())
    {
        WinApiStandIn::AdvanceFrameClock();
        return;
    }
    if (!pace || !target.window)
        return;
    // The display's pace, in full screen too (whatever the presentation
    // interval asks): the game loop has no other.
    auto period = std::chrono::duration_cast<RefreshPacer::Clock::duration>(
        std::chrono::duration<double>(1.0 / RefreshRate(sdlWindow, target.adapter)));
    auto now = RefreshPacer::Clock::now();
    auto deadline = pacer.Deadline(now, period);
    if (deadline > now)
        std::this_thread::sleep_until(deadline);
}
} // namespace D3D8Detail

void D3D8StandIn::SetCaptureForTesting(const char* pattern, int closeAfterFrames)
{
    auto& s = D3D8Detail::TheSettings();
    std::lock_guard<std::mutex> guard(s.lock);
    s.read = true;
    s.pattern = pattern ? pattern : "";
    s.closeAfter = closeAfterFrames;
    s.frames = 0;
}

uint64_t D3D8StandIn::GetPresentedFrameCount()
{
    return WinApiStandIn::GetPresentedFrameCount();
}

void D3D8StandIn::SetPacingForTesting(bool pace)
{
    auto& s = D3D8Detail::TheSettings();
    std::lock_guard<std::mutex> guard(s.lock);
    s.pace = pace;
}
