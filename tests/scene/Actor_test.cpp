/*
 * Tests of Qel::Actor's animation clock, its tree of children and its copying, run on the test
 * classes Group, Sprite and Panel. The helpers below build children, markers and animator keys on
 * an actor, whose lists then own them. Each test drives the clock with Update, SafeUpdate,
 * PlayAnimation or SetCurrentTime and checks the resulting times, frames, fired hooks and tree
 * shape. Failures are checked by their exact exception text, and the expected texts carry
 * Actor.cpp's source positions, so those texts must follow any edit that moves the asserting
 * lines. The clock has 50 ms frames: frame 3 starts at 150 ms.
 */
#include "Common/Actor.h"
#include "Common/CollectionInfo.h"
#include "Common/Exception.h"
#include "tests/scene/SceneTestClasses.h"
#include "tests/scene/SceneTestSupport.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>

using namespace Qel;
using QelTest::AssertionText;
using QelTest::CueLog;
using QelTest::Group;
using QelTest::PanicText;
using QelTest::Sprite;
using QelTest::ThrownText;

namespace
{
// Returns a raw pointer only for the test's use: the parent's list owns and deletes the child, so
// the test must never delete it.
template <class T> T* AddChild(Actor& parent, const std::string& name)
{
    T* child = new T;
    child->name = name;
    parent.actors.Add(child);
    return child;
}

// otherMarkerName is only read by MARKER_GOTO, as the name of the marker to jump to; the marker
// list owns the new marker.
Marker* AddMarker(Actor& actor, int32_t frame, const std::string& name, MarkerCommand command = MARKER_PLAY,
                  const std::string& other = "")
{
    Marker* marker = new Marker;
    marker->frame = frame;
    marker->name = name;
    marker->command = command;
    marker->otherMarkerName = other;
    actor.markers.Add(marker);
    return marker;
}

// "Cue" keys of a sprite at the given frames.
void AddCues(Sprite& sprite, std::initializer_list<int32_t> frames)
{
    // The static_cast relies on a Sprite's "Cue" animator being float-typed; each key's value is
    // 0, and only the firing of its hook is checked through CueLog.
    auto* cue = static_cast<TypedAnimator<float>*>(sprite.animators.Create("Cue"));
    for (int32_t frame : frames)
        cue->GetKeys().SetKey(frame, 0.0f, 0);
}

std::vector<std::string> Log(std::initializer_list<const char*> entries)
{
    return std::vector<std::string>(entries.begin(), entries.end());
}

TEST(ActorClock, SafeUpdateSplitsLongSteps)
{
    // Update takes at most 49 ms, so SafeUpdate cuts a step into 49 ms pieces plus the rest: 99
    // becomes 49, 49 and 1, while 0 still gives one update.
    const std::pair<int32_t, std::vector<int32_t>> cases[] = {
        {0, {0}}, {49, {49}}, {50, {49, 1}}, {99, {49, 49, 1}}};
    for (const auto& [time, expected] : cases)
    {
        Group group;
        group.SafeUpdate(time);
        EXPECT_EQ(group.updates, expected) << time;
    }
    Group group;
    EXPECT_EQ(ThrownText<Exception::Assertion>([&] { group.SafeUpdate(-1); }),
              AssertionText("Common/Actor.cpp", 617, "Negative timeDelta"));
    EXPECT_EQ(ThrownText<Exception::Assertion>([&] { group.Update(-1); }),
              AssertionText("Common/Actor.cpp", 606, "Negative timeDelta"));
    EXPECT_EQ(ThrownText<Exception::Assertion>([&] { group.Update(50); }),
              AssertionText("Common/Actor.cpp", 607, "timeDelta too large"));
}

TEST(ActorClock, FramesFireOnceWhenEntered)
{
    Group group;
    Sprite* sprite = AddChild<Sprite>(group, "s");
    AddCues(*sprite, {0, 1, 3});
    CueLog().clear();
    // Playing from frame 0 fires that frame's hooks at once, before any time passes.
    group.PlayAnimation(0);
    EXPECT_EQ(CueLog(), Log({"s:0"}));
    group.Update(10);
    EXPECT_EQ(CueLog(), Log({"s:0"}));
    // 10 + 39 + 1 = 50 ms reaches frame 1, so its key fires only on the last, 1 ms update.
    group.Update(39);
    group.Update(1);
    EXPECT_EQ(CueLog(), Log({"s:0", "s:1"}));
    EXPECT_EQ(group.GetLastFiredFrame(), 1);

    CueLog().clear();
    // Starting at frame 3 puts the clock at 3 × 50 = 150 ms and fires only frame 3's key, not
    // those of the frames skipped over.
    group.PlayAnimation(3);
    EXPECT_EQ(group.GetCurrentTime(), 150);
    EXPECT_EQ(CueLog(), Log({"s:2"}));

    // Stopped: no time passes and nothing is applied.
    group.StopAnimation();
    sprite->cue = 5.0f;
    group.Update(49);
    EXPECT_EQ(group.GetCurrentTime(), 150);
    EXPECT_EQ(sprite->cue, 5.0f);
}

TEST(ActorClock, TriggerKeysStartChildrenAtAMarker)
{
    Group group;
    Sprite* sprite = AddChild<Sprite>(group, "s");
    AddMarker(*sprite, 5, "Go");
    auto* trigger = static_cast<TypedAnimator<std::string>*>(sprite->animators.Create("Trigger"));
    // The keys fall at 100, 200 and 300 ms of the group's clock, so each SafeUpdate(100) below
    // enters exactly one of them on its final 2 ms piece.
    trigger->GetKeys().SetKey(2, "Go", INTERPOLATION_STEP);
    trigger->GetKeys().SetKey(4, "", INTERPOLATION_STEP);
    trigger->GetKeys().SetKey(6, "Missing", INTERPOLATION_STEP);
    group.PlayAnimation(0);
    EXPECT_FALSE(sprite->IsPlaying());
    // The sprite itself has no clock running; only the group's key starts it, at marker Go on
    // frame 5, which is 250 ms.
    group.SafeUpdate(100);
    EXPECT_EQ(sprite->trigger, "Go");
    EXPECT_TRUE(sprite->IsPlaying());
    // Started inside the parent's update, it then runs that update's 2 ms.
    EXPECT_EQ(sprite->GetCurrentTime(), 252);

    // An empty trigger plays from frame 0.
    group.SafeUpdate(100);
    EXPECT_EQ(sprite->trigger, "");
    // The empty trigger restarts the sprite at 0 ms, and it then gets the same last 2 ms.
    EXPECT_EQ(sprite->GetCurrentTime(), 2);
    // An unknown marker changes nothing.
    sprite->StopAnimation();
    group.SafeUpdate(100);
    // The trigger value is stored even though no marker bears that name.
    EXPECT_EQ(sprite->trigger, "Missing");
    EXPECT_FALSE(sprite->IsPlaying());
}

// Puts a new actor in front of itself each time it is updated.
class Pusher : public Group
{
public:
    void Update(int32_t timeDelta) override
    {
        Group::Update(timeDelta);
        // The cap of 100 ends the test instead of looping for ever should a walk keep finding the
        // pusher; each insert at index 0 shifts it one slot later in the list.
        if (parent && updates.size() <= 100)
            parent->actors.Insert(0, new Actor);
    }
};

// Each walk over the children reaches a child once, however far the child
// moves on while the walk runs.
TEST(ActorClock, WalksReachEachChildOnce)
{
    struct Case
    {
        const char* name;
        bool triggered; // a "Trigger" key at frame 0 plays the child, which updates it
        size_t updates;
    };
    const Case cases[] = {
        {"update", false, 1},
        {"key hooks, then update", true, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Group group;
        Pusher* pusher = AddChild<Pusher>(group, "p");
        if (c.triggered)
        {
            auto* trigger = static_cast<TypedAnimator<std::string>*>(pusher->animators.Create("Trigger"));
            trigger->GetKeys().SetKey(0, "", INTERPOLATION_STEP);
            // PlayAnimation runs the frame 0 hooks, whose trigger plays and updates the pusher,
            // and then an update walk; each walk must reach it just once despite its moving.
            group.PlayAnimation(0);
        }
        else
            group.Update(10);
        EXPECT_EQ(pusher->updates.size(), c.updates);
        // Each update adds one actor in front of the pusher, so the list holds the pusher plus one
        // per update.
        EXPECT_EQ(group.actors.GetCount(), c.updates + 1);
    }
}

TEST(ActorClock, MarkerCommands)
{
    {
        Group group;
        AddMarker(group, 5, "Stop", MARKER_STOP);
        group.PlayAnimation(0);
        group.SetCurrentTime(240);
        // The step stops at the marker's 250 ms instead of running on to 260, and a stop leaves
        // the last fired frame at -1.
        group.Update(20);
        EXPECT_EQ(group.GetCurrentTime(), 250);
        EXPECT_FALSE(group.IsPlaying());
        EXPECT_EQ(group.GetLastFiredFrame(), -1);
    }
    {
        // The target frame's key hooks fire at the jump and again when the
        // next update enters that frame.
        Group group;
        Sprite* sprite = AddChild<Sprite>(group, "s");
        AddCues(*sprite, {6});
        AddMarker(group, 2, "Jump", MARKER_GOTO, "Target");
        AddMarker(group, 6, "Target");
        group.PlayAnimation(0);
        CueLog().clear();
        // 49 + 49 + 2 = 100 ms enters frame 2, whose marker jumps to Target on frame 6, which is
        // 300 ms; there the sprite's single cue key fires.
        group.Update(49);
        group.Update(49);
        group.Update(2);
        EXPECT_EQ(group.GetCurrentTime(), 300);
        EXPECT_EQ(CueLog(), Log({"s:0"}));
        group.Update(10);
        EXPECT_EQ(CueLog(), Log({"s:0", "s:0"}));
        EXPECT_EQ(group.GetCurrentTime(), 310);
    }
    {
        // A jump keeps its frame as the last fired: a jump to its own frame
        // does not fire again when the next update starts there.
        Group group;
        AddMarker(group, 2, "Loop", MARKER_GOTO, "Loop");
        group.PlayAnimation(0);
        group.Update(49);
        group.Update(49);
        group.Update(2);
        // Since frame 2 counts as fired, the jump does not repeat, and the clock runs on from 100
        // to 110 instead of looping at 100.
        EXPECT_EQ(group.GetLastFiredFrame(), 2);
        group.Update(10);
        EXPECT_EQ(group.GetCurrentTime(), 110);
    }
    {
        Group group;
        AddMarker(group, 1, "Jump", MARKER_GOTO, "Nowhere");
        group.PlayAnimation(0);
        // With no marker named Nowhere, the jump is ignored and time goes on normally.
        group.SafeUpdate(60);
        EXPECT_EQ(group.GetCurrentTime(), 60);
        EXPECT_TRUE(group.IsPlaying());
    }
    {
        Group root;
        Group* child = AddChild<Group>(root, "c");
        AddMarker(*child, 1, "End", MARKER_DESTROY);
        child->PlayAnimation(0);
        // Only the child plays, yet the root's update still reaches it; the destroy marker on
        // frame 1, at 50 ms, kills it.
        root.SafeUpdate(50);
        EXPECT_FALSE(child->IsAlive());
        EXPECT_FALSE(child->IsPlaying());
        // A killed child stays listed until Sweep removes and deletes it.
        EXPECT_EQ(root.actors.GetCount(), 1u);
        EXPECT_TRUE(root.Sweep());
        EXPECT_EQ(root.actors.GetCount(), 0u);
    }
}

TEST(ActorClock, EasingIsLinearButOneMillisecondShort)
{
    Group group;
    AddMarker(group, 0, "A")->easeInterpolation = true;
    Marker* second = AddMarker(group, 1, "B");
    // Between the eased marker A (0 ms) and B (50 ms) only 1 ms changes, to 0; 25 and 49 pass
    // through, as do times past B such as 77.
    const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {1, 0}, {25, 25}, {49, 49}, {50, 50}, {77, 77}};
    for (const auto& [ms, eased] : cases)
        EXPECT_EQ(group.ApplyEasing(ms), eased) << ms;

    // The time the children's animators get.
    Sprite* sprite = AddChild<Sprite>(group, "s");
    auto* alpha = static_cast<TypedAnimator<float>*>(sprite->animators.Create("Alpha"));
    alpha->GetKeys().SetKey(0, 0.0f, 0);
    alpha->GetKeys().SetKey(1, 50.0f, 0);
    // Alpha runs from 0 to 50 over 50 ms, so it equals the eased time: 1 ms eases to 0, giving
    // alpha 0, and 25 ms gives 25.
    group.SetCurrentTime(1);
    EXPECT_EQ(sprite->alpha, 0.0f);
    group.SetCurrentTime(25);
    EXPECT_EQ(sprite->alpha, 25.0f);

    // A marker moved onto or before the previous one: no easing, no NaN.
    second->frame = 0;
    // A span of zero or negative length would divide by nothing, so the time is returned
    // unchanged.
    EXPECT_EQ(group.ApplyEasing(1), 1);
    second->frame = -3;
    EXPECT_EQ(group.ApplyEasing(1), 1);
}

TEST(ActorClock, TimeArithmeticSaturates)
{
    // 107374183 ms × 20 no longer fits 32 bits (29.8 hours of play).
    EXPECT_EQ(Detail::FrameOfTime(107374183), 2147483);
    EXPECT_EQ(Detail::FrameOfTime(INT32_MAX), 42949672);
    EXPECT_EQ(Detail::FrameStartTime(2147483), 107374150);
    // 2147483647 × 50 exceeds int32, so the start time clamps to INT32_MAX, and INT32_MIN likewise
    // clamps to INT32_MIN.
    EXPECT_EQ(Detail::FrameStartTime(INT32_MAX), INT32_MAX);
    EXPECT_EQ(Detail::FrameStartTime(INT32_MIN), INT32_MIN);

    Group group;
    group.PlayAnimation(0);
    group.SetCurrentTime(INT32_MAX - 10);
    // 10 ms are left before the limit, yet 49 are added: the clock stops at INT32_MAX instead of
    // wrapping negative.
    group.Update(49);
    EXPECT_EQ(group.GetCurrentTime(), INT32_MAX);
    EXPECT_EQ(group.GetCurrentFrame(), 42949672);
}

TEST(ActorTree, SweepDeletesDeadChildren)
{
    Group root;
    Group* a = AddChild<Group>(root, "a");
    Group* grandchild = AddChild<Group>(*a, "g");
    AddChild<Group>(root, "b");
    AddChild<Group>(root, "c")->Kill();
    AddChild<Group>(root, "d")->Kill();
    grandchild->Kill();
    const int32_t live = Actor::GetLiveActorCount();
    // One sweep deletes c and d, the root's two dead children, and returns true because something
    // was deleted.
    EXPECT_TRUE(root.Sweep());
    EXPECT_EQ(Actor::GetLiveActorCount(), live - 2);
    ASSERT_EQ(root.actors.GetCount(), 2u);
    // Swept only by the next call: a deletion came first.
    EXPECT_EQ(a->actors.GetCount(), 1u);
    EXPECT_TRUE(root.Sweep());
    EXPECT_EQ(a->actors.GetCount(), 0u);
    // Nothing dead remains, so Sweep returns false; a killed root then sweeps nothing.
    EXPECT_FALSE(root.Sweep());
    root.Kill();
    EXPECT_FALSE(root.Sweep());
}

TEST(ActorTree, ParentSetWithoutMovingIsSweptSafely)
{
    Group first;
    Group second;
    Group* child = AddChild<Group>(first, "c");
    AddChild<Group>(second, "other");
    // SetParent only changes the link: the child stays in first's list, and second's list is
    // untouched.
    child->SetParent(&second);
    child->Kill();
    // The dead child is removed from the list that holds it, first's, while second keeps its own
    // child.
    EXPECT_TRUE(first.Sweep());
    EXPECT_EQ(first.actors.GetCount(), 0u);
    EXPECT_EQ(second.actors.GetCount(), 1u);
}

// A link set alone (no list holds the child) must not outlive the actor it
// names, whichever of the two goes first.
TEST(ActorTree, LinkOnlyParentIsClearedWhenDestroyed)
{
    auto first = std::make_unique<Group>();
    auto second = std::make_unique<Group>();
    QelTest::Panel graphic;
    Group plain;
    // Linking to second drops the link to first, so destroying first must leave graphic pointing
    // at second.
    graphic.SetParent(first.get());
    graphic.SetParent(second.get());
    plain.SetParent(second.get());
    first.reset();
    EXPECT_EQ(graphic.parent, second.get());
    graphic.Update(0);
    ASSERT_TRUE(graphic.IsPresented());
    second.reset();
    EXPECT_EQ(graphic.parent, nullptr);
    EXPECT_EQ(plain.parent, nullptr);
    // Cleared through SetParent: the graphic waits for a layout again.
    EXPECT_FALSE(graphic.IsPresented());

    // In one list, linked to another actor that goes first.
    auto holder = std::make_unique<Group>();
    Group* listed = AddChild<Group>(*holder, "listed");
    {
        Group other;
        // other is destroyed at the end of this block, clearing listed's link while holder's list
        // still owns listed.
        listed->SetParent(&other);
    }
    EXPECT_EQ(listed->parent, nullptr);
    EXPECT_EQ(holder->actors.GetCount(), 1u);
    const int32_t live = Actor::GetLiveActorCount();
    holder.reset();
    // Destroying holder deletes the listed child too, so the live count falls by two.
    EXPECT_EQ(Actor::GetLiveActorCount(), live - 2);

    // The child goes first: the parent forgets it.
    auto parent = std::make_unique<Group>();
    {
        Group child;
        child.SetParent(parent.get());
        Group moved;
        moved.SetParent(parent.get());
        // child and moved are destroyed before parent, and moved had unlinked itself; parent.reset
        // must then touch neither.
        moved.SetParent(nullptr);
    }
    parent.reset();
}

TEST(ActorTree, ContainerRulesAndCycles)
{
    Actor plain;
    auto* orphan = new Actor;
    // The panic does not undo the Add, so plain's list keeps orphan and deletes it with plain.
    EXPECT_EQ(ThrownText<Exception::Panic>([&] { plain.actors.Add(orphan); }),
              PanicText("Common/Actor.cpp", 204, "Owner actor isn't a container"));
    EXPECT_EQ(plain.actors.GetCount(), 1u); // owned by the list, deleted with it

    Group root;
    Group* child = AddChild<Group>(root, "child");
    Group* grandchild = AddChild<Group>(*child, "grandchild");
    EXPECT_EQ(grandchild->parent, child);
    Group other;
    EXPECT_EQ(ThrownText<Exception::Assertion>([&] { other.actors.Add(child); }),
              AssertionText("Common/Actor.cpp", 208, "Actor already in collection"));
    // The failed Add leaves child in other's list too; extracting it keeps other from owning an
    // actor that root's list also holds.
    other.actors.Extract(0u);

    const auto cycle = testing::EndsWith("Actor can't be added to itself or to its descendant");
    EXPECT_THAT(ThrownText<Exception::Assertion>([&] { root.actors.Add(&root); }), cycle);
    root.actors.Extract(child);
    // child is an ancestor of grandchild, so this Add is refused, and the count shows that it is
    // not kept.
    EXPECT_THAT(ThrownText<Exception::Assertion>([&] { grandchild->actors.Add(child); }), cycle);
    EXPECT_EQ(grandchild->actors.GetCount(), 0u);
    root.actors.Add(child);
    EXPECT_EQ(child->parent, &root);

    // Reflection stores no object of another class as a null child.
    ClassInfo::CollectionList collections;
    Actor::GetStaticClassInfo()->GetCollections(collections, false);
    // The first collection of Actor's class info is taken to be its actors list, which the calls
    // below reach through reflection.
    CollectionInfo* actors = collections.at(0);
    Marker marker;
    const std::string cast = AssertionText("Common/Object.cpp", 157, "Couldn't process type casting");
    EXPECT_EQ(ThrownText<Exception::Assertion>([&] { actors->Add(&root, &marker); }), cast);
    EXPECT_EQ(ThrownText<Exception::Assertion>([&] { actors->Insert(&root, 0, &marker); }), cast);
    EXPECT_EQ(ThrownText<Exception::Assertion>([&] { actors->Put(&root, 0, &marker); }), cast);
    EXPECT_EQ(actors->IndexOf(&root, &marker), -1);
    EXPECT_EQ(root.actors.GetCount(), 1u);

    // Empty slots are skipped by hooks and walks.
    root.actors.SetCount(3);
    root.PlayAnimation(0);
    root.SafeUpdate(120);
    root.Render();
    EXPECT_FALSE(root.Sweep());
    // The total counts the root itself, child and grandchild; the empty slots add nothing.
    EXPECT_EQ(root.GetTotalActors(), 3);
    EXPECT_EQ(root.FindChild("grandchild", true), grandchild);
    EXPECT_EQ(root.FindChild("nothing", true), nullptr);
}

TEST(ActorTree, FindChild)
{
    Group root;
    Group* a = AddChild<Group>(root, "a");
    Group* deepB = AddChild<Group>(*AddChild<Group>(*a, "x"), "b");
    Group* b = AddChild<Group>(*a, "b");
    Group* c = AddChild<Group>(root, "c");
    Group* cb = AddChild<Group>(*c, "b");
    Group* unnamed = AddChild<Group>(root, "");
    Group* underUnnamed = AddChild<Group>(*unnamed, "u");
    (void)deepB;
    (void)cb;
    // The recursive "b" is a's direct child, not a/x/b, which lies deeper though it was added
    // earlier, nor c's. Paths name each step from the root; an empty step matches the unnamed
    // child, and "a/" ends at a.
    const std::tuple<const char*, bool, Actor*> cases[] = {
        {"a", false, a},         {"b", false, nullptr},   {"b", true, b},
        {"a/b", false, b},       {"a/b", true, b},        {"a/", false, a},
        {"a/x/b", false, deepB}, {"a/q", false, nullptr}, {"/u", false, underUnnamed},
        {"root", true, nullptr},
    };
    for (const auto& [name, recursive, expected] : cases)
        EXPECT_EQ(root.FindChild(name, recursive), expected) << name << " " << recursive;
    EXPECT_EQ(root.actors.FindByNameSafe("c"), c);
    EXPECT_EQ(ThrownText<Exception::Assertion>([&] { root.actors.FindByNameSafe("q"); }),
              AssertionText("Common/Actor.cpp", 262, "Object not found: q"));
    // The total is the root plus its eight descendants: a, x, a/x/b, a/b, c, c/b, the unnamed one
    // and u.
    EXPECT_EQ(root.GetTotalActors(), 9);
    EXPECT_EQ(b->GetTotalActors(), 1);
    EXPECT_EQ(b->GetRootActor(), &root);
}

TEST(ActorTree, ResourcePaths)
{
    Group root;
    Group* child = AddChild<Group>(root, "c");
    // The base is set on the root and read through the child. An empty path stays empty, one
    // starting with # passes unchanged, and ../ climbs out of the base.
    const std::tuple<const char*, const char*, std::string> cases[] = {
        {"", "", ""},
        {"", "image.png", "image.png"},
        {"data/scenes", "", ""},
        {"data/scenes", "#target", "#target"},
        {"data/scenes", "image.png", "data/scenes/image.png"},
        {"data/scenes/", "../image.png", "data/image.png"},
    };
    for (const auto& [base, path, expected] : cases)
    {
        root.SetBasePath(base);
        EXPECT_EQ(child->GetCompletePath(path), expected) << base << " + " << path;
    }
    child->SetBasePath("own");
    EXPECT_EQ(child->GetBasePath(), "own");
    // The root keeps the base its last case set; the child's own base replaces the inherited one
    // only for the child.
    EXPECT_EQ(root.GetBasePath(), "data/scenes/");
}

TEST(ActorCopy, CloneAssignAndAdopt)
{
    Group source;
    source.name = "src";
    source.tag = "t";
    source.attributes = 6;
    source.SetBasePath("base");
    AddMarker(source, 3, "M");
    auto* trigger = static_cast<TypedAnimator<std::string>*>(source.animators.Create("Trigger"));
    trigger->GetKeys().SetKey(1, "M", 0);
    Group* child = AddChild<Group>(source, "child");
    AddChild<Sprite>(*child, "leaf")->alpha = 0.5f;
    source.PlayAnimation(2);

    // Clone copies the actor without its children: playing state, time 2 × 50 = 100 ms, base path,
    // markers as new objects, and animators.
    std::unique_ptr<Actor> clone(source.Clone());
    EXPECT_EQ(clone->GetClassInfo(), Group::GetStaticClassInfo());
    EXPECT_EQ(clone->name, "src");
    EXPECT_EQ(clone->tag, "t");
    EXPECT_EQ(clone->attributes, 6u);
    EXPECT_TRUE(clone->compound);
    EXPECT_TRUE(clone->IsPlaying());
    EXPECT_EQ(clone->GetCurrentTime(), 100);
    EXPECT_EQ(clone->GetBasePath(), "base");
    EXPECT_EQ(clone->actors.GetCount(), 0u);
    ASSERT_EQ(clone->markers.GetCount(), 1u);
    EXPECT_NE(clone->markers[0], source.markers[0]);
    EXPECT_EQ(clone->markers[0]->name, "M");
    auto* cloned = static_cast<TypedAnimator<std::string>*>(clone->animators.Find("Trigger"));
    ASSERT_NE(cloned, nullptr);
    // Copy on write across clones.
    EXPECT_TRUE(cloned->GetKeys().SharesKeysWith(trigger->GetKeys()));
    // Removing a key from the clone leaves the source's key count at 1, since the shared keys are
    // copied when written.
    cloned->RemoveKey(0);
    EXPECT_EQ(trigger->GetKeyCount(), 1u);

    std::unique_ptr<Actor> deep(source.CloneRecursive());
    EXPECT_EQ(deep->GetTotalActors(), 3);
    Actor* leaf = deep->FindChild("child/leaf", false);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(static_cast<Sprite*>(leaf)->alpha, 0.5f);
    EXPECT_EQ(leaf->parent, deep->FindChild("child", false));
    // The clone's leaf has no base of its own and inherits "base" from the cloned root.
    EXPECT_EQ(leaf->GetBasePath(), "base");

    // From itself nothing happens.
    source.Assign(source);
    source.AssignRecursive(source);
    source.AdoptChildren(source);
    EXPECT_EQ(source.markers.GetCount(), 1u);
    EXPECT_EQ(source.GetTotalActors(), 3);
    // From its own subtree: the source would be deleted on the way.
    EXPECT_THAT(ThrownText<Exception::Assertion>([&] { source.AssignRecursive(*child); }),
                testing::EndsWith("Can't assign an actor from its own subtree"));
    EXPECT_THAT(ThrownText<Exception::Assertion>([&] { source.AdoptChildren(*child); }),
                testing::EndsWith("Can't adopt the children of an actor from its own subtree"));
    EXPECT_EQ(source.GetTotalActors(), 3);

    Sprite sprite;
    Actor plain;
    // Assignment needs a source of the target's class or one derived from it; a plain Actor can't
    // fill a Sprite.
    EXPECT_EQ(ThrownText<Exception::Assertion>([&] { sprite.Assign(plain); }),
              AssertionText("Common/Actor.cpp", 279, "Can't assign Qel::Actor to QelTest::Sprite"));
    plain.Assign(source); // a derived source is fine
    EXPECT_EQ(plain.name, "src");
    EXPECT_TRUE(plain.compound);

    // Adopting replaces (and deletes) the adopter's children, keeping order.
    Group adopter;
    AddChild<Group>(adopter, "old");
    Group donor;
    Group* first = AddChild<Group>(donor, "first");
    AddChild<Group>(donor, "second");
    const int32_t live = Actor::GetLiveActorCount();
    adopter.AdoptChildren(donor);
    // The adopter's old child is deleted, while the donor's two move over, so the live count falls
    // by one.
    EXPECT_EQ(Actor::GetLiveActorCount(), live - 1);
    EXPECT_EQ(donor.actors.GetCount(), 0u);
    ASSERT_EQ(adopter.actors.GetCount(), 2u);
    EXPECT_EQ(adopter.actors[0], first);
    EXPECT_EQ(first->parent, &adopter);
    EXPECT_EQ(adopter.actors[1]->name, "second");
}

TEST(ActorCopy, LiveActorCount)
{
    const int32_t before = Actor::GetLiveActorCount();
    {
        Group root;
        AddChild<Sprite>(root, "a");
        // The count rises by two, the root and its child, and returns to its old value once the
        // root and its list are destroyed.
        EXPECT_EQ(Actor::GetLiveActorCount(), before + 2);
    }
    EXPECT_EQ(Actor::GetLiveActorCount(), before);
}
} // namespace
