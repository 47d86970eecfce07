/*
 * Covers Marker's defaults and Clone, and the marker collection owned by an Actor. That collection
 * sets each marker's owner on Add and clears it on Extract, asserts when frames are not strictly
 * increasing, reports insertion places, generates free numeric names, looks markers up by frame or
 * name, and copies another collection with AssignFrom.
 */
#include "Common/Actor.h"
#include "Common/Exception.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>

using namespace Qel;
using QelTest::AssertionText;
using QelTest::ThrownText;

namespace
{
// The heap marker is handed to a collection, which keeps it until it is removed or extracted.
Marker* MakeMarker(int32_t frame, const std::string& name = "")
{
    Marker* marker = new Marker;
    marker->frame = frame;
    marker->name = name;
    return marker;
}

// The exact text of the frame-order assertion raised inside Actor.cpp.
const std::string OrderFailure =
    AssertionText("Common/Actor.cpp", 93, "Markers must be inserted in frame order");

TEST(Marker, DefaultsAndCopies)
{
    Marker marker;
    EXPECT_EQ(marker.command, MARKER_PLAY);
    EXPECT_EQ(marker.easeParameters.scale, 0.5f);
    EXPECT_FALSE(marker.easeInterpolation);
    Actor actor;
    marker.name = "m";
    marker.frame = 4;
    marker.command = MARKER_GOTO;
    marker.otherMarkerName = "n";
    marker.easeParameters = EaseParameters(1, 2, 3);
    actor.markers.Add(marker.Clone());
    Marker* copy = actor.markers[0];
    EXPECT_EQ(copy->owner, &actor.markers);
    std::unique_ptr<Marker> second(copy->Clone());
    EXPECT_EQ(second->owner, nullptr);
    EXPECT_EQ(second->name, "m");
    EXPECT_EQ(second->frame, 4);
    EXPECT_EQ(second->command, MARKER_GOTO);
    EXPECT_EQ(second->otherMarkerName, "n");
    EXPECT_EQ(second->easeParameters.t1, 2.0f);
    actor.markers.Extract(copy);
    EXPECT_EQ(copy->owner, nullptr);
    delete copy;
}

TEST(MarkerCollection, FrameOrderIsKept)
{
    Actor actor;
    actor.markers.Add(MakeMarker(10));
    // An equal frame asserts just like a lower one. Remove(1u) then drops the marker that the
    // failed Add left at index 1.
    EXPECT_EQ(ThrownText<Exception::Assertion>([&] { actor.markers.Add(MakeMarker(10)); }), OrderFailure);
    actor.markers.Remove(1u);
    EXPECT_EQ(ThrownText<Exception::Assertion>([&] { actor.markers.Add(MakeMarker(5)); }), OrderFailure);
    actor.markers.Remove(1u);
    actor.markers.Add(MakeMarker(20));

    // With markers at 10 and 20, a probe goes before the first greater frame and after any equal
    // one: 15→1, 25→2, 5→0, 10→1. An empty collection answers 0.
    const std::pair<int32_t, uint32_t> places[] = {{15, 1}, {25, 2}, {5, 0}, {10, 1}};
    for (const auto& [frame, place] : places)
    {
        Marker probe;
        probe.frame = frame;
        EXPECT_EQ(actor.markers.FindInsertionPlace(&probe), place) << frame;
    }
    Marker probe;
    EXPECT_EQ(Actor().markers.FindInsertionPlace(&probe), 0u);

    actor.markers.Insert(1, MakeMarker(15, "mid"));
    // FindForFrame matches exact frames only, so 16 finds nothing. Insert and Put check order at
    // the given position just as Add does.
    EXPECT_EQ(actor.markers.FindForFrame(15)->name, "mid");
    EXPECT_EQ(actor.markers.FindForFrame(16), nullptr);
    EXPECT_EQ(ThrownText<Exception::Assertion>([&] { actor.markers.Insert(0, MakeMarker(12)); }),
              OrderFailure);
    actor.markers.Remove(0u);
    EXPECT_EQ(ThrownText<Exception::Assertion>([&] { actor.markers.Put(0, MakeMarker(21)); }), OrderFailure);
}

TEST(MarkerCollection, NamesAndLookups)
{
    Actor actor;
    // The generated name is the smallest positive number not yet used as a name: "1" for none, "2"
    // when "1" and "3" exist, "4" when 1 to 3 exist.
    EXPECT_EQ(actor.markers.GenerateMarkerName(), "1");
    actor.markers.Add(MakeMarker(1, "1"));
    actor.markers.Add(MakeMarker(2, "3"));
    EXPECT_EQ(actor.markers.GenerateMarkerName(), "2");
    actor.markers.Add(MakeMarker(3, "2"));
    EXPECT_EQ(actor.markers.GenerateMarkerName(), "4");
    EXPECT_EQ(actor.markers.FindByName("3")->frame, 2);
    EXPECT_EQ(actor.markers.FindByName("x"), nullptr);
    // FindByName returns null for an unknown name, while FindByNameSafe asserts with the name in
    // the message.
    EXPECT_EQ(ThrownText<Exception::Assertion>([&] { actor.markers.FindByNameSafe("x"); }),
              AssertionText("Common/Actor.cpp", 173, "Object not found: x"));

    Actor other;
    other.markers.Add(MakeMarker(9, "old"));
    // AssignFrom replaces the old contents ("old" is gone) with copies that the target owns.
    // Assigning a collection to itself keeps its three markers.
    other.markers.AssignFrom(actor.markers);
    ASSERT_EQ(other.markers.GetCount(), 3u);
    EXPECT_EQ(other.markers[2]->name, "2");
    EXPECT_EQ(other.markers[2]->owner, &other.markers);
    other.markers.AssignFrom(other.markers);
    EXPECT_EQ(other.markers.GetCount(), 3u);
}
} // namespace
