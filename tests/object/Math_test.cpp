/*
 * Checks the math helpers against hand-worked values: the Vector2 equality tolerance and
 * arithmetic, the fast sine and cosine approximation, Matrix32 composition, inversion and pivot
 * transforms, Aabb2 corner sorting and growth, colour scaling, blending and unpacking, and the
 * curve interpolators.
 */
#include "Common/Math.h"
#include <cmath>
#include <gtest/gtest.h>

using namespace Qel;

TEST(Math, Vector2ToleranceIsStrict)
{
    // Components that differ by less than 0.001 compare equal, while a difference of 0.001 already
    // counts as unequal.
    EXPECT_TRUE(Vector2(1, 1) == Vector2(1.0009f, 0.9991f));
    EXPECT_FALSE(Vector2(1, 1) == Vector2(1.001f, 1));
    EXPECT_TRUE(Vector2(1, 1) != Vector2(1, 1.002f));
}

TEST(Math, Vector2Arithmetic)
{
    Vector2 v(3, 4);
    EXPECT_FLOAT_EQ(v.CalcLength(), 5.0f);
    EXPECT_EQ((v + Vector2(1, 1)).x, 4.0f);
    EXPECT_EQ((v * Vector2(2, 3)).y, 12.0f);
    EXPECT_EQ((v / 2.0f).y, 2.0f);
    v /= 4.0f;
    EXPECT_EQ(v.x, 0.75f);

    Vector2 n(3, 4);
    // Normalize returns the squared length, 25 for (3, 4), rather than 5.
    EXPECT_EQ(n.Normalize(), 25.0f);
    EXPECT_NEAR(n.x, 0.6f, 1e-4f);
    EXPECT_NEAR(n.y, 0.8f, 1e-4f);
    Vector2 zero;
    // A zero vector returns 0 and stays at (0, 0).
    EXPECT_EQ(zero.Normalize(), 0.0f);
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
}

TEST(Math, FastSinCos)
{
    float c = 0;
    // This form returns the sine and writes the cosine through the pointer, while the
    // four-argument form below writes both.
    EXPECT_EQ(FastSinCos(0.0f, &c, true), 0.0f);
    EXPECT_EQ(c, 1.0f);
    EXPECT_NEAR(FastSinCos(1.5707964f, &c, true), 1.0f, 0.001f);
    EXPECT_NEAR(c, 0.0f, 0.002f);
    // Wrapping keeps far angles close to the true values.
    for (float a : {-7.0f, -1.0f, 0.5f, 2.5f, 4.0f, 13.0f, 100.0f})
    {
        float s, co;
        FastSinCos(a, &s, &co, true);
        EXPECT_NEAR(s, std::sin(a), 0.002f) << a;
        EXPECT_NEAR(co, std::cos(a), 0.002f) << a;
    }
    // Unrefined: the bare parabola, exact at pi/2.
    EXPECT_NEAR(FastSinCos(1.5707964f, &c, false), 1.0f, 1e-5f);
}

TEST(Math, MatrixComposesInverseAndTransform)
{
    Matrix32 m;
    m.MakeTransform(Vector2(10, 20), Vector2(2, 3), 0.7f, Vector2(-5, 8));
    const Matrix32 product = m * m.CalcInversed();
    EXPECT_NEAR(product._11, 1.0f, 1e-5f);
    EXPECT_NEAR(product._12, 0.0f, 1e-5f);
    EXPECT_NEAR(product._21, 0.0f, 1e-5f);
    EXPECT_NEAR(product._22, 1.0f, 1e-5f);
    EXPECT_NEAR(product._31, 0.0f, 1e-3f);
    EXPECT_NEAR(product._32, 0.0f, 1e-3f);

    // The pivot stays put under scale and rotation, then moves by the translation.
    const Vector2 p = m.TransformVector(Vector2(10, 20));
    // (10, 20) is the pivot, so it maps to the pivot plus the translation: (10 - 5, 20 + 8) = (5,
    // 28).
    EXPECT_NEAR(p.x, 5.0f, 1e-4f);
    EXPECT_NEAR(p.y, 28.0f, 1e-4f);

    // A * B applies A first.
    const Matrix32 translate(1, 0, 0, 1, 5, 0);
    const Matrix32 scale(2, 0, 0, 2, 0, 0);
    // (1, 1) is translated by 5 to (6, 1), then scaled by 2 to (12, 2).
    const Vector2 q = (translate * scale).TransformVector(Vector2(1, 1));
    EXPECT_EQ(q.x, 12.0f);
    EXPECT_EQ(q.y, 2.0f);
}

TEST(Math, Aabb2)
{
    // The corners are sorted per axis, giving mins (2, 1) and maxs (5, 4).
    Aabb2 box(Vector2(5, 1), Vector2(2, 4));
    EXPECT_EQ(box.mins.x, 2.0f);
    EXPECT_EQ(box.maxs.y, 4.0f);

    // With mins above maxs the box is empty, and its width reads 0 rather than a negative value.
    Aabb2 empty;
    empty.mins = Vector2(0.1f, 0.1f);
    empty.maxs = Vector2(0, 0);
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.width(), 0.0f);
    EXPECT_EQ(empty.GetCenter().x, 0.1f);
    // Including a point in an empty box collapses the box to that point.
    empty.IncludePoint(Vector2(5, 7));
    EXPECT_EQ(empty.mins.x, 5.0f);
    EXPECT_EQ(empty.maxs.x, 5.0f);
    EXPECT_EQ(empty.mins.y, 7.0f);
    EXPECT_EQ(empty.maxs.y, 7.0f);
    EXPECT_FALSE(empty.IsEmpty());

    // The box is now mins (1, 7) to maxs (5, 9): size (4, 2), centre x 3.
    empty.IncludePoint(Vector2(1, 9));
    EXPECT_EQ(empty.GetSize().x, 4.0f);
    EXPECT_EQ(empty.GetSize().y, 2.0f);
    EXPECT_EQ(empty.GetCenter().x, 3.0f);
}

TEST(Math, ColourArithmetic)
{
    // Scaling truncates each channel, so 0xFF * 0.5 gives 0x7F, and results are clamped to 0..0xFF
    // for factors above 1 or below 0.
    EXPECT_EQ((Color(0x80FF8000u) * 0.5f).value, 0x407F4000u);
    EXPECT_EQ((Color(0x80FF8000u) * 3.0f).value, 0xFFFFFF00u);
    EXPECT_EQ((Color(0x80FF8000u) * -1.0f).value, 0u);
    // White leaves the other colour unchanged, and 0x80 * 0x80 gives 0x40 in every channel.
    EXPECT_EQ((Color(0x80FF8000u) * Color(0xFFFFFFFFu)).value, 0x80FF8000u);
    EXPECT_EQ((Color(0xFFFFFFFFu) * Color(0x12345678u)).value, 0x12345678u);
    EXPECT_EQ((Color(0x80808080u) * Color(0x80808080u)).value, 0x40404040u);

    // The blend factor is clamped to 0..1: 0.5 gives 0x7F per channel, 1.5 gives the end colour
    // and -2 gives the start colour.
    EXPECT_EQ(Lerp(Color(0u), Color(0xFFFFFFFFu), 0.5f).value, 0x7F7F7F7Fu);
    EXPECT_EQ(Lerp(Color(0u), Color(0xFFFFFFFFu), 1.5f).value, 0xFFFFFFFFu);
    EXPECT_EQ(Lerp(Color(0x11223344u), Color(0xFFFFFFFFu), -2.0f).value, 0x11223344u);

    EXPECT_EQ(Color::FromTexel16(0x7FFF).value, 0xFCFFFFFFu);
    EXPECT_EQ(Color::FromTexel16(0xFFFF).value, 0xFFFFFFFFu);
    // 0x8000 alone gives opaque black, and 0xFFFF gives opaque white.
    EXPECT_EQ(Color::FromTexel16(0x8000).value, 0xFF000000u);

    // Alpha is the top byte and blue the lowest.
    const Color c(0x80402010u);
    EXPECT_EQ(c.a, 0x80);
    EXPECT_EQ(c.r, 0x40);
    EXPECT_EQ(c.g, 0x20);
    EXPECT_EQ(c.b, 0x10);
    // Catmull-Rom through equal colours is that colour; overshoot saturates.
    EXPECT_EQ(CatmullRom(c, c, c, c, 0.3f).value, c.value);
    // At 0.5 this curve would go past 0xFF in every channel, so each channel is saturated.
    EXPECT_EQ(CatmullRom(Color(0u), Color(0xFFFFFFFFu), Color(0xFFFFFFFFu), Color(0u), 0.5f).value,
              0xFFFFFFFFu);
}

TEST(Math, Interpolation)
{
    const Vector2 l = Lerp(Vector2(0, 10), Vector2(10, 20), 0.25f);
    EXPECT_EQ(l.x, 2.5f);
    EXPECT_EQ(l.y, 12.5f);
    // The float form takes t first and runs from the second point (t = 0) to the third (t = 1), so
    // evenly spaced points give 1.5 at t = 0.5.
    EXPECT_EQ(CatmullRom(0.0f, 0.0f, 1.0f, 2.0f, 3.0f), 1.0f);
    EXPECT_EQ(CatmullRom(1.0f, 0.0f, 1.0f, 2.0f, 3.0f), 2.0f);
    EXPECT_FLOAT_EQ(CatmullRom(0.5f, 0.0f, 1.0f, 2.0f, 3.0f), 1.5f);
    // Hermite starts at its first point argument and ends at its third: (1, 2) at t = 0 and (3, 4)
    // at t = 1.
    const Vector2 h0 = Hermite(0.0f, Vector2(1, 2), Vector2(5, 5), Vector2(3, 4), Vector2(5, 5));
    const Vector2 h1 = Hermite(1.0f, Vector2(1, 2), Vector2(5, 5), Vector2(3, 4), Vector2(5, 5));
    EXPECT_EQ(h0.x, 1.0f);
    EXPECT_EQ(h1.y, 4.0f);

    // With these parameters the curve maps 0.3 to itself.
    const EaseCurve curve(EaseParameters(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(curve.Evaluate(0.3f), 0.3f);
    EXPECT_NEAR(curve.tangent0.x, 3.0f, 1e-5f);
    EXPECT_NEAR(curve.tangent0.y, 0.0f, 1e-5f);
}
