// Scenes drawing into the shared render targets with the Direct3D renderer
// over the stand-in; what they drew is read back by drawing the texture on
// screen, as an image showing "#a" does.
#include "Common/Scene.h"
#include "Common/TextureManager.h"
#include "tests/render/DX8TestSupport.h"
#include "tests/scene/SceneTestClasses.h"
#include <gtest/gtest.h>

using namespace Qel;
using QelTest::Panel;

namespace
{
const uint32_t Background = 0xFF4080C0u;
const uint32_t Red = 0xFFFF0000u;

class SceneRender : public RenderTest::DX8Test
{
protected:
    // A 32x24 scene, moved and scaled on screen, whose left half is a red
    // panel.
    void SetUp() override
    {
        DX8Test::SetUp();
        scene.SetPosition(3, 4);
        scene.SetScale(2, 2);
        scene.SetSize(32, 24);
        Panel* half = new Panel;
        half->SetSize(16, 24);
        half->color = Color(Red);
        scene.actors.Add(half);
        scene.Update(0);
    }

    void TearDown() override
    {
        // The targets belong to this renderer's device: they go with it.
        scene.SetRenderTarget(RENDER_TARGET_NONE);
        TextureManager::GetInstance()->Drain(100);
        DX8Test::TearDown();
    }

    // The target's texture stretched over the whole window.
    void ShowTexture(RenderTargetNumber target)
    {
        ManagedTexture* texture =
            TextureManager::GetInstance()->GetTexture(std::string("#") + char('a' + target - 1));
        Graphic::ApplyBlendMode(BLEND_ALPHA);
        renderer->DrawTexturedRect2d(texture, Vector2(0, 0), Vector2(64, 48), Vector2(0, 0), Vector2(1, 1), 0,
                                     Vector2(1, 1), Color(0xFFFFFFFFu), 0);
        texture->Release();
    }

    static int32_t References(const char* name)
    {
        ManagedTexture* texture = TextureManager::GetInstance()->Find(name);
        return texture ? texture->GetReferenceCount() : 0;
    }

    Scene scene;
};

TEST_F(SceneRender, FillsTheWholeTextureAndNothingOnScreen)
{
    scene.SetRenderTarget(RENDER_TARGET_C);
    Begin(Background);
    scene.Render();
    // The screen is untouched and its viewport back in place.
    EXPECT_EQ(PixelAt(10, 10), Background & 0xFFFFFFu);
    Panel marker;
    marker.SetPosition(60, 44);
    marker.SetSize(4, 4);
    marker.color = Color(0xFF00FF00u);
    marker.Update(0);
    marker.Render();
    EXPECT_EQ(PixelAt(61, 45), 0x00FF00u);
    EXPECT_EQ(PixelAt(58, 45), Background & 0xFFFFFFu);

    // The scene's own transform does not apply inside: its left half fills
    // the texture's left half.
    ShowTexture(RENDER_TARGET_C);
    EXPECT_EQ(PixelAt(2, 2), 0xFF0000u);
    EXPECT_EQ(PixelAt(30, 45), 0xFF0000u);
    EXPECT_EQ(PixelAt(34, 2), Background & 0xFFFFFFu);
    renderer->EndFrame();

    ManagedTexture* texture = scene.GetRenderTargetTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetName(), "#c");
    EXPECT_EQ(texture->width, 512);
    EXPECT_FLOAT_EQ(texture->uvScaleX, 16.0f);
    EXPECT_FLOAT_EQ(texture->uvScaleY, 512.0f / 24.0f);
}

TEST_F(SceneRender, UvScaleOfATextureLargerThanTheScene)
{
    scene.SetSize(400, 300);
    scene.SetRenderTarget(RENDER_TARGET_C);
    Begin(Background);
    scene.Render();
    renderer->EndFrame();
    ManagedTexture* texture = scene.GetRenderTargetTexture();
    EXPECT_FLOAT_EQ(texture->uvScaleX, 1.28f);
    EXPECT_FLOAT_EQ(texture->uvScaleY, 1.7066667f);
}

TEST_F(SceneRender, HiddenOrEmptyScenesDrawNothingIntoTheTexture)
{
    scene.SetRenderTarget(RENDER_TARGET_A);
    scene.SetVisible(false);
    Begin(Background);
    scene.Render();
    ShowTexture(RENDER_TARGET_A);
    EXPECT_EQ(PixelAt(2, 2), Background & 0xFFFFFFu);
    renderer->EndFrame();

    scene.SetVisible(true);
    scene.Update(0);
    scene.SetSize(0, 24);
    Begin(Background);
    scene.Render();
    EXPECT_EQ(PixelAt(8, 8), Background & 0xFFFFFFu);
    renderer->EndFrame();
}

TEST_F(SceneRender, ChangingTheTargetReleasesItsTexture)
{
    scene.SetRenderTarget(RENDER_TARGET_A);
    scene.GetRenderTargetTexture();
    const int32_t heldA = References("#a");
    const int32_t heldB = References("#b");
    scene.SetRenderTarget(RENDER_TARGET_B);
    EXPECT_EQ(References("#a"), heldA - 1);
    EXPECT_EQ(References("#b"), heldB);
    Begin(Background);
    scene.Render();
    renderer->EndFrame();
    EXPECT_EQ(References("#b"), heldB + 1);
    // The unchanged value releases it too, until the next drawing.
    scene.SetRenderTarget(RENDER_TARGET_B);
    EXPECT_EQ(References("#b"), heldB);
    {
        Scene other;
        other.SetRenderTarget(RENDER_TARGET_B);
        EXPECT_NE(other.GetRenderTargetTexture(), nullptr);
        EXPECT_EQ(References("#b"), heldB + 1);
    }
    EXPECT_EQ(References("#b"), heldB);
}
} // namespace
