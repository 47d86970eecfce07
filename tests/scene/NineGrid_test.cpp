// Nine-grid panels: the grid for a texture and a size, mirrored and
// collapsed grids, the alpha hit test over the patches, drawing.
#include "Common/NineGrid.h"
#include "tests/scene/ImageTestSupport.h"
#include <gtest/gtest.h>

using namespace Qel;

namespace
{
typedef NineGrid::Patch Patch;

// Builds the nine patches for a texture of tw by th and compares each patch's four corner
// coordinates and four UVs with the expected values. The order is corners, centre, then the edges,
// as the names list shows.
void ExpectGrid(NineGrid& grid, float tw, float th, const Patch (&expected)[9])
{
    Patch patches[NineGrid::PATCH_COUNT];
    grid.BuildGrid(tw, th, patches);
    static const char* const names[] = {"top-left", "top-right", "bottom-left", "bottom-right", "centre",
                                        "top",      "bottom",    "left",        "right"};
    for (int i = 0; i < NineGrid::PATCH_COUNT; ++i)
    {
        const float got[8] = {patches[i].x0,   patches[i].y0,   patches[i].x1,   patches[i].y1,
                              patches[i].uMin, patches[i].vMin, patches[i].uMax, patches[i].vMax};
        const float want[8] = {expected[i].x0,   expected[i].y0,   expected[i].x1,   expected[i].y1,
                               expected[i].uMin, expected[i].vMin, expected[i].uMax, expected[i].vMax};
        for (int k = 0; k < 8; ++k)
            EXPECT_FLOAT_EQ(got[k], want[k]) << names[i] << " value " << k;
    }
}

// Offsets are fractions of the texture, and size is in units. The grid is returned so that
// BuildGrid can be chained on it.
NineGrid& Offsets(NineGrid& grid, float left, float top, float right, float bottom, float w, float h)
{
    grid.leftOffset = left;
    grid.topOffset = top;
    grid.rightOffset = right;
    grid.bottomOffset = bottom;
    grid.size = Vector2(w, h);
    return grid;
}

TEST(NineGridLayout, BordersKeepTheirPixelSize)
{
    NineGrid grid;
    // Columns 0, 6.4, 180.8, 200; rows 0, 6.4, 87.2, 100.
    ExpectGrid(Offsets(grid, 0.1f, 0.2f, 0.3f, 0.4f, 200, 100), 64, 32,
               {{0, 0, 6.4f, 6.4f, 0, 0, 0.1f, 0.2f},
                {180.8f, 0, 200, 6.4f, 0.7f, 0, 1, 0.2f},
                {0, 87.2f, 6.4f, 100, 0, 0.6f, 0.1f, 1},
                {180.8f, 87.2f, 200, 100, 0.7f, 0.6f, 1, 1},
                {6.4f, 6.4f, 180.8f, 87.2f, 0.1f, 0.2f, 0.7f, 0.6f},
                {6.4f, 0, 180.8f, 6.4f, 0.1f, 0, 0.7f, 0.2f},
                {6.4f, 87.2f, 180.8f, 100, 0.1f, 0.6f, 0.7f, 1},
                {0, 6.4f, 6.4f, 87.2f, 0, 0.2f, 0.1f, 0.6f},
                {180.8f, 6.4f, 200, 87.2f, 0.7f, 0.2f, 1, 0.6f}});
    // Negative sizes mirror the corners, not the texture.
    ExpectGrid(Offsets(grid, 0.1f, 0.2f, 0.3f, 0.4f, -200, -100), 64, 32,
               {{0, 0, -6.4f, -6.4f, 0, 0, 0.1f, 0.2f},
                {-180.8f, 0, -200, -6.4f, 0.7f, 0, 1, 0.2f},
                {0, -87.2f, -6.4f, -100, 0, 0.6f, 0.1f, 1},
                {-180.8f, -87.2f, -200, -100, 0.7f, 0.6f, 1, 1},
                {-6.4f, -6.4f, -180.8f, -87.2f, 0.1f, 0.2f, 0.7f, 0.6f},
                {-6.4f, 0, -180.8f, -6.4f, 0.1f, 0, 0.7f, 0.2f},
                {-6.4f, -87.2f, -180.8f, -100, 0.1f, 0.6f, 0.7f, 1},
                {0, -6.4f, -6.4f, -87.2f, 0, 0.2f, 0.1f, 0.6f},
                {-180.8f, -6.4f, -200, -87.2f, 0.7f, 0.2f, 1, 0.6f}});
}

TEST(NineGridLayout, CollapsedAndDegenerateGrids)
{
    NineGrid grid;
    // As wide as the texture: borders kept. One unit narrower: the whole
    // texture across the centre, horizontally only.
    ExpectGrid(Offsets(grid, 0.25f, 0.25f, 0.25f, 0.25f, 64, 32), 64, 32,
               {{0, 0, 16, 8, 0, 0, 0.25f, 0.25f},
                {48, 0, 64, 8, 0.75f, 0, 1, 0.25f},
                {0, 24, 16, 32, 0, 0.75f, 0.25f, 1},
                {48, 24, 64, 32, 0.75f, 0.75f, 1, 1},
                {16, 8, 48, 24, 0.25f, 0.25f, 0.75f, 0.75f},
                {16, 0, 48, 8, 0.25f, 0, 0.75f, 0.25f},
                {16, 24, 48, 32, 0.25f, 0.75f, 0.75f, 1},
                {0, 8, 16, 24, 0, 0.25f, 0.25f, 0.75f},
                {48, 8, 64, 24, 0.75f, 0.25f, 1, 0.75f}});
    // At width 63, one unit less than the texture, the side columns shrink to zero width at x 0
    // and 63 with u 0 and 1. The centre, top and bottom then span the full width and the full u
    // range, while the rows, matching the texture height, keep 8 and 24.
    ExpectGrid(Offsets(grid, 0.25f, 0.25f, 0.25f, 0.25f, 63, 32), 64, 32,
               {{0, 0, 0, 8, 0, 0, 0, 0.25f},
                {63, 0, 63, 8, 1, 0, 1, 0.25f},
                {0, 24, 0, 32, 0, 0.75f, 0, 1},
                {63, 24, 63, 32, 1, 0.75f, 1, 1},
                {0, 8, 63, 24, 0, 0.25f, 1, 0.75f},
                {0, 0, 63, 8, 0, 0, 1, 0.25f},
                {0, 24, 63, 32, 0, 0.75f, 1, 1},
                {0, 8, 0, 24, 0, 0.25f, 0, 0.75f},
                {63, 8, 63, 24, 1, 0.25f, 1, 0.75f}});
    // No offsets: one full centre, eight empty patches.
    ExpectGrid(Offsets(grid, 0, 0, 0, 0, 100, 50), 16, 16,
               {{0, 0, 0, 0, 0, 0, 0, 0},
                {100, 0, 100, 0, 1, 0, 1, 0},
                {0, 50, 0, 50, 0, 1, 0, 1},
                {100, 50, 100, 50, 1, 1, 1, 1},
                {0, 0, 100, 50, 0, 0, 1, 1},
                {0, 0, 100, 0, 0, 0, 1, 0},
                {0, 50, 100, 50, 0, 1, 1, 1},
                {0, 0, 0, 50, 0, 0, 0, 1},
                {100, 0, 100, 50, 1, 0, 1, 1}});
    // Borders wider than the graphic: a centre of negative width.
    Patch patches[NineGrid::PATCH_COUNT];
    // The texture is 64 wide and so is the size, so nothing collapses. Each border is 0.6 × 64 =
    // 38.4, and the centre runs from 38.4 back to 64 − 38.4 = 25.6.
    Offsets(grid, 0.6f, 0, 0.6f, 0, 64, 64).BuildGrid(64, 16, patches);
    EXPECT_FLOAT_EQ(patches[4].x0, 38.4f);
    EXPECT_FLOAT_EQ(patches[4].x1, 25.6f);
}

// A 4x1 texture with offsets of 0.25 gives borders of one texel, 0.25 × 4 = 1 unit at any width.
// Update(0) runs before the hit tests.
class NineGridTextured : public QelTest::TexturedTest
{
protected:
    void SetUp() override
    {
        TexturedTest::SetUp();
        // Opaque outer texels, transparent inner ones.
        WriteImage("frame.png", 4, 1, {0xFFFFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu, 0xFF00FF00u});
        grid.SetTexturePath("frame.png");
        Offsets(grid, 0.25f, 0, 0.25f, 0, 200, 10);
        grid.Update(0);
    }

    // The context comes from the grid's transform over a default context, with its colour replaced
    // so that alpha modulation can be tested. The probe uses y = 5, mid-height of the 10-unit
    // grid.
    bool Hit(float x, Color colour = Color(0xFFFFFFFFu))
    {
        Qel::RenderContext context;
        grid.TransformRenderContext(context, Qel::RenderContext());
        context.color = colour;
        return grid.HitTestInContext(context, Vector2(x, 5));
    }

    NineGrid grid;
};

TEST_F(NineGridTextured, AlphaHitTestOverThePatches)
{
    // Borders of one unit each whatever the width; the centre stretches the inner texels.
    struct Case
    {
        float x;
        bool hit;
    } cases[] = {{0, true},   {0.99f, true},   {1, false},   {20, false},   {198.99f, false},
                 {199, true}, {199.99f, true}, {200, false}, {-0.5f, false}};
    for (const Case& c : cases)
        EXPECT_EQ(Hit(c.x), c.hit) << c.x;
    EXPECT_FALSE(Hit(0.5f, Color(0x03FFFFFFu))) << "modulated alpha below 4";

    // A negative width mirrors the layout, with the borders at [-1, 0) and [-200, -199).
    grid.size = Vector2(-200, 10);
    EXPECT_TRUE(Hit(-0.5f));
    EXPECT_FALSE(Hit(-100));
    EXPECT_TRUE(Hit(-199.5f));
    EXPECT_FALSE(Hit(0.5f));

    // Narrower than the texture: the whole texture stretched, no borders.
    grid.size = Vector2(3, 10);
    // Three units across four texels gives 0.75 units per texel. So 0.5 lands on texel 0 (opaque),
    // 1.5 on texel 2 (transparent) and 2.5 on texel 3 (opaque).
    EXPECT_TRUE(Hit(0.5f));
    EXPECT_FALSE(Hit(1.5f));
    EXPECT_TRUE(Hit(2.5f));

    grid.size = Vector2(200, 10);
    // The bounding rectangle method hits inside the transparent centre. Clearing the texture path
    // makes the alpha method miss everywhere.
    grid.hitTestMethod = HIT_TEST_BOUNDING_RECT;
    EXPECT_TRUE(Hit(20));
    grid.hitTestMethod = HIT_TEST_ALPHA;
    grid.SetTexturePath("");
    EXPECT_FALSE(Hit(0.5f)) << "no texture, nothing to hit";
}

TEST_F(NineGridTextured, DrawsNinePatchesOnlyWithATexture)
{
    // The default size is the texture's pixel size. Render draws nothing until AcquireResources,
    // then one call per patch, and ReleaseResources drops the held texture.
    EXPECT_EQ(grid.GetDefaultSize(), Vector2(4, 1));
    Begin();
    grid.Render();
    EXPECT_EQ(renderer->GetDrawCalls(), 0u) << "no texture acquired";
    renderer->EndFrame();
    grid.AcquireResources();
    Begin();
    grid.Render();
    EXPECT_EQ(renderer->GetDrawCalls(), 9u);
    renderer->EndFrame();
    grid.ReleaseResources();
    EXPECT_EQ(grid.GetImageTexture().GetHeld(), nullptr);
}
} // namespace
