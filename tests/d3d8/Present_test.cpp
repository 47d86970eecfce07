// Presenting: frame capture to PNG files and the frame-driven clock.
#include "Platforms/Linux/D3D8/Presenting.h"
#include "Platforms/Linux/WinApi/Display.h"
#include "Platforms/Linux/WinApi/FrameClock.h"
#include "Platforms/Linux/WinApi/Kernel.h"
#include "Platforms/Linux/WinApi/MediaStatus.h"
#include "Platforms/Linux/WinApi/User.h"
#include "Platforms/Linux/WinApi/WindowBridge.h"
#include "tests/d3d8/D3D8TestSupport.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <png.h>
#include <SDL.h>
#include <thread>

using namespace D3D8Test;

namespace
{
// This handle serves only as the device window of test devices; no window is created for it.
const HWND gameWindow = reinterpret_cast<HWND>(0x4321);

// Reads a PNG as 8-bit RGBA, 4 bytes a pixel, through libpng's simplified API. Any failure returns
// an empty vector and leaves width and height untouched.
std::vector<uint8_t> ReadRgba(const std::string& path, UINT& width, UINT& height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return {};
    width = image.width;
    height = image.height;
    return pixels;
}

// The stand-in's tests do not link the engine, so no shared test support.
struct Directory
{
    // mkdtemp fills in the XXXXXX of the buffer in place. The destructor removes the directory and
    // all it holds.
    Directory()
    {
        char pattern[] = "/tmp/captureXXXXXX";
        path = mkdtemp(pattern);
    }
    ~Directory() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

// Frames are captured to numbered files starting at frame000. Pacing is off so the presents do not
// wait, and both settings are set back at the end.
TEST(Present, CapturesEveryFrameOfTheDeviceSwapChain)
{
    Directory directory;
    std::string pattern = directory.path.string() + "/frame%03d.png";
    D3D8StandIn::SetCaptureForTesting(pattern.c_str(), 0);
    D3D8StandIn::SetPacingForTesting(false);
    {
        TestDevice device(6, 4, D3DFMT_X8R8G8B8, false, gameWindow);
        // The alpha bytes differ (00, 80, FF), yet every captured pixel below is expected to have
        // alpha 255.
        const DWORD colors[] = {0x00FF0000, 0x8000FF00, 0xFF0000FF};
        for (DWORD color : colors)
        {
            device.Clear(color);
            ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        }
        // Presents of additional swap chains are other windows: not captured.
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 2;
        pp.BackBufferHeight = 2;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = reinterpret_cast<HWND>(0x5555);
        pp.Windowed = TRUE;
        IDirect3DSwapChain8* chain = nullptr;
        ASSERT_EQ(device->CreateAdditionalSwapChain(&pp, &chain), D3D_OK);
        EXPECT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        chain->Release();

        for (int i = 0; i < 3; ++i)
        {
            UINT width = 0, height = 0;
            char name[32];
            std::snprintf(name, sizeof name, "/frame%03d.png", i);
            auto rgba = ReadRgba(directory.path.string() + name, width, height);
            // 6x4 pixels at 4 bytes each make 96 bytes.
            ASSERT_EQ(rgba.size(), 6u * 4u * 4u) << name;
            EXPECT_EQ(width, 6u);
            EXPECT_EQ(height, 4u);
            uint32_t c = colors[i];
            // For 0x8000FF00 the expected RGBA bytes are 00, FF, 00, FF.
            const uint8_t expected[4] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 255};
            for (size_t p = 0; p < rgba.size(); p += 4)
                ASSERT_TRUE(std::equal(expected, expected + 4, &rgba[p])) << name;
        }
        // No fourth file exists, so the additional chain's Present produced no capture.
        EXPECT_FALSE(std::filesystem::exists(directory.path / "frame003.png"));
    }
    D3D8StandIn::SetCaptureForTesting("", 0);
    D3D8StandIn::SetPacingForTesting(true);
}

TEST(Present, CapturePatternsNeedOneNumber)
{
    struct Case
    {
        const char* pattern;
        const char* expected; // for frame 7; empty: refused
    } cases[] = {
        {"/tmp/frame%d.png", "/tmp/frame7.png"},
        {"/tmp/f%04d.png", "/tmp/f0007.png"},
        {"/tmp/100%%_%d.png", "/tmp/100%_7.png"},
        {"/tmp/frame.png", ""},
        {"/tmp/%d_%d.png", ""},
        {"/tmp/%s.png", ""},
        {"/tmp/%n.png", ""},
        {"/tmp/%99999d.png", ""},
    };
    // The pattern is expanded for frame 7. A pattern needs exactly one integer conversion, and %%
    // stays a literal percent sign. Patterns with none, with two, with %s or %n, or with a huge
    // width give an empty result.
    for (const Case& c : cases)
        EXPECT_EQ(D3D8Detail::CaptureFileName(c.pattern, 7), c.expected) << c.pattern;
}

TEST(Present, FrameClockMovesOnlyWithTheMainThreadsPresentsAndSleeps)
{
    // With 16 set, each present of the main thread moves the clock by 16 ms. A main-thread Sleep
    // moves it by the time asked, without waiting.
    WinApiStandIn::SetFrameClockForTesting(16);
    {
        TestDevice device(4, 4, D3DFMT_X8R8G8B8, false, gameWindow);
        DWORD start = GetTickCount();
        Sleep(3); // before any frame too: the main thread never waits
        EXPECT_EQ(timeGetTime() - start, 3u);
        start = GetTickCount();
        LARGE_INTEGER before, after;
        QueryPerformanceCounter(&before);
        // Reading the clock does not move it, and GetTickCount and timeGetTime agree.
        EXPECT_EQ(timeGetTime(), start);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        QueryPerformanceCounter(&after);
        EXPECT_EQ(GetTickCount() - start, 32u);
        // Two presents advance QueryPerformanceCounter by 320000 ticks for 32 ms, that is 10000
        // ticks a millisecond.
        EXPECT_EQ(after.QuadPart - before.QuadPart, 32 * 10000);

        Sleep(5);
        EXPECT_EQ(timeGetTime() - start, 37u);
        // Another thread's Sleep and Present leave the clock where it was, at 37 ms.
        std::thread other(
            [&]
            {
                Sleep(2);
                EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
            });
        other.join();
        EXPECT_EQ(timeGetTime() - start, 37u);
    }
    // The frame clock is set back to 0 so other tests keep their own timing.
    WinApiStandIn::SetFrameClockForTesting(0);
}

TEST(Present, PacingKeepsAGridOfRefreshPeriods)
{
    using Clock = D3D8Detail::RefreshPacer::Clock;
    using std::chrono::microseconds;
    const Clock::duration period = microseconds(16667);
    const Clock::time_point t0 = Clock::time_point() + std::chrono::hours(1);
    // Deadline(now, period) returns the time a frame arriving at now should be shown at.
    D3D8Detail::RefreshPacer pacer;
    // The first frame waits for nothing and starts the grid.
    EXPECT_EQ(pacer.Deadline(t0, period), t0);
    // Frames that come early wait for their point of the grid, however
    // early, and a frame late by less than a period does not move it: after
    // a thousand frames the grid is where it began.
    const microseconds arrivals[] = {microseconds(1000), microseconds(16000), microseconds(17000),
                                     microseconds(5)};
    Clock::time_point due = t0;
    // Frame k is due at t0 + k periods and arrives at the previous point plus an offset. For frame
    // 2 the offset is 17000 µs, which is 333 µs past due, so it is shown at once. Frame 3 arrives
    // 5 µs after the point, early, and waits for t0 + 3 periods.
    for (int frame = 1; frame <= 1000; ++frame)
    {
        due += period;
        Clock::time_point now = due - period + arrivals[frame % 4];
        Clock::time_point deadline = pacer.Deadline(now, period);
        ASSERT_EQ(deadline, std::max(now, due)) << frame;
    }
    EXPECT_EQ(due, t0 + 1000 * period);
    // A stall of more than a period starts a new grid at once.
    Clock::time_point late = due + 3 * period + microseconds(7);
    EXPECT_EQ(pacer.Deadline(late, period), late);
    EXPECT_EQ(pacer.Deadline(late + microseconds(2), period), late + period);
    // So does a faster rate, whose next point would lie further than a period.
    const Clock::duration faster = microseconds(6944);
    // now is 1 µs after the previous deadline, late + period. At the faster rate it is shown at
    // once, and a frame 10 µs later waits for now + faster.
    Clock::time_point now = late + period + microseconds(1);
    EXPECT_EQ(pacer.Deadline(now, faster), now);
    EXPECT_EQ(pacer.Deadline(now + microseconds(10), faster), now + faster);
}

TEST(Present, RefreshRateIsTheDevicesDisplayModeInFullScreenToo)
{
    WinApiStandIn::DisplayInfo display;
    display.widthMillimetres = 300;
    display.heightMillimetres = 200;
    display.desktopMode = {800, 600, 32, 60};
    display.modes = {{800, 600, 32, 60}, {640, 480, 32, 75}, {1024, 768, 32, 0}};
    display.currentMode = display.desktopMode;
    WinApiStandIn::SetDisplaysForTesting({display});
    // With the desktop at 60 Hz, RefreshRate(nullptr, 0) gives 60.
    EXPECT_EQ(D3D8Detail::RefreshRate(nullptr, 0), 60);
    HMONITOR monitor = WinApiStandIn::GetDisplay(0).monitor;
    WinApiStandIn::SetCurrentMode(monitor, &display.modes[1], true); // full screen at 75 Hz
    EXPECT_EQ(D3D8Detail::RefreshRate(nullptr, 0), 75);
    // A full-screen mode with rate 0, or an adapter index that does not exist, gives 60.
    WinApiStandIn::SetCurrentMode(monitor, &display.modes[2], true); // a mode that gives no rate
    EXPECT_EQ(D3D8Detail::RefreshRate(nullptr, 0), 60);
    EXPECT_EQ(D3D8Detail::RefreshRate(nullptr, 7), 60); // no such adapter
    // The mode and the display list are set back so other tests start without them.
    WinApiStandIn::SetCurrentMode(monitor, nullptr, false);
    WinApiStandIn::SetDisplaysForTesting({});
}

// The window shows the back buffer's colours, whatever its alpha.
TEST(Present, ShowsTheFrameInTheWindow)
{
    // The class uses DefWindowProcA, so real windows can be made for the check below.
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "Present Test";
    RegisterClassExA(&windowClass);
    D3D8StandIn::SetPacingForTesting(false);
    // Both back buffer formats are tried. With A8R8G8B8 the frame holds varying alpha, which the
    // window must ignore.
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8})
    {
        HWND window =
            CreateWindowExA(0, "Present Test", "", WS_POPUP, 0, 0, 24, 8, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        {
            TestDevice device(24, 8, format, false, window);
            device.SetRendererStates();
            device.Clear(0x80336699);
            for (int i = 0; i < 6; ++i)
                device.FillRect(float(4 * i), float(i), float(4 * i + 4), 8, 0x30FF8000u * uint32_t(i + 1));
            // The frame is read before Present, so the window is compared with exactly what was
            // drawn.
            std::vector<uint32_t> frame = device.Read();
            ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
            SDL_Surface* surface = SDL_GetWindowSurface(WinApiStandIn::GetSdlWindow(window));
            ASSERT_NE(surface, nullptr);
            ASSERT_EQ(SDL_LockSurface(surface), 0);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 24; ++x)
                {
                    Uint32 shown = 0;
                    // Each pixel is read as 4 bytes. SDL_GetRGB then decodes it by the surface's
                    // own format, so the byte order does not matter.
                    std::memcpy(&shown, static_cast<uint8_t*>(surface->pixels) + y * surface->pitch + 4 * x,
                                4);
                    Uint8 r, g, b;
                    SDL_GetRGB(shown, surface->format, &r, &g, &b);
                    // The drawn value is masked to its low 24 bits, so only red, green and blue
                    // are compared.
                    EXPECT_EQ(uint32_t(r) << 16 | uint32_t(g) << 8 | b, frame[size_t(y) * 24 + x] & 0xFFFFFFu)
                        << format << " at " << x << "," << y;
                }
            SDL_UnlockSurface(surface);
        }
        // The window is destroyed only after the device's scope has ended.
        DestroyWindow(window);
    }
    D3D8StandIn::SetPacingForTesting(true);
}

TEST(Present, CountsTheFramesOfTheDeviceSwapChainForMediaStatus)
{
    D3D8StandIn::SetPacingForTesting(false);
    WinApiStandIn::SetMediaStatusForTesting("-4:2:3");
    {
        TestDevice device(4, 4, D3DFMT_X8R8G8B8, false, gameWindow);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 2;
        pp.BackBufferHeight = 2;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = reinterpret_cast<HWND>(0x5555);
        pp.Windowed = TRUE;
        IDirect3DSwapChain8* chain = nullptr;
        ASSERT_EQ(device->CreateAdditionalSwapChain(&pp, &chain), D3D_OK);
        // Only the device swap chain's presents are counted. Its four give a frame count of 4,
        // though the additional chain presented four times too.
        std::vector<int> statuses;
        for (int i = 0; i < 4; ++i)
        {
            ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
            EXPECT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK); // another window's
            statuses.push_back(WinApiStandIn::GetSimulatedMediaStatus());
        }
        chain->Release();
        EXPECT_EQ(D3D8StandIn::GetPresentedFrameCount(), 4u);
        EXPECT_EQ(statuses, std::vector<int>({0, -4, 0, 0}));
    }
    WinApiStandIn::SetMediaStatusForTesting(nullptr);
    D3D8StandIn::SetPacingForTesting(true);
}
} // namespace
