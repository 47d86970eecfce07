/*
 * Tests how a skinned control finds a piece in the current skin, by its visual name or, when that
 * name is empty, by its class name, and then clones the piece outside its own children. The
 * fixture builds a small skin before each test. The tests check when a clone is made or made
 * again, and how Update copies the control's size, transform and clock onto it. They also check
 * that drawing and hit testing go through the clone unless suppressSkin is set, that pieces
 * holding their own control end in a panic, and that every clone dies with its control.
 */
#include "Common/Button.h"
#include "Common/CursorRegistry.h"
#include "Common/Edit.h"
#include "Common/Exception.h"
#include "Common/SkinnedControl.h"
#include "Common/Slider.h"
#include "Common/Visual.h"
#include "tests/scene/GuiTestSupport.h"
#include "tests/scene/RecordingRenderer.h"
#include "tests/scene/SceneTestClasses.h"
#include <gmock/gmock.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace Qel;
using QelTest::AddChild;
using QelTest::DrawLog;
using QelTest::HookLog;
using QelTest::Panel;
using QelTest::ProbeControl;
using QelTest::RecordingRenderer;
using QelTest::SkinScope;
using testing::ElementsAre;

namespace
{
// A skin with a piece for the probe's class, a round piece with a marker
// and a 20x10 panel in its corner, and a piece that is no visual.
class Skinned : public testing::Test
{
protected:
    void SetUp() override
    {
        // Both logs are shared by all tests, so each test starts by emptying them and then sees
        // only its own entries.
        HookLog().clear();
        DrawLog().clear();
        // Clones report this base path, as the first test checks through GetBasePath.
        skin.Skin().SetBasePath("skins/");
        // Named after the probe's class, so a ProbeControl with an empty visual name finds this
        // piece.
        Visual* probe = AddChild<Visual>(skin.Skin(), "QelTest::ProbeControl");
        // 40x30 becomes the probe's default size whenever the skin is not suppressed.
        probe->SetSize(40, 30);
        AddChild<Panel>(*probe, "probe face");
        round = AddChild<Visual>(skin.Skin(), "Round");
        round->SetSize(64, 64);
        // Its shape is its parts.
        round->hitTestMethod = HIT_TEST_CHILDREN;
        // The only part Round's shape is made of: the point (5, 5) lies on it and (50, 40) lies
        // beside it.
        Panel* corner = AddChild<Panel>(*round, "round face");
        corner->SetSize(20, 10);
        Marker* focus = new Marker;
        focus->name = "Focus";
        // The marker gives PlayAnimation("Focus") a frame to start from in the update test.
        focus->frame = 10;
        round->markers.Add(focus);
        // A Panel rather than a Visual, so looking up "Plain" yields no visual at all.
        AddChild<Panel>(skin.Skin(), "Plain");
        skin.Skin().Update(0);
    }

    SkinScope skin;
    Visual* round = nullptr;
};

TEST_F(Skinned, PieceByClassNameOrVisualName)
{
    struct Row
    {
        const char* visualName;
        const char* cloned; // null: no visual
    };
    // An empty name falls back to the class name, "Plain" exists but is no visual, and "Missing"
    // does not exist.
    const Row rows[] = {
        {"", "QelTest::ProbeControl"},
        {"Round", "Round"},
        {"Plain", nullptr}, // not a visual
        {"Missing", nullptr},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.visualName);
        // A fresh control for every row, so no clone carries over from the row before.
        ProbeControl control;
        control.SetVisualName(row.visualName);
        Visual* visual = control.GetVisual();
        if (!row.cloned)
        {
            EXPECT_EQ(visual, nullptr);
            // FindVisualInSkin returns the skin's own piece, whereas GetVisual returns a copy of
            // it.
            EXPECT_EQ(control.FindVisualInSkin(), nullptr);
            continue;
        }
        ASSERT_NE(visual, nullptr);
        EXPECT_EQ(visual->name, row.cloned);
        // A copy of the whole piece, outside the control's children.
        EXPECT_NE(visual, skin.Skin().actors.FindByName(row.cloned));
        EXPECT_EQ(control.FindVisualInSkin(), skin.Skin().actors.FindByName(row.cloned));
        // The copy holds the piece's one panel.
        EXPECT_EQ(visual->actors.GetCount(), 1u);
        EXPECT_EQ(visual->parent, nullptr);
        EXPECT_EQ(control.actors.GetCount(), 0u);
        EXPECT_EQ(visual->GetBasePath(), "skins/");
        // A second call returns the same clone and does not make another.
        EXPECT_EQ(control.GetVisual(), visual);
    }
}

TEST_F(Skinned, CloneIsMadeOnceAndAnewAfterARename)
{
    ProbeControl control;
    control.name = "c";
    control.SetVisualName("Late");
    // A miss is not remembered: once "Late" is added, the next call finds it.
    EXPECT_EQ(control.GetVisual(), nullptr);
    // The next call looks again.
    AddChild<Visual>(skin.Skin(), "Late");
    Visual* late = control.GetVisual();
    ASSERT_NE(late, nullptr);
    // Repeated with the name unchanged, this call makes no clone, so the hook log gets no entry
    // from it.
    control.GetVisual();
    control.SetVisualName("Round");
    Visual* rounded = control.GetVisual();
    ASSERT_NE(rounded, nullptr);
    EXPECT_EQ(rounded->name, "Round");
    // One "skin state" hook runs per clone made, once for "Late" and once for "Round".
    EXPECT_THAT(HookLog(), ElementsAre("c skin state, enabled 1", "c skin state, enabled 1"));

    // A new skin leaves existing clones alone.
    SkinScope other;
    EXPECT_EQ(control.GetVisual(), rounded);
    ProbeControl fresh;
    // A control created under the new scope finds no piece for its class in that skin.
    EXPECT_EQ(fresh.GetVisual(), nullptr);
}

TEST_F(Skinned, WithoutSkinThereIsNoVisual)
{
    // Without a skin, lookups find nothing and the default size falls back to 100x100.
    QelTest::StandIn().skin = nullptr;
    ProbeControl control;
    EXPECT_EQ(control.FindVisualInSkin(), nullptr);
    EXPECT_EQ(control.GetVisual(), nullptr);
    EXPECT_EQ(control.GetDefaultSize(), Vector2(100, 100));
    // Puts the fixture's skin back for the tests that follow.
    QelTest::StandIn().skin = &skin.Skin();
}

TEST_F(Skinned, DefaultSizeIsThePiecesUnlessSuppressed)
{
    ProbeControl control;
    EXPECT_EQ(control.GetDefaultSize(), Vector2(40, 30));
    control.SetVisualName("Round");
    EXPECT_EQ(control.GetDefaultSize(), Vector2(64, 64));
    control.suppressSkin = true;
    // Even though the piece is found, a suppressed skin gives the 100x100 fallback.
    EXPECT_EQ(control.GetDefaultSize(), Vector2(100, 100));
}

TEST_F(Skinned, UpdatePlacesTheCloneOverTheControlOnItsClock)
{
    ProbeControl control;
    control.SetVisualName("Round");
    control.SetSize(200, 50);
    Visual* visual = control.GetVisual();
    visual->SetPosition(5, 5);
    visual->SetRotation(30);
    visual->SetScale(2, 2);
    visual->SetPivot(0.5f, 0.5f);
    visual->SetVisible(false);
    // Starts the clone's clock at the Focus marker, so the check below can see exactly 20 added by
    // Update(20).
    visual->PlayAnimation(std::string("Focus"));
    const int32_t start = visual->GetCurrentTime();
    // Update resets the clone to an identity transform at the control's origin, makes it visible
    // and gives it the control's size.
    control.Update(20);
    EXPECT_TRUE(visual->visible);
    EXPECT_EQ(visual->position, Vector2(0, 0));
    EXPECT_EQ(visual->rotation, 0.0f);
    EXPECT_EQ(visual->scale, Vector2(1, 1));
    EXPECT_EQ(visual->pivot, Vector2(0, 0));
    EXPECT_EQ(visual->size, Vector2(200, 50));
    EXPECT_EQ(visual->GetCurrentTime(), start + 20);
    EXPECT_TRUE(visual->IsPresented());
}

TEST_F(Skinned, SkinIsDrawnUnderTheChildrenWhilePresented)
{
    RecordingRenderer renderer(false);
    ProbeControl control;
    AddChild<Panel>(control, "child");
    // The update marks the clone as presented before the render.
    control.Update(0);
    control.Render();
    // The clone's panel is drawn before the control's own child.
    EXPECT_THAT(DrawLog(), ElementsAre("probe face", "child"));

    // A suppressed skin keeps its clone but neither draws nor hits through it.
    DrawLog().clear();
    control.suppressSkin = true;
    EXPECT_NE(control.GetVisual(), nullptr);
    control.Render();
    EXPECT_THAT(DrawLog(), ElementsAre("child"));

    DrawLog().clear();
    control.suppressSkin = false;
    control.SetVisible(false);
    control.Render();
    // A hidden control draws neither its clone nor its children.
    EXPECT_TRUE(DrawLog().empty());
}

TEST_F(Skinned, HitTestThroughTheCloneForChildrenAndAlpha)
{
    struct Row
    {
        HitTestMethod method;
        bool suppress;
        bool hitInCorner; // (5, 5): on the piece's 20x10 panel
        bool hitOutside;  // (50, 40): in the control, beside the panel
    };
    // Bounding rect hits the whole 100x100 control. Children and alpha ask the clone, whose shape
    // is only its 20x10 panel. Skip never hits. A suppressed skin falls back to the rect even
    // under HIT_TEST_CHILDREN.
    const Row rows[] = {
        {HIT_TEST_BOUNDING_RECT, false, true, true}, {HIT_TEST_CHILDREN, false, true, false},
        {HIT_TEST_ALPHA, false, true, false},        {HIT_TEST_SKIP, false, false, false},
        {HIT_TEST_CHILDREN, true, true, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.method << " " << row.suppress);
        ProbeControl control;
        control.SetVisualName("Round");
        control.SetSize(100, 100);
        control.hitTestMethod = row.method;
        // The update sizes and places the clone over the control before any hit test.
        control.Update(0);
        // Suppression is set after the update, so the clone exists but is ignored.
        control.suppressSkin = row.suppress;
        EXPECT_EQ(control.HitTest(Vector2(5, 5)), row.hitInCorner);
        EXPECT_EQ(control.HitTest(Vector2(50, 40)), row.hitOutside);
    }

    // Hidden: not hit, whatever the clone says.
    ProbeControl hidden;
    hidden.SetVisualName("Round");
    hidden.hitTestMethod = HIT_TEST_CHILDREN;
    hidden.Update(0);
    hidden.SetVisible(false);
    EXPECT_FALSE(hidden.HitTestInContext(Qel::RenderContext(), Vector2(5, 5)));
}

TEST_F(Skinned, PieceHoldingItsOwnControlStops)
{
    // The piece holds a ProbeControl that itself uses "Nested", so each clone contains a control
    // that clones the piece again.
    Visual* nested = AddChild<Visual>(skin.Skin(), "Nested");
    AddChild<ProbeControl>(*nested, "inner")->SetVisualName("Nested");
    ProbeControl control;
    control.SetVisualName("Nested");
    const int32_t before = Actor::GetLiveActorCount();
    EXPECT_THAT(QelTest::ThrownText<Exception::Panic>([&] { control.Update(0); }),
                testing::EndsWith("Skin pieces nested too deeply: Nested"));
    // The clones made on the way belong to their controls.
    control.SetVisualName("");
    // The count returning to its value before the update shows that every clone made before the
    // panic was freed with its control.
    EXPECT_EQ(Actor::GetLiveActorCount(), before);
    // The depth is counted again from the top.
    control.SetVisualName("Round");
    // No exception here: the earlier panic leaves no depth behind.
    control.Update(0);
}

// Every real skin piece has state markers: the clone plays one at once, so
// a piece holding a control of its own class recurses through the new
// clone's state before any update of it.
TEST_F(Skinned, PieceHoldingItsOwnControlStopsWhileItPlaysItsState)
{
    struct Row
    {
        const char* piece;
        std::function<SkinnedControl*()> make;
        std::vector<const char*> markers;
    };
    // Each class's piece is found by its class name and carries the state markers that class
    // plays.
    const Row rows[] = {
        {"Qel::Button", [] { return new Button; }, {"Normal", "Focus", "Disable", "Press"}},
        {"Qel::Slider",
         [] { return new Slider; },
         {"Normal", "Focus", "Disable", "NormalLow", "NormalHigh", "FocusLow", "FocusHigh"}},
        {"Qel::Edit", [] { return new Edit; }, {"Normal", "Focus", "Disable"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.piece);
        Visual* piece = AddChild<Visual>(skin.Skin(), row.piece);
        int32_t frame = 0;
        for (const char* name : row.markers)
        {
            Marker* marker = new Marker;
            marker->name = name;
            // Markers sit two frames apart: 0, 2, 4 and so on.
            marker->frame = frame;
            frame += 2;
            piece->markers.Add(marker);
        }
        SkinnedControl* inner = row.make();
        inner->name = "inner";
        // An inner control of the same class inside the piece makes every clone recurse into
        // another clone.
        piece->actors.Add(inner);
        const int32_t before = Actor::GetLiveActorCount();
        {
            // The scope deletes the outer control before the live count is compared.
            std::unique_ptr<SkinnedControl> control(row.make());
            EXPECT_THAT(QelTest::ThrownText<Exception::Panic>([&] { control->Update(0); }),
                        testing::EndsWith(std::string("Skin pieces nested too deeply: ") + row.piece));
        }
        // The clones made on the way belong to their controls.
        EXPECT_EQ(Actor::GetLiveActorCount(), before);
        // Deletes the piece before the next row adds one of its own.
        delete piece;
    }
    // The depth is counted again from the top.
    ProbeControl control;
    control.SetVisualName("Round");
    control.Update(0);
}

TEST_F(Skinned, ClonesOnlyOnceAndDiesWithTheControl)
{
    const int32_t before = Actor::GetLiveActorCount();
    {
        ProbeControl control;
        control.GetVisual();
        control.Update(0);
        // Acquiring and releasing resources makes no further clone, as the count below shows.
        control.AcquireResources();
        control.ReleaseResources();
        // The control, the piece and its panel.
        EXPECT_EQ(Actor::GetLiveActorCount(), before + 3);
        // The copy adds one actor: itself, without a clone.
        std::unique_ptr<Actor> copy(control.CloneRecursive());
        // A copy starts without a clone of its own.
        EXPECT_EQ(Actor::GetLiveActorCount(), before + 4);
    }
    // Leaving the scope frees the control, its clone and the clone's panel.
    EXPECT_EQ(Actor::GetLiveActorCount(), before);
}
} // namespace
