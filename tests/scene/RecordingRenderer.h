// A renderer that draws nothing and logs the calls the scene makes of it;
// installed as the renderer while it lives.
#pragma once
#include "Common/CoreUtils.h"
#include "TeskSources/Common/PlatformRenderer.h"
#include <string>
#include <vector>

namespace QelTest
{
// Stands in as the renderer. Construction puts it in RendererSubsystem.instance, and destruction
// sets that slot to null whatever it held, so instances should not overlap. Drawing calls do
// nothing. Rectangles, transform multiplies, pushes, pops and blend changes are logged as text
// lines in calls.
class RecordingRenderer : public PlatformRenderer
{
public:
    // With logging false every call is still accepted, but nothing is recorded.
    explicit RecordingRenderer(bool logging = true) : logging(logging) { RendererSubsystem.instance = this; }
    ~RecordingRenderer() override { RendererSubsystem.instance = nullptr; }

    void SetProjection2D(float, float, float, float) override {}
    void DrawAabb2d(const Qel::Vector2& min, const Qel::Vector2& max, const Qel::Color& color, bool) override
    {
        // Numbers print with %g and the colour as eight hex digits, so logs compare as plain
        // strings.
        if (logging)
            Log(Qel::Sprintf("rect %g %g %g %g 0x%08X", min.x, min.y, max.x, max.y, color.value));
    }
    void DrawTexturedQuad2D(Qel::Texture*, const Qel::Vector2[4], const Qel::Vector2[4], const Qel::Color[4],
                            int) override
    {
    }
    void DrawTexturedRect2d(Qel::Texture*, const Qel::Vector2&, const Qel::Vector2&, const Qel::Vector2&,
                            const Qel::Vector2&, float, const Qel::Vector2&, const Qel::Color&, int) override
    {
    }
    void Resize(uint32_t, uint32_t, bool) override {}
    // Reports an empty viewport at the origin.
    void GetViewport(Qel::IntVector2& origin, Qel::IntVector2& size) override
    {
        origin = Qel::IntVector2();
        size = Qel::IntVector2();
    }
    void SetViewport(const Qel::IntVector2&, const Qel::IntVector2&) override {}
    void SetClipRect(const Qel::IntVector2&, const Qel::IntVector2&) override {}
    void ClearScreen(const Qel::Color&) override {}
    // Logs the six matrix entries in the order _11 _12 _21 _22 _31 _32.
    void MultiplyTransform(const Qel::Matrix32& m) override
    {
        if (logging)
            Log(Qel::Sprintf("multiply %g %g %g %g %g %g", m._11, m._12, m._21, m._22, m._31, m._32));
    }
    // The projection flag picks which stack the log line names. These calls rely on Log alone for
    // the logging check.
    void PushTransform(bool projection) override { Log(projection ? "push projection" : "push world"); }
    void PopTransform(bool projection) override { Log(projection ? "pop projection" : "pop world"); }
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
    void SetBlendFunc(int source, int destination) override
    {
        if (logging)
            Log("blend " + std::to_string(source) + " " + std::to_string(destination));
    }
    void SetRenderTargetTexture(Qel::Texture*) override {}
    void Init() override {}
    void Deinit() override {}

    // Public so tests can compare the log directly.
    std::vector<std::string> calls;

private:
    // The single gate for the log.
    void Log(const std::string& call)
    {
        if (logging)
            calls.push_back(call);
    }

    // Fixed at construction.
    bool logging;
};
} // namespace QelTest
