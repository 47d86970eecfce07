// The rendering layer started for real over the Direct3D stand-in: one
// display, the game window of the given size, the Direct3D renderer.
#pragma once
#include "Common/Exception.h"
#include "Common/Texture.h"
#include "Common/VarManager.h"
#include "Platforms/Linux/WinApi/Display.h"
#include "TeskSources/Common/GameRenderWindow.h"
#include "TeskSources/Platforms/Win32/Win32DX8Device.h"
#include "TeskSources/Platforms/Win32/Win32DX8Renderer.h"
#include "TeskSources/Platforms/Win32/Win32GameRenderWindow.h"
#include "TeskSources/Platforms/Win32/Win32VideoSystem.h"
#include "tests/render/RenderingLayer.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace RenderTest
{
class DX8Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartRenderingLayer(64, 48);
        renderer = static_cast<DX8Renderer*>(RendererSubsystem.instance);
    }

    void TearDown() override { StopRenderingLayer(); }

    // Frame bracket with the projection of the window, as a game frame has it.
    void Begin(uint32_t clear = 0xFF000000u)
    {
        GameRenderWindow* window = GameRenderWindowSubsystem.GetInstance();
        renderer->SetProjection2D(0, 0, float(window->GetWidth()), float(window->GetHeight()));
        renderer->BeginFrame();
        renderer->ClearScreen(Qel::Color(clear));
    }

    // The back buffer as presented (read before EndFrame presents it).
    std::vector<uint32_t> Capture(uint32_t& width, uint32_t& height)
    {
        std::unique_ptr<uint32_t[]> pixels(
            static_cast<uint32_t*>(renderer->GetMainRenderContext()->CaptureBackBuffer(width, height)));
        return std::vector<uint32_t>(pixels.get(), pixels.get() + size_t(width) * height);
    }

    uint32_t PixelAt(int x, int y)
    {
        uint32_t w = 0, h = 0;
        std::vector<uint32_t> pixels = Capture(w, h);
        return pixels[size_t(y) * w + size_t(x)] & 0x00FFFFFFu;
    }

    DX8Renderer* renderer = nullptr;
};

// A texture made from an A8R8G8B8 image whose pixels the test gives.
inline Qel::MemoryTexture MakeImage(int width, int height, const std::vector<uint32_t>& pixels)
{
    Qel::MemoryTexture image(width, height, Qel::PIXEL_FORMAT_A8R8G8B8, 1.0f, 1.0f, 1);
    uint8_t* data = image.GetLevelData(0);
    for (size_t i = 0; i < pixels.size(); ++i)
        for (int b = 0; b < 4; ++b)
            data[i * 4 + b] = uint8_t(pixels[i] >> (8 * b));
    return image;
}
} // namespace RenderTest
