// Presenting a finished frame: the window (through SDL, one upload of the
// back buffer into a streaming texture), frame capture to PNG files, the
// close request after a given number of frames, and pacing to the display's
// refresh or to the deterministic clock.
#include "Platforms/Linux/D3D8/Internal.h"
#include "Platforms/Linux/D3D8/Presenting.h"
#include "Platforms/Linux/WinApi/Display.h"
#include "Platforms/Linux/WinApi/FrameClock.h"
#include "Platforms/Linux/WinApi/WindowBridge.h"
#include <SDL.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

int Refresh(SDL_Window* window, UINT adapter)
{
    SDL_DisplayMode mode;
    if (window && SDL_GetWindowDisplayMode(window, &mode) == 0 && mode.refresh_rate > 0)
        return mode.refresh_rate;
    if (adapter < WinApiStandIn::GetDisplayCount())
    {
        DWORD rate = WinApiStandIn::GetDisplay(adapter).currentMode.refreshRate;
        if (rate > 0)
            return int(rate);
    }
    return 60;
}
} // namespace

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

Presenter::~Presenter()
{
    // The window may be gone, and its renderer with it (and our texture).
    if (texture && window && WinApiStandIn::GetSdlWindow(lastWindow) == window &&
        SDL_GetRenderer(window) == renderer)
        SDL_DestroyTexture(texture);
}

void Presenter::Show(SDL_Window* sdlWindow, PixelBuffer& frame)
{
    if (sdlWindow != window)
    {
        window = sdlWindow;
        texture = nullptr;
        renderer = nullptr;
    }
    SDL_Renderer* current = SDL_GetRenderer(window);
    // The frame is drawn in memory already: SDL's software renderer copies
    // it to the window. An OpenGL renderer would load the system's GL
    // driver, whose C++ allocations (through the engine's operator new)
    // live until the library is unloaded and fill the engine's leak report.
    if (!current)
    {
        // Nor may SDL put the window's framebuffer on an OpenGL texture.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        current = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!current)
        return;
    if (current != renderer)
    {
        renderer = current;
        texture = nullptr;
    }
    if (texture && (textureWidth != frame.width || textureHeight != frame.height))
    {
        SDL_DestroyTexture(texture);
        texture = nullptr;
    }
    if (!texture)
    {
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    int(frame.width), int(frame.height));
        if (!texture)
            return;
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
        textureWidth = frame.width;
        textureHeight = frame.height;
    }
    SDL_UpdateTexture(texture, nullptr, frame.bits.data(), int(frame.pitch));
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
}

void Presenter::Present(const PresentTarget& target, PixelBuffer& frame)
{
    SDL_Window* sdlWindow = WinApiStandIn::GetSdlWindow(target.window);
    lastWindow = target.window;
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
    using Clock = std::chrono::steady_clock;
    auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / Refresh(sdlWindow, target.adapter)));
    auto now = Clock::now();
    if (nextRefresh > now && nextRefresh - now <= period)
    {
        std::this_thread::sleep_until(nextRefresh);
        nextRefresh += period;
    }
    else
        nextRefresh = now + period;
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

void D3D8StandIn::SetPacingForTesting(bool pace)
{
    auto& s = D3D8Detail::TheSettings();
    std::lock_guard<std::mutex> guard(s.lock);
    s.pace = pace;
}
