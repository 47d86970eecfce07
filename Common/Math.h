// 2D value types of the engine and the fast approximations and interpolation
// used by animation, particles and splines. Points are row vectors: a point
// maps to p * M, and A * B applies A first.
#pragma once
#include "Common/Color.h"
#include <cstdint>

namespace Qel
{
struct Vector2
{
    float x;
    float y;

    Vector2() : x(0.0f), y(0.0f) {}
    Vector2(float x_, float y_) : x(x_), y(y_) {}

    Vector2 operator+(const Vector2& o) const { return Vector2(x + o.x, y + o.y); }
    Vector2 operator-(const Vector2& o) const { return Vector2(x - o.x, y - o.y); }
    Vector2 operator*(const Vector2& o) const { return Vector2(x * o.x, y * o.y); }
    Vector2 operator/(const Vector2& o) const { return Vector2(x / o.x, y / o.y); }
    Vector2 operator*(float s) const { return Vector2(x * s, y * s); }
    Vector2 operator/(float s) const
    {
        const float inv = 1.0f / s;
        return Vector2(x * inv, y * inv);
    }
    Vector2 operator-() const { return Vector2(-x, -y); }
    Vector2& operator+=(const Vector2& o)
    {
        x += o.x;
        y += o.y;
        return *this;
    }
    Vector2& operator-=(const Vector2& o)
    {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    Vector2& operator*=(float s)
    {
        x *= s;
        y *= s;
        return *this;
    }
    Vector2& operator/=(float s)
    {
        const float inv = 1.0f / s;
        x *= inv;
        y *= inv;
        return *this;
    }

    // Within 0.001 on both axes (strict).
    bool operator==(const Vector2& o) const;
    bool operator!=(const Vector2& o) const { return !(*this == o); }

    float CalcLength() const;
    // Scales to unit length with the fast reciprocal square root; returns the
    // squared length the vector had. A zero vector stays zero.
    float Normalize();
    void SetPolar(float length, float angle);
};

inline Vector2 operator*(float s, const Vector2& v)
{
    return v * s;
}

// |a.x - b.x| < epsilon and |a.y - b.y| < epsilon.
bool EpsilonEqual(const Vector2& a, const Vector2& b, float epsilon);

struct IntVector2
{
    int32_t x;
    int32_t y;

    IntVector2() : x(0), y(0) {}
    IntVector2(int32_t x_, int32_t y_) : x(x_), y(y_) {}

    IntVector2 operator+(const IntVector2& o) const { return IntVector2(x + o.x, y + o.y); }
    IntVector2 operator-(const IntVector2& o) const { return IntVector2(x - o.x, y - o.y); }
    bool operator==(const IntVector2& o) const { return x == o.x && y == o.y; }
    bool operator!=(const IntVector2& o) const { return !(*this == o); }
};

struct Matrix32
{
    float _11, _12; // x axis
    float _21, _22; // y axis
    float _31, _32; // translation

    // The identity.
    Matrix32() : _11(1.0f), _12(0.0f), _21(0.0f), _22(1.0f), _31(0.0f), _32(0.0f) {}
    Matrix32(float m11, float m12, float m21, float m22, float m31, float m32)
        : _11(m11), _12(m12), _21(m21), _22(m22), _31(m31), _32(m32)
    {
    }

    Matrix32 operator*(const Matrix32& b) const;
    Vector2 TransformVector(const Vector2& p) const;
    // No test for a singular matrix: its inverse holds infinities or NaNs.
    Matrix32 CalcInversed() const;
    // Scale and rotate about the pivot, then translate.
    void MakeTransform(const Vector2& pivot, const Vector2& scale, float angle, const Vector2& translation);
};

struct Aabb2
{
    Vector2 mins;
    Vector2 maxs;

    // An empty box, ready to take points.
    Aabb2() : mins(3.402823466e+38f, 3.402823466e+38f), maxs(-3.402823466e+38f, -3.402823466e+38f) {}
    // The box spanned by two corners given in any order.
    Aabb2(const Vector2& a, const Vector2& b);

    void IncludePoint(const Vector2& p);
    bool IsEmpty() const { return mins.x > maxs.x || mins.y > maxs.y; }
    float width() const { return maxs.x > mins.x ? maxs.x - mins.x : 0.0f; }
    float height() const { return maxs.y > mins.y ? maxs.y - mins.y : 0.0f; }
    Vector2 GetSize() const { return Vector2(width(), height()); }
    Vector2 GetCenter() const;
};

struct RandomPair
{
    float median;
    float variation;

    RandomPair() : median(0.0f), variation(0.0f) {}
    RandomPair(float m, float v) : median(m), variation(v) {}
};

struct EaseParameters
{
    float t0;
    float t1;
    float scale;

    EaseParameters() : t0(0.0f), t1(0.0f), scale(0.0f) {}
    EaseParameters(float a, float b, float s) : t0(a), t1(b), scale(s) {}
};

struct EaseCurve
{
    float t0;
    float t1;
    float scale;
    Vector2 tangent0;
    Vector2 tangent1;

    explicit EaseCurve(const EaseParameters& params);
    // Marker easing is linear.
    float Evaluate(float t) const { return t; }
};

// Returns the sine and writes the cosine. Parabolic approximation; refine
// adds one correction step.
float FastSinCos(float angle, float* cosine, bool refine);
void FastSinCos(float angle, float* sine, float* cosine, bool refine);
// One Newton step over an approximate reciprocal square root.
float FastInvSqrt(float x);

// Angles: the engine converts in double with these factors, also where the
// angle is a float (then rounding the product to float).
constexpr double RadiansPerDegree = 0.017453292519943295;
constexpr double DegreesPerRadian = 57.29577951308232;
inline double DegreesToRadians(double degrees)
{
    return degrees * RadiansPerDegree;
}
inline double RadiansToDegrees(double radians)
{
    return radians * DegreesPerRadian;
}

// A 64-bit integer clamped to the 32-bit range, as the engine's frame and
// time arithmetic and its number parsing keep results.
inline int32_t SaturateToInt32(int64_t value)
{
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : int32_t(value);
}

Vector2 Lerp(const Vector2& a, const Vector2& b, float t);
float CatmullRom(float t, float p0, float p1, float p2, float p3);
Vector2 CatmullRom(float t, const Vector2& p0, const Vector2& p1, const Vector2& p2, const Vector2& p3);
Vector2 Hermite(float t, const Vector2& p0, const Vector2& tangent0, const Vector2& p1,
                const Vector2& tangent1);
} // namespace Qel
