// Images and nine-grids drawn by the Direct3D renderer over the stand-in:
// colours read back, and golden frames compared with tests/scene/reference
// (see the README there).
#include "Common/Image.h"
#include "Common/NineGrid.h"
#include "tests/render/GoldenFrames.h"
#include "tests/scene/ImageTestSupport.h"
#include <gtest/gtest.h>

using namespace Qel;

namespace
{
class ImageRender : public QelTest::TexturedTest
{
protected:
    void SetUp() override
    {
        windowWidth = 160;
        windowHeight = 120;
        TexturedTest::SetUp();
        // Quadrants red, green, blue and white, opaque.
        std::vector<uint32_t> quadrants;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                quadrants.push_back(y < 8 ? (x < 8 ? 0xFFFF0000u : 0xFF00FF00u)
                                          : (x < 8 ? 0xFF0000FFu : 0xFFFFFFFFu));
        WriteImage("gfx/quadrants.png", 16, 16, quadrants);
        // A soft ball: opaque in the middle, fading to nothing at the rim.
        std::vector<uint32_t> ball;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
            {
                const int d = (2 * x - 15) * (2 * x - 15) + (2 * y - 15) * (2 * y - 15);
                const uint32_t alpha = d >= 225 ? 0 : 255 - uint32_t(d) * 255 / 225;
                ball.push_back(alpha << 24 | uint32_t(x * 16) << 16 | uint32_t(255 - y * 16) << 8 | 0x80u);
            }
        WriteImage("gfx/ball.png", 16, 16, ball);
        // A frame: a 4-texel border (corners marked) around a translucent centre.
        std::vector<uint32_t> frame;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
            {
                const bool edgeX = x < 4 || x >= 12, edgeY = y < 4 || y >= 12;
                frame.push_back(edgeX && edgeY   ? 0xFFFFC000u
                                : edgeX || edgeY ? ((x + y) % 2 ? 0xFF2060FFu : 0xFF80A0FFu)
                                                 : 0x80FFFFFFu);
            }
        WriteImage("gfx/frame.png", 16, 16, frame);
        D3D8StandIn::SetCaptureForTesting((capture.Path() + "/frame%d.png").c_str(), 0);
    }

    void TearDown() override
    {
        D3D8StandIn::SetCaptureForTesting("", 0);
        TexturedTest::TearDown();
    }

    // One frame of the scene as the application draws it; the back buffer
    // is read before it is presented.
    void DrawFrame(Actor& scene, uint32_t clear = 0xFF203040u)
    {
        scene.Update(0);
        scene.AcquireResources();
        Begin(clear);
        // Stripes under the pictures show what their blending does.
        for (int i = 0; i < 15; ++i)
            renderer->DrawAabb2d(Vector2(0, float(i * 8)), Vector2(160, float(i * 8 + 4)),
                                 Color(i % 2 ? 0xFF806040u : 0xFFC0C0C0u), true);
        scene.Render();
    }

    void EndFrame(Actor& scene)
    {
        renderer->EndFrame();
        scene.ReleaseResources();
    }

    void Compare(const std::string& name)
    {
        RenderTest::CompareWithReference(capture.Path() + "/frame0.png", QEL_SCENE_REFERENCES, name);
    }

    template <class T> T* Add(Graphic& parent, float x, float y, float w, float h)
    {
        T* child = new T;
        child->position = Vector2(x, y);
        child->size = Vector2(w, h);
        parent.actors.Add(child);
        return child;
    }

    static Graphic* Root()
    {
        Graphic* root = new Graphic;
        root->compound = true;
        root->size = Vector2(160, 120);
        return root;
    }

    QelTest::TemporaryDirectory capture{"image_render_"};
};

TEST_F(ImageRender, ImageColourIsModulatedTwiceAndNineGridColourOnce)
{
    std::unique_ptr<Graphic> root(Root());
    Image* image = Add<Image>(*root, 0, 0, 40, 40);
    image->SetTexturePath("gfx/quadrants.png");
    image->color = Color(0xFF808080u);
    NineGrid* grid = Add<NineGrid>(*root, 80, 0, 40, 40);
    grid->SetTexturePath("gfx/quadrants.png");
    grid->color = Color(0xFF808080u);
    DrawFrame(*root, 0xFF000000u);
    // White texels: 0x80 once gives 0x80; twice (0x80 × 0x80 + 255) >> 8 = 0x40.
    EXPECT_EQ(PixelAt(30, 30), 0x404040u);
    EXPECT_EQ(PixelAt(110, 30), 0x808080u);
    EndFrame(*root);
}

// Texture names are lower-cased paths; a game made on Windows names its
// files in any case.
TEST_F(ImageRender, TextureFilesAreFoundWhateverTheCaseOfTheirNames)
{
    WriteImage("Art/Green Ball.PNG", 16, 16, std::vector<uint32_t>(256, 0xFF00FF00u));
    std::unique_ptr<Graphic> root(Root());
    Add<Image>(*root, 0, 0, 40, 40)->SetTexturePath("art/green ball.png");
    Add<Image>(*root, 80, 0, 40, 40)->SetTexturePath("ART/Green Ball.png");
    DrawFrame(*root, 0xFF000000u);
    EXPECT_EQ(PixelAt(20, 20), 0x00FF00u) << "not the placeholder";
    EXPECT_EQ(PixelAt(100, 20), 0x00FF00u);
    EndFrame(*root);
}

TEST_F(ImageRender, ImageWithUVRectangle)
{
    std::unique_ptr<Graphic> root(Root());
    // The green quadrant alone, then the lower half mirrored, then all of it turned.
    Add<Image>(*root, 8, 8, 40, 40)->SetTexturePath("gfx/quadrants.png?400000800400");
    Image* mirrored = Add<Image>(*root, 60, 8, 90, 40);
    mirrored->SetTexturePath("gfx/quadrants.png?000400800800");
    mirrored->SetTexCoordForMins(Vector2(1, 0));
    mirrored->SetTexCoordForMaxs(Vector2(0, 1));
    Image* turned = Add<Image>(*root, 80, 85, 40, 40);
    turned->SetTexturePath("gfx/quadrants.png");
    turned->pivot = Vector2(0.5f, 0.5f);
    turned->rotation = 30;
    turned->scale = Vector2(1.2f, 0.8f);
    DrawFrame(*root);
    EXPECT_EQ(PixelAt(28, 28), 0x00FF00u);
    EXPECT_EQ(PixelAt(70, 28), 0xFFFFFFu) << "mirrored: white on the left";
    EXPECT_EQ(PixelAt(140, 28), 0x0000FFu);
    EndFrame(*root);
    Compare("image_uv");
}

TEST_F(ImageRender, AlphaBlendedImage)
{
    std::unique_ptr<Graphic> root(Root());
    Add<Image>(*root, 4, 4, 64, 64)->SetTexturePath("gfx/ball.png");
    Image* faded = Add<Image>(*root, 80, 4, 64, 64);
    faded->SetTexturePath("gfx/ball.png");
    faded->color = Color(0xA0FFFFFFu);
    Image* added = Add<Image>(*root, 40, 60, 56, 56);
    added->SetTexturePath("gfx/ball.png");
    added->blendMode = BLEND_ADD;
    DrawFrame(*root);
    EndFrame(*root);
    Compare("image_alpha");
}

TEST_F(ImageRender, NineGridStretched)
{
    std::unique_ptr<Graphic> root(Root());
    auto grid = [&](float x, float y, float w, float h)
    {
        NineGrid* g = Add<NineGrid>(*root, x, y, w, h);
        g->SetTexturePath("gfx/frame.png");
        g->leftOffset = g->topOffset = g->rightOffset = g->bottomOffset = 0.25f;
        return g;
    };
    grid(6, 6, 148, 50);
    // Narrower than the texture: stretched whole, no borders.
    grid(6, 64, 12, 50);
    // Mirrored into negative x from its position.
    grid(154, 64, -120, 50)->color = Color(0xFFFF8080u);
    DrawFrame(*root);
    EXPECT_EQ(PixelAt(7, 7), 0xFFC000u) << "corner keeps its texels";
    EndFrame(*root);
    Compare("ninegrid");
}
} // namespace
