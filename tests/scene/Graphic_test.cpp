/*
 * Tests for Graphic: its registered properties, defaults and metadata text, which properties
 * animate and through which animator classes, the transform built from position, pivot, scale and
 * rotation, and how colour, blend mode and transform pass from parent to child context. Further
 * groups cover presentation before the first update and below a small alpha, bounding-rectangle
 * and child hit tests, anchor layout against a parent's recorded size, and cursor handles from a
 * CursorRegistry placed into QelTest::StandIn(). The last groups cover loading an interior root,
 * animation tracks, and the draw preamble that RecordingRenderer logs as text calls.
 */
#include "Common/AnimatablePropertyRegistry.h"
#include "Common/CursorRegistry.h"
#include "Common/Exception.h"
#include "Common/Graphic.h"
#include "tests/scene/ApplicationStandIn.h"
#include "tests/scene/RecordingRenderer.h"
#include "tests/scene/SceneTestClasses.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/TestSupport.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cstring>
#include <memory>

using namespace Qel;
using QelTest::AssertionText;
using QelTest::DrawLog;
using QelTest::Group;
using QelTest::Panel;
using QelTest::RecordingRenderer;
using QelTest::ThrownText;
using testing::ElementsAre;

namespace
{
// Not the renderer's window context.
typedef Qel::RenderContext Context;

// Marks the parent compound before adding the child; hit tests by children, layout and cursor
// searches in these tests depend on the parent being treated as a container.
template <class T> T* AddChild(Actor& parent, const std::string& name)
{
    T* child = new T;
    child->name = name;
    parent.compound = true;
    parent.actors.Add(child);
    return child;
}

// Issues handles from 1 and logs registrations and releases.
class TestCursors : public CursorRegistry
{
public:
    // Installs itself on construction and removes itself on destruction, so a graphic destroyed
    // after this object finds no registry to release handles to.
    TestCursors() { QelTest::StandIn().cursors = this; }
    ~TestCursors() override { QelTest::StandIn().cursors = nullptr; }

    // A null cursor returns 0 without logging. Otherwise handles run 1, 2, 3… in order of
    // registration and are never reused.
    uint32_t RegisterCursor(Graphic* cursor) override
    {
        if (!cursor)
            return 0;
        log.push_back("register " + cursor->name);
        return nextHandle++;
    }
    void ReleaseCursor(uint32_t handle) override { log.push_back("release " + std::to_string(handle)); }

    std::vector<std::string> log;
    uint32_t nextHandle = 1;
};

// Removes index 0 until the count reaches zero.
void ClearKeys(KeySequence& keys)
{
    while (keys.GetKeyCount())
        keys.RemoveKey(0);
}

std::vector<std::string> Names(const ClassInfo::PropertyList& properties)
{
    std::vector<std::string> names;
    for (PropertyInfo* property : properties)
        names.push_back(property->GetName());
    return names;
}

TEST(GraphicRegistration, DefaultsPropertiesAndMetadata)
{
    Graphic graphic;
    // Writing a default graphic emits no properties at all.
    EXPECT_EQ(QelTest::Write(graphic), "\"Qel::Graphic\" {\n}\n");
    uint32_t bits[2];
    // Both components of the default reference size are checked by their exact bit pattern rather
    // than as floats.
    std::memcpy(bits, &graphic.layoutReferenceSize, sizeof(bits));
    EXPECT_EQ(bits[0], 0x7F7FC99Eu);
    EXPECT_EQ(bits[1], 0x7F7FC99Eu);

    ClassInfo::PropertyList own;
    Graphic::GetStaticClassInfo()->GetProperties(own, false);
    // Layer is a registered property even though the metadata below has no entry for it. The
    // metadata also lists Anchors before Color, unlike this property order.
    EXPECT_THAT(Names(own), ElementsAre("Visible", "Rotation", "Position", "Scale", "Pivot", "Size", "Color",
                                        "BlendMode", "Anchors", "HitTestMethod", "Layer"));
    for (PropertyInfo* property : own)
        EXPECT_EQ(property->GetFlags(), 0u) << property->GetName();

    EXPECT_EQ(
        Graphic::GetStaticClassInfo()->GetMetadata(),
        "'Metadata::Class' {\tName 'Qel::Graphic'\tProperties [\t\t'Metadata::BoolProperty' { Name "
        "'Visible' Group 2 }\t\t'Metadata::FloatProperty' { Name 'Rotation' Group 3 Step 1 "
        "}\t\t'Metadata::Vector2Property' { Name 'Position' Group 4 }\t\t'Metadata::Vector2Property' { "
        "Name 'Scale' Group 5 Step [ 0.01 0.01 ] }\t\t'Metadata::Vector2Property' { Name 'Pivot' Group 6 "
        "Step [ 0.01 0.01 ] }\t\t'Metadata::Vector2Property' { Name 'Size' Group 7 "
        "}\t\t'Metadata::BitMaskProperty' { Name 'Anchors' BitNames "
        "'Left,Right,Top,Bottom,CenterH,CenterV' }\t\t'Metadata::ColorProperty' { Name 'Color' Group 9 "
        "}\t\t'Metadata::EnumProperty' { Name 'BlendMode' Group 10 Values "
        "'Default,Alpha,Add,Burn,Overlay,Modulate,Modulate2X,Silhouette' }\t\t'Metadata::EnumProperty' { "
        "Name 'HitTestMethod' Values 'Bounding Rect,Children,Alpha,Skip' } \t]}");
}

// The writer emits fields in registration order whatever order they were read in, and it skips
// Layer.
TEST(GraphicRegistration, FieldsComeOutInOrderAndLayerIsNeverWritten)
{
    const char* const text = "\"Qel::Graphic\" {\n"
                             "\tName \"g\"\n"
                             "\tVisible false\n"
                             "\tRotation 45.00000\n"
                             "\tPosition [ 1.00000 2.00000 ]\n"
                             "\tScale [ 2.00000 3.00000 ]\n"
                             "\tPivot [ 0.50000 0.50000 ]\n"
                             "\tSize [ 10.00000 20.00000 ]\n"
                             "\tColor 0x80FF0000\n"
                             "\tBlendMode 2\n"
                             "\tAnchors 3\n"
                             "\tHitTestMethod 1\n"
                             "}\n";
    Graphic graphic;
    graphic.name = "g";
    graphic.visible = false;
    graphic.rotation = 45;
    graphic.position = Vector2(1, 2);
    graphic.scale = Vector2(2, 3);
    graphic.pivot = Vector2(0.5f, 0.5f);
    graphic.size = Vector2(10, 20);
    graphic.color = Color(0x80FF0000u);
    graphic.blendMode = BLEND_ADD;
    graphic.anchors = ANCHOR_LEFT | ANCHOR_RIGHT;
    graphic.hitTestMethod = HIT_TEST_CHILDREN;
    EXPECT_EQ(QelTest::Write(graphic), text);

    // Old files give a layer: it is read and forgotten.
    std::unique_ptr<Graphic> read =
        QelTest::CreateAs<Graphic>("\"Qel::Graphic\" { Layer 5 Rotation 45 Position [ 1 2 ] Name \"g\" "
                                   "Visible false Scale [ 2 3 ] Pivot [ 0.5 0.5 ] Size [ 10 20 ] "
                                   "Color 0x80FF0000 BlendMode 2 Anchors 3 HitTestMethod 1 }");
    ASSERT_NE(read, nullptr);
    // Layer read as 5 still compares equal to a graphic whose Layer was never set.
    EXPECT_EQ(Graphic::GetStaticClassInfo()->GetProperty("Layer", false)->IsEqual(read.get(), &graphic),
              true);
    EXPECT_EQ(QelTest::Write(*read), text);
}

TEST(GraphicRegistration, EightPropertiesAnimateWithGraphicAsOwner)
{
    const std::pair<const char*, ClassInfo*> animated[] = {
        {"Visible", TypedAnimator<bool>::GetStaticClassInfo()},
        {"Rotation", TypedAnimator<float>::GetStaticClassInfo()},
        {"Position", TypedAnimator<Vector2>::GetStaticClassInfo()},
        {"Scale", TypedAnimator<Vector2>::GetStaticClassInfo()},
        {"Pivot", TypedAnimator<Vector2>::GetStaticClassInfo()},
        {"Size", TypedAnimator<Vector2>::GetStaticClassInfo()},
        {"Color", TypedAnimator<Color>::GetStaticClassInfo()},
        {"BlendMode", TypedAnimator<BlendMode>::GetStaticClassInfo()},
    };
    // A derived class animates through the same entries.
    Panel panel;
    for (const auto& [name, animatorClass] : animated)
    {
        // Each entry is looked up through Graphic's own PropertyInfo. A Panel then creates the
        // same animator class by name, so derived classes reuse Graphic's registrations.
        const AnimatablePropertyRecord* entry = AnimatablePropertyRegistry::GetInstance().Find(
            Graphic::GetStaticClassInfo()->GetProperty(name, false));
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry->animatorClass, animatorClass) << name;
        EXPECT_EQ(entry->ownerClass, Graphic::GetStaticClassInfo()) << name;
        EXPECT_EQ(entry->keyHook, nullptr) << name;
        Animator* animator = panel.animators.Create(name);
        ASSERT_NE(animator, nullptr) << name;
        EXPECT_EQ(animator->GetClassInfo(), animatorClass) << name;
    }
    // These three have no registry entry, so creating an animator by their name gives null.
    for (const char* name : {"Anchors", "HitTestMethod", "Layer"})
        EXPECT_EQ(panel.animators.Create(name), nullptr) << name;
}

TEST(GraphicTransform, PivotLiesAtPositionAndCornersFollow)
{
    Graphic graphic;
    graphic.size = Vector2(100, 50);
    graphic.pivot = Vector2(0.5f, 0.5f);
    graphic.position = Vector2(200, 100);
    const Matrix32 m = graphic.CalcTransformMatrix();
    // The pivot (0.5, 0.5) of a 100 × 50 graphic is the local point (50, 25), which is placed at
    // (200, 100); so corner (0, 0) lands at (150, 75) and (100, 50) at (250, 125).
    EXPECT_EQ(m.TransformVector(Vector2(0, 0)), Vector2(150, 75));
    EXPECT_EQ(m.TransformVector(Vector2(100, 50)), Vector2(250, 125));

    // Scaled and turned about the pivot, which stays at the position.
    graphic.rotation = 90;
    graphic.scale = Vector2(2, 2);
    const Matrix32 turned = graphic.CalcTransformMatrix();
    // Local (100, 25) is 50 right of the pivot; scale 2 makes that 100, and a 90 degree turn puts
    // it 100 below, at (200, 200).
    EXPECT_TRUE(EpsilonEqual(turned.TransformVector(Vector2(50, 25)), Vector2(200, 100), 0.01f));
    EXPECT_TRUE(EpsilonEqual(turned.TransformVector(Vector2(100, 25)), Vector2(200, 200), 0.01f));
}

TEST(GraphicContext, ColourModulatesAndBlendModeInherits)
{
    Graphic parent;
    parent.color = Color(0xFF808080u);
    Graphic child;
    child.color = Color(0x80FFFFFFu);
    Context parentContext;
    parent.TransformRenderContext(parentContext, Context());
    Context childContext;
    child.TransformRenderContext(childContext, parentContext);
    // Colours multiply per channel: alpha 0xFF × 0x80 gives 0x80, and each colour 0x80 × 0xFF
    // gives 0x80.
    EXPECT_EQ(childContext.color.value, 0x80808080u);
    EXPECT_EQ(childContext.blendMode, BLEND_DEFAULT);

    parent.blendMode = BLEND_ADD;
    parent.TransformRenderContext(parentContext, Context());
    // A child left at BLEND_DEFAULT takes the parent's mode; a mode of its own replaces it.
    child.TransformRenderContext(childContext, parentContext);
    EXPECT_EQ(childContext.blendMode, BLEND_ADD);
    child.blendMode = BLEND_MODULATE;
    child.TransformRenderContext(childContext, parentContext);
    EXPECT_EQ(childContext.blendMode, BLEND_MODULATE);

    // Own transform first, then the parent's.
    parent.position = Vector2(10, 0);
    child.position = Vector2(0, 5);
    parent.TransformRenderContext(parentContext, Context());
    child.TransformRenderContext(childContext, parentContext);
    // (1, 1) moves by the child's (0, 5) to (1, 6), then by the parent's (10, 0) to (11, 6).
    EXPECT_EQ(childContext.transform.TransformVector(Vector2(1, 1)), Vector2(11, 6));
}

TEST(GraphicPresentation, NotDrawnOrHitBeforeFirstUpdateAndHiddenBelowAlphaFour)
{
    RecordingRenderer renderer;
    Group root;
    Panel* outer = AddChild<Panel>(root, "outer");
    Panel* inner = AddChild<Panel>(*outer, "inner");
    DrawLog().clear();
    // Before any update nothing draws, nothing is hit and the graphic reports itself as not
    // presented.
    root.Render();
    EXPECT_TRUE(DrawLog().empty());
    EXPECT_FALSE(inner->HitTest(Vector2(1, 1)));
    EXPECT_FALSE(outer->IsPresented());

    root.Update(0);
    root.Render();
    // Parents draw before their children.
    EXPECT_THAT(DrawLog(), ElementsAre("outer", "inner"));
    EXPECT_TRUE(inner->HitTest(Vector2(1, 1)));

    // An alpha of 3 on the outer panel hides it and its whole subtree from drawing and hit tests;
    // an alpha of 4 shows both.
    const std::pair<uint32_t, bool> alphas[] = {{0x03FFFFFFu, false}, {0x04FFFFFFu, true}};
    for (const auto& [colour, shown] : alphas)
    {
        outer->color = Color(colour);
        DrawLog().clear();
        root.Render();
        EXPECT_EQ(DrawLog().size(), shown ? 2u : 0u) << std::hex << colour;
        EXPECT_EQ(inner->HitTest(Vector2(1, 1)), shown) << std::hex << colour;
    }
    outer->color = Color();
    outer->visible = false;
    DrawLog().clear();
    root.Render();
    EXPECT_TRUE(DrawLog().empty());

    // Moved to another parent: pending again until the next update.
    outer->visible = true;
    Panel* other = AddChild<Panel>(root, "other");
    other->compound = true;
    other->Update(0);
    // Moving a child to a new parent clears its presented state, and it stays hidden until its own
    // next update.
    outer->actors.Extract(0);
    other->actors.Add(inner);
    EXPECT_FALSE(inner->IsPresented());
    inner->Update(0);
    EXPECT_TRUE(inner->IsPresented());
}

TEST(GraphicHitTest, BoundingRectangleEdgesAndSizes)
{
    struct Case
    {
        Vector2 size;
        Vector2 point;
        bool hit;
    } cases[] = {
        {{100, 50}, {0, 0}, true},        {{100, 50}, {99.9f, 49.9f}, true}, {{100, 50}, {100, 10}, false},
        {{100, 50}, {10, 50}, false},     {{100, 50}, {-0.1f, 10}, false},   {{-100, 50}, {0, 10}, true},
        {{-100, 50}, {-99.9f, 10}, true}, {{-100, 50}, {-100, 10}, false},   {{-100, 50}, {0.1f, 10}, false},
        {{100, -50}, {10, -49}, true},    {{100, -50}, {10, 1}, false},      {{0.0009f, 50}, {0, 10}, false},
        {{100, -0.0009f}, {0, 0}, false},
    };
    for (const Case& c : cases)
    {
        Graphic graphic;
        graphic.size = c.size;
        graphic.Update(0);
        Context context;
        graphic.TransformRenderContext(context, Context());
        EXPECT_EQ(graphic.HitTestInContext(context, c.point), c.hit)
            << c.size.x << "x" << c.size.y << " at " << c.point.x << "," << c.point.y;
    }
}

TEST(GraphicHitTest, MethodsChildrenAndSkip)
{
    Panel parent;
    parent.Update(0);
    const Vector2 inside(10, 10);
    parent.hitTestMethod = HIT_TEST_CHILDREN;
    // Not a container: its own rectangle.
    parent.compound = false;
    EXPECT_TRUE(parent.HitTest(inside));
    parent.compound = true;
    // A compound graphic with no children has nothing to hit under the children method.
    EXPECT_FALSE(parent.HitTest(inside));
    Panel* child = AddChild<Panel>(parent, "child");
    child->position = Vector2(200, 200);
    parent.Update(0);
    EXPECT_FALSE(parent.HitTest(inside));
    // The child at (200, 200) has Panel's default size, so (210, 210) is inside it while (10, 10)
    // is outside.
    EXPECT_TRUE(parent.HitTest(Vector2(210, 210)));
    child->hitTestMethod = HIT_TEST_SKIP;
    EXPECT_FALSE(parent.HitTest(Vector2(210, 210)));
    // Skip on the parent hides its children too, whatever their own method.
    parent.hitTestMethod = HIT_TEST_SKIP;
    child->hitTestMethod = HIT_TEST_BOUNDING_RECT;
    EXPECT_FALSE(parent.HitTest(Vector2(210, 210)));
    // The bounding rectangle ignores the children.
    parent.hitTestMethod = HIT_TEST_BOUNDING_RECT;
    EXPECT_TRUE(parent.HitTest(inside));
    EXPECT_FALSE(parent.HitTest(Vector2(210, 210)));
}

TEST(GraphicLayout, AnchorsFollowTheParentSize)
{
    struct Case
    {
        uint32_t anchors;
        Vector2 position;
        Vector2 size;
        Vector2 pivot = {0.5f, 0.5f};
    } cases[] = {
        {ANCHOR_LEFT | ANCHOR_RIGHT, {500, 300}, {300, 100}},
        {ANCHOR_CENTER_H, {500, 300}, {100, 100}},
        {ANCHOR_CENTER_H | ANCHOR_LEFT | ANCHOR_RIGHT, {500, 300}, {100, 100}},
        {ANCHOR_RIGHT, {600, 300}, {100, 100}},
        {ANCHOR_LEFT, {400, 300}, {100, 100}},
        {ANCHOR_TOP | ANCHOR_BOTTOM, {400, 400}, {100, 300}},
        {ANCHOR_CENTER_V, {400, 400}, {100, 100}},
        {ANCHOR_BOTTOM, {400, 500}, {100, 100}},
        {ANCHOR_TOP, {400, 300}, {100, 100}},
        {ANCHOR_RIGHT | ANCHOR_BOTTOM, {600, 500}, {100, 100}},
        // A stretched side moves the position by the pivot's share of the growth.
        {ANCHOR_LEFT | ANCHOR_RIGHT, {450, 300}, {300, 100}, {0.25f, 0.75f}},
        {ANCHOR_TOP | ANCHOR_BOTTOM, {400, 450}, {100, 300}, {0.25f, 0.75f}},
    };
    // The parent grows from 800 × 600 to 1000 × 800, so growth is 200 on each axis. With left and
    // right anchored, the width grows by 200 to 300 and the position moves by the pivot's share:
    // 0.5 × 200 gives 500, 0.25 × 200 gives 450. A right-anchored child moves the full 200, and
    // centre anchors move it half.
    for (const Case& c : cases)
    {
        Panel parent;
        parent.size = Vector2(800, 600);
        Panel* child = new Panel;
        child->anchors = c.anchors;
        child->size = Vector2(100, 100);
        child->pivot = c.pivot;
        child->position = Vector2(400, 300);
        parent.compound = true;
        parent.actors.Add(child);
        // The reference size is taken from the parent when the child is added, not at the first
        // update.
        EXPECT_EQ(child->layoutReferenceSize, Vector2(800, 600));
        parent.size = Vector2(1000, 800);
        parent.Update(0);
        EXPECT_EQ(child->position, c.position) << c.anchors;
        EXPECT_EQ(child->size, c.size) << c.anchors;
        // Follows changes only: a second update moves nothing.
        parent.Update(0);
        EXPECT_EQ(child->position, c.position) << c.anchors;
    }
}

TEST(GraphicLayout, NewParentRecordedWithoutMovingAndLateAnchorsStartFromThere)
{
    Panel first;
    first.size = Vector2(800, 600);
    first.compound = true;
    Panel second;
    second.size = Vector2(400, 300);
    second.compound = true;
    Panel* child = new Panel;
    child->anchors = ANCHOR_RIGHT;
    child->position = Vector2(50, 50);
    first.actors.Add(child);
    first.actors.Extract(0);
    second.actors.Add(child);
    // Re-parenting records the new parent's 400 × 300 without moving the child; growing to 500
    // then moves a right-anchored child by 100, from 50 to 150.
    EXPECT_EQ(child->position, Vector2(50, 50));
    EXPECT_EQ(child->layoutReferenceSize, Vector2(400, 300));
    second.size = Vector2(500, 300);
    second.Update(0);
    EXPECT_EQ(child->position, Vector2(150, 50));

    // Without anchors no size is taken; the first layout with them records it.
    Panel* late = new Panel;
    second.actors.Add(late);
    // Without anchors, adding the child records no reference size.
    EXPECT_EQ(late->layoutReferenceSize.x, Graphic::UnsetReferenceSize);
    second.size = Vector2(600, 300);
    second.Update(0);
    late->anchors = ANCHOR_RIGHT;
    // The first layout after anchors are set only records the 600-wide parent. The later growth to
    // 700 moves the child by 100.
    second.Update(0);
    EXPECT_EQ(late->position, Vector2(0, 0));
    second.size = Vector2(700, 300);
    second.Update(0);
    EXPECT_EQ(late->position, Vector2(100, 0));
}

TEST(GraphicLayout, AnchoredUnderAPlainActorFailsTheCast)
{
    // Turns assertion reports into exceptions that ThrownText can catch.
    QelTest::ThrowingReports reports;
    Group group;
    Panel* plain = AddChild<Panel>(group, "plain");
    plain->Update(0);
    Panel* anchored = new Panel;
    anchored->anchors = ANCHOR_LEFT;
    // An anchored graphic needs a Graphic parent to read the size from; the Group fails the cast
    // when the child is added. The unanchored child above is added without complaint.
    EXPECT_EQ(ThrownText<Exception::Assertion>([&] { group.actors.Add(anchored); }),
              AssertionText("Common/Object.cpp", 157, "Couldn't process type casting"));
}

TEST(GraphicCursors, SetCursorRegistersAndReleases)
{
    Panel visual;
    visual.name = "arrow";
    auto outlives = std::make_unique<Panel>();
    {
        TestCursors cursors;
        Panel graphic;
        // Setting the same slot again registers a new handle before releasing the old one. Setting
        // null releases the handle and leaves 0 without registering anything.
        graphic.SetCursor(1, &visual);
        EXPECT_EQ(graphic.GetCursor(1), 1u);
        graphic.SetCursor(1, &visual);
        EXPECT_EQ(graphic.GetCursor(1), 2u);
        graphic.SetCursor(1, nullptr);
        EXPECT_EQ(graphic.GetCursor(1), 0u);
        graphic.SetCursor(3, &visual);
        EXPECT_THAT(cursors.log, ElementsAre("register arrow", "release 1", "register arrow", "release 2",
                                             "register arrow"));
        cursors.log.clear();

        // A copy takes no handles; destruction releases them.
        std::unique_ptr<Actor> copy(graphic.Clone());
        EXPECT_EQ(static_cast<Graphic*>(copy.get())->GetCursor(3), 0u);
        copy.reset();
        EXPECT_TRUE(cursors.log.empty());
        {
            Panel other;
            other.SetCursor(0, &visual);
            other.SetCursor(2, &visual);
        }
        EXPECT_THAT(cursors.log, ElementsAre("register arrow", "register arrow", "release 4", "release 5"));

        // This graphic takes handle 6 and outlives the registry. Its later destruction finds no
        // registry, so nothing is logged.
        outlives->SetCursor(0, &visual);
        EXPECT_NE(outlives->GetCursor(0), 0u);
    }
    // Destroyed after the manager: nothing to release.
    outlives.reset();
    // No manager: handles stay 0.
    Panel graphic;
    // With no registry installed, setting a cursor leaves the slot at 0.
    graphic.SetCursor(0, &visual);
    EXPECT_EQ(graphic.GetCursor(0), 0u);
}

TEST(GraphicCursors, SkinPiecesByName)
{
    TestCursors cursors;
    Group skin;
    AddChild<Panel>(skin, "Hand");
    AddChild<Group>(skin, "Folder");
    Panel graphic;
    // With no skin installed, the lookup finds nothing and registers nothing.
    graphic.SetCursorFromSkin(0, "Hand");
    EXPECT_EQ(graphic.GetCursor(0), 0u);
    QelTest::StandIn().skin = &skin;
    graphic.SetCursorFromSkin(0, "Hand");
    // "Folder" is a group rather than a graphic and "Missing" does not exist; both leave their
    // slots at 0, so the only registration is "Hand".
    graphic.SetCursorFromSkin(1, "Folder");
    graphic.SetCursorFromSkin(2, "Missing");
    QelTest::StandIn().skin = nullptr;
    EXPECT_EQ(graphic.GetCursor(0), 1u);
    EXPECT_EQ(graphic.GetCursor(1), 0u);
    EXPECT_EQ(graphic.GetCursor(2), 0u);
    EXPECT_THAT(cursors.log, ElementsAre("register Hand"));
}

TEST(GraphicCursors, FindCursorAsksChildrenFirst)
{
    TestCursors cursors;
    Panel visual;
    Panel root;
    Panel* child = AddChild<Panel>(root, "child");
    root.Update(0);
    root.SetCursor(0, &visual);
    child->SetCursor(0, &visual);
    child->SetCursor(1, &visual);
    const Context context;
    Context rootContext;
    root.TransformRenderContext(rootContext, context);
    // The root holds handle 1 in slot 0; the child holds 2 in slot 0 and 3 in slot 1. A point over
    // the child returns the child's handle, and a slot that neither has returns 0.
    EXPECT_EQ(root.FindCursorInContext(rootContext, 0, Vector2(10, 10)), 2u);
    EXPECT_EQ(root.FindCursorInContext(rootContext, 1, Vector2(10, 10)), 3u);
    EXPECT_EQ(root.FindCursorInContext(rootContext, 2, Vector2(10, 10)), 0u);
    child->position = Vector2(500, 500);
    root.Update(0);
    // Once the child is moved away, the root's own handle answers; outside the root, 0 comes back.
    EXPECT_EQ(root.FindCursorInContext(rootContext, 0, Vector2(10, 10)), 1u);
    EXPECT_EQ(root.FindCursorInContext(rootContext, 0, Vector2(-10, 10)), 0u);
    root.visible = false;
    // A hidden root answers 0 even over its child's cursor.
    EXPECT_EQ(root.FindCursorInContext(rootContext, 1, Vector2(510, 510)), 0u);
}

// The first child under the pointer gives the cursor: a later sibling, with
// a cursor of its own or without one, does not replace it.
TEST(GraphicCursors, FindCursorStopsAtTheFirstChildUnderThePointer)
{
    TestCursors cursors;
    Panel visual;
    Panel root;
    Panel* first = AddChild<Panel>(root, "first");
    Panel* second = AddChild<Panel>(root, "second");
    root.Update(0);
    root.SetCursor(0, &visual);
    first->SetCursor(0, &visual);
    const uint32_t firstCursor = first->GetCursor(0);
    const Context context;
    Context rootContext;
    root.TransformRenderContext(rootContext, context);
    EXPECT_EQ(root.FindCursorInContext(rootContext, 0, Vector2(10, 10)), firstCursor);
    second->SetCursor(0, &visual);
    EXPECT_EQ(root.FindCursorInContext(rootContext, 0, Vector2(10, 10)), firstCursor);
}

// A child's hit test that puts a new child in front of it and searches the
// parent again: the outer search goes on after that child and asks each
// child once.
TEST(GraphicCursors, ASearchInsideASearchKeepsTheOuterSearchsPlace)
{
    // Counts each hit test. On its first call the marked child puts a fresh panel at index 0 and
    // runs a second search from the parent, and the outer search then resumes.
    struct Asked : Panel
    {
        bool HitTestInContext(const Context&, const Vector2&) override
        {
            ++asked;
            if (nest && !*nest)
            {
                *nest = true;
                parent->actors.Insert(0, new Panel);
                parent->FindCursorInContext(Context(), 0, Vector2(10, 10));
            }
            return false;
        }
        int asked = 0;
        bool* nest = nullptr;
    };
    TestCursors cursors;
    Panel visual;
    Panel root;
    Asked* children[3];
    for (Asked*& child : children)
    {
        child = AddChild<Asked>(root, "child");
        child->SetCursor(0, &visual);
    }
    bool nested = false;
    children[1]->nest = &nested;
    root.Update(0);
    // No child reports a hit, and the new panel was never updated, so no cursor is found. Each
    // original child is asked once by the outer search and once by the nested one, which is two
    // each and not three.
    EXPECT_EQ(root.FindCursorInContext(Context(), 0, Vector2(10, 10)), 0u);
    EXPECT_EQ(children[0]->asked, 2);
    EXPECT_EQ(children[1]->asked, 2);
    EXPECT_EQ(children[2]->asked, 2);
    EXPECT_EQ(root.actors.GetCount(), 4u);
}

TEST(GraphicCursors, PlayerIndexOutsideZeroToThreeIsAnAssertion)
{
    QelTest::ThrowingReports reports;
    TestCursors cursors;
    Panel graphic;
    graphic.Update(0);
    // The player slots are 0 to 3. Both setting and searching assert on any index outside them,
    // and nothing is registered.
    for (int32_t index : {-1, 4, 1000})
    {
        EXPECT_THAT(ThrownText<Exception::Assertion>([&] { graphic.SetCursor(index, &graphic); }),
                    testing::EndsWith("Index out of bounds"))
            << index;
        EXPECT_THAT(ThrownText<Exception::Assertion>(
                        [&] { graphic.FindCursorInContext(Context(), index, Vector2(1, 1)); }),
                    testing::EndsWith("Index out of bounds"))
            << index;
    }
    EXPECT_TRUE(cursors.log.empty());
}

TEST(GraphicInterior, LoadedRootTakesTheSizeAndLaysOutItsChildren)
{
    Panel host;
    host.size = Vector2(300, 200);
    Panel root;
    root.size = Vector2(100, 50);
    Panel* anchored = AddChild<Panel>(root, "a");
    anchored->anchors = ANCHOR_RIGHT | ANCHOR_BOTTOM;
    anchored->position = Vector2(90, 40);
    root.Update(0);
    // The root's own size is kept as interiorRootSize before the root is resized to the host.
    // Growth of (200, 150) moves the right-bottom-anchored child from (90, 40) to (290, 190).
    host.OnInteriorLoaded(&root);
    EXPECT_EQ(host.interiorRootSize, Vector2(100, 50));
    EXPECT_EQ(root.size, Vector2(300, 200));
    EXPECT_EQ(anchored->position, Vector2(290, 190));
    // Without an interior path, the default size is (100, 100); once a path is set, the recorded
    // root size is used.
    EXPECT_EQ(host.GetDefaultSize(), Vector2(100, 100));
    host.interior = "panel.scene";
    EXPECT_EQ(host.GetDefaultSize(), Vector2(100, 50));

    // Not a graphic: nothing happens.
    Group plain;
    host.OnInteriorLoaded(&plain);
    EXPECT_EQ(host.interiorRootSize, Vector2(100, 50));

    // Copies carry the layout sizes.
    std::unique_ptr<Actor> copy(host.Clone());
    EXPECT_EQ(static_cast<Graphic*>(copy.get())->interiorRootSize, Vector2(100, 50));
}

TEST(GraphicAnimation, RotationAndColourTracks)
{
    Group root;
    Panel* panel = AddChild<Panel>(root, "p");
    auto* rotation = static_cast<TypedAnimator<float>*>(panel->animators.Create("Rotation"));
    // Keys at frames 0 and 10. 125 ms reaching frame 2.5 shows 50 ms per frame, so 250 ms is frame
    // 5, halfway; the colour channels come to 0x7F.
    rotation->GetKeys().SetKey(0, 0.0f, INTERPOLATION_LINEAR);
    rotation->GetKeys().SetKey(10, 10.0f, INTERPOLATION_LINEAR);
    auto* colour = static_cast<TypedAnimator<Color>*>(panel->animators.Create("Color"));
    colour->GetKeys().SetKey(0, Color(0xFF000000u), INTERPOLATION_LINEAR);
    colour->GetKeys().SetKey(10, Color(0xFFFFFFFFu), INTERPOLATION_LINEAR);
    root.PlayAnimation(0);
    for (int i = 0; i < 5; ++i)
        root.Update(25);
    EXPECT_EQ(root.GetCurrentTime(), 125);
    EXPECT_EQ(panel->rotation, 2.5f);
    root.SetCurrentTime(250);
    EXPECT_EQ(panel->color.value, 0xFF7F7F7Fu);

    // Over 0, 10, 20, 0: looped and clamped splines at frame 5.
    const std::pair<uint32_t, float> splines[] = {{INTERPOLATION_SPLINE_LOOPED, 3.125f},
                                                  {INTERPOLATION_SPLINE, 4.375f}};
    for (const auto& [kind, expected] : splines)
    {
        ClearKeys(rotation->GetKeys());
        const float values[] = {0, 10, 20, 0};
        // Keys 0, 10, 20, 0 at frames 0, 10, 20, 30, read at frame 5: looped splines give 3.125
        // and clamped ones give 4.375.
        for (int k = 0; k < 4; ++k)
            rotation->GetKeys().SetKey(k * 10, values[k], kind);
        root.SetCurrentTime(250);
        EXPECT_EQ(panel->rotation, expected) << kind;
    }

    // An eased segment hands its children 0 ms at 1 ms.
    Marker* start = new Marker;
    start->name = "A";
    start->easeInterpolation = true;
    root.markers.Add(start);
    Marker* end = new Marker;
    end->name = "B";
    end->frame = 1;
    root.markers.Add(end);
    ClearKeys(rotation->GetKeys());
    rotation->GetKeys().SetKey(0, 0.0f, INTERPOLATION_LINEAR);
    rotation->GetKeys().SetKey(1, 50.0f, INTERPOLATION_LINEAR);
    root.SetCurrentTime(1);
    EXPECT_EQ(panel->rotation, 0.0f);
}

TEST(GraphicDrawing, BeginDrawSetsTransformAndBlendModeTable)
{
    RecordingRenderer renderer;
    Context context;
    context.transform = Matrix32(1, 0, 0, 1, 10, 20);
    context.blendMode = BLEND_ADD;
    Graphic::BeginDraw(context);
    Graphic::EndDraw();
    // BeginDraw pushes the world transform, multiplies by the context transform and applies the
    // blend mode; EndDraw pops.
    EXPECT_THAT(renderer.calls,
                ElementsAre("push world", "multiply 1 0 0 1 10 20", "blend 4 1", "pop world"));

    const std::pair<int32_t, const char*> table[] = {
        {BLEND_DEFAULT, "blend 4 5"},
        {BLEND_ALPHA, "blend 4 5"},
        {BLEND_ADD, "blend 4 1"},
        {BLEND_BURN, "blend 6 5"},
        {BLEND_OVERLAY, "blend 6 1"},
        {BLEND_MODULATE, "blend 6 0"},
        {BLEND_MODULATE2X, "blend 6 2"},
        {BLEND_SILHOUETTE, "blend 4 5"},
        {8, "blend 4 5"},
        {-1, "blend 4 5"},
    };
    // Modes 8 and −1 get the same pair as the default; silhouette also draws with the default pair
    // and is told apart only by IsSilhouette.
    for (const auto& [mode, call] : table)
    {
        renderer.calls.clear();
        Graphic::ApplyBlendMode(mode);
        EXPECT_THAT(renderer.calls, ElementsAre(call)) << mode;
        EXPECT_EQ(Graphic::IsSilhouette(mode), mode == BLEND_SILHOUETTE) << mode;
    }

    // Nearest ancestor's mode, in the child's own transform.
    Panel root;
    root.blendMode = BLEND_OVERLAY;
    root.position = Vector2(5, 5);
    Panel* child = AddChild<Panel>(root, "c");
    child->size = Vector2(10, 10);
    root.Update(0);
    renderer.calls.clear();
    root.Render();
    // The child at (0, 0) draws under the same multiply as its parent and inherits overlay, so
    // both use the same blend pair.
    EXPECT_THAT(renderer.calls,
                ElementsAre("push world", "multiply 1 0 0 1 5 5", "blend 6 1", "rect 0 0 100 100 0xFFFFFFFF",
                            "pop world", "push world", "multiply 1 0 0 1 5 5", "blend 6 1",
                            "rect 0 0 10 10 0xFFFFFFFF", "pop world"));
}

TEST(GraphicDrawing, NoRendererIsTheAccessorsAssertion)
{
    QelTest::ThrowingReports reports;
    // Ending a draw while no RecordingRenderer is alive trips the renderer accessor's assertion.
    EXPECT_EQ(ThrownText<Exception::Assertion>([] { Graphic::EndDraw(); }),
              "Assertion failed in file \"TeskSources/Common/TeskCommon.h\", line 60");
}
} // namespace
