// Golden frames: a scene drawn through the renderer on the stand-in, written
// by the stand-in's frame capture and compared byte for byte with the
// references in tests/render/reference (see the README there).
#include "Common/BundleSystem.h"
#include "Common/PackedBundle.h"
#include "Common/TextureManager.h"
#include "tests/render/DX8TestSupport.h"
#include "tests/render/GoldenFrames.h"
#include "tests/render/ImageFiles.h"
#include <cmath>

using namespace RenderTest;

namespace
{
class Golden : public DX8Test
{
protected:
    void SetUp() override
    {
        StartRenderingLayer(160, 120);
        renderer = static_cast<DX8Renderer*>(RendererSubsystem.instance);
        // An image with soft alpha, from a package like a game's.
        Bytes rgba;
        // Each pixel's red rises with x and green falls with y. Alpha is 255 - 4·d inside radius 8
        // of (8, 8), where d is the squared distance, and 0 outside. For example (10, 8): d = 4,
        // alpha 239; (0, 8): d = 64, alpha 0.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
            {
                int d = (x - 8) * (x - 8) + (y - 8) * (y - 8);
                rgba.insert(rgba.end(), {uint8_t(x * 16), uint8_t(255 - y * 16), uint8_t(128),
                                         uint8_t(d >= 64 ? 0 : 255 - d * 4)});
            }
        Bytes png = Png(16, 16, PNG_FORMAT_RGBA, rgba);
        package = directory.Path() + "/contents.dat";
        {
            // The bundle is closed at the end of this block, before the package is mounted, so the
            // mount reads a finished file.
            Qel::PackedBundle bundle(package, Qel::OPEN_TRUNCATE);
            Qel::FileHandle* handle =
                bundle.OpenFile("Gfx/ball.png", Qel::OPEN_TRUNCATE | Qel::OPEN_CREATE_PATH);
            ASSERT_NE(handle, nullptr);
            bundle.WriteFile(handle, png.data(), int(png.size()));
            bundle.CloseFile(handle);
        }
        Qel::BundleSystem::GetInstance()->MountPackage(package, Qel::OPEN_READ);
        // Frames are written as frame<number>.png in the temporary directory. Compare() reads them
        // back by that name.
        D3D8StandIn::SetCaptureForTesting((directory.Path() + "/frame%d.png").c_str(), 0);
    }

    // Capture is turned off first, so tearing down the layer writes no frame. Textures are drained
    // while the package and renderer they came from are still there.
    void TearDown() override
    {
        D3D8StandIn::SetCaptureForTesting("", 0);
        Qel::TextureManager::GetInstance()->Drain(100);
        Qel::BundleSystem::GetInstance()->Unmount(package);
        StopRenderingLayer();
    }

    // Takes the frame with the given number, written at EndFrame, and compares it with
    // QEL_RENDER_REFERENCES/<name>.png.
    void Compare(int frame, const std::string& name)
    {
        CompareWithReference(directory.Path() + "/frame" + std::to_string(frame) + ".png",
                             QEL_RENDER_REFERENCES, name);
    }

    // Declared before `package`, whose path lies inside this directory.
    QelTest::TemporaryDirectory directory{"golden_test_"};
    std::string package;
};

TEST_F(Golden, TexturesBlendModesShapesTransformsAndRenderTargets)
{
    Qel::TextureManager* manager = Qel::TextureManager::GetInstance();
    // The package stores "Gfx/ball.png". The asserted 16-pixel width shows that the differently
    // cased name still finds it.
    Qel::ManagedTexture* ball = manager->GetTexture(Qel::TextureManager::MakeTextureName("Gfx/Ball.png"));
    ASSERT_EQ(ball->width, 16);
    // This texture is used further down as a render target and then drawn like an image.
    Qel::ManagedTexture* target = manager->GetTexture("#a");

    const Qel::Vector2 uv0(0, 0), uv1(1, 1), one(1, 1);
    const Qel::Color white(0xFFFFFFFFu);
    Begin(0xFF203040u);
    // Stripes under the blended images show what each blend does to them.
    for (int i = 0; i < 8; ++i)
        renderer->DrawAabb2d(Qel::Vector2(0, float(i * 8)), Qel::Vector2(160, float(i * 8 + 4)),
                             Qel::Color(i % 2 ? 0xFF806040u : 0xFFC0C0C0u), true);

    // Source and destination factor pairs: alpha, additive, multiply, double
    // multiply, inverted, screen; each with the plain and the silhouette colour mode.
    const int blends[][2] = {{4, 5}, {4, 1}, {6, 0}, {6, 2}, {7, 0}, {1, 3}};
    // Six blend pairs in columns 20 pixels apart from x = 4. Row y = 4 draws the plain image in
    // white; row y = 36 draws the silhouette mode in a translucent orange.
    for (int i = 0; i < 6; ++i)
        for (int mode = 0; mode < 2; ++mode)
        {
            renderer->SetBlendFunc(blends[i][0], blends[i][1]);
            Qel::Vector2 min(float(4 + i * 20), float(4 + mode * 32));
            renderer->DrawTexturedRect2d(ball, min, min + Qel::Vector2(16, 16), uv0, uv1, 0.0f, one,
                                         mode ? Qel::Color(0xC0FF4000u) : white, mode);
        }
    // The first pair again, so that the shapes and the quad below blend like the stripes.
    renderer->SetBlendFunc(4, 5);

    renderer->DrawVector2d(Qel::Vector2(2, 70), Qel::Vector2(70, 110), Qel::Color(0xFFFF0000u),
                           Qel::Color(0xFF00FF00u), 1.0f);
    renderer->DrawAabb2d(Qel::Vector2(80, 70), Qel::Vector2(100, 90), Qel::Color(0xFFFFFF00u), false);
    renderer->DrawCircle2d(Qel::Vector2(120, 85), 14, Qel::Color(0xFF00FFFFu), -1);
    renderer->DrawGradientCircle2d(Qel::Vector2(145, 85), 10, white, Qel::Color(0x000000FFu), -1);

    // A quad turned by 30 degrees and scaled under the world transform.
    renderer->PushTransform(false);
    // 0.5235988 is π/6. The matrix turns by 30 degrees and scales by 1.5, so the 16-pixel quad
    // spans 24 pixels, at the offset given by the last two values.
    float c = std::cos(0.5235988f), s = std::sin(0.5235988f);
    renderer->MultiplyTransform(Qel::Matrix32(1.5f * c, 1.5f * s, -1.5f * s, 1.5f * c, 40, 95));
    Qel::Vector2 corners[4] = {Qel::Vector2(-8, -8), Qel::Vector2(8, -8), Qel::Vector2(8, 8),
                               Qel::Vector2(-8, 8)};
    Qel::Vector2 uvs[4] = {uv0, Qel::Vector2(1, 0), uv1, Qel::Vector2(0, 1)};
    Qel::Color colours[4] = {white, Qel::Color(0xFFFF8080u), Qel::Color(0xFF80FF80u),
                             Qel::Color(0xFF8080FFu)};
    // Each corner gets its own colour and uv, so the tint varies over the quad.
    renderer->DrawTexturedQuad2D(ball, corners, uvs, colours, 0);
    // The pop brings back the transform of the push, so later draws are not turned.
    renderer->PopTransform(false);

    // A render target filled with shapes, then drawn into the frame turned.
    renderer->SetRenderTargetTexture(target);
    // Paired with PopTransform(true) after the target is let go, around the target's own 256x256
    // projection and the draws into it.
    renderer->PushTransform(true);
    renderer->SetProjection2D(0, 0, 256, 256);
    renderer->DrawGradientCircle2d(Qel::Vector2(128, 128), 120, Qel::Color(0xFFFFFFFFu),
                                   Qel::Color(0x80FF0000u), 32);
    renderer->DrawTexturedRect2d(ball, Qel::Vector2(64, 64), Qel::Vector2(192, 192), uv0, uv1, 0.0f, one,
                                 white, 0);
    // Drawing goes back to the frame before the target is drawn into it.
    renderer->SetRenderTargetTexture(nullptr);
    renderer->PopTransform(true);
    // The 256x256 target is shrunk into a 24x24 rectangle, turned by 45 with a scale of 0.8.
    renderer->DrawTexturedRect2d(target, Qel::Vector2(100, 96), Qel::Vector2(124, 120), uv0, uv1, 45.0f,
                                 Qel::Vector2(0.8f, 0.8f), white, 0);
    // The frame is captured here, so Compare() afterwards finds frame0.png.
    renderer->EndFrame();
    // 28 is one per draw made above: 8 stripes, 12 blended images, 4 shapes, the quad, 2 draws
    // into the target and the target itself.
    EXPECT_EQ(renderer->GetDrawCalls(), 28u);

    // Both textures are released before the comparison. TearDown drains what the manager still
    // holds.
    target->Release();
    ball->Release();
    Compare(0, "scene");
}
} // namespace
