// A slider's rail query as a frame makes it: CalcLength, CalcOffset of the
// pointer and CalcPoint of the result, on a bent spline of 16 points with a
// non-point child among them. Its peer does the same sampling and projection
// over a plain array of the points, without actors, casts or anchors.
#include "Common/Spline.h"
#include "Common/Math.h"
#include "tests/scene/SceneTestClasses.h"
#include "bench/RatioReporter.h"
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{
// 16 points make 15 segments, both in the spline and in the plain array.
const int PointCount = 16;

struct PlainPoint
{
    Qel::Vector2 place;
    bool straight;
    float angle;
    float weight;
};

std::vector<PlainPoint> MakePoints()
{
    std::vector<PlainPoint> points;
    for (int i = 0; i < PointCount; ++i)
        points.push_back({Qel::Vector2(float(i * 40), float((i % 3) * 25)), i % 4 == 3, float(i * 20), 1.0f});
    return points;
}

std::unique_ptr<Qel::Spline> MakeSpline(const std::vector<PlainPoint>& points)
{
    auto spline = std::make_unique<Qel::Spline>();
    spline->size = Qel::Vector2(600, 100);
    for (size_t i = 0; i < points.size(); ++i)
    {
        auto* point = new Qel::SplinePoint;
        point->position = points[i].place;
        point->straight = points[i].straight;
        point->tangentAngle = points[i].angle;
        point->tangentWeight = points[i].weight;
        spline->actors.Add(point);
        // After point 8 (16 / 2), a Group goes in, so the spline holds 17 actors with a non-point
        // between points 8 and 9.
        if (i == points.size() / 2)
            spline->actors.Add(new QelTest::Group);
    }
    return spline;
}

// The pointer sweeps along the rail and above it.
Qel::Vector2 Pointer(int frame)
{
    // x wraps at 640 and y runs from -20 to 69: frame 100 gives (100, -10), which lies above the
    // rail's top.
    return Qel::Vector2(float(frame % 640), float(frame % 90) - 20.0f);
}

void SplineQuery(benchmark::State& state)
{
    const std::unique_ptr<Qel::Spline> spline = MakeSpline(MakePoints());
    int frame = 0;
    float sum = 0;
    for (auto _ : state)
    {
        const float length = spline->CalcLength();
        const float offset = spline->CalcOffset(Pointer(++frame));
        // The length and the point's y go into one sum, and that sum is kept, so no call can be
        // dropped.
        sum += length + spline->CalcPoint(offset).y;
    }
    benchmark::DoNotOptimize(sum);
}

Qel::Vector2 Tangent(const PlainPoint& p, float chord)
{
    Qel::Vector2 t;
    // The tangent is weight × chord long and points along the angle, converted from degrees to
    // radians.
    t.SetPolar(p.weight * chord, float(Qel::DegreesToRadians(double(p.angle))));
    return t;
}

Qel::Vector2 PlainSegment(const PlainPoint& a, const PlainPoint& b, float t)
{
    // Only the first point's flag decides: a straight point makes its segment a line to the next
    // point.
    if (a.straight)
        return a.place + (b.place - a.place) * t;
    const float chord = (b.place - a.place).CalcLength();
    return Qel::Hermite(t, a.place, Tangent(a, chord), b.place, Tangent(b, chord));
}

// Samples each segment at t = 0, 0.1, …, 1 and projects p onto each of the 10 sub-chords, with the
// projection clamped to [0, 1]. The closest hit wins. The offset is the segment's start plus t ×
// chord, so it is measured in chord lengths, as the length in PlainQuery is.
float PlainOffset(const std::vector<PlainPoint>& points, const Qel::Vector2& p)
{
    // 100000 stands for "nothing found yet", so the first real distance always replaces it.
    float best = 100000.0f, offset = 0, start = 0;
    for (size_t i = 0; i + 1 < points.size(); ++i)
    {
        const float chord = (points[i + 1].place - points[i].place).CalcLength();
        float segmentBest = 100000.0f, segmentT = 0;
        Qel::Vector2 q0 = PlainSegment(points[i], points[i + 1], 0);
        for (int k = 1; k <= 10; ++k)
        {
            const Qel::Vector2 q1 = PlainSegment(points[i], points[i + 1], k / 10.0f);
            const Qel::Vector2 d = q1 - q0;
            const float l2 = d.x * d.x + d.y * d.y;
            // A sub-chord of near-zero length is skipped, since l2 is the divisor in the
            // projection below.
            if (std::sqrt(l2) > 0.00001f)
            {
                const float f = std::fmin(1.0f, std::fmax(0.0f, ((p - q0).x * d.x + (p - q0).y * d.y) / l2));
                const float distance = (q0 + d * f - p).CalcLength();
                if (distance < segmentBest)
                {
                    segmentBest = distance;
                    // For example, k = 3 with f = 0.5 gives t = 0.25 within the segment.
                    segmentT = (k - 1 + f) / 10.0f;
                }
            }
            q0 = q1;
        }
        if (segmentBest < best)
        {
            best = segmentBest;
            offset = start + segmentT * chord;
        }
        start += chord;
    }
    return offset;
}

Qel::Vector2 PlainPointAt(const std::vector<PlainPoint>& points, float d)
{
    // A negative offset gives the first point; an offset at or past the sum of the chords falls
    // through the loop to the last point.
    if (d < 0)
        return points.front().place;
    float start = 0;
    for (size_t i = 0; i + 1 < points.size(); ++i)
    {
        const float chord = (points[i + 1].place - points[i].place).CalcLength();
        // Half-open, so an offset that lands exactly on a boundary goes to the later segment.
        if (start <= d && d < start + chord)
            return PlainSegment(points[i], points[i + 1], (d - start) / chord);
        start += chord;
    }
    return points.back().place;
}

void PlainQuery(benchmark::State& state)
{
    const std::vector<PlainPoint> points = MakePoints();
    int frame = 0;
    float sum = 0;
    for (auto _ : state)
    {
        float length = 0;
        for (size_t i = 0; i + 1 < points.size(); ++i)
            length += (points[i + 1].place - points[i].place).CalcLength();
        const float offset = PlainOffset(points, Pointer(++frame));
        sum += length + PlainPointAt(points, offset).y;
    }
    benchmark::DoNotOptimize(sum);
}

BENCHMARK(SplineQuery)->Name("Rail/Spline");
BENCHMARK(PlainQuery)->Name("Rail/PlainArray");
} // namespace

int main(int argc, char** argv)
{
    // The callback formats the spline's time per query and its ratio to the plain array.
    return RunBenchmarksWithRatio(
        argc, argv, "Rail/Spline", "Rail/PlainArray",
        [](double time, double ratio)
        {
            std::printf("rail of %d points: %.0f ns per query, %.2f x the time of a plain array\n",
                        PointCount, time, ratio);
        });
}
