// Particles drawn by the Direct3D renderer over the stand-in: their size and
// place, the alpha cut-off, blend modes and linkage read back from the back
// buffer, and a seeded effect compared with a golden frame in
// tests/scene/reference (see the README there).
#include "Common/ParticlesMagnet.h"
#include "tests/render/GoldenFrames.h"
#include "tests/scene/ImageTestSupport.h"
#include "tests/scene/ParticleTestSupport.h"
#include <gtest/gtest.h>

using namespace Qel;

namespace
{
class ParticleRender : public QelTest::TexturedTest
{
protected:
    void SetUp() override
    {
        // The window size is set before the base SetUp, which uses it.
        windowWidth = 160;
        windowHeight = 120;
        TexturedTest::SetUp();
        WriteImage("gfx/white.png", 16, 16, std::vector<uint32_t>(256, 0xFFFFFFFFu));
        // A soft spark: opaque in the middle, fading to nothing at the rim.
        std::vector<uint32_t> spark;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
            {
                // d is the squared distance from the texel to the texture centre in half-texel
                // units, since 2x - 15 runs from -15 to 15; alpha falls linearly from 255 near the
                // centre to 0 at d = 225, a radius of 7.5 texels, e.g. d = 2 gives 253.
                const int d = (2 * x - 15) * (2 * x - 15) + (2 * y - 15) * (2 * y - 15);
                const uint32_t alpha = d >= 225 ? 0 : 255 - uint32_t(d) * 255 / 225;
                // The alpha goes in the top byte above a fixed colour.
                spark.push_back(alpha << 24 | 0xFFE0A0u);
            }
        WriteImage("gfx/spark.png", 16, 16, spark);
        // Captured frames are written as frame0.png, frame1.png and so on in the temporary
        // directory; GoldenFrame reads frame0.png.
        D3D8StandIn::SetCaptureForTesting((capture.Path() + "/frame%d.png").c_str(), 0);
    }

    void TearDown() override
    {
        // An empty path turns capture off before the temporary directory is destroyed with the
        // fixture.
        D3D8StandIn::SetCaptureForTesting("", 0);
        TexturedTest::TearDown();
    }

    // An effect whose particles rest where they are born: at the emitter's
    // origin, unturned, unscaled, living ten seconds.
    static void Resting(QelTest::Effect& effect)
    {
        // Zero size, velocity, orientation and random radius keep a particle still at the
        // emitter's origin; number 20 gives one particle on a first 25 ms update, and the white
        // texture makes it easy to count.
        ParticleEmitter& emitter = *effect.emitter;
        emitter.size = Vector2(0, 0);
        emitter.velocity = RandomPair(0, 0);
        emitter.orientation = RandomPair(0, 0);
        emitter.randMotionRadius = RandomPair(0, 0);
        emitter.life = RandomPair(10, 0);
        emitter.number = 20;
        effect.look->SetTexturePath("gfx/white.png");
    }

    // Resources are acquired before the frame begins, and the frame is left open so the caller can
    // read pixels; EndFrame must follow each Draw.
    void Draw(Actor& scene, uint32_t clear = 0xFF000000u)
    {
        scene.AcquireResources();
        Begin(clear);
        scene.Render();
    }

    void EndFrame(Actor& scene)
    {
        // Ends the frame and releases the resources acquired in Draw, in that order.
        renderer->EndFrame();
        scene.ReleaseResources();
    }

    // The box of pixels that differ from black, and their count.
    long Lit(int& x0, int& y0, int& x1, int& y1)
    {
        // A pixel counts when any of its low 24 colour bits is set, whatever its alpha; the box
        // has exclusive right and bottom edges, and with nothing lit x0 and y0 stay at 1 << 30 and
        // x1 and y1 at -1.
        uint32_t w = 0, h = 0;
        const std::vector<uint32_t> pixels = Capture(w, h);
        long count = 0;
        x0 = y0 = 1 << 30;
        x1 = y1 = -1;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                if (pixels[y * w + x] & 0x00FFFFFFu)
                {
                    ++count;
                    x0 = std::min(x0, int(x));
                    y0 = std::min(y0, int(y));
                    x1 = std::max(x1, int(x) + 1);
                    y1 = std::max(y1, int(y) + 1);
                }
        return count;
    }

    QelTest::TemporaryDirectory capture{"particle_render_"};
};

TEST_F(ParticleRender, AParticleCoversItsTextureTimesItsZoomAboutItsPlace)
{
    QelTest::Effect effect;
    Resting(effect);
    effect.emitter->position = Vector2(40, 30);
    // A 16 texel texture at zoom 2 covers 32 by 32 about (40, 30): from 40 - 16 = 24 to 56 and
    // from 30 - 16 = 14 to 46.
    effect.emitter->zoom = RandomPair(2, 0);
    effect.Run(1, 25);
    ASSERT_EQ(effect.Count(), 1u);
    Draw(*effect.root);
    int x0, y0, x1, y1;
    EXPECT_EQ(Lit(x0, y0, x1, y1), 32 * 32);
    EXPECT_EQ(x0, 24);
    EXPECT_EQ(y0, 14);
    EXPECT_EQ(x1, 56);
    EXPECT_EQ(y1, 46);
    EXPECT_EQ(PixelAt(40, 30), 0xFFFFFFu);
    EndFrame(*effect.root);
}

TEST_F(ParticleRender, ParticlesFainterThanFourAreSkipped)
{
    // Alpha 3 must leave the frame black and alpha 4 must light it, so the cut-off lies exactly
    // between them.
    for (uint32_t alpha : {3u, 4u})
    {
        QelTest::Effect effect;
        Resting(effect);
        effect.emitter->position = Vector2(40, 30);
        effect.look->color = Color(alpha << 24 | 0xFFFFFFu);
        effect.Run(1, 25);
        Draw(*effect.root);
        int x0, y0, x1, y1;
        EXPECT_EQ(Lit(x0, y0, x1, y1) > 0, alpha == 4) << alpha;
        EndFrame(*effect.root);
    }
}

TEST_F(ParticleRender, TheEmittersOwnBlendModeReplacesItsParents)
{
    const struct
    {
        BlendMode parent, emitter;
        bool added;
    } cases[] = {
        {BLEND_ADD, BLEND_DEFAULT, false}, {BLEND_DEFAULT, BLEND_ADD, true}, {BLEND_ADD, BLEND_ALPHA, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.parent << " " << c.emitter);
        QelTest::Effect effect;
        Resting(effect);
        effect.root->blendMode = c.parent;
        effect.emitter->blendMode = c.emitter;
        effect.emitter->position = Vector2(40, 30);
        effect.look->color = Color(0x80FF0000u);
        effect.Run(1, 25);
        Draw(*effect.root, 0xFF808080u);
        // Half red over grey: blended, green halves; added, it stays.
        const uint32_t green = (PixelAt(40, 30) >> 8) & 0xFF;
        EXPECT_EQ(green, c.added ? 0x80u : 0x40u);
        EndFrame(*effect.root);
    }
}

TEST_F(ParticleRender, RootLinkedParticlesStayWhereTheyWereBorn)
{
    for (ParticlesLinkage linkage : {PARTICLES_LINKAGE_ROOT, PARTICLES_LINKAGE_PARENT})
    {
        SCOPED_TRACE(int(linkage));
        QelTest::Effect effect;
        Resting(effect);
        // The emitter is moved under a compound group so that moving the group shows which space
        // the particles live in.
        Graphic* group = new Graphic;
        group->compound = true;
        group->position = Vector2(30, 20);
        effect.root->actors.Extract(effect.emitter);
        group->actors.Add(effect.emitter);
        effect.root->actors.Add(group);
        effect.emitter->particlesLinkage = linkage;
        effect.emitter->position = Vector2(10, 10);
        effect.Run(1, 25);
        ASSERT_EQ(effect.Count(), 1u);
        // Born at (30, 20) + (10, 10) = (40, 30); the group then moves to (90, 60), so a
        // root-linked particle stays at (40, 30) while a parent-linked one goes to (100, 70).
        group->position = Vector2(90, 60);
        effect.emitter->number = 0;
        effect.Run(1, 10);
        Draw(*effect.root);
        int x0, y0, x1, y1;
        // One unzoomed 16 by 16 white particle, so its box starts 8 pixels left of and above its
        // centre.
        EXPECT_EQ(Lit(x0, y0, x1, y1), 16 * 16);
        const int cx = linkage == PARTICLES_LINKAGE_ROOT ? 40 : 100;
        const int cy = linkage == PARTICLES_LINKAGE_ROOT ? 30 : 70;
        EXPECT_EQ(x0, cx - 8);
        EXPECT_EQ(y0, cy - 8);
        EndFrame(*effect.root);
    }
}

TEST_F(ParticleRender, ParticlesOfATemplateDeletedBeforeDrawingAreNotDrawn)
{
    QelTest::Effect effect;
    Resting(effect);
    effect.Run(3, 40);
    ASSERT_GT(effect.Count(), 0u);
    // The template is deleted while particles still name it; drawing must skip them, and the next
    // update drops them.
    effect.emitter->actors.Remove(effect.look);
    Draw(*effect.root);
    int x0, y0, x1, y1;
    EXPECT_EQ(Lit(x0, y0, x1, y1), 0);
    EndFrame(*effect.root);
    effect.Run(1, 10);
    EXPECT_EQ(effect.Count(), 0u);
}

TEST_F(ParticleRender, GoldenFrame)
{
    // Seed 2024 fixes every random draw, so the drawn frame can match the stored reference.
    QelTest::Effect effect(2024);
    Graphic& root = *effect.root;
    root.size = Vector2(160, 120);

    // Sparks rising from a strip, fading out, drawn to a magnet at the top right.
    ParticleEmitter& sparks = *effect.emitter;
    sparks.shape = EMITTER_AREA;
    sparks.position = Vector2(20, 100);
    sparks.size = Vector2(60, 8);
    sparks.number = 40;
    sparks.direction = RandomPair(0, 30);
    sparks.velocity = RandomPair(60, 20);
    sparks.zoom = RandomPair(0.8f, 0.3f);
    sparks.aspectRatio = RandomPair(1, 0.5f);
    sparks.spin = RandomPair(90, 90);
    sparks.magnetAmount = RandomPair(0.2f, 0);
    sparks.randMotionSpeed = RandomPair(2, 0.5f);
    sparks.randMotionRadius = RandomPair(4, 1);
    sparks.life = RandomPair(1.5f, 0.3f);
    effect.look->SetTexturePath("gfx/spark.png");
    // The colour animator fades each spark from white through orange to fully transparent over its
    // keys.
    auto* fade = static_cast<TypedAnimator<Color>*>(effect.look->animators.Create("Color"));
    fade->GetKeys().SetKey(0, Color(0xFFFFFFFFu), 0);
    fade->GetKeys().SetKey(10, Color(0xFFFFA040u), 0);
    fade->GetKeys().SetKey(20, Color(0x00FF2000u), 0);
    ParticlesMagnet* magnet = new ParticlesMagnet;
    magnet->position = Vector2(120, 10);
    magnet->size = Vector2(20, 20);
    magnet->strength = 200;
    root.actors.Add(magnet);

    // Snow in root space from a ring, added, falling under gravity with wind.
    ParticleEmitter* snow = new ParticleEmitter;
    snow->shape = EMITTER_ELLIPSE;
    snow->particlesLinkage = PARTICLES_LINKAGE_ROOT;
    snow->blendMode = BLEND_ADD;
    snow->position = Vector2(110, 60);
    snow->size = Vector2(40, 30);
    snow->number = 25;
    snow->direction = RandomPair(0, 20);
    snow->velocity = RandomPair(20, 5);
    snow->gravityAmount = RandomPair(40, 10);
    snow->windDirection = RandomPair(180, 10);
    snow->windAmount = RandomPair(10, 2);
    snow->zoom = RandomPair(0.5f, 0.1f);
    snow->color = Color(0xC0A0C0FFu);
    ParticleTemplate* flake = new ParticleTemplate;
    flake->SetTexturePath("gfx/white.png?000000800800");
    flake->scale = 0.75f;
    snow->actors.Add(flake);
    root.actors.Add(snow);

    // 40 updates of 25 ms give one second of motion before the single frame is drawn.
    effect.Run(40, 25);
    Draw(root, 0xFF102030u);
    EndFrame(root);
    // The captured frame0.png is compared with the reference named particles.
    RenderTest::CompareWithReference(capture.Path() + "/frame0.png", QEL_SCENE_REFERENCES, "particles");
}
} // namespace
