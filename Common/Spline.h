// Qel::Spline: an invisible graphic whose Qel::SplinePoint children, in child
// order, define a curve in its local space. Distances along it are measured
// on the chords between the points, not on the curve, so that a fraction of
// CalcLength is cheap to find and the same for every query.
//
// In qel_scene (fragment 56-splines), with PointObject (Qel::PointObject, a point inside its owner graphic,
// absolute or anchored to a fraction of the owner's size; Qel::MeshPoint, the distortion mesh's corner with
// colour and UV) and Gear (Qel::Gear, which puts a sibling at a fraction of a sibling spline each update).
// Segments are Hermite or straight. The spline walks its children on every query without copying them
// (sliders ask each frame); a zero chord holds no distance, so coincident points never divide by zero. A
// spline draws nothing, children included.
//
// Tests: test_splines (tests/scene/PointRegistration_test.cpp, PointObject_test.cpp, Spline_test.cpp,
// Gear_test.cpp). Fuzz: seed spline_gear of fuzz_scene_archive. Benchmark: bench_splines
// (bench/SplineBench.cpp): a slider's rail query (length, nearest offset, point) on 16 points, against the
// same sampling over a plain array.
#pragma once
#include "Common/Graphic.h"
#include "Common/PointObject.h"
#include <string>

namespace Qel
{
class SplinePoint : public AnimableClass<SplinePoint, PointObject>
{
public:
    SplinePoint();

    // The segment that starts here is a straight line, whatever the tangents.
    bool straight;
    // Degrees.
    float tangentAngle;
    // The tangent's length in chords of the segment it bends.
    float tangentWeight;

    static void Register();
    static void SetMetadata(std::string text);
};

class Spline : public AnimableClass<Spline, Graphic>
{
public:
    Spline();

    // Its points stand for places; nothing below a spline is drawn.
    void RenderInContext(const RenderContext& context) override;

    // The sum of the chords between consecutive points; 0 below two points.
    float CalcLength();
    // The curve point at a distance along the chords: the first point before
    // the start, the last past the end, (0, 0) without points.
    Vector2 CalcPoint(float distance);
    // The distance along the chords of the curve point nearest to `point`
    // (local space); 0 when there is no segment to measure against.
    float CalcOffset(const Vector2& point);
    // Points every tangent from the previous point to the next one (the
    // ends at their only neighbour); weights stay.
    void AdjustTangents();

    // The curve between two points at t in [0, 1], starting at `a`.
    static Vector2 CalcSegmentPoint(const SplinePoint& a, const Vector2& from, const SplinePoint& b,
                                    const Vector2& to, float t);

    static void Register();
    static void SetMetadata(std::string text);
};
} // namespace Qel

QEL_DECLARE_CLASS(Qel::SplinePoint, Qel::PointObject);
QEL_DECLARE_CLASS(Qel::Spline, Qel::Graphic);
