// A renderer that records what the rendering layer asks of it, and a
// configured display table, for the tests of the window and start-up.
#pragma once
#include "Platforms/Linux/WinApi/Display.h"
#include "TeskSources/Common/PlatformRenderer.h"
#include "TeskSources/Platforms/Win32/Win32VideoSystem.h"
#include <string>
#include <vector>

namespace RenderTest
{
// A context whose surface and frame checks always succeed; it counts MakeCurrent calls and
// EndRenderFrame presents so tests can see how often the window used it. CaptureBackBuffer returns
// null and leaves both size arguments unset.
class FakeContext : public RenderContext
{
public:
    bool HasSurfaces() override { return true; }
    void* CaptureBackBuffer(uint32_t&, uint32_t&) override { return nullptr; }
    void MakeCurrent() override { ++madeCurrent; }
    bool BeginRenderFrame() override { return true; }
    bool EndRenderFrame() override
    {
        ++presented;
        return true;
    }
    int madeCurrent = 0;
    int presented = 0;
};

// Every drawing operation does nothing; the ones the layer relies on are recorded.
class FakeRenderer : public PlatformRenderer
{
public:
    void SetProjection2D(float, float, float, float) override {}
    void DrawAabb2d(const Qel::Vector2&, const Qel::Vector2&, const Qel::Color&, bool) override {}
    void DrawTexturedQuad2D(Qel::Texture*, const Qel::Vector2*, const Qel::Vector2*, const Qel::Color*,
                            int) override
    {
    }
    void DrawTexturedRect2d(Qel::Texture*, const Qel::Vector2&, const Qel::Vector2&, const Qel::Vector2&,
                            const Qel::Vector2&, float, const Qel::Vector2&, const Qel::Color&, int) override
    {
    }
    // Records each resize as text: Resize(800, 600, true) becomes "800x600 full", and a windowed
    // resize has no suffix, so tests compare plain strings.
    void Resize(uint32_t width, uint32_t height, bool fullscreen) override
    {
        resizes.push_back(std::to_string(width) + "x" + std::to_string(height) + (fullscreen ? " full" : ""));
    }
    void GetViewport(Qel::IntVector2&, Qel::IntVector2&) override {}
    // Only the size is kept; the origin argument is dropped.
    void SetViewport(const Qel::IntVector2&, const Qel::IntVector2& size) override { viewport = size; }
    void SetClipRect(const Qel::IntVector2&, const Qel::IntVector2&) override {}
    // Stores the packed colour value of each clear, in call order.
    void ClearScreen(const Qel::Color& color) override { clears.push_back(color.value); }
    void MultiplyTransform(const Qel::Matrix32&) override {}
    void PushTransform(bool) override {}
    void PopTransform(bool) override {}
    void SetCurrentTexture(Qel::Texture*, int, int) override {}
    void DrawVector2d(const Qel::Vector2&, const Qel::Vector2&, const Qel::Color&, const Qel::Color&,
                      float) override
    {
    }
    void DrawCircle2d(const Qel::Vector2&, float, const Qel::Color&, int) override {}
    void DrawGradientCircle2d(const Qel::Vector2&, float, const Qel::Color&, const Qel::Color&, int) override
    {
    }
    void DrawLines(const Qel::Vector2*, int, int, const Qel::Color&) override {}
    void SetBlendFunc(int, int) override {}
    // The device of the window's monitor, as the Direct3D renderer finds it.
    int GetDeviceIndexForWindow(HWND window) override
    {
        // Needs VideoSubsystem to hold a Win32VideoSystem with its devices already enumerated.
        // With MONITOR_DEFAULTTONEAREST, a window that lies off every monitor still maps to the
        // closest one.
        return static_cast<Win32VideoSystem*>(VideoSubsystem.GetInstance())
            ->FindDeviceByMonitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
    }
    // Counts every query and always answers true, so each check reports a changed device.
    bool HasDeviceChanged(RenderContext*) override
    {
        ++deviceChanges;
        return true;
    }
    void SetRenderTargetTexture(Qel::Texture*) override {}
    // Init and Deinit write to the static list, so their order stays readable after the renderer
    // that a factory made has been deleted.
    void Init() override { events.push_back("renderer init"); }
    void Deinit() override { events.push_back("renderer deinit"); }
    bool IsDeviceReady() override { return true; }
    // A new FakeContext on each call, whatever window or flag is passed.
    RenderContext* NewRenderContext(HWND, bool) override { return new FakeContext; }

    // Inline static: shared by every FakeRenderer and kept across tests, so a test that reads it
    // clears it first.
    inline static std::vector<std::string> events;
    std::vector<std::string> resizes;
    std::vector<uint32_t> clears;
    Qel::IntVector2 viewport;
    int deviceChanges = 0;
};

// Two monitors: 1920x1080 (primary) and 1280x1024 to its right.
inline void UseTwoMonitors()
{
    WinApiStandIn::DisplayInfo primary;
    primary.desktopMode = {1920, 1080, 32, 60};
    primary.currentMode = primary.desktopMode;
    // Includes an 8-bit and a 16-bit mode next to 32-bit ones, and 1024x768 at two refresh rates,
    // so the same resolution appears more than once.
    primary.modes = {{640, 480, 8, 60},   {640, 480, 32, 60},  {800, 600, 32, 60},   {1024, 768, 32, 60},
                     {1024, 768, 32, 75}, {1280, 720, 32, 60}, {1920, 1080, 32, 60}, {1920, 1080, 16, 60}};
    // Only the primary display is given a physical size.
    primary.widthMillimetres = 480;
    primary.heightMillimetres = 270;
    WinApiStandIn::DisplayInfo second;
    // Left at 1920, equal to the primary's width, the second monitor starts exactly at the
    // primary's right edge.
    second.left = 1920;
    second.desktopMode = {1280, 1024, 32, 60};
    second.currentMode = second.desktopMode;
    second.modes = {{1024, 768, 32, 60}, {1280, 1024, 32, 60}};
    // Replaces the whole display table; tear-down passes an empty list to clear it.
    WinApiStandIn::SetDisplaysForTesting({primary, second});
}
} // namespace RenderTest
