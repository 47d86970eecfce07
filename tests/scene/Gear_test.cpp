/*
 * Tests that a Gear, each time its parent updates, finds a sibling spline and a sibling widget by
 * name and moves the widget to a point on the spline. The point is picked by splineOffset as a
 * fraction of the summed chord lengths and is carried into the parent's space by the spline's own
 * transform. Rig builds the parent with the gear and rail, and each test then adds the widget it
 * needs. The tests also drive the offset from an animator loaded from text, and check that a gear
 * missing its rail or widget moves nothing while the parent's other children still update.
 */
#include "Common/Gear.h"
#include "Common/Spline.h"
#include "tests/scene/SceneTestClasses.h"
#include "tests/scene/SceneTestSupport.h"
#include <gtest/gtest.h>
#include <memory>

using namespace Qel;

namespace
{
// Appends a point to the spline's child list; straight and tangentAngle shape the segment leading
// to or from this point.
SplinePoint* AddPoint(Spline& spline, float x, float y, bool straight, float angle)
{
    SplinePoint* point = new SplinePoint;
    point->position = Vector2(x, y);
    point->straight = straight;
    point->tangentAngle = angle;
    spline.actors.Add(point);
    return point;
}

// Unlike the helper of the same name in the graphic tests, this one leaves the parent's compound
// flag untouched.
template <class T> T* AddChild(Actor& parent, const std::string& name)
{
    T* child = new T;
    child->name = name;
    parent.actors.Add(child);
    return child;
}

// A parent with a rail and a gear that drives a widget along it: a bent
// first segment (its arc is longer than its 100-unit chord), then a straight
// one of 100 units. The rail sits at (10, 20) in the parent.
struct Rig
{
    QelTest::Group parent;
    Spline* rail;
    Gear* gear;

    Rig()
    {
        // The gear is added before the rail and the widget, so it resolves names against siblings
        // that come after it in the list.
        gear = AddChild<Gear>(parent, "gear");
        gear->splineName = "Rail";
        gear->widgetName = "Thumb";
        rail = AddChild<Spline>(parent, "Rail");
        rail->position = Vector2(10, 20);
        AddPoint(*rail, 0, 0, false, 90);
        AddPoint(*rail, 100, 0, true, -90);
        AddPoint(*rail, 200, 0, true, 0);
    }
};

TEST(Gear, MovesTheWidgetAlongTheChordsEveryUpdate)
{
    Rig rig;
    Graphic* thumb = AddChild<Graphic>(rig.parent, "Thumb");
    // Chords are 100 and 100, so the total is 200. Offset 0.25 gives 50 units, half of the bent
    // first segment; the curve's point there is (50, 25), plus the rail's (10, 20) gives (60, 45).
    // Offsets below 0 or above 1 stop at the ends.
    const struct
    {
        float offset;
        Vector2 place;
    } steps[] = {
        // Half the chord length is the second point, though the arc before it is longer.
        {0.5f, Vector2(110, 20)}, {0.25f, Vector2(60, 45)}, {0.75f, Vector2(160, 20)},
        {0.0f, Vector2(10, 20)},  {2.0f, Vector2(210, 20)}, {-1.0f, Vector2(10, 20)},
    };
    for (const auto& step : steps)
    {
        rig.gear->splineOffset = step.offset;
        // Placement happens during the parent's update, so each new offset takes effect only after
        // it.
        rig.parent.Update(10);
        EXPECT_TRUE(EpsilonEqual(thumb->position, step.place, 0.01f))
            << step.offset << ": " << thumb->position.x << "," << thumb->position.y;
    }

    // The rail's own transform carries the point into the parent's space.
    rig.rail->rotation = 90;
    // Offset 0.75 is (150, 0) on the rail; turned 90 degrees that is (0, 150), and adding the rail
    // position gives (10, 170).
    rig.gear->splineOffset = 0.75f;
    rig.parent.Update(10);
    EXPECT_TRUE(EpsilonEqual(thumb->position, Vector2(10, 170), 0.01f))
        << thumb->position.x << "," << thumb->position.y;
}

TEST(Gear, AnimatedOffsetCarriesTheWidgetAsTheSceneClockRuns)
{
    // The two frames 0 and 20 hold offsets 0 and 1 on a straight 100-unit rail. The widget starts
    // at (-1, -1) so the first 0 ms step shows that it is placed.
    std::unique_ptr<Actor> root = QelTest::CreateAs<Actor>(
        "\"QelTest::Group\" { Actors [\n"
        "  \"Qel::Gear\" { WidgetName \"Thumb\" SplineName \"Rail\" Animators [\n"
        "    \"Qel::TypedAnimator<float>\" { Property \"SplineOffset@Qel::Gear\" Frames [ 0 20 ]\n"
        "      Attributes [ 0 0 ] Keys [ 0 1 ] } ] }\n"
        "  \"Qel::Spline\" { Name \"Rail\" Actors [ \"Qel::SplinePoint\" { Straight true }\n"
        "    \"Qel::SplinePoint\" { Position [ 100 0 ] } ] }\n"
        "  \"Qel::Graphic\" { Name \"Thumb\" Position [ -1 -1 ] } ] }");
    ASSERT_NE(root, nullptr);
    Graphic* thumb = DynamicCast<Graphic>(root->FindChild("Thumb", false));
    ASSERT_NE(thumb, nullptr);
    root->PlayAnimation(0);
    // Each pair is a further step in ms plus the expected x, so elapsed time runs 0, 250, 500,
    // 990, 1000. Reaching frame 20 at 1000 ms gives 50 ms per frame; at 990 ms that is frame 19.8,
    // offset 0.99, x 99.
    const std::pair<int32_t, float> steps[] = {{0, 0}, {250, 25}, {250, 50}, {490, 99}, {500, 100}};
    for (const auto& [ms, x] : steps)
    {
        root->SafeUpdate(ms);
        EXPECT_TRUE(EpsilonEqual(thumb->position, Vector2(x, 0), 0.01f))
            << root->GetCurrentTime() << ": " << thumb->position.x << "," << thumb->position.y;
    }
}

TEST(Gear, PointWidgetsTakeThePlaceAsTheirPosition)
{
    Rig rig;
    PointObject* point = AddChild<PointObject>(rig.parent, "Thumb");
    point->anchor = Vector2(0.5f, 0.5f);
    rig.gear->splineOffset = 0.75f;
    // A zero-length update still places the widget; the anchor stays as set.
    rig.parent.Update(0);
    EXPECT_TRUE(EpsilonEqual(point->position, Vector2(160, 20), 0.01f));
    EXPECT_EQ(point->anchor, Vector2(0.5f, 0.5f));
}

TEST(Gear, LeavesEverythingAloneWithoutARailOrWidget)
{
    const struct
    {
        const char* label;
        const char* splineName;
        const char* widgetName;
    } cases[] = {
        {"no such spline", "Missing", "Thumb"},
        {"spline name on a non-spline", "Other", "Thumb"},
        {"no such widget", "Rail", "Missing"},
        {"widget neither graphic nor point", "Rail", "Other"},
    };
    for (const auto& c : cases)
    {
        Rig rig;
        // "Other" is a group, so it serves both as a non-spline rail and as a widget that is
        // neither a graphic nor a point. Its update count shows that the parent's update went on
        // past the gear.
        QelTest::Group* other = AddChild<QelTest::Group>(rig.parent, "Other");
        Graphic* thumb = AddChild<Graphic>(rig.parent, "Thumb");
        thumb->position = Vector2(-7, -7);
        rig.gear->splineName = c.splineName;
        rig.gear->widgetName = c.widgetName;
        rig.gear->splineOffset = 0.5f;
        rig.parent.Update(10);
        EXPECT_EQ(thumb->position, Vector2(-7, -7)) << c.label;
        EXPECT_EQ(other->updates.size(), 1u) << c.label;
    }

    // Only the first child of the name is looked at.
    Rig shadowed;
    // The decoy comes first in the list and is not a spline, so the real rail after it is never
    // used and the thumb keeps its default position.
    QelTest::Group* decoy = new QelTest::Group;
    decoy->name = "Rail";
    shadowed.parent.actors.Insert(0, decoy);
    Graphic* thumb = AddChild<Graphic>(shadowed.parent, "Thumb");
    shadowed.gear->splineOffset = 0.5f;
    shadowed.parent.Update(10);
    EXPECT_EQ(thumb->position, Vector2(0, 0));

    // Alone, a gear still runs its clock.
    Gear alone;
    alone.splineName = "Rail";
    alone.PlayAnimation(0);
    alone.Update(20);
    EXPECT_EQ(alone.GetCurrentTime(), 20);
}
} // namespace
