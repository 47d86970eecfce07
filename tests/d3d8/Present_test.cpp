// Presenting: frame capture to PNG files and the frame-driven clock.
#include "Platforms/Linux/D3D8/Presenting.h"
#include "Platforms/Linux/WinApi/FrameClock.h"
#include "Platforms/Linux/WinApi/Kernel.h"
#include "tests/d3d8/D3D8TestSupport.h"
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <png.h>
#include <thread>

using namespace D3D8Test;

namespace
{
const HWND gameWindow = reinterpret_cast<HWND>(0x4321);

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
    Directory()
    {
        char pattern[] = "/tmp/captureXXXXXX";
        path = mkdtemp(pattern);
    }
    ~Directory() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

TEST(Present, CapturesEveryFrameOfTheDeviceSwapChain)
{
    Directory directory;
    std::string pattern = directory.path.string() + "/frame%03d.png";
    D3D8StandIn::SetCaptureForTesting(pattern.c_str(), 0);
    D3D8StandIn::SetPacingForTesting(false);
    {
        TestDevice device(6, 4, D3DFMT_X8R8G8B8, false, gameWindow);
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
            ASSERT_EQ(rgba.size(), 6u * 4u * 4u) << name;
            EXPECT_EQ(width, 6u);
            EXPECT_EQ(height, 4u);
            uint32_t c = colors[i];
            const uint8_t expected[4] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 255};
            for (size_t p = 0; p < rgba.size(); p += 4)
                ASSERT_TRUE(std::equal(expected, expected + 4, &rgba[p])) << name;
        }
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
    for (const Case& c : cases)
        EXPECT_EQ(D3D8Detail::CaptureFileName(c.pattern, 7), c.expected) << c.pattern;
}

TEST(Present, FrameClockMovesOnlyWithPresentsAndThePresentersSleep)
{
    WinApiStandIn::SetFrameClockForTesting(16);
    {
        TestDevice device(4, 4, D3DFMT_X8R8G8B8, false, gameWindow);
        DWORD start = GetTickCount();
        LARGE_INTEGER before, after;
        QueryPerformanceCounter(&before);
        EXPECT_EQ(timeGetTime(), start);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        QueryPerformanceCounter(&after);
        EXPECT_EQ(GetTickCount() - start, 32u);
        EXPECT_EQ(after.QuadPart - before.QuadPart, 32 * 10000);

        Sleep(5); // this thread presented: the clock moves, nobody waits
        EXPECT_EQ(timeGetTime() - start, 37u);
        std::thread other([] { Sleep(2); });
        other.join();
        EXPECT_EQ(timeGetTime() - start, 37u);
    }
    WinApiStandIn::SetFrameClockForTesting(0);
}
} // namespace
