/*
 * Tests the spline's geometry on splines whose SplinePoint children are built from Point values.
 * Straight segments act as a polyline measured by length. Bent segments follow a Hermite curve
 * whose parameter is measured along the chord. The tests cover CalcLength, CalcPoint at a
 * distance, CalcOffset to the nearest point, AdjustTangents, degenerate and repeated points, which
 * children count, and that a spline draws nothing.
 */
#include "Common/Spline.h"
#include "tests/scene/RecordingRenderer.h"
#include "tests/scene/SceneTestClasses.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>

using namespace Qel;

namespace
{
struct Point
{
    float x;
    float y;
    // The segment's straight flag is read from its first point.
    bool straight = true;
    // In degrees: with the arch's 100-unit chord, 90 gives a tangent of (0, 100).
    float angle = 0.0f;
    // Scales the tangent: a weight of 2 doubles its length and bends the curve further.
    float weight = 1.0f;
};

// Appends a new SplinePoint as the spline's last child, so points follow the order of the calls.
SplinePoint* AddPoint(Spline& spline, const Point& p)
{
    SplinePoint* point = new SplinePoint;
    point->position = Vector2(p.x, p.y);
    point->straight = p.straight;
    point->tangentAngle = p.angle;
    point->tangentWeight = p.weight;
    spline.actors.Add(point);
    return point;
}

std::unique_ptr<Spline> MakeSpline(std::initializer_list<Point> points)
{
    auto spline = std::make_unique<Spline>();
    for (const Point& p : points)
        AddPoint(*spline, p);
    return spline;
}

// Bends up from (0, 0) and comes down into (100, 0): tangents (0, 100) and
// (0, -100), so the middle lies at (50, 25).
std::unique_ptr<Spline> MakeArch()
{
    return MakeSpline({{0, 0, false, 90}, {100, 0, false, -90}});
}

// Compares each axis within the tolerance and returns an AssertionResult, so a failure prints the
// actual point.
testing::AssertionResult Near(const Vector2& actual, float x, float y, float tolerance)
{
    if (std::fabs(actual.x - x) <= tolerance && std::fabs(actual.y - y) <= tolerance)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "(" << actual.x << ", " << actual.y << ") is not near (" << x << ", " << y << ")";
}

TEST(SplineCurve, StraightPolylineByDistance)
{
    std::unique_ptr<Spline> spline = MakeSpline({{0, 0}, {100, 0}, {100, 50}});
    // 100 along the first segment plus 50 up the second.
    EXPECT_FLOAT_EQ(spline->CalcLength(), 150.0f);
    const struct
    {
        float distance;
        Vector2 point;
    } points[] = {
        {-1, Vector2(0, 0)},      {0, Vector2(0, 0)},
        {25, Vector2(25, 0)},     {100, Vector2(100, 0)},
        {125, Vector2(100, 25)},  {150, Vector2(100, 50)},
        {1000, Vector2(100, 50)}, {-std::numeric_limits<float>::infinity(), Vector2(0, 0)},
    };
    for (const auto& p : points)
        EXPECT_TRUE(Near(spline->CalcPoint(p.distance), p.point.x, p.point.y, 1e-4f)) << p.distance;

    const struct
    {
        Vector2 from;
        float offset;
    } offsets[] = {
        {Vector2(25, 40), 25},   {Vector2(25, -40), 25}, {Vector2(-30, -30), 0},
        {Vector2(140, 20), 120}, {Vector2(90, 80), 150}, {Vector2(300, 0), 100},
    };
    for (const auto& o : offsets)
        EXPECT_NEAR(spline->CalcOffset(o.from), o.offset, 1e-3f) << o.from.x << "," << o.from.y;

    // Equally near two segments: the earlier one keeps the offset.
    std::unique_ptr<Spline> hairpin = MakeSpline({{0, 0}, {100, 0}, {100, 20}, {0, 20}});
    // (50, 10) is 10 from the first segment and 10 from the third.
    EXPECT_NEAR(hairpin->CalcOffset(Vector2(50, 10)), 50.0f, 1e-3f);
    // Now nearer the third segment, which runs from (100, 20) back to (0, 20): 100 + 20 + 50 =
    // 170.
    EXPECT_NEAR(hairpin->CalcOffset(Vector2(50, 11)), 170.0f, 1e-3f);
}

TEST(SplineCurve, BentSegmentFollowsTheHermiteCurveMeasuredOnItsChord)
{
    std::unique_ptr<Spline> arch = MakeArch();
    // The curve's arc is longer; distances stay on the chord.
    EXPECT_FLOAT_EQ(arch->CalcLength(), 100.0f);
    EXPECT_TRUE(Near(arch->CalcPoint(0), 0, 0, 1e-4f));
    EXPECT_TRUE(Near(arch->CalcPoint(50), 50, 25, 0.01f));
    // t = 0.25: 0.84375 * (0,0) + 0.140625 * (0,100) + 0.15625 * (100,0) - 0.046875 * (0,-100).
    EXPECT_TRUE(Near(arch->CalcPoint(25), 15.625f, 18.75f, 0.01f));
    EXPECT_TRUE(Near(arch->CalcPoint(100), 100, 0, 1e-4f));

    // The apex is nearest from above; the offset is the curve parameter in chords.
    EXPECT_NEAR(arch->CalcOffset(Vector2(50, 40)), 50.0f, 0.01f);
    // The tolerance is wider because the offset comes from a search for the nearest curve point.
    EXPECT_NEAR(arch->CalcOffset(Vector2(15.625f, 18.75f)), 25.0f, 0.5f);

    // The segment's straight flag belongs to its first point.
    static_cast<SplinePoint*>(arch->actors[0])->straight = true;
    // With the first point straight, the only segment becomes the chord, so its middle is (50, 0).
    EXPECT_TRUE(Near(arch->CalcPoint(50), 50, 0, 1e-4f));
    static_cast<SplinePoint*>(arch->actors[0])->straight = false;
    static_cast<SplinePoint*>(arch->actors[1])->straight = true;
    // The second point's flag would only govern a segment leaving it, and there is none.
    EXPECT_TRUE(Near(arch->CalcPoint(50), 50, 25, 0.01f));

    // A heavier tangent bends further.
    static_cast<SplinePoint*>(arch->actors[0])->tangentWeight = 2;
    // The first tangent becomes (0, 200): at t = 0.5, 0.125 * 200 + 0.125 * 100 = 37.5.
    EXPECT_TRUE(Near(arch->CalcPoint(50), 50, 37.5f, 0.01f));
}

TEST(SplineCurve, DegenerateSplines)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        const char* label;
        std::unique_ptr<Spline> spline;
        float length;
        Vector2 anyPoint;
    } cases[] = {
        {"no points", MakeSpline({}), 0, Vector2(0, 0)},
        {"one point", MakeSpline({{7, 8}}), 0, Vector2(7, 8)},
        {"coincident straight", MakeSpline({{3, 3}, {3, 3}}), 0, Vector2(3, 3)},
        {"coincident bent", MakeSpline({{3, 3, false, 45}, {3, 3, false, 90}}), 0, Vector2(3, 3)},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.spline->CalcLength(), c.length) << c.label;
        for (float distance : {-5.0f, 0.0f, 5.0f, nan})
        {
            const Vector2 p = c.spline->CalcPoint(distance);
            EXPECT_EQ(p.x, c.anyPoint.x) << c.label << " " << distance;
            EXPECT_EQ(p.y, c.anyPoint.y) << c.label << " " << distance;
        }
        EXPECT_EQ(c.spline->CalcOffset(Vector2(40, 40)), 0.0f) << c.label;
        // Only has to return on these splines; nothing is checked after it.
        c.spline->AdjustTangents();
    }
}

TEST(SplineCurve, RepeatedPointInsideTheChainHoldsNoDistance)
{
    // The two points at (50, 0) form a zero-length bent segment, which adds nothing to the 100 of
    // length.
    std::unique_ptr<Spline> spline = MakeSpline({{0, 0}, {50, 0, false, 30}, {50, 0, false, 60}, {100, 0}});
    EXPECT_FLOAT_EQ(spline->CalcLength(), 100.0f);
    EXPECT_TRUE(Near(spline->CalcPoint(50), 50, 0, 1e-4f));
    // Level with the repeated point, below the bend that leaves it.
    EXPECT_NEAR(spline->CalcOffset(Vector2(50, -9)), 50.0f, 1e-3f);
    EXPECT_NEAR(spline->CalcOffset(Vector2(20, 5)), 20.0f, 1e-3f);
}

TEST(SplineCurve, OnlySplinePointsCountAndAnchorsUseTheSplineSize)
{
    auto spline = std::make_unique<Spline>();
    spline->size = Vector2(200, 50);
    AddPoint(*spline, {0, 0});
    // A SplinePoint inside a child group is not counted: only direct SplinePoint children are.
    QelTest::Group* other = new QelTest::Group;
    spline->actors.Add(other);
    other->actors.Add(new SplinePoint);
    // A plain PointObject is ignored despite its far position.
    PointObject* plain = new PointObject;
    plain->position = Vector2(1000, 1000);
    spline->actors.Add(plain);
    SplinePoint* end = AddPoint(*spline, {0, 0});
    // With the spline's 200x50 size, anchor (0.5, 1) puts this end at (100, 50) although its
    // position is (0, 0).
    end->anchor = Vector2(0.5f, 1);

    EXPECT_FLOAT_EQ(spline->CalcLength(), std::sqrt(100.0f * 100 + 50 * 50));
    EXPECT_TRUE(Near(spline->CalcPoint(1e6f), 100, 50, 1e-4f));
    spline->AdjustTangents();
    // atan2(50, 100) is about 26.565 degrees, so the first point's tangent aims at the anchored
    // end.
    EXPECT_NEAR(end->tangentAngle, 26.565051f, 1e-4f);
}

TEST(SplineCurve, AdjustTangentsPointsAlongTheNeighbours)
{
    std::unique_ptr<Spline> spline = MakeSpline({{0, 0}, {10, 0}, {10, 10}});
    for (uint32_t i = 0; i < 3; ++i)
        static_cast<SplinePoint*>(spline->actors[i])->tangentWeight = 3;
    // The end points aim at their one neighbour, and the middle point aims along the line between
    // its two neighbours, from (0, 0) to (10, 10), which is 45 degrees. Weights stay as set.
    spline->AdjustTangents();
    const float angles[] = {0, 45, 90};
    for (uint32_t i = 0; i < 3; ++i)
    {
        const SplinePoint* point = static_cast<SplinePoint*>(spline->actors[i]);
        EXPECT_NEAR(point->tangentAngle, angles[i], 1e-4f) << i;
        EXPECT_EQ(point->tangentWeight, 3.0f) << i;
    }

    // Backwards and up: atan2 keeps the quadrant.
    std::unique_ptr<Spline> back = MakeSpline({{0, 0}, {-10, -10}});
    back->AdjustTangents();
    for (uint32_t i = 0; i < 2; ++i)
        EXPECT_NEAR(static_cast<SplinePoint*>(back->actors[i])->tangentAngle, -135.0f, 1e-4f) << i;

    // A single point has no neighbour to point at.
    std::unique_ptr<Spline> single = MakeSpline({{5, 5, false, 33}});
    single->AdjustTangents();
    // A lone point keeps its 33-degree tangent.
    EXPECT_EQ(static_cast<SplinePoint*>(single->actors[0])->tangentAngle, 33.0f);
}

TEST(Spline, DrawsNothingNotEvenItsChildren)
{
    QelTest::RecordingRenderer renderer;
    QelTest::Group root;
    root.compound = true;
    Spline* spline = new Spline;
    root.actors.Add(spline);
    AddPoint(*spline, {0, 0});
    QelTest::Panel* panel = new QelTest::Panel;
    panel->name = "panel";
    spline->actors.Add(panel);
    // The update runs before the logs are cleared, so only the render is recorded.
    root.Update(0);
    QelTest::DrawLog().clear();
    renderer.calls.clear();
    root.Render();
    // Neither the panel child nor the points reach the draw log or the renderer.
    EXPECT_TRUE(QelTest::DrawLog().empty());
    EXPECT_TRUE(renderer.calls.empty());
}
} // namespace
