// The particle emitter: how many particles it makes and when, where and how
// they are born, which templates they get, and what stops it.
#include "Common/Marker.h"
#include "Common/ParticlesMagnet.h"
#include "tests/scene/ParticleTestSupport.h"
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <vector>

using namespace Qel;
using QelTest::Effect;
using QelTest::PinnedFrameRate;

namespace
{
TEST(ParticleEmission, RateFollowsNumberSpeedAndTheFrameRate)
{
    // Each case pins a frame rate, sets the emitter's speed and gives the particle count expected
    // after 60 updates of 16 ms; an fps of 0 means no rate is pinned.
    const struct
    {
        int fps;
        float speed;
        size_t expected;
    } cases[] = {{60, 1.0f, 96}, {30, 1.0f, 39}, {0, 1.0f, 96}, {60, 0.5f, 48}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.fps << " fps, speed " << c.speed);
        // With fps 0 the pointer stays null and no rate is pinned, yet the expected count equals
        // the 60 fps row; the pointer keeps the pinned rate alive for this case only and drops it
        // at the end of each pass.
        std::unique_ptr<PinnedFrameRate> rate(c.fps ? new PinnedFrameRate(c.fps) : nullptr);
        Effect effect;
        effect.emitter->speed = c.speed;
        // Two seconds of life: none dies in the run.
        effect.emitter->life = RandomPair(2, 0);
        // 60 updates of 16 ms cover 0.96 s, so 96 births at speed 1 and 48 at speed 0.5 show the
        // rate scaling linearly with speed; the tolerance of one absorbs the debt left over at the
        // end.
        effect.Run(60, 16);
        EXPECT_NEAR(double(effect.Count()), double(c.expected), 1.0);
    }
}

TEST(ParticleEmission, TheFirstParticleComesWhenTheDebtExceedsOne)
{
    Effect effect;
    // At 20 per second each 25 ms update adds 0.5 to the debt, which a new emitter starts at 1.0;
    // a particle is made only while the debt is above one, and each birth takes one off.
    effect.emitter->number = 20;
    std::vector<size_t> counts;
    for (int i = 0; i < 4; ++i)
    {
        effect.Run(1, 25);
        counts.push_back(effect.Count());
    }
    // 1.5, then exactly 1.0 (not more than one), then 1.5 and 1.0 again.
    EXPECT_EQ(counts, (std::vector<size_t>{1, 1, 2, 2}));
    // After the fourth update the debt sits at exactly 1.0 with nothing made for it, so equality
    // with one never triggers a birth.
    EXPECT_EQ(effect.emitter->GetAccumulator(), 1.0f);
}

TEST(ParticleEmission, NothingIsMadeWithoutAUsableTemplateOrEmissionType)
{
    // Each kind breaks emission in one way; a fresh effect per kind keeps one breakage from
    // carrying into the next.
    enum Kind
    {
        NoEmissionType,
        HighBitsOnly,
        NoTemplate,
        HiddenTemplate,
        NotATemplate,
        Disabled
    };
    for (Kind kind : {NoEmissionType, HighBitsOnly, NoTemplate, HiddenTemplate, NotATemplate, Disabled})
    {
        SCOPED_TRACE(int(kind));
        Effect effect;
        switch (kind)
        {
        case NoEmissionType:
            effect.emitter->emissionType = EmissionType(0);
            break;
        case HighBitsOnly:
            effect.emitter->emissionType = EmissionType(4);
            break;
        case NoTemplate:
            effect.emitter->actors.Remove(uint32_t(0));
            break;
        case HiddenTemplate:
            // Setting attribute 1 is how both this case and HiddenTemplatesAreNeverPicked hide the
            // effect's template.
            effect.look->SetAttribute(1, true);
            break;
        case NotATemplate:
            effect.emitter->actors.Remove(uint32_t(0));
            // The only actor left is a plain Graphic, not a ParticleTemplate, so there is nothing
            // to pick.
            effect.emitter->actors.Add(new Graphic);
            break;
        case Disabled:
            // globalEnabled is static and shared by every emitter, so it is restored right after
            // the run, before any expectation can fail and leave it off for later cases.
            ParticleEmitter::globalEnabled = false;
            break;
        }
        effect.Run(30, 40);
        ParticleEmitter::globalEnabled = true;
        EXPECT_EQ(effect.Count(), 0u);
        // The debt is paid all the same.
        EXPECT_LE(effect.emitter->GetAccumulator(), 1.0f);
    }
}

TEST(ParticleEmission, HiddenTemplatesAreNeverPicked)
{
    Effect effect;
    // The effect's own template is hidden and a second, visible one added; once more than 50
    // particles exist, each must name the visible one.
    effect.look->SetAttribute(1, true);
    ParticleTemplate* shown = new ParticleTemplate;
    effect.emitter->actors.Add(shown);
    effect.Run(20, 40);
    ASSERT_GT(effect.Count(), 50u);
    for (const Particle& p : effect.emitter->GetParticles())
        EXPECT_EQ(p.particleTemplate, shown);
}

TEST(ParticleEmission, LiveParticlesRunOutTheirLivesWhenEmittingIsOff)
{
    Effect effect;
    effect.Run(10, 40);
    const size_t before = effect.Count();
    ASSERT_GT(before, 30u);
    const Vector2 start = effect.First().position;
    // With emission off no particle is born, but live ones still move and age, so the count holds
    // while the first particle's place changes.
    ParticleEmitter::globalEnabled = false;
    effect.Run(1, 40);
    EXPECT_EQ(effect.Count(), before);
    EXPECT_NE(effect.First().position, start);
    // These further updates outlast every particle's life; all die and none replace them.
    effect.Run(25, 40);
    ParticleEmitter::globalEnabled = true;
    EXPECT_EQ(effect.Count(), 0u);
}

TEST(ParticleEmission, SpeedZeroFreezesEmissionAndMotion)
{
    Effect effect;
    effect.Run(5, 40);
    const size_t count = effect.Count();
    const Vector2 where = effect.First().position;
    const float age = effect.First().age;
    // Speed scales time for the whole emitter, so at zero no particle is born, moves or ages over
    // 100 updates.
    effect.emitter->speed = 0;
    effect.Run(100, 40);
    EXPECT_EQ(effect.Count(), count);
    EXPECT_EQ(effect.First().position, where);
    EXPECT_EQ(effect.First().age, age);
}

TEST(ParticleEmission, ALifeOfZeroLastsATenthOfASecond)
{
    Effect effect;
    // A zero life is stored as 0.1 s at birth; number 20 over one 25 ms update raises the starting
    // debt of 1.0 to 1.5, giving exactly one particle.
    effect.emitter->life = RandomPair(0, 0);
    effect.emitter->number = 20;
    effect.Run(1, 25);
    ASSERT_EQ(effect.Count(), 1u);
    EXPECT_EQ(effect.First().life, 0.1f);
    // With births stopped only the first particle's age matters: three more 25 ms updates make it
    // 75 ms old, still under 0.1 s, and a further 30 ms make it 105 ms, past its life.
    effect.emitter->number = 0;
    effect.Run(3, 25);
    EXPECT_EQ(effect.Count(), 1u) << "75 ms old";
    effect.Run(1, 30);
    EXPECT_EQ(effect.Count(), 0u) << "105 ms old";
}

TEST(ParticleEmission, HugeRatesEndWithinTheCapAndUndefinedDebtsAreDropped)
{
    // Rates too large, infinite, undefined or negative must each leave a finite debt no greater
    // than one.
    const float numbers[] = {1e9f, 3.4e38f, INFINITY, NAN, -1e30f};
    for (float number : numbers)
    {
        SCOPED_TRACE(number);
        Effect effect;
        effect.emitter->number = number;
        // A life of 1 ms keeps particles from accumulating, so the count is bounded by the births
        // of two updates, at most MaxEmittedPerUpdate each.
        effect.emitter->life = RandomPair(0.001f, 0);
        effect.Run(2, 16);
        EXPECT_LE(effect.Count(), size_t(2 * ParticleEmitter::MaxEmittedPerUpdate));
        EXPECT_TRUE(std::isfinite(effect.emitter->GetAccumulator()));
        EXPECT_LE(effect.emitter->GetAccumulator(), 1.0f);
    }
    Effect effect;
    effect.emitter->number = 1e9f;
    effect.Run(1, 16);
    // One update at 1e9 per second makes exactly the per-update cap, no more.
    EXPECT_EQ(effect.Count(), size_t(ParticleEmitter::MaxEmittedPerUpdate));
    // The live ones are capped as well: none are made while the cap is
    // reached, and the debt meanwhile is dropped.
    effect.Run(3, 16);
    EXPECT_EQ(effect.Count(), size_t(ParticleEmitter::MaxLiveParticles));
    EXPECT_LE(effect.emitter->GetAccumulator(), 1.0f);
    // Once they have died (all at once: their life is 1 s, they are 0.048 s
    // old, and 20 updates of 49 ms take them past it) the next update makes
    // new ones.
    effect.Run(20, 49);
    EXPECT_EQ(effect.Count(), 0u);
    // A single update after they all died brings the count straight back to the live cap.
    effect.Run(1, 16);
    EXPECT_EQ(effect.Count(), size_t(ParticleEmitter::MaxLiveParticles));
}

TEST(ParticleEmission, ASeededRunRepeatsBitForBit)
{
    // Builds a seeded effect with random motion, spin and gravity varied, so more random draws
    // feed the result, and flattens five floats per particle.
    auto run = [](unsigned seed)
    {
        Effect effect(seed);
        effect.emitter->randMotionSpeed = RandomPair(2, 1);
        effect.emitter->spin = RandomPair(90, 30);
        effect.emitter->gravityAmount = RandomPair(50, 10);
        effect.Run(20, 30);
        std::vector<float> values;
        for (const Particle& p : effect.emitter->GetParticles())
            values.insert(values.end(), {p.position.x, p.position.y, p.orientation, p.offset.x, p.offset.y});
        return values;
    };
    const std::vector<float> first = run(99);
    // The same seed must give identical floats, compared exactly; a different seed must differ
    // somewhere.
    EXPECT_EQ(run(99), first);
    EXPECT_NE(run(100), first);
    // The first particle of seed 99, as this engine has always made it.
    ASSERT_GE(first.size(), 5u);
    // Fixed values pin the random sequence: any change in the order or number of draws per
    // particle moves them.
    EXPECT_FLOAT_EQ(first[0], -7.13320541f);
    EXPECT_FLOAT_EQ(first[1], 29.0905457f);
}

TEST(ParticleEmission, ParticlesOfADestroyedTemplateAreDropped)
{
    // Both ways a template can go are covered: killed by a destroy marker and swept from the tree,
    // or removed from the emitter's actors.
    for (bool byMarker : {true, false})
    {
        SCOPED_TRACE(byMarker ? "destroyed by its marker" : "deleted");
        Effect effect;
        ParticleTemplate* other = new ParticleTemplate;
        effect.emitter->actors.Add(other);
        effect.Run(10, 40);
        size_t ofLook = 0;
        for (const Particle& p : effect.emitter->GetParticles())
            ofLook += p.particleTemplate == effect.look;
        ASSERT_GT(ofLook, 0u);
        ASSERT_LT(ofLook, effect.Count());
        const size_t before = effect.Count();
        // Births stop, so the count after the next update changes only by dropped particles.
        effect.emitter->number = 0;
        if (byMarker)
        {
            Marker* destroy = new Marker;
            destroy->command = MARKER_DESTROY;
            destroy->frame = 0;
            effect.look->markers.Add(destroy);
            // Playing animation 0 runs the destroy marker set at frame 0, so the template is no
            // longer alive; Sweep then takes dead actors out of the tree.
            effect.look->PlayAnimation(0);
            ASSERT_FALSE(effect.look->IsAlive());
            effect.root->Sweep();
        }
        else
            effect.emitter->actors.Remove(effect.look);
        // One short update drops every particle whose template is gone; the rest remain, all
        // naming the other template.
        effect.Run(1, 10);
        EXPECT_EQ(effect.Count(), before - ofLook);
        for (const Particle& p : effect.emitter->GetParticles())
            EXPECT_EQ(p.particleTemplate, other);
    }
}

TEST(ParticleBirth, EachShapePlacesParticlesOnIt)
{
    // The four shapes plus 7, which matches none of them and must behave like a point.
    for (int shape : {int(EMITTER_POINT), int(EMITTER_LINE), int(EMITTER_ELLIPSE), int(EMITTER_AREA), 7})
    {
        SCOPED_TRACE(shape);
        Effect effect;
        effect.emitter->shape = EmitterShape(shape);
        // A 40 by 20 box, with direction and velocity zero so each particle stays at its birth
        // place and keeps its birth direction.
        effect.emitter->size = Vector2(40, 20);
        effect.emitter->direction = RandomPair(0, 0);
        effect.emitter->velocity = RandomPair(0, 0);
        effect.Run(10, 40);
        ASSERT_GT(effect.Count(), 30u);
        for (const Particle& p : effect.emitter->GetParticles())
        {
            const float x = p.position.x, y = p.position.y;
            switch (shape)
            {
            case EMITTER_LINE:
                // A line runs across the middle of the box, at y = 20 / 2.
                EXPECT_EQ(y, 10.0f);
                EXPECT_TRUE(x >= 0 && x <= 40) << x;
                // A direction of 0 is stored as -90 degrees.
                EXPECT_EQ(p.direction, -90.0f);
                break;
            case EMITTER_ELLIPSE:
            {
                // The place on the rim, t degrees round, also turns the
                // direction; the rim uses the unrefined fast sine.
                const float t = p.direction + 90.0f;
                EXPECT_TRUE(t >= 0 && t <= 360) << t;
                float cosine;
                const float sine = FastSinCos(float(double(t) * 0.017453292519943295), &cosine, false);
                EXPECT_NEAR(x, 40 * (cosine + 1) / 2, 0.01f);
                EXPECT_NEAR(y, 20 * (sine + 1) / 2, 0.01f);
                break;
            }
            case EMITTER_AREA:
                EXPECT_TRUE(x >= 0 && x <= 40 && y >= 0 && y <= 20) << x << ", " << y;
                EXPECT_EQ(p.direction, -90.0f);
                break;
            default:
                // Point and unknown shapes both place particles at the box's centre, (20, 10).
                EXPECT_EQ(p.position, Vector2(20, 10));
                EXPECT_EQ(p.direction, -90.0f);
                break;
            }
        }
    }
}

TEST(ParticleBirth, DirectionZeroPointsUpAndInnerTurnsItAround)
{
    const struct
    {
        int type;
        int up, down;
    } cases[] = {{EMISSION_OUTER, 1, 0},
                 {EMISSION_INNER, 0, 1},
                 {EMISSION_INNER | EMISSION_OUTER, 1, 1},
                 {EMISSION_OUTER | 8, 1, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        Effect effect;
        effect.emitter->emissionType = EmissionType(c.type);
        // Zero size and zero random motion radius keep every particle on x = 0, so only the sign
        // of y shows the way it went.
        effect.emitter->size = Vector2(0, 0);
        effect.emitter->direction = RandomPair(0, 0);
        effect.emitter->randMotionRadius = RandomPair(0, 0);
        effect.Run(10, 40);
        int up = 0, down = 0;
        for (const Particle& p : effect.emitter->GetParticles())
        {
            EXPECT_NEAR(p.position.x, 0.0f, 0.01f);
            // The margin of 1 ignores particles that have not moved far from the origin.
            up += p.position.y < -1.0f;
            down += p.position.y > 1.0f;
        }
        // OUTER sends particles up, INNER down, both together send them both ways, and the extra
        // bit 8 changes nothing.
        EXPECT_EQ(up > 0, c.up == 1);
        EXPECT_EQ(down > 0, c.down == 1);
    }
}

TEST(ParticleBirth, RootLinkageWorksInRootSpaceParentLinkageInTheEmitters)
{
    for (ParticlesLinkage linkage : {PARTICLES_LINKAGE_ROOT, PARTICLES_LINKAGE_PARENT})
    {
        SCOPED_TRACE(int(linkage));
        Effect effect;
        // The root is moved and made half transparent so that root linkage shows both its offset
        // and its color in the particle.
        effect.root->position = Vector2(10, 0);
        effect.root->color = Color(0x80FFFFFFu);
        ParticleEmitter& emitter = *effect.emitter;
        emitter.particlesLinkage = linkage;
        emitter.position = Vector2(100, 50);
        emitter.size = Vector2(40, 20);
        emitter.rotation = 90;
        emitter.color = Color(0xFF00FF00u);
        emitter.direction = RandomPair(0, 0);
        emitter.velocity = RandomPair(0, 0);
        emitter.number = 20;
        effect.Run(1, 25);
        ASSERT_EQ(effect.Count(), 1u);
        const Particle& p = effect.First();
        if (linkage == PARTICLES_LINKAGE_ROOT)
        {
            // (20, 10) turned by 90 degrees about the emitter's origin, moved.
            EXPECT_NEAR(p.position.x, 10 + 100 - 10, 0.01f);
            EXPECT_NEAR(p.position.y, 50 + 20, 0.01f);
            EXPECT_NEAR(p.direction, 0.0f, 0.01f) << "up the emitter is right on screen";
            EXPECT_EQ(p.color.value, 0x8000FF00u);
        }
        else
        {
            // Parent linkage keeps the emitter-local place, direction and color untouched.
            EXPECT_EQ(p.position, Vector2(20, 10));
            EXPECT_EQ(p.direction, -90.0f);
            EXPECT_EQ(p.color.value, 0xFF00FF00u);
        }
    }
}

TEST(ParticleMagnets, TheFirstHundredBesideTheEmitterAct)
{
    Effect effect;
    // 101 magnets, widths 1 to 101, become siblings of the emitter in that order.
    for (int i = 0; i < 101; ++i)
    {
        ParticlesMagnet* magnet = new ParticlesMagnet;
        magnet->size = Vector2(float(i + 1), 1);
        effect.root->actors.Add(magnet);
    }
    MagnetRecord magnets[ParticleEmitter::MaxMagnets];
    // Only the first hundred are gathered, in child order, so the magnet of width 101 is left out.
    ASSERT_EQ(effect.emitter->GatherMagnets(magnets), 100);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(magnets[i].size.x, float(i + 1));
    // Without a parent there are none.
    Effect alone;
    // Extract takes the emitter out of its root without deleting it; the unique_ptr then owns and
    // deletes it.
    alone.root->actors.Extract(alone.emitter);
    std::unique_ptr<ParticleEmitter> owned(alone.emitter);
    EXPECT_EQ(alone.emitter->GatherMagnets(magnets), 0);
}

// Each gather sees the parent's children as they are now, however they
// changed since the last one.
TEST(ParticleMagnets, EachGatherSeesTheChildrenOfNow)
{
    Effect effect;
    // A second compound parent on the stack, used only in the last step.
    Graphic other;
    other.compound = true;
    auto magnet = [](float width)
    {
        ParticlesMagnet* made = new ParticlesMagnet;
        made->size = Vector2(width, 1);
        return made;
    };
    MagnetRecord records[ParticleEmitter::MaxMagnets];
    auto widths = [&]
    {
        std::vector<float> found;
        const int count = effect.emitter->GatherMagnets(records);
        for (int i = 0; i < count; ++i)
            found.push_back(records[i].size.x);
        return found;
    };
    ActorCollection& children = effect.root->actors;
    ParticlesMagnet* first = magnet(1);
    // Each step changes the root's children and gives the widths the next gather must report;
    // steps build on one another, so their order matters.
    const struct
    {
        const char* change;
        std::function<void()> make;
        std::vector<float> widths;
    } steps[] = {
        {"none yet", [] {}, {}},
        {"added", [&] { children.Add(first); }, {1}},
        {"inserted before", [&] { children.Insert(0, magnet(2)); }, {2, 1}},
        {"put over a magnet", [&] { children.Put(0, new Graphic); }, {1}},
        {"put over another actor", [&] { children.Put(0, magnet(3)); }, {3, 1}},
        {"removed", [&] { children.Remove(uint32_t(0)); }, {1}},
        {"moved to another parent",
         [&]
         {
             other.actors.Add(magnet(4));
             // The emitter leaves the root for other, whose only magnet has width 4, so the root's
             // magnet of width 1 no longer counts.
             other.actors.Add(children.Extract(effect.emitter));
         },
         {4}},
    };
    for (const auto& step : steps)
    {
        step.make();
        EXPECT_EQ(widths(), step.widths) << step.change;
    }
}

TEST(ParticleMagnets, MagnetSpaceFollowsTheLinkage)
{
    for (ParticlesLinkage linkage : {PARTICLES_LINKAGE_ROOT, PARTICLES_LINKAGE_PARENT})
    {
        SCOPED_TRACE(int(linkage));
        Effect effect;
        // Root at (5, 5), the emitter at (30, 0) inside it, and the magnet at (50, 40) beside the
        // emitter.
        effect.root->position = Vector2(5, 5);
        effect.emitter->position = Vector2(30, 0);
        effect.emitter->particlesLinkage = linkage;
        ParticlesMagnet* magnet = new ParticlesMagnet;
        magnet->position = Vector2(50, 40);
        magnet->size = Vector2(10, 10);
        effect.root->actors.Add(magnet);
        MagnetRecord record;
        ASSERT_EQ(effect.emitter->GatherMagnets(&record), 1);
        // The magnet's corner, in the particles' space.
        const Vector2 corner = record.fromMagnet.TransformVector(Vector2(0, 0));
        // Root linkage gives (50, 40) + (5, 5) = (55, 45); parent linkage gives (50, 40) - (30, 0)
        // = (20, 40).
        const Vector2 expected = linkage == PARTICLES_LINKAGE_ROOT ? Vector2(55, 45) : Vector2(20, 40);
        EXPECT_NEAR(corner.x, expected.x, 0.001f);
        EXPECT_NEAR(corner.y, expected.y, 0.001f);
        // toMagnet must undo fromMagnet, taking the corner back to the magnet's own origin.
        const Vector2 back = record.toMagnet.TransformVector(corner);
        EXPECT_NEAR(back.x, 0.0f, 0.001f);
        EXPECT_NEAR(back.y, 0.0f, 0.001f);
    }
}
} // namespace
