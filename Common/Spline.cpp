/*
 * Computes a curve from a spline's SplinePoint children and answers distance queries on it.
 * ControlPoints walks the child list in order, skipping other children and reading each point's
 * place in the container; Segments pairs consecutive points into segments and measures each chord.
 * Every segment is either a straight line or a Hermite curve whose end tangents come from each
 * point's angle and weight, scaled by that segment's chord. CalcLength, CalcPoint and CalcOffset
 * all measure distance along chords, so an offset from CalcOffset maps back through CalcPoint to
 * the same segment parameter.
 */
#include "Common/Spline.h"
#include "Common/Math.h"
#include "Common/AnimatablePropertyRegistry.h"
#include "Common/Animator.h"
#include "Common/PropertyInfo.h"
#include <cmath>
#include <vector>

QEL_IMPLEMENT_CLASS(Qel::SplinePoint, Qel::PointObject, &Qel::SplinePoint::Register);
QEL_IMPLEMENT_CLASS(Qel::Spline, Qel::Graphic, &Qel::Spline::Register);

namespace Qel
{
namespace
{
// A point farther than this from every segment gets offset 0.
const float NoDistance = 100000.0f;
// Each segment is sampled at t = 0, 0.1, …, 1: ten straight pieces from eleven samples, so
// CalcOffset's precision and cost both grow with this number.
const int SamplesPerSegment = 10;

float Dot(const Vector2& a, const Vector2& b)
{
    return a.x * b.x + a.y * b.y;
}

// The control points in child order with their places, other children
// skipped; walks the list without copying it, since sliders ask every frame.
class ControlPoints
{
public:
    // Holds only a reference: the spline must outlive the walk, and its children must not change
    // during it.
    explicit ControlPoints(Spline& spline) : actors(spline.actors) {}

    // After the last point, Next returns false and leaves point and place at the last point found;
    // Segments relies on point staying non-null once set.
    bool Next()
    {
        while (index < actors.GetCount())
            if (SplinePoint* found = DynamicCast<SplinePoint>(actors[index++]))
            {
                point = found;
                // The place is recomputed at every step, so queries see the current layout of the
                // container.
                place = found->CalcPositionInContainer();
                return true;
            }
        return false;
    }

    SplinePoint* point = nullptr;
    Vector2 place;

private:
    const ActorCollection& actors;
    uint32_t index = 0;
};

// The segments between consecutive control points.
class Segments
{
public:
    // Primes the walk with the first point so that Next can pair it; with no points, point stays
    // null and Next fails at once.
    explicit Segments(Spline& spline) : points(spline) { points.Next(); }

    bool Next()
    {
        if (!points.point)
            return false;
        // The previous segment's end becomes this one's start, so n points give n - 1 segments,
        // and one point gives none.
        a = points.point;
        from = points.place;
        if (!points.Next())
            return false;
        b = points.point;
        to = points.place;
        // The straight distance between the ends; it serves both as the segment's share of
        // distance and as the tangents' scale.
        chord = (to - from).CalcLength();
        return true;
    }

    Vector2 At(float t) const { return Spline::CalcSegmentPoint(*a, from, *b, to, t); }

    SplinePoint* a = nullptr;
    SplinePoint* b = nullptr;
    Vector2 from;
    Vector2 to;
    float chord = 0.0f;

private:
    ControlPoints points;
};

struct Nearest
{
    float distance;
    float t;
};

// The nearest point of the sampled curve: the 11 samples taken as a polygon.
// Reports nothing when every piece is too short to project onto.
bool FindNearestOnSegment(const Segments& segment, const Vector2& point, Nearest& nearest)
{
    nearest.distance = NoDistance;
    Vector2 q0 = segment.At(0.0f);
    for (int i = 1; i <= SamplesPerSegment; ++i)
    {
        const float t0 = float(i - 1) / SamplesPerSegment;
        const float t1 = float(i) / SamplesPerSegment;
        const Vector2 q1 = segment.At(t1);
        const Vector2 piece = q1 - q0;
        const float lengthSquared = Dot(piece, piece);
        if (std::sqrt(lengthSquared) > 0.00001f)
        {
            // Projection parameter of the point onto the piece, clamped to [0, 1] so the closest
            // point stays on the piece; piece (0,0)→(10,0) and point (4,3) give f = 40 / 100 = 0.4
            // and distance 3.
            float f = Dot(point - q0, piece) / lengthSquared;
            f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
            const float distance = (q0 + piece * f - point).CalcLength();
            if (distance < nearest.distance)
            {
                nearest.distance = distance;
                // Maps the piece's local f to the segment's t: piece i = 3 (t0 = 0.2, t1 = 0.3)
                // with f = 0.4 gives t = 0.24.
                nearest.t = t0 + (t1 - t0) * f;
            }
        }
        q0 = q1;
    }
    // False also when the point lies NoDistance or more from every piece.
    return nearest.distance < NoDistance;
}

// A tangent of length tangentWeight × chord at tangentAngle, converted from degrees; weight 1
// gives a tangent as long as the chord.
Vector2 CalcTangent(const SplinePoint& point, float chord)
{
    Vector2 direction;
    direction.SetPolar(point.tangentWeight * chord, float(DegreesToRadians(double(point.tangentAngle))));
    return direction;
}
} // namespace

// A new point is curved, with a tangent at 0 degrees and weight 1.
SplinePoint::SplinePoint() : straight(false), tangentAngle(0.0f), tangentWeight(1.0f) {}

// Each field is registered both as a class field and as animatable with an animator of its own
// type; the metadata gives editor step sizes.
void SplinePoint::Register()
{
    ClassInfo* info = GetStaticClassInfo();
    RegisterClassField<SplinePoint>("Straight", &SplinePoint::straight);
    RegisterAnimatableProperty(info, "Straight", TypedAnimator<bool>::GetStaticClassInfo());
    RegisterClassField<SplinePoint>("TangentAngle", &SplinePoint::tangentAngle);
    RegisterAnimatableProperty(info, "TangentAngle", TypedAnimator<float>::GetStaticClassInfo());
    RegisterClassField<SplinePoint>("TangentWeight", &SplinePoint::tangentWeight);
    RegisterAnimatableProperty(info, "TangentWeight", TypedAnimator<float>::GetStaticClassInfo());
    SetMetadata("'Metadata::Class' {\tName '$CLASS_NAME$'\tProperties [\t\t'Metadata::FloatProperty' { Name "
                "'TangentAngle' Step 10 }\t\t'Metadata::FloatProperty' { Name 'TangentWeight' Step 0.5 "
                "}\t\t'Metadata::BoolProperty' { Name 'Straight' }\t]}");
}

void SplinePoint::SetMetadata(std::string text)
{
    GetStaticClassInfo()->SetMetadata(std::move(text));
}

Spline::Spline()
{
    compound = true;
}

void Spline::RenderInContext(const RenderContext&) {}

Vector2 Spline::CalcSegmentPoint(const SplinePoint& a, const Vector2& from, const SplinePoint& b,
                                 const Vector2& to, float t)
{
    // Only the start point's flag counts; b's tangent is then ignored and the segment interpolates
    // linearly.
    if (a.straight)
        return from + (to - from) * t;
    // Recomputed here because this static method has no Segments; it equals Segments::chord for
    // the same ends.
    const float chord = (to - from).CalcLength();
    return Hermite(t, from, CalcTangent(a, chord), to, CalcTangent(b, chord));
}

float Spline::CalcLength()
{
    float length = 0.0f;
    for (Segments segment(*this); segment.Next();)
        length += segment.chord;
    return length;
}

Vector2 Spline::CalcPoint(float distance)
{
    // A separate walk only to find the first point, for the cases before any segment is reached.
    ControlPoints first(*this);
    if (!first.Next())
        return Vector2(0.0f, 0.0f);
    // A single point also lands here or at the final return, both giving its place.
    if (distance < 0.0f)
        return first.place;
    float start = 0.0f;
    Segments segment(*this);
    Vector2 last = first.place;
    // Chords 10 and 20 with distance 15: the first segment covers [0, 10), so the second is used
    // with t = (15 - 10) / 20 = 0.25; distance 30 or more returns the last point.
    while (segment.Next())
    {
        // A zero chord holds no distance, so coincident points never divide
        // by zero here.
        if (start <= distance && distance < start + segment.chord)
            return segment.At((distance - start) / segment.chord);
        start += segment.chord;
        last = segment.to;
    }
    return last;
}

float Spline::CalcOffset(const Vector2& point)
{
    float best = NoDistance;
    float offset = 0.0f;
    float start = 0.0f;
    for (Segments segment(*this); segment.Next();)
    {
        Nearest nearest;
        // Strict < keeps the earlier segment on equal distances; with no usable segment, offset
        // stays 0.
        if (FindNearestOnSegment(segment, point, nearest) && nearest.distance < best)
        {
            best = nearest.distance;
            // Converts t back to chord distance: start 10, t 0.24, chord 20 give 14.8.
            offset = start + nearest.t * segment.chord;
        }
        start += segment.chord;
    }
    return offset;
}

void Spline::AdjustTangents()
{
    // Copied first because each tangent needs its neighbours by index.
    std::vector<SplinePoint*> points;
    std::vector<Vector2> places;
    for (ControlPoints walk(*this); walk.Next();)
    {
        points.push_back(walk.point);
        places.push_back(walk.place);
    }
    const size_t count = points.size();
    if (count < 2)
        return;
    for (size_t i = 0; i < count; ++i)
    {
        // Interior points use the points on both sides, not themselves; ends use their only
        // neighbour. Points (0,0), (10,0), (10,10) give d = (10,10) at the middle point, so 45
        // degrees.
        const size_t before = i == 0 ? 0 : (i == count - 1 ? count - 2 : i - 1);
        const size_t after = i == 0 ? 1 : (i == count - 1 ? count - 1 : i + 1);
        const Vector2 d = places[after] - places[before];
        // Only the angle changes; weights and straight flags stay as they were.
        points[i]->tangentAngle = float(RadiansToDegrees(std::atan2(double(d.y), double(d.x))));
    }
}

void Spline::Register()
{
    // The spline has no editable properties of its own.
    SetMetadata("'Metadata::Class' {\tName '$CLASS_NAME$'}");
}

void Spline::SetMetadata(std::string text)
{
    GetStaticClassInfo()->SetMetadata(std::move(text));
}
} // namespace Qel
