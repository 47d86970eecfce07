// Graphics drawn by the Direct3D renderer over the stand-in, pixels read
// back: the drawing preamble's transform and each blend mode's factors.
#include "Common/Graphic.h"
#include "tests/render/DX8TestSupport.h"
#include "tests/scene/SceneTestClasses.h"
#include <gtest/gtest.h>

using QelTest::Panel;

namespace
{
class GraphicRender : public RenderTest::DX8Test
{
};

const uint32_t Background = 0xFF4080C0u;

TEST_F(GraphicRender, ChildrenDrawInTheirParentsTransform)
{
    Panel root;
    root.position = Qel::Vector2(10, 10);
    root.size = Qel::Vector2(20, 20);
    root.color = Qel::Color(0xFF00FF00u);
    Panel* child = new Panel;
    child->position = Qel::Vector2(16, 8);
    child->size = Qel::Vector2(8, 8);
    // Opaque red: the modulation with green leaves black.
    child->color = Qel::Color(0xFFFF0000u);
    root.actors.Add(child);
    root.Update(0);
    Begin(Background);
    root.Render();
    EXPECT_EQ(PixelAt(5, 5), Background & 0xFFFFFFu);
    EXPECT_EQ(PixelAt(12, 12), 0x00FF00u);
    // The child, overlapping its parent's right edge at x = 30.
    EXPECT_EQ(PixelAt(27, 19), 0x000000u);
    EXPECT_EQ(PixelAt(33, 19), 0x000000u);
    EXPECT_EQ(PixelAt(35, 19), Background & 0xFFFFFFu);
    renderer->EndFrame();
}

TEST_F(GraphicRender, BlendModesOverAKnownBackground)
{
    // Half-transparent (255, 64, 32) over (64, 128, 192).
    const std::pair<int32_t, uint32_t> cases[] = {
        {Qel::BLEND_DEFAULT, 0xA06070u},
        {Qel::BLEND_ALPHA, 0xA06070u},
        {Qel::BLEND_ADD, 0xC0A0D0u},
        {Qel::BLEND_BURN, 0x606078u},
        {Qel::BLEND_OVERLAY, 0x80A0D8u},
        {Qel::BLEND_MODULATE, 0x402018u},
        {Qel::BLEND_MODULATE2X, 0x804030u},
        {Qel::BLEND_SILHOUETTE, 0xA06070u},
        {8, 0xA06070u},
    };
    for (const auto& [mode, expected] : cases)
    {
        Panel panel;
        panel.size = Qel::Vector2(64, 48);
        panel.color = Qel::Color(0x80FF4020u);
        panel.blendMode = Qel::BlendMode(mode);
        panel.Update(0);
        Begin(Background);
        panel.Render();
        EXPECT_EQ(PixelAt(32, 24), expected) << mode;
        renderer->EndFrame();
    }
}
} // namespace
