/*
 * Implements the vector, matrix, box and ease-curve methods and the fast trigonometry and
 * interpolation they use. Matrices act on row vectors: the third row is the translation, and A * B
 * maps a point through A and then B. FastSinCos reduces the angle into (-Pi, Pi] once, then
 * evaluates one parabola each for sine and cosine.
 */
#include "Common/Math.h"
#include <cmath>

namespace Qel
{
namespace
{
const float TwoPi = 6.2831855f;
const float InvTwoPi = 0.15915494f;
const float Pi = 3.1415927f;
const float HalfPi = 1.5707964f;
const float QuarterPi = 0.78539819f;
const float FourOverPi = 1.2732395f;
const float FourOverPiSquared = 0.40528473f;

float ParabolicSine(float a)
{
    return FourOverPi * a - FourOverPiSquared * a * std::fabs(a);
}

// Correction step that keeps 0 and ±1 fixed: v = 1 gives 1 + 0.225 * (1 - 1) = 1.
float Refine(float v)
{
    return v + 0.225f * (v * std::fabs(v) - v);
}
} // namespace

bool EpsilonEqual(const Vector2& a, const Vector2& b, float epsilon)
{
    return std::fabs(a.x - b.x) < epsilon && std::fabs(a.y - b.y) < epsilon;
}

bool Vector2::operator==(const Vector2& o) const
{
    return EpsilonEqual(*this, o, 0.001f);
}

float Vector2::CalcLength() const
{
    return std::sqrt(x * x + y * y);
}

float Vector2::Normalize()
{
    // Returns the squared length, not the length; only a positive square is scaled, so FastInvSqrt
    // never sees 0.
    const float q = x * x + y * y;
    if (q > 0.0f)
    {
        const float r = FastInvSqrt(q);
        x *= r;
        y *= r;
    }
    return q;
}

void Vector2::SetPolar(float length, float angle)
{
    float c;
    const float s = FastSinCos(angle, &c, true);
    x = c * length;
    y = s * length;
}

Matrix32 Matrix32::operator*(const Matrix32& b) const
{
    // This matrix's translation row goes through b's linear part before b's translation is added.
    return Matrix32(_11 * b._11 + _12 * b._21, _11 * b._12 + _12 * b._22, _21 * b._11 + _22 * b._21,
                    _21 * b._12 + _22 * b._22, _31 * b._11 + _32 * b._21 + b._31,
                    _31 * b._12 + _32 * b._22 + b._32);
}

Vector2 Matrix32::TransformVector(const Vector2& p) const
{
    return Vector2(_11 * p.x + _21 * p.y + _31, _12 * p.x + _22 * p.y + _32);
}

Matrix32 Matrix32::CalcInversed() const
{
    const float inv = 1.0f / (_11 * _22 - _12 * _21);
    return Matrix32(_22 * inv, -_12 * inv, -_21 * inv, _11 * inv, (_32 * _21 - _31 * _22) * inv,
                    (_31 * _12 - _32 * _11) * inv);
}

void Matrix32::MakeTransform(const Vector2& pivot, const Vector2& scale, float angle,
                             const Vector2& translation)
{
    float c;
    const float s = FastSinCos(angle, &c, true);
    _11 = scale.x * c;
    _12 = scale.x * s;
    _21 = -scale.y * s;
    _22 = scale.y * c;
    // Chosen so the pivot lands on pivot + translation: pivot times the linear part cancels the
    // subtracted term.
    _31 = pivot.x - (pivot.x * _11 + pivot.y * _21) + translation.x;
    _32 = pivot.y - (pivot.x * _12 + pivot.y * _22) + translation.y;
}

Aabb2::Aabb2(const Vector2& a, const Vector2& b)
    : mins(std::fmin(a.x, b.x), std::fmin(a.y, b.y)), maxs(std::fmax(a.x, b.x), std::fmax(a.y, b.y))
{
}

void Aabb2::IncludePoint(const Vector2& p)
{
    // An axis with mins above maxs is empty, as in the default box; the first point sets both of
    // its bounds.
    if (mins.x > maxs.x)
        mins.x = maxs.x = p.x;
    else if (p.x < mins.x)
        mins.x = p.x;
    else if (p.x > maxs.x)
        maxs.x = p.x;

    if (mins.y > maxs.y)
        mins.y = maxs.y = p.y;
    else if (p.y < mins.y)
        mins.y = p.y;
    else if (p.y > maxs.y)
        maxs.y = p.y;
}

Vector2 Aabb2::GetCenter() const
{
    return Vector2(maxs.x >= mins.x ? (mins.x + maxs.x) * 0.5f : mins.x,
                   maxs.y >= mins.y ? (mins.y + maxs.y) * 0.5f : mins.y);
}

EaseCurve::EaseCurve(const EaseParameters& params) : t0(params.t0), t1(params.t1), scale(params.scale)
{
    // Tangent length is 3 * scale; t0 = 0 points at QuarterPi and t0 = 1 lies along the x axis.
    tangent0.SetPolar(3.0f * scale, (1.0f - t0) * QuarterPi);
    tangent1.SetPolar(3.0f * scale, (1.0f - t1) * QuarterPi);
}

float FastSinCos(float angle, float* cosine, bool refine)
{
    if (angle == 0.0f)
    {
        *cosine = 1.0f;
        return 0.0f;
    }
    float a = angle;
    // Reduction into (-Pi, Pi]: 7 becomes 7 - TwoPi = 0.7168, while -1 becomes 5.2832 and then -1
    // again.
    if (a > TwoPi)
        a -= std::trunc(a * InvTwoPi) * TwoPi;
    // Not an else: rounding in the step above may leave a tiny negative.
    if (a < 0.0f)
        a += TwoPi - std::trunc(a * InvTwoPi) * TwoPi;
    if (a > Pi)
        a -= TwoPi;

    float s = ParabolicSine(a);
    // Cosine is the sine a quarter turn ahead, wrapped again when a + HalfPi passes Pi.
    float b = a + HalfPi;
    if (b > Pi)
        b -= TwoPi;
    float c = ParabolicSine(b);
    if (refine)
    {
        s = Refine(s);
        c = Refine(c);
    }
    *cosine = c;
    return s;
}

void FastSinCos(float angle, float* sine, float* cosine, bool refine)
{
    *sine = FastSinCos(angle, cosine, refine);
}

float FastInvSqrt(float x)
{
    // Exact reciprocal root, then one Newton step r0 * (3 - x * r0^2) / 2; x = 0 gives a
    // non-finite result.
    const float r0 = 1.0f / std::sqrt(x);
    return r0 * (3.0f - x * r0 * r0) * 0.5f;
}

Vector2 Lerp(const Vector2& a, const Vector2& b, float t)
{
    return Vector2(a.x * (1.0f - t) + b.x * t, a.y * (1.0f - t) + b.y * t);
}

float CatmullRom(float t, float p0, float p1, float p2, float p3)
{
    const float t2 = t * t;
    const float t3 = t2 * t;
    return p1 + 0.5f * ((p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t2 +
                        (3.0f * p1 - p0 - 3.0f * p2 + p3) * t3);
}

Vector2 CatmullRom(float t, const Vector2& p0, const Vector2& p1, const Vector2& p2, const Vector2& p3)
{
    return Vector2(CatmullRom(t, p0.x, p1.x, p2.x, p3.x), CatmullRom(t, p0.y, p1.y, p2.y, p3.y));
}

Vector2 Hermite(float t, const Vector2& p0, const Vector2& tangent0, const Vector2& p1,
                const Vector2& tangent1)
{
    const float t2 = t * t;
    const float t3 = t2 * t;
    return p0 * (2.0f * t3 - 3.0f * t2 + 1.0f) + tangent0 * (t3 - 2.0f * t2 + t) +
           p1 * (3.0f * t2 - 2.0f * t3) + tangent1 * (t3 - t2);
}
} // namespace Qel
