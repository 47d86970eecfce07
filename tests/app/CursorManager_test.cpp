#include "Common/CursorManager.h"
#include "Common/Exception.h"
#include "tests/app/CursorTestSupport.h"
#include "tests/scene/ApplicationStandIn.h"
#include "tests/scene/RecordingRenderer.h"
#include "tests/support/TestSupport.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cmath>

using namespace Qel;
using CursorTest::AddMarker;
using CursorTest::MakeCursor;
using CursorTest::MakeImage;
using CursorTest::Players;
using CursorTest::SystemCursorLog;
using QelTest::AssertionText;
using QelTest::DrawLog;
using QelTest::Panel;
using QelTest::ThrownText;
using testing::ElementsAre;
using testing::IsEmpty;

namespace
{
// Names of a player's playing copies, oldest first, with their clock time.
std::vector<std::string> Stack(const CursorManager& manager, int player)
{
    std::vector<std::string> names;
    for (const auto& cursor : manager.GetCursorStack(player))
        names.push_back(cursor->name + "@" + std::to_string(cursor->GetCurrentTime()));
    return names;
}

TEST(CursorRegistration, HandlesCopiesAndReleases)
{
    CursorManager manager;
    // Null registers nothing and returns 0, the handle every later call treats as "no cursor".
    EXPECT_EQ(manager.RegisterCursor(nullptr), 0u);

    auto arrow = MakeCursor("arrow");
    arrow->compound = true;
    Panel* tip = new Panel;
    tip->name = "tip";
    arrow->actors.Add(tip);
    EXPECT_EQ(manager.RegisterCursor(arrow.get()), 1u);
    // Registering the same graphic twice makes two separate entries.
    EXPECT_EQ(manager.RegisterCursor(arrow.get()), 2u);

    // A deep copy, untouched by later changes of the original.
    arrow->name = "changed";
    Graphic* copy = manager.FindCursor(1);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, arrow.get());
    EXPECT_EQ(copy->name, "arrow");
    ASSERT_EQ(copy->actors.GetCount(), 1u);
    EXPECT_EQ(copy->actors.Get(0)->name, "tip");
    // The copy keeps the four markers MakeCursor gives.
    EXPECT_EQ(copy->markers.GetCount(), 4u);

    manager.ReleaseCursor(1);
    EXPECT_EQ(manager.FindCursor(1), nullptr);
    EXPECT_NE(manager.FindCursor(2), nullptr);
    // Handles without an entry are ignored.
    manager.ReleaseCursor(0);
    manager.ReleaseCursor(1);
    manager.ReleaseCursor(99);
    EXPECT_NE(manager.FindCursor(2), nullptr);
    // Freed handles are not reused: the counter goes on to 3, not back to 1.
    EXPECT_EQ(manager.RegisterCursor(arrow.get()), 3u);
}

TEST(CursorRegistration, CursorsNeedLoopAndFadeOut)
{
    const struct
    {
        std::vector<std::string> markers;
        int line;
        const char* text;
    } cases[] = {
        {{}, 186, "Marker 'Loop' not found in cursor"},
        {{"FadeOut"}, 186, "Marker 'Loop' not found in cursor"},
        {{"Loop"}, 187, "Marker 'FadeOut' not found in cursor"},
        {{"loop", "fadeout"}, 186, "Marker 'Loop' not found in cursor"},
    };
    // "Loop" is checked before "FadeOut", so a cursor with neither reports Loop first, and marker
    // names must match in case: "loop" and "fadeout" don't count.
    for (const auto& c : cases)
    {
        CursorManager manager;
        Panel cursor;
        int32_t frame = 0;
        for (const std::string& marker : c.markers)
            AddMarker(cursor, marker, frame++);
        EXPECT_EQ(ThrownText<Exception::Assertion>([&] { manager.RegisterCursor(&cursor); }),
                  AssertionText("Common/CursorManager.cpp", c.line, c.text))
            << testing::PrintToString(c.markers);
        // A refused cursor takes no handle.
        EXPECT_EQ(manager.RegisterCursor(MakeCursor("ok").get()), 1u);
    }
}

TEST(CursorRegistration, GraphicsReachTheManagerThroughTheirCursorSlots)
{
    auto arrow = MakeCursor("arrow");
    auto skin = std::make_unique<Panel>();
    skin->actors.Add(MakeCursor("hand").release());
    // SetCursorFromSkin finds the "hand" cursor by name among the skin's actors.
    QelTest::StandIn().skin = skin.get();
    {
        CursorManager manager;
        // SetCursor registers through this pointer, so it must be set before any graphic takes a
        // cursor.
        QelTest::StandIn().cursors = &manager;
        Panel button;
        button.SetCursor(0, arrow.get());
        button.SetCursorFromSkin(1, "hand");
        EXPECT_EQ(button.GetCursor(0), 1u);
        EXPECT_EQ(button.GetCursor(1), 2u);
        EXPECT_EQ(manager.FindCursor(2)->name, "hand");
        // Replacing releases the old entry.
        button.SetCursor(0, arrow.get());
        EXPECT_EQ(manager.FindCursor(1), nullptr);
        EXPECT_NE(manager.FindCursor(3), nullptr);
        {
            Panel other;
            other.SetCursor(2, arrow.get());
            EXPECT_NE(manager.FindCursor(4), nullptr);
        }
        // The graphic's destructor released its handle.
        EXPECT_EQ(manager.FindCursor(4), nullptr);
        button.SetCursor(0, nullptr);
        QelTest::StandIn().cursors = nullptr;
    }
    QelTest::StandIn().skin = nullptr;
}

class CursorManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QelTest::StandIn().cursors = &manager;
        // A fresh manager gives these the handles 1 and 2.
        arrow = manager.RegisterCursor(MakeCursor("arrow").get());
        hand = manager.RegisterCursor(MakeCursor("hand").get());
        players.Move(0, 40, 30);
    }
    void TearDown() override { QelTest::StandIn().cursors = nullptr; }

    // Only players 0 and 2 get pointer devices here; player 1 has none, which the drawing test
    // relies on.
    Players players{0, 2};
    SystemCursorLog systemCursors;
    // Declared after the log, so the manager is destroyed first and never reports to a dead log.
    CursorManager manager{&systemCursors};
    uint32_t arrow = 0;
    uint32_t hand = 0;
};

TEST_F(CursorManagerTest, HoverChangesStartLoopAndFadeTheOldCopy)
{
    // A new copy starts at time 0 at player 0's pointer, (40, 30).
    manager.SetHoveredCursor(0, arrow);
    ASSERT_THAT(Stack(manager, 0), ElementsAre("arrow@0"));
    const Graphic& first = *manager.GetCursorStack(0)[0];
    EXPECT_TRUE(first.IsPlaying());
    EXPECT_EQ(first.position.x, 40);
    EXPECT_EQ(first.position.y, 30);
    // Updated once, so it is drawn from the first frame on.
    EXPECT_FALSE(first.layoutPending);

    // The same handle frame after frame makes no new copy.
    manager.Update(120);
    manager.SetHoveredCursor(0, arrow);
    // Hovering the same handle again leaves the copy playing: its time stays at 120.
    EXPECT_THAT(Stack(manager, 0), ElementsAre("arrow@120"));

    // Onto another graphic: the old copy fades from frame 10, the new one is
    // on top.
    manager.SetHoveredCursor(0, hand);
    // The arrow copy jumped from 120 to 500, where its fade starts.
    EXPECT_THAT(Stack(manager, 0), ElementsAre("arrow@500", "hand@0"));
    EXPECT_EQ(manager.GetCurrentHandle(0), hand);

    // Onto empty space, or onto a handle without an entry: the current copy
    // fades and nothing new starts.
    manager.SetHoveredCursor(0, 0);
    EXPECT_THAT(Stack(manager, 0), ElementsAre("arrow@500", "hand@500"));
    manager.SetHoveredCursor(0, 77);
    EXPECT_THAT(Stack(manager, 0), ElementsAre("arrow@500", "hand@500"));
    // The current handle records what was asked for, even when it has no entry.
    EXPECT_EQ(manager.GetCurrentHandle(0), 77u);
}

// A class whose factory makes its objects until told to refuse, as a script
// class's CreateInstance may.
class FickleClass : public ClassInfo
{
public:
    // A class based on Panel's, so copies made through it are Panels.
    FickleClass() : ClassInfo("FickleCursor", Panel::GetStaticClassInfo(), nullptr, nullptr, false) {}
    // Returns null while refuse is set; otherwise it makes a Panel tagged with this class, so the
    // copy keeps the class.
    Object* CreateInstance() override
    {
        if (refuse)
            return nullptr;
        Panel* panel = new Panel;
        panel->SetClassInfo(this);
        return panel;
    }
    bool refuse = false;
};

TEST_F(CursorManagerTest, ACopyItsClassRefusesShowsNoCursorAndTheGameGoesOn)
{
    FickleClass fickle;
    auto cursor = MakeCursor("fickle");
    cursor->SetClassInfo(&fickle);
    // Registration succeeds because the class still makes instances here.
    const uint32_t handle = manager.RegisterCursor(cursor.get());
    ASSERT_NE(manager.FindCursor(handle), nullptr);

    fickle.refuse = true;
    QelTest::DebugCapture output;
    // The hover's copy now fails: the player gets no copy and a warning, yet the handle is still
    // recorded as current.
    manager.SetHoveredCursor(0, handle);
    EXPECT_THAT(Stack(manager, 0), IsEmpty());
    EXPECT_EQ(manager.GetCurrentHandle(0), handle);
    EXPECT_EQ(output.Text(), "Warning: Cursor not shown: class FickleCursor cannot make instances\n");

    // A later hover of another handle works as normal.
    manager.SetHoveredCursor(0, arrow);
    EXPECT_THAT(Stack(manager, 0), ElementsAre("arrow@0"));
    // Nothing of the class may outlive it.
    manager.ReleaseCursor(handle);
    cursor->SetClassInfo(Panel::GetStaticClassInfo());
}

TEST_F(CursorManagerTest, CopiesFollowThePointerAndGoWhenTheirFadeStops)
{
    // Both ways a fade can end: stopped, or destroyed.
    for (const MarkerCommand end : {MARKER_STOP, MARKER_DESTROY})
    {
        // Made with this end command at frame 12.
        const uint32_t fading = manager.RegisterCursor(MakeCursor("fading", end).get());
        manager.SetHoveredCursor(0, fading);
        // "Loop" jumps back at frame 4, so it plays for ever.
        manager.Update(49);
        // After 1049 time units the copy is still playing and still under 200, so the loop keeps
        // jumping it back.
        manager.Update(1000);
        ASSERT_EQ(manager.GetCursorStack(0).size(), 1u);
        EXPECT_TRUE(manager.GetCursorStack(0)[0]->IsPlaying());
        EXPECT_LT(manager.GetCursorStack(0)[0]->GetCurrentTime(), 200);

        players.Move(0, 5, 6);
        manager.SetHoveredCursor(0, arrow);
        manager.Update(99);
        // The fading copy went to 500 and has played 99 more; both copies moved to the new pointer
        // on Update.
        EXPECT_THAT(Stack(manager, 0), ElementsAre("fading@599", "arrow@99"));
        for (const auto& cursor : manager.GetCursorStack(0))
            EXPECT_EQ(cursor->position, Vector2(5, 6));
        // Frame 12 ends the fade.
        manager.Update(1);
        // At 600 the fade reaches its end command and the copy is removed, whichever of the two
        // commands ends it.
        EXPECT_THAT(Stack(manager, 0), ElementsAre("arrow@100")) << end;

        manager.SetHoveredCursor(0, 0);
        // The arrow copy jumps from 100 to 500 and reaches its fade's end at 600, which leaves the
        // stack empty.
        manager.Update(100);
        EXPECT_THAT(Stack(manager, 0), IsEmpty());
    }
}

TEST_F(CursorManagerTest, PlayersHaveTheirOwnStacksAndPointers)
{
    players.Move(2, 300, 200);
    manager.SetHoveredCursor(0, arrow);
    manager.SetHoveredCursor(2, hand);
    // Player 2's hand copy fades and its arrow copy starts at player 2's own pointer.
    manager.SetHoveredCursor(2, arrow);
    EXPECT_THAT(Stack(manager, 0), ElementsAre("arrow@0"));
    EXPECT_THAT(Stack(manager, 2), ElementsAre("hand@500", "arrow@0"));
    EXPECT_EQ(manager.GetCursorStack(2)[1]->position, Vector2(300, 200));
    EXPECT_EQ(manager.GetCurrentHandle(0), arrow);
    // Player 1 never hovered anything, so its handle is still 0.
    EXPECT_EQ(manager.GetCurrentHandle(1), 0u);
    EXPECT_EQ(manager.GetCurrentHandle(2), arrow);

    // The hand copy reaches 600 and is removed from player 2's stack.
    manager.Update(100);
    EXPECT_THAT(Stack(manager, 0), ElementsAre("arrow@100"));
    EXPECT_THAT(Stack(manager, 2), ElementsAre("arrow@100"));
    // Player 0's pointer never moved, so its copy stays at (40, 30).
    EXPECT_EQ(manager.GetCursorStack(0)[0]->position, Vector2(40, 30));

    // Only player 0 chooses the system cursor.
    EXPECT_THAT(systemCursors.calls, ElementsAre(" 0 0"));

    // Player indexes are bounds-checked.
    EXPECT_THAT(ThrownText<Exception::Assertion>([&] { manager.SetHoveredCursor(4, arrow); }),
                testing::HasSubstr("Index out of bounds"));
}

TEST_F(CursorManagerTest, DrawsPluggedPlayersInOrderCurrentCursorLast)
{
    QelTest::RecordingRenderer renderer(false);
    manager.SetHoveredCursor(2, arrow);
    manager.SetHoveredCursor(0, arrow);
    manager.SetHoveredCursor(0, hand);
    // Player 1 has no pointer device: its cursors are kept but not drawn.
    manager.SetHoveredCursor(1, hand);
    // Cleared so the log holds only what Render draws.
    DrawLog().clear();
    manager.AcquireResources();
    manager.Render();
    manager.ReleaseResources();
    // Player 0's stack bottom to top (fading arrow, then hand), then player 2's arrow; player 1 is
    // skipped.
    EXPECT_THAT(DrawLog(), ElementsAre("arrow", "hand", "arrow"));
    EXPECT_THAT(Stack(manager, 1), ElementsAre("hand@0"));
}

TEST_F(CursorManagerTest, HoverFoundInTheSceneStartsTheCursor)
{
    Panel root;
    root.size = Vector2(100, 100);
    Panel* button = new Panel;
    button->position = Vector2(30, 20);
    button->size = Vector2(20, 20);
    root.actors.Add(button);
    button->SetCursor(0, MakeCursor("pointer").get());
    // Lays out the scene so the hit test below sees the button where it was placed.
    root.Update(0);

    const Qel::RenderContext context;
    players.Move(0, 35, 25);
    // (35, 25) falls inside the button, which spans (30, 20) to (50, 40), so its cursor's handle
    // comes back.
    manager.SetHoveredCursor(0, root.FindCursorInContext(context, 0, Vector2(35, 25)));
    EXPECT_THAT(Stack(manager, 0), ElementsAre("pointer@0"));
    // (80, 80) is outside the button, so the pointer copy fades.
    manager.SetHoveredCursor(0, root.FindCursorInContext(context, 0, Vector2(80, 80)));
    EXPECT_THAT(Stack(manager, 0), ElementsAre("pointer@500"));
}

TEST_F(CursorManagerTest, SystemCursorFromTheSystemCursorImage)
{
    auto cursor = MakeCursor("hand");
    cursor->compound = true;
    cursor->SetBasePath("Skin");
    Panel* body = new Panel;
    body->name = "Body";
    cursor->actors.Add(body);
    Graphic* image = MakeImage("Cursors/Hand.PNG");
    image->name = "SystemCursor";
    image->size = Vector2(32, 40);
    image->pivot = Vector2(0.25f, 0.5f);
    body->compound = true;
    body->actors.Add(image);
    Panel* standard = new Panel;
    standard->name = "StandardCursor";
    cursor->actors.Add(standard);
    const uint32_t withImage = manager.RegisterCursor(cursor.get());

    manager.SetHoveredCursor(0, withImage);
    // The image's path "Cursors/Hand.PNG" under base path "Skin" is passed as "skin/cursors/hand",
    // and the click point is size times pivot: 32 × 0.25 = 8 and 40 × 0.5 = 20. The image is found
    // inside "Body", so the search goes deep.
    EXPECT_THAT(systemCursors.calls, ElementsAre("skin/cursors/hand 8 20"));
    const Graphic& copy = *manager.GetCursorStack(0).back();
    const Graphic* shown = static_cast<Graphic*>(copy.FindChild("SystemCursor", true));
    EXPECT_FALSE(shown->visible);
    EXPECT_FALSE(shown->layoutPending);
    // The drawn cursor's standard picture gives way to the system's.
    manager.Update(10);
    EXPECT_FALSE(static_cast<Graphic*>(copy.FindChild("StandardCursor", false))->visible);

    // Without such an image, or with a graphic of that name that is no image,
    // the system shows nothing.
    manager.SetHoveredCursor(0, arrow);
    // The image is renamed and a Panel takes its name, so the next registration has no
    // SystemCursor image.
    image->name = "Other";
    Panel* notImage = new Panel;
    notImage->name = "SystemCursor";
    cursor->actors.Add(notImage);
    manager.SetHoveredCursor(0, manager.RegisterCursor(cursor.get()));
    // Hovering the arrow and then the new entry each give an empty system cursor.
    EXPECT_THAT(systemCursors.calls, ElementsAre("skin/cursors/hand 8 20", " 0 0", " 0 0"));
    // Still hidden in the drawn cursor.
    manager.Update(10);
    EXPECT_FALSE(
        static_cast<Graphic*>(manager.GetCursorStack(0).back()->FindChild("SystemCursor", true))->visible);

    // Hovering nothing leaves the system cursor as it is.
    manager.SetHoveredCursor(0, 0);
    // Handle 0 makes no call.
    EXPECT_EQ(systemCursors.calls.size(), 3u);
}

TEST_F(CursorManagerTest, ClickPointsAreWholePixelsCutTo16Bits)
{
    const struct
    {
        Vector2 size;
        Vector2 pivot;
        const char* expected;
    } cases[] = {
        {Vector2(31, 15), Vector2(0.25f, 0.5f), "c 7 7"},
        {Vector2(10, 10), Vector2(-0.25f, 1), "c 65534 10"},
        {Vector2(70000, 1), Vector2(1, 0), "c 4464 0"},
        {Vector2(1e30f, -1e30f), Vector2(1, 1), "c 0 0"},
        {Vector2(8, 8), Vector2(std::nanf(""), 0.5f), "c 0 4"},
    };
    for (const auto& c : cases)
    {
        auto cursor = MakeCursor("c");
        Graphic* image = MakeImage("c");
        image->name = "SystemCursor";
        image->size = c.size;
        image->pivot = c.pivot;
        cursor->actors.Add(image);
        systemCursors.calls.clear();
        manager.SetHoveredCursor(0, manager.RegisterCursor(cursor.get()));
        EXPECT_THAT(systemCursors.calls, ElementsAre(c.expected));
    }
}

TEST_F(CursorManagerTest, SwitchingSystemCursorsRestartsPlayerZerosCursor)
{
    auto cursor = MakeCursor("hand");
    cursor->compound = true;
    Graphic* image = MakeImage("hand.png");
    image->name = "SystemCursor";
    cursor->actors.Add(image);
    Panel* standard = new Panel;
    standard->name = "StandardCursor";
    cursor->actors.Add(standard);
    const uint32_t withImage = manager.RegisterCursor(cursor.get());
    players.Move(2, 1, 1);
    manager.SetHoveredCursor(0, withImage);
    manager.SetHoveredCursor(2, withImage);
    manager.Update(60);
    EXPECT_THAT(systemCursors.calls, ElementsAre("hand 0 0"));
    // System cursors are on by default.
    EXPECT_TRUE(manager.GetSystemCursorsEnabled());

    manager.SetSystemCursorsEnabled(true);
    // Turning them on again while they are on restarts nothing: the copy is still at 60.
    EXPECT_THAT(Stack(manager, 0), ElementsAre("hand@60"));

    manager.SetSystemCursorsEnabled(false);
    EXPECT_FALSE(manager.GetSystemCursorsEnabled());
    // Turning them off restarts only player 0's cursor: the old copy fades and a new one starts at
    // 0, while player 2's copy plays on.
    EXPECT_THAT(Stack(manager, 0), ElementsAre("hand@500", "hand@0"));
    EXPECT_THAT(Stack(manager, 2), ElementsAre("hand@60"));
    EXPECT_EQ(manager.GetCurrentHandle(0), withImage);
    // The system cursor is cleared with an empty path.
    EXPECT_THAT(systemCursors.calls, ElementsAre("hand 0 0", " 0 0"));
    // The drawn cursor keeps its standard picture now.
    manager.Update(10);
    const Graphic& current = *manager.GetCursorStack(0).back();
    EXPECT_TRUE(static_cast<Graphic*>(current.FindChild("StandardCursor", false))->visible);
    EXPECT_FALSE(static_cast<Graphic*>(current.FindChild("SystemCursor", false))->visible);

    manager.SetSystemCursorsEnabled(true);
    // Turning them back on sets the system cursor again from the hovered cursor's image;
    // "hand.png" is passed as "hand".
    EXPECT_THAT(systemCursors.calls, ElementsAre("hand 0 0", " 0 0", "hand 0 0"));

    // With nothing hovered there is nothing to restart.
    manager.SetHoveredCursor(0, 0);
    manager.SetSystemCursorsEnabled(false);
    // With nothing hovered, switching makes no call.
    EXPECT_EQ(systemCursors.calls.size(), 3u);
}

TEST_F(CursorManagerTest, ClearKeepsTheCounterAndTheCurrentHandles)
{
    manager.SetHoveredCursor(0, arrow);
    manager.SetHoveredCursor(2, hand);
    // Clear deletes every stack and entry but keeps the handle counter and each player's current
    // handle.
    manager.Clear();
    EXPECT_THAT(Stack(manager, 0), IsEmpty());
    EXPECT_THAT(Stack(manager, 2), IsEmpty());
    EXPECT_EQ(manager.FindCursor(arrow), nullptr);
    EXPECT_EQ(manager.GetCurrentHandle(0), arrow);

    // Old handles show nothing, the same one changes nothing, and new
    // registrations go on counting.
    manager.SetHoveredCursor(0, hand);
    manager.SetHoveredCursor(2, arrow);
    EXPECT_THAT(Stack(manager, 0), IsEmpty());
    EXPECT_THAT(Stack(manager, 2), IsEmpty());
    // The counter goes on from 2 to 3.
    EXPECT_EQ(manager.RegisterCursor(MakeCursor("new").get()), 3u);
    manager.SetHoveredCursor(0, 3);
    EXPECT_THAT(Stack(manager, 0), ElementsAre("new@0"));
}

TEST(CursorManagerLife, DestructionDeletesEveryCopy)
{
    Players players;
    const int32_t before = Actor::GetLiveActorCount();
    {
        CursorManager manager;
        manager.SetHoveredCursor(0, manager.RegisterCursor(MakeCursor("arrow").get()));
        manager.RegisterCursor(MakeCursor("hand").get());
        // Two entry copies and one playing copy; the MakeCursor originals are gone by the end of
        // each statement.
        EXPECT_EQ(Actor::GetLiveActorCount(), before + 3);
    }
    EXPECT_EQ(Actor::GetLiveActorCount(), before);
}
} // namespace
