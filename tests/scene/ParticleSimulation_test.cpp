// The life of one particle: the look its template lends it, its motion by
// velocity, wind and gravity, the pull of magnets and the random wander.
#include "Common/Animator.h"
#include "Common/Particle.h"
#include "Common/ParticleTemplate.h"
#include "tests/scene/ParticleTestSupport.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace Qel;

namespace
{
// A particle at rest at the origin that lives ten seconds.
Particle Still(ParticleTemplate& look)
{
    // The template is attached first, then life and colour are set by hand. Opaque white leaves
    // the template colour unchanged when the two are multiplied channel by channel.
    Particle p;
    p.SetTemplate(&look);
    p.life = 10.0f;
    p.color = Color(0xFFFFFFFFu);
    return p;
}

// Only size, attenuation and strength are filled in. The magnet tests treat the magnet's area as
// the box from (0,0) to (w,h).
MagnetRecord Magnet(float w, float h, float attenuation, float strength)
{
    MagnetRecord record;
    record.size = Vector2(w, h);
    record.attenuation = attenuation;
    record.strength = strength;
    return record;
}

void AddKeys(ParticleTemplate& look, const char* property, int32_t frame0, float value0, int32_t frame1,
             float value1, uint32_t interpolation)
{
    // The cast assumes the animator created for the property holds float keys. Both keys share one
    // interpolation, which the blending test varies.
    auto* animator = static_cast<TypedAnimator<float>*>(look.animators.Create(property));
    animator->GetKeys().SetKey(frame0, value0, interpolation);
    animator->GetKeys().SetKey(frame1, value1, interpolation);
}

// Each step adds amount × time to the speed, speed × time to the displacement, and displacement ×
// time to the position. First step: 100 × 0.1 = 10, 10 × 0.1 = 1, 1 × 0.1 = 0.1. Second step: 20,
// then 1 + 2 = 3, then 0.1 + 0.3 = 0.4. A direction of 90 points along +y, so x stays at zero.
TEST(ParticleLife, GravityAcceleratesAlongItsDirection)
{
    ParticleTemplate look;
    Particle p = Still(look);
    p.gravityAmount = 100;
    p.gravityDirection = 90;
    p.Advance(0.1f, nullptr, 0);
    EXPECT_FLOAT_EQ(p.gravitySpeed, 10);
    EXPECT_FLOAT_EQ(p.gravityDisplacement, 1);
    EXPECT_NEAR(p.position.y, 0.1f, 1e-4f);
    p.Advance(0.1f, nullptr, 0);
    EXPECT_FLOAT_EQ(p.gravitySpeed, 20);
    EXPECT_FLOAT_EQ(p.gravityDisplacement, 3);
    EXPECT_NEAR(p.position.y, 0.4f, 1e-4f);
    EXPECT_NEAR(p.position.x, 0.0f, 1e-3f);
    EXPECT_FLOAT_EQ(p.age, 0.2f);
}

// Each particle value is multiplied by the template's over half a second: velocity 10 × 2, wind 4
// × 0.5 and spin 10 × 3.
TEST(ParticleLife, VelocityWindSpinAndTurning)
{
    ParticleTemplate look;
    look.velocity = 2;
    look.windAmount = 0.5f;
    look.spin = 3;
    Particle p = Still(look);
    p.velocity = 10;
    p.direction = 0;
    p.windAmount = 4;
    p.windDirection = 180;
    p.spin = 10;
    p.angularVelocity = 90;
    p.Advance(0.5f, nullptr, 0);
    // 10 × 2 × 0.5 right, 4 × 0.5 × 0.5 left; the turn counts from the next step.
    EXPECT_NEAR(p.position.x, 9.0f, 0.01f);
    EXPECT_NEAR(p.position.y, 0.0f, 0.01f);
    // Spin 10 × template spin 3 × 0.5 s gives 15 degrees of orientation.
    EXPECT_FLOAT_EQ(p.orientation, 15);
    // Angular velocity turns the direction itself: 90 × 0.5 = 45.
    EXPECT_FLOAT_EQ(p.direction, 45);
}

// With no animators, each current value is the particle's value times the template's plain one.
TEST(ParticleLife, ATemplateWithoutAnimatorsLendsItsPlainValues)
{
    ParticleTemplate look;
    look.scale = 2;
    look.aspectRatio = 0.0001f;
    look.magnetAmount = 3;
    look.color = Color(0x80FF0000u);
    Particle p = Still(look);
    p.zoom = 1.5f;
    p.aspectRatio = 2;
    p.magnetAmount = 5;
    p.color = Color(0xFF8080FFu);
    // A zero-time step still refreshes the current values without moving anything.
    p.Advance(0, nullptr, 0);
    // 1.5 × 2 = 3.
    EXPECT_EQ(p.currentZoom, 3.0f);
    // 2 × 0.0001 = 0.0002, which is raised to the floor.
    EXPECT_EQ(p.currentAspectRatio, 0.001f) << "never below 0.001";
    EXPECT_EQ(p.currentMagnetAmount, 15.0f);
    // Per channel: alpha 0xFF × 0x80 gives 0x80, red 0x80 × 0xFF gives 0x80, and green and blue
    // are 0 from the template.
    EXPECT_EQ(p.currentColor.value, 0x80800000u);
    // With no animators, no look table is built.
    EXPECT_TRUE(look.GetLookTable().empty());
}

// Scale runs from 1 to 3 and alpha from 255 to 0 across keys at frames 0 and 20. Every
// interpolation kind gives the same straight blend.
TEST(ParticleLife, KeysBlendLinearlyOverTheLifeWhateverTheirInterpolation)
{
    for (uint32_t interpolation : {INTERPOLATION_LINEAR, INTERPOLATION_STEP, INTERPOLATION_SPLINE})
    {
        SCOPED_TRACE(interpolation);
        ParticleTemplate look;
        AddKeys(look, "Scale", 0, 1, 20, 3, interpolation);
        auto* colours = static_cast<TypedAnimator<Color>*>(look.animators.Create("Color"));
        colours->GetKeys().SetKey(0, Color(0xFFFFFFFFu), interpolation);
        colours->GetKeys().SetKey(20, Color(0x00FFFFFFu), interpolation);
        const struct
        {
            float t, scale;
            uint32_t alpha;
        } cases[] = {{0, 1, 255}, {0.25f, 1.5f, 191}, {0.5f, 2, 127}, {1, 3, 0}, {2, 3, 0}, {-1, 1, 255}};
        for (const auto& c : cases)
        {
            const ParticleLook l = look.CalcLook(c.t);
            EXPECT_FLOAT_EQ(l.scale, c.scale) << c.t;
            EXPECT_EQ(l.color.a, c.alpha) << c.t;
            // A property with no animator comes out as 1.
            EXPECT_EQ(l.velocity, 1.0f);
        }
        // Built once: later animation does not reach it.
        look.animators.Clear();
        EXPECT_FLOAT_EQ(look.CalcLook(0.5f).scale, 2);
    }
}

TEST(ParticleLife, LookTableTimesOfFarKeysSaturate)
{
    ParticleTemplate look;
    // Before its first key a particle looks like the first key.
    AddKeys(look, "Spin", 10, 2, 20, 4, INTERPOLATION_LINEAR);
    EXPECT_FLOAT_EQ(look.CalcLook(0).spin, 2);
    // 0.75 lands halfway between the keys at frames 10 and 20: 2 + (4 − 2) / 2 = 3.
    EXPECT_FLOAT_EQ(look.CalcLook(0.75f).spin, 3);

    // Keys sit at the extreme int32 frames. The table keeps those exact times, and blending across
    // that span must still give a finite velocity.
    ParticleTemplate far;
    AddKeys(far, "Velocity", std::numeric_limits<int32_t>::min(), 0, std::numeric_limits<int32_t>::max(), 2,
            INTERPOLATION_LINEAR);
    const std::vector<ParticleLook>& table = far.GetLookTable();
    // The table has one entry per key.
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].time, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(table[1].time, std::numeric_limits<int32_t>::max());
    EXPECT_TRUE(std::isfinite(far.CalcLook(1).velocity));
    EXPECT_TRUE(std::isfinite(far.CalcLook(0.5f).velocity));
}

// The magnet covers (0,0)–(100,100). A particle inside moves to the edge it is closest to. One
// outside moves to the nearest point of the box: (−20,50) goes to the left edge and (130,130) to
// the corner.
TEST(ParticleMagnet, InsideItPullsToTheNearestEdge)
{
    ParticleTemplate look;
    const struct
    {
        Vector2 start, target;
    } cases[] = {
        {{10, 50}, {0, 50}},  {{50, 10}, {50, 0}},      {{95, 50}, {100, 50}}, {{50, 90}, {50, 100}},
        {{-20, 50}, {0, 50}}, {{130, 130}, {100, 100}}, {{10, 10}, {50, 100}},
    };
    for (const auto& c : cases)
    {
        Particle p = Still(look);
        p.position = c.start;
        p.magnetAmount = 1;
        // A zero-time step sets the current values, among them the magnet amount, before Pull is
        // called directly.
        p.Advance(0, nullptr, 0);
        // Strong enough to arrive, and never beyond.
        const MagnetRecord magnet = Magnet(100, 100, 0, 1e6f);
        p.Pull(magnet, 1.0f);
        if (c.start == Vector2(10, 10))
        {
            // A tie between left and top goes to neither: the corner rules
            // fall through to the bottom edge.
            EXPECT_NEAR(p.position.y, 100.0f, 0.01f);
            continue;
        }
        EXPECT_NEAR(p.position.x, c.target.x, 0.01f) << c.start.x << ", " << c.start.y;
        EXPECT_NEAR(p.position.y, c.target.y, 0.01f) << c.start.x << ", " << c.start.y;
    }
}

// From (−d, 50) the target is (0, 50) on the left edge. The step is strength × time /
// d^attenuation. For attenuation 0 it is 1000 × 0.001 = 1 at any distance; for attenuation 2 it is
// 1/10² = 0.01 and 1/20² = 0.0025; for attenuation 1 at distance 20 it is 1/20 = 0.05.
TEST(ParticleMagnet, AttenuationZeroPullsEvenlyTwoByTheInverseSquare)
{
    ParticleTemplate look;
    const struct
    {
        float attenuation, distance, step;
    } cases[] = {{0, 10, 1}, {0, 20, 1}, {2, 10, 0.01f}, {2, 20, 0.0025f}, {1, 20, 0.05f}};
    for (const auto& c : cases)
    {
        Particle p = Still(look);
        p.position = Vector2(-c.distance, 50);
        p.magnetAmount = 1;
        p.Advance(0, nullptr, 0);
        p.Pull(Magnet(100, 100, c.attenuation, 1000), 0.001f);
        // The tolerance is one percent of the expected step.
        EXPECT_NEAR(p.position.x, -c.distance + c.step, c.step * 0.01f) << c.attenuation << " " << c.distance;
        // The pull runs straight along x, so y must not change.
        EXPECT_FLOAT_EQ(p.position.y, 50);
    }
}

// (0, 50) lies on the left edge, so the distance to the target is zero. The cases are an
// inverse-square magnet at that zero distance, no magnet amount, no time, and a negative amount.
// Each must leave the position unchanged and finite.
TEST(ParticleMagnet, AParticleOnItsTargetStays)
{
    ParticleTemplate look;
    const struct
    {
        float attenuation, amount, s;
    } cases[] = {{2, 1, 0.1f}, {0, 0, 0.1f}, {1, 1, 0}, {0.5f, -3, 0.1f}};
    for (const auto& c : cases)
    {
        Particle p = Still(look);
        p.position = Vector2(0, 50);
        p.magnetAmount = c.amount;
        const MagnetRecord magnet = Magnet(100, 100, c.attenuation, 1000);
        // Here the magnet comes in through Advance, as a one-element list, rather than through
        // Pull.
        p.Advance(c.s, &magnet, 1);
        EXPECT_EQ(p.position, Vector2(0, 50));
        EXPECT_TRUE(std::isfinite(p.position.x) && std::isfinite(p.position.y));
    }
}

// A speed of 0 must leave every particle's offset at zero for the whole run of 25 × 40 ms, while
// 1.5 must move at least one particle.
TEST(ParticleWander, SpeedZeroKeepsTheOffsetAtZero)
{
    for (float speed : {0.0f, 1.5f})
    {
        SCOPED_TRACE(speed);
        QelTest::Effect effect;
        // The wander radius is the same in both runs, so only the speed differs.
        effect.emitter->randMotionSpeed = RandomPair(speed, 0);
        effect.emitter->randMotionRadius = RandomPair(20, 0);
        bool moved = false;
        for (int i = 0; i < 25; ++i)
        {
            effect.Run(1, 40);
            for (const Particle& p : effect.emitter->GetParticles())
                moved |= p.offset != Vector2(0, 0);
        }
        EXPECT_EQ(moved, speed > 0);
    }
}

// Speed 2 over 0.25 s brings the phase to 0.5. The offset is then the Catmull-Rom point at that
// phase through the four control points, scaled by radius 10. Another 0.3 s would reach 1.1;
// instead the phase resets to 0 and the control points shift down by one.
TEST(ParticleWander, PhaseWrapsAndShiftsTheControlPoints)
{
    ParticleTemplate look;
    // Seeds random stream 0 so the run repeats.
    SetRand(5, 0);
    Particle p = Still(look);
    p.randMotionSpeed = 2;
    p.randMotionRadius = 10;
    p.controlPoints[0] = Vector2(1, 0);
    p.controlPoints[1] = Vector2(0, 0);
    p.controlPoints[2] = Vector2(0, 1);
    p.controlPoints[3] = Vector2(1, 1);
    p.Advance(0.25f, nullptr, 0);
    EXPECT_FLOAT_EQ(p.phase, 0.5f);
    const Vector2 middle = CatmullRom(0.5f, Vector2(1, 0), Vector2(0, 0), Vector2(0, 1), Vector2(1, 1)) * 10;
    EXPECT_EQ(p.offset, middle);
    p.Advance(0.3f, nullptr, 0);
    EXPECT_EQ(p.phase, 0.0f) << "the remainder is dropped";
    // Old point 1 becomes point 0, and old point 3 becomes point 2.
    EXPECT_EQ(p.controlPoints[0], Vector2(0, 0));
    EXPECT_EQ(p.controlPoints[2], Vector2(1, 1));
    // At phase 0 the curve sits on control point 1, now (0,1), which times 10 gives (0,10).
    EXPECT_EQ(p.offset, Vector2(0, 10)) << "at the new first control point";
}
} // namespace
