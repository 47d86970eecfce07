// One frame of 10,000 graphics (100 anchored rows of 99 panels under a root
// whose width changes every frame): update with layout, the render walk
// through BeginDraw/EndDraw on a renderer that draws nothing, and four cursor
// queries. Its peer does the same transforms, colour modulation, renderer
// calls and hit tests over plain arrays, without actors or virtual layout.
#include "Common/CursorRegistry.h"
#include "tests/scene/ApplicationStandIn.h"
#include "Common/Math.h"
#include "Common/Graphic.h"
#include "tests/scene/RecordingRenderer.h"
#include "tests/scene/SceneTestClasses.h"
#include "bench/RatioReporter.h"
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
const int Rows = 100;
const int Columns = 99;
// The tree holds 1 root, 100 rows and 100 × 99 − 1 panels (the last row is one short), so 1 + 100
// + 9900 − 1 = 10,000.
const int GraphicCount = 1 + Rows + Rows * Columns - 1;

class BenchCursors : public Qel::CursorRegistry
{
public:
    BenchCursors() { QelTest::StandIn().cursors = this; }
    ~BenchCursors() override { QelTest::StandIn().cursors = nullptr; }
    uint32_t RegisterCursor(Qel::Graphic* cursor) override { return cursor ? next++ : 0; }
    void ReleaseCursor(uint32_t) override {}

private:
    uint32_t next = 1;
};

// Rows are 6 high at y = r × 6 and anchored left and right, so they follow the root's width.
// Panels are 8 × 6 with a centred pivot and anchored to the horizontal centre. Each panel's
// rotation and colour depend on its column. One Update(0) lays the tree out before the first
// frame.
std::unique_ptr<QelTest::Panel> MakeScene(QelTest::Panel& cursor)
{
    auto root = std::make_unique<QelTest::Panel>();
    root->size = Qel::Vector2(800, 600);
    for (int r = 0; r < Rows; ++r)
    {
        auto* row = new QelTest::Panel;
        row->anchors = Qel::ANCHOR_LEFT | Qel::ANCHOR_RIGHT;
        // The last row spans y = 594 to 600, which holds the query point (400, 597).
        row->position = Qel::Vector2(0, float(r * 6));
        row->size = Qel::Vector2(800, 6);
        root->actors.Add(row);
        // 99 panels a row, one fewer in the last, so that the tree holds 10,000.
        for (int c = 0; c < Columns - (r == Rows - 1 ? 1 : 0); ++c)
        {
            auto* panel = new QelTest::Panel;
            panel->anchors = Qel::ANCHOR_CENTER_H;
            panel->position = Qel::Vector2(float(c * 8 + 4), 3);
            panel->size = Qel::Vector2(8, 6);
            panel->pivot = Qel::Vector2(0.5f, 0.5f);
            panel->rotation = float(c);
            panel->color = Qel::Color(0xFFFFFFFFu - uint32_t(c));
            row->actors.Add(panel);
        }
    }
    // The queries search the whole tree before they find the last row's cursor.
    auto* last = static_cast<Qel::Graphic*>(root->actors[Rows - 1]);
    // Only slots 0 and 3 get a cursor, so the queries for the other players search the whole tree
    // and find nothing.
    last->SetCursor(0, &cursor);
    last->SetCursor(3, &cursor);
    root->Update(0);
    return root;
}

void GraphicFrame(benchmark::State& state)
{
    QelTest::RecordingRenderer renderer(false);
    BenchCursors cursors;
    QelTest::Panel cursor;
    std::unique_ptr<QelTest::Panel> root = MakeScene(cursor);
    int frame = 0;
    uint32_t found = 0;
    for (auto _ : state)
    {
        // The width alternates between 801 and 800, so the anchored layout has work to do on every
        // frame.
        root->size.x = (++frame & 1) ? 801.0f : 800.0f;
        root->SafeUpdate(16);
        // Clearing the log each frame stops it from growing across iterations.
        QelTest::DrawLog().clear();
        root->Render();
        const Qel::RenderContext context = root->CalcFullRenderContext();
        for (int player = 0; player < Qel::Graphic::PlayerCount; ++player)
            found += root->FindCursorInContext(context, player, Qel::Vector2(400, 597));
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * GraphicCount);
}

// The root has parent −1. transform and fullColor hold the accumulated world values, and cursors
// holds one id per player slot, with 0 meaning none.
struct PlainGraphic
{
    int parent;
    Qel::Vector2 position;
    Qel::Vector2 size;
    Qel::Vector2 pivot;
    Qel::Vector2 scale;
    float rotation;
    Qel::Color color;
    Qel::Matrix32 transform;
    Qel::Color fullColor;
    uint32_t cursors[4];
};

Qel::Matrix32 LocalTransform(const PlainGraphic& g)
{
    // The pivot in local units: an 8 × 6 panel with pivot (0.5, 0.5) gives p = (4, 3).
    const Qel::Vector2 p(g.size.x * g.pivot.x, g.size.y * g.pivot.y);
    Qel::Matrix32 m;
    m.MakeTransform(p, g.scale, float(Qel::DegreesToRadians(double(g.rotation))), g.position - p);
    return m;
}

bool PlainHit(const PlainGraphic& g, const Qel::Matrix32& transform, const Qel::Vector2& point)
{
    // The world transform is inverted to bring the point into the graphic's own space. There it is
    // tested against the half-open box from 0 to size.
    const Qel::Vector2 local = transform.CalcInversed().TransformVector(point);
    return local.x >= 0 && local.x < g.size.x && local.y >= 0 && local.y < g.size.y;
}

void PlainFrame(benchmark::State& state)
{
    QelTest::RecordingRenderer renderer(false);
    PlatformRenderer* target = &renderer;
    std::vector<PlainGraphic> graphics;
    graphics.push_back({-1, {}, {800, 600}, {}, {1, 1}, 0, Qel::Color(), {}, {}, {}});
    for (int r = 0; r < Rows; ++r)
    {
        // The row's index is taken before it is pushed, so its panels can point back to it.
        const int row = int(graphics.size());
        graphics.push_back({0, {0, float(r * 6)}, {800, 6}, {}, {1, 1}, 0, Qel::Color(), {}, {}, {}});
        for (int c = 0; c < Columns - (r == Rows - 1 ? 1 : 0); ++c)
            graphics.push_back({row,
                                {float(c * 8 + 4), 3},
                                {8, 6},
                                {0.5f, 0.5f},
                                {1, 1},
                                float(c),
                                Qel::Color(0xFFFFFFFFu - uint32_t(c)),
                                {},
                                {},
                                {}});
    }
    // The last row is followed by Columns − 1 panels, so counting Columns back from the end lands
    // on the row itself.
    PlainGraphic& last = graphics[graphics.size() - Columns];
    // Ids 1 and 2 sit in the same slots as the scene's two SetCursor calls.
    last.cursors[0] = 1;
    last.cursors[3] = 2;
    std::vector<Qel::Matrix32> contexts(graphics.size());
    int frame = 0;
    uint32_t found = 0;
    for (auto _ : state)
    {
        const float width = (++frame & 1) ? 801.0f : 800.0f;
        // The change is +1 or −1 on alternate frames.
        const float change = width - graphics[0].size.x;
        graphics[0].size.x = width;
        for (PlainGraphic& g : graphics)
        {
            // Rows, whose parent is the root, stretch with it as left and right anchors do. Panels
            // shift by half the change as a centre anchor does. The root has parent −1 and moves
            // in neither branch.
            if (g.parent == 0)
                g.size.x += change;
            else if (g.parent > 0)
                g.position.x += change * 0.5f;
            // Parents come before their children in the vector, so a parent's world transform and
            // colour are already current when a child reads them.
            g.transform = LocalTransform(g);
            if (g.parent >= 0)
            {
                g.transform = g.transform * graphics[size_t(g.parent)].transform;
                g.fullColor = graphics[size_t(g.parent)].fullColor * g.color;
            }
            else
                g.fullColor = g.color;
            target->PushTransform(false);
            target->MultiplyTransform(g.transform);
            target->SetBlendFunc(4, 5);
            target->DrawAabb2d(Qel::Vector2(), g.size, g.fullColor, true);
            target->PopTransform(false);
        }
        // Each query computes the contexts again, as the tree walk does.
        for (int player = 0; player < Qel::Graphic::PlayerCount; ++player)
            for (size_t i = 0; i < graphics.size(); ++i)
            {
                const PlainGraphic& g = graphics[i];
                contexts[i] = LocalTransform(g);
                if (g.parent >= 0)
                    contexts[i] = contexts[i] * contexts[size_t(g.parent)];
                // A graphic is hit-tested only if it has a cursor for this player, so only the
                // last row is tested.
                if (g.cursors[player] && PlainHit(g, contexts[i], Qel::Vector2(400, 597)))
                    found += g.cursors[player];
            }
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * GraphicCount);
}

BENCHMARK(GraphicFrame)->Name("Frame/Graphics")->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainFrame)->Name("Frame/PlainArrays")->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    // Graphics time is divided by plain-array time. For example, 900 µs against 300 µs prints
    // 3.00.
    return RunBenchmarksWithRatio(argc, argv, "Frame/Graphics", "Frame/PlainArrays",
                                  [](double time, double ratio)
                                  {
                                      std::printf(
                                          "%d graphics: %.1f us per frame, %.2f x the time of plain arrays\n",
                                          GraphicCount, time, ratio);
                                  });
}
