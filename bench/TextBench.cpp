// One 800x600 frame of 100 wrapped paragraphs: Text actors in a 4 x 25 grid,
// each breaking its 120 characters into lines of the built-in font, drawn by
// the Direct3D renderer over the stand-in and presented. Its peer presents
// the same glyph quads, captured from one such frame, under the same
// transforms and blending, without the actors and without layout: the ratio
// is what the walk, the line breaking and the alignment cost on top of the
// rasterizing both share.
#include "Common/Graphic.h"
#include "Common/Text.h"
#include "TeskSources/Common/FontSystem.h"
#include "bench/RatioReporter.h"
#include "tests/render/RenderingLayer.h"
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
const int Columns = 4;
const int Rows = 25;
const char* const Paragraph =
    "The quick brown fox jumps over the lazy dog while the five boxing wizards jump "
    "quickly and a sphinx of black quartz judges my vow.";

// What the text drawing asked of the renderer: a world transform for each
// actor, then its glyphs.
struct Op
{
    bool transform;
    Qel::Matrix32 matrix;
    Qel::Texture* texture;
    Qel::Vector2 min, max, uvMin, uvMax;
    Qel::Color color;
};

class CapturingRenderer : public DX8Renderer
{
public:
    void MultiplyTransform(const Qel::Matrix32& matrix) override
    {
        if (capturing)
            ops.push_back({true, matrix, nullptr, {}, {}, {}, {}, {}});
        DX8Renderer::MultiplyTransform(matrix);
    }
    void DrawTexturedRect2d(Qel::Texture* texture, const Qel::Vector2& min, const Qel::Vector2& max,
                            const Qel::Vector2& uvMin, const Qel::Vector2& uvMax, float angle,
                            const Qel::Vector2& scale, const Qel::Color& color, int mode) override
    {
        if (capturing)
            ops.push_back({false, {}, texture, min, max, uvMin, uvMax, color});
        DX8Renderer::DrawTexturedRect2d(texture, min, max, uvMin, uvMax, angle, scale, color, mode);
    }

    bool capturing = false;
    std::vector<Op> ops;
};

PlatformRenderer* CreateCapturingRenderer()
{
    return new CapturingRenderer;
}

// The rendering layer, the font system and the paragraphs, for the program.
struct Stage
{
    Stage()
    {
        RenderTest::StartRenderingLayer(800, 600, &CreateCapturingRenderer);
        renderer = static_cast<CapturingRenderer*>(RendererSubsystem.instance);
        FontSubsystem.instance = FontSubsystem.CreateInstance();
        FontSubsystem.instance->Init();
        root.size = Qel::Vector2(800, 600);
        root.compound = true;
        for (int i = 0; i < Columns * Rows; ++i)
        {
            auto* text = new Qel::Text;
            text->position = Qel::Vector2(float(i % Columns * 200 + 2), float(i / Columns * 24));
            text->size = Qel::Vector2(196, 24);
            text->fontSize = 6;
            text->textColor = Qel::Color(0xFFFFFFFFu - uint32_t(i));
            text->text = Paragraph;
            root.actors.Add(text);
        }
        root.Update(0);
        Begin();
        renderer->capturing = true;
        root.Render();
        renderer->capturing = false;
        renderer->EndFrame();
    }
    ~Stage()
    {
        root.actors.Clear();
        FontSubsystem.instance->Shutdown();
        delete FontSubsystem.instance;
        FontSubsystem.instance = nullptr;
        RenderTest::StopRenderingLayer();
    }

    void Begin()
    {
        renderer->SetProjection2D(0, 0, 800, 600);
        renderer->BeginFrame();
        renderer->ClearScreen(Qel::Color(0xFF000000u));
    }

    CapturingRenderer* renderer = nullptr;
    Qel::Graphic root;
};

Stage& TheStage()
{
    static Stage stage;
    return stage;
}

void BM_WrappedParagraphs(benchmark::State& state)
{
    Stage& stage = TheStage();
    for (auto _ : state)
    {
        stage.Begin();
        stage.root.Render();
        stage.renderer->EndFrame();
    }
    state.counters["glyphs"] = double(stage.renderer->ops.size() - Columns * Rows);
}
BENCHMARK(BM_WrappedParagraphs)->Unit(benchmark::kMillisecond);

void BM_SameGlyphQuads(benchmark::State& state)
{
    Stage& stage = TheStage();
    PlatformRenderer* renderer = stage.renderer;
    for (auto _ : state)
    {
        stage.Begin();
        bool pushed = false;
        for (const Op& op : stage.renderer->ops)
        {
            if (op.transform)
            {
                if (pushed)
                    renderer->PopTransform(false);
                renderer->PushTransform(false);
                renderer->MultiplyTransform(op.matrix);
                renderer->SetBlendFunc(4, 5);
                pushed = true;
                continue;
            }
            renderer->DrawTexturedRect2d(op.texture, op.min, op.max, op.uvMin, op.uvMax, 0.0f,
                                         Qel::Vector2(1, 1), op.color, 0);
        }
        if (pushed)
            renderer->PopTransform(false);
        stage.renderer->EndFrame();
    }
}
BENCHMARK(BM_SameGlyphQuads)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksWithRatio(argc, argv, "BM_WrappedParagraphs", "BM_SameGlyphQuads",
                                  [](double time, double ratio)
                                  {
                                      std::printf("100 wrapped paragraphs: %.3f ms a frame, %.2fx the same "
                                                  "glyph quads without layout\n",
                                                  time, ratio);
                                  });
}
