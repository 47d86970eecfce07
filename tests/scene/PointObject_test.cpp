/*
 * Checks where a point object sits. Its anchor, scaled by the size of a Graphic owner, is added to
 * its position for its own transform and, unless very small, for its place in the container; the
 * transform stays a pure translation. An owner that is not a Graphic, or no owner at all, leaves
 * the anchor unused. A mesh point's render context takes the parent transform times that
 * translation and keeps the parent's colour and blend mode, and hit tests never find a point.
 */
#include "Common/Graphic.h"
#include "Common/PointObject.h"
#include "tests/scene/SceneTestClasses.h"
#include <gtest/gtest.h>
#include <memory>

using namespace Qel;

namespace
{
// Short name for the render context used in the second test.
typedef Qel::RenderContext Context;

TEST(PointObject, PlaceInsideTheOwner)
{
    // With the owner 200 × 100: anchor (0.5, 1) adds 100 to both x and y, (−0.25, 0) takes 50 from
    // x, and 0.002 on y adds 0.2. An x anchor of 0.0005 adds 0.1 to the transform but nothing to
    // the container position.
    const struct
    {
        const char* label;
        bool graphicOwner;
        Vector2 anchor;
        Vector2 inContainer;
        Vector2 ownTranslation;
    } cases[] = {
        {"no anchor", true, Vector2(0, 0), Vector2(5, 6), Vector2(5, 6)},
        {"anchored", true, Vector2(0.5f, 1), Vector2(105, 106), Vector2(105, 106)},
        {"negative anchor", true, Vector2(-0.25f, 0), Vector2(-45, 6), Vector2(-45, 6)},
        {"anchor on y alone", true, Vector2(0, 0.002f), Vector2(5, 6.2f), Vector2(5, 6.2f)},
        // Too small to count for the container, but the transform takes it.
        {"tiny anchor", true, Vector2(0.0005f, 0), Vector2(5, 6), Vector2(5.1f, 6)},
        {"owner not a graphic", false, Vector2(0.5f, 0.5f), Vector2(5, 6), Vector2(5, 6)},
    };
    for (const auto& c : cases)
    {
        std::unique_ptr<Actor> owner;
        if (c.graphicOwner)
        {
            auto graphic = std::make_unique<Graphic>();
            graphic->size = Vector2(200, 100);
            owner = std::move(graphic);
        }
        else
            owner = std::make_unique<QelTest::Group>();
        // Marked compound so it may hold the point as a child.
        owner->compound = true;
        // The point is handed to the owner's actor collection and is not deleted by the test.
        PointObject* point = new PointObject;
        owner->actors.Add(point);
        point->position = Vector2(5, 6);
        point->anchor = c.anchor;

        const Vector2 inContainer = point->CalcPositionInContainer();
        EXPECT_FLOAT_EQ(inContainer.x, c.inContainer.x) << c.label;
        EXPECT_FLOAT_EQ(inContainer.y, c.inContainer.y) << c.label;
        const Matrix32 m = point->CalcTransformMatrix();
        // The rotation and scale part must stay the identity; only the translation varies.
        EXPECT_EQ(m._11, 1.0f) << c.label;
        EXPECT_EQ(m._12, 0.0f) << c.label;
        EXPECT_EQ(m._21, 0.0f) << c.label;
        EXPECT_EQ(m._22, 1.0f) << c.label;
        EXPECT_FLOAT_EQ(m._31, c.ownTranslation.x) << c.label;
        EXPECT_FLOAT_EQ(m._32, c.ownTranslation.y) << c.label;
    }

    // Without an owner the anchor has nothing to scale.
    PointObject loose;
    loose.position = Vector2(5, 6);
    loose.anchor = Vector2(1, 1);
    EXPECT_EQ(loose.CalcPositionInContainer(), Vector2(5, 6));
    EXPECT_EQ(loose.CalcTransformMatrix().TransformVector(Vector2(0, 0)), Vector2(5, 6));
}

TEST(PointObject, ContextMovesToThePointAndIsNeverHit)
{
    Graphic owner;
    owner.compound = true;
    owner.size = Vector2(200, 100);
    owner.position = Vector2(1000, 0);
    owner.rotation = 90;
    MeshPoint* point = new MeshPoint;
    owner.actors.Add(point);
    point->position = Vector2(10, 0);
    // The owner is 200 × 100, so anchor (0.5, 0) puts the point at 10 + 100 = 110 in the owner.
    // The parent context doubles and shifts by (7, 8): (0,0) maps to 2 × 110 + 7 = 227, and (1,1)
    // to (229, 10). The owner's own position and rotation play no part in this context.
    point->anchor = Vector2(0.5f, 0);
    point->color = Color(0x10203040u);

    Context parent;
    parent.transform = Matrix32(2, 0, 0, 2, 7, 8);
    parent.color = Color(0x80FFFFFFu);
    parent.blendMode = BLEND_ADD;
    Context own;
    point->TransformRenderContext(own, parent);
    // The point's own colour is its mesh's business, not the context's.
    EXPECT_EQ(own.color.value, 0x80FFFFFFu);
    EXPECT_EQ(own.blendMode, BLEND_ADD);
    EXPECT_EQ(own.transform.TransformVector(Vector2(0, 0)), Vector2(2 * 110 + 7, 8));
    EXPECT_EQ(own.transform.TransformVector(Vector2(1, 1)), Vector2(2 * 111 + 7, 10));

    owner.Update(0);
    // The point is not hit even at the spot its context maps it to.
    EXPECT_FALSE(point->HitTestInContext(own, Vector2(227, 8)));
    // Through the tree: the point sits inside the turned owner.
    EXPECT_TRUE(EpsilonEqual(point->CalcFullTransformMatrix().TransformVector(Vector2(0, 0)),
                             Vector2(1000, 110), 0.01f));
    // Even on its own exact spot in the tree, the point is not hit.
    EXPECT_FALSE(point->HitTest(Vector2(1000, 110)));
}
} // namespace
