/*
 * Exercises the text archive on actors. A tree with a child, animators and a marker is written,
 * read back and written again unchanged, and its animation still plays. Reading keeps keys in file
 * order and drops animators that cannot apply, with a warning where one is expected. Malformed
 * input becomes panics or assertions whose exact text is compared. A read replaces a whole
 * collection, and Actor's metadata and the order of its properties and collections are pinned
 * down.
 */
#include "Common/Actor.h"
#include "Common/Exception.h"
#include "tests/scene/SceneTestClasses.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>

using namespace Qel;
using namespace QelTest;
using QelTest::AssertionText;
using QelTest::PanicText;
using QelTest::ThrownText;

namespace
{
// The exact text Write produces for the tree built below. Fields are indented by tabs, and only
// non-default values appear. Each animator names its property as name@class, followed by parallel
// Frames, Attributes and Keys lists.
const char* const TreeText =
    "\"QelTest::Group\" {\n"
    "\tName \"root\"\n"
    "\tActors [\n"
    "\t\t\"QelTest::Sprite\" {\n"
    "\t\t\tName \"s\"\n"
    "\t\t\tTag \"x\"\n"
    "\t\t\tAlpha 0.50000\n"
    "\t\t\tAnimators [\n"
    "\t\t\t\t\"Qel::TypedAnimator<Qel::Vector2>\" {\n"
    "\t\t\t\t\tProperty \"Offset@QelTest::Sprite\"\n"
    "\t\t\t\t\tFrames [ 0 10 ]\n"
    "\t\t\t\t\tAttributes [ 0 2 ]\n"
    "\t\t\t\t\tKeys [ [ 1.00000 2.00000 ] [ 3.00000 4.00000 ] ]\n"
    "\t\t\t\t}\n"
    "\t\t\t\t\"Qel::TypedAnimator<std::basic_string<char,std::char_traits<char>,std::"
    "allocator<char>>>\" {\n"
    "\t\t\t\t\tProperty \"Trigger@Qel::Actor\"\n"
    "\t\t\t\t\tFrames [ 5 ]\n"
    "\t\t\t\t\tAttributes [ 1 ]\n"
    "\t\t\t\t\tKeys [ \"Go\" ]\n"
    "\t\t\t\t}\n"
    "\t\t\t]\n"
    "\t\t\tMarkers [\n"
    "\t\t\t\t\"Qel::Marker\" {\n"
    "\t\t\t\t\tName \"Go\"\n"
    "\t\t\t\t\tFrame 5\n"
    "\t\t\t\t\tCommand 1\n"
    "\t\t\t\t}\n"
    "\t\t\t]\n"
    "\t\t}\n"
    "\t]\n"
    "}\n";

TEST(SceneArchive, TreeWritesReadsAndWritesAgainByteForByte)
{
    Group root;
    root.name = "root";
    auto* sprite = new Sprite;
    sprite->name = "s";
    sprite->alpha = 0.5f;
    sprite->tag = "x";
    root.actors.Add(sprite);
    // Create returns the base animator, which is cast to the value type of the Offset property.
    auto* offset = static_cast<TypedAnimator<Vector2>*>(sprite->animators.Create("Offset"));
    offset->GetKeys().SetKey(0, Vector2(1, 2), INTERPOLATION_LINEAR);
    offset->GetKeys().SetKey(10, Vector2(3, 4), INTERPOLATION_SPLINE);
    static_cast<TypedAnimator<std::string>*>(sprite->animators.Create("Trigger"))
        ->GetKeys()
        .SetKey(5, "Go", INTERPOLATION_STEP);
    auto* marker = new Marker;
    marker->name = "Go";
    marker->frame = 5;
    marker->command = MARKER_STOP;
    sprite->markers.Add(marker);
    // Writing the built tree gives TreeText; reading it and writing again gives the same bytes.
    EXPECT_EQ(Write(root), TreeText);

    std::unique_ptr<Group> read = CreateAs<Group>(TreeText);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(Write(*read), TreeText);
    Sprite* readSprite = static_cast<Sprite*>(read->FindChild("s", false));
    // Reading restores the back links: the child's parent and the marker's owning collection.
    EXPECT_EQ(readSprite->parent, read.get());
    EXPECT_EQ(readSprite->markers[0]->owner, &readSprite->markers);
    // 250 lands halfway between the Offset keys at frames 0 and 10, and the first key is linear,
    // so (1,2) and (3,4) blend to (2,3).
    readSprite->ApplyAnimators(250);
    EXPECT_EQ(readSprite->offset, Vector2(2, 3));

    // Nothing but defaults: no field at all.
    Actor plain;
    // A plain Actor at its defaults writes an empty block.
    EXPECT_EQ(Write(plain), "\"Qel::Actor\" {\n}\n");
}

TEST(SceneArchive, KeysAreReadInFileOrder)
{
    // Keys arrive as frames 10, 0, 10 with values 1, 2, 3. They end up sorted with frame 0 first,
    // and the second key at frame 10 replaces the first, leaving two keys.
    std::unique_ptr<Sprite> sprite =
        CreateAs<Sprite>("\"QelTest::Sprite\" { Animators [ \"Qel::TypedAnimator<float>\" { Property "
                         "\"Alpha@QelTest::Sprite\" "
                         "Frames [ 10 0 10 ] Attributes [ 0 1 3 ] Keys [ 1 2 3 ] } ] }");
    ASSERT_NE(sprite, nullptr);
    auto* alpha = static_cast<TypedAnimator<float>*>(sprite->animators.Find("Alpha"));
    ASSERT_NE(alpha, nullptr);
    ASSERT_EQ(alpha->GetKeyCount(), 2u);
    EXPECT_EQ(alpha->GetFrameNumber(0), 0);
    EXPECT_EQ(alpha->GetKeys().GetKeyValue(0), 2.0f);
    EXPECT_EQ(alpha->GetAttributes(0), 1u);
    // A frame given twice keeps the later key.
    EXPECT_EQ(alpha->GetKeys().GetKeyValue(1), 3.0f);
    EXPECT_EQ(alpha->GetAttributes(1), 3u);
}

// Each case reads a sprite whose animators are the kept Alpha animator plus one more. OldAlpha's
// animator is dropped without a warning. Caption's, which is not animatable, and Cue's, named with
// the wrong animator class, are each dropped with one. Tint's is kept, giving two.
TEST(SceneArchive, AnimatorsThatCannotApplyAreDropped)
{
    const std::string head = "\"QelTest::Sprite\" { Animators [ ";
    const std::string tail = " ] }";
    const std::string keep = "\"Qel::TypedAnimator<float>\" { Property \"Alpha@QelTest::Sprite\" Frames [ ] "
                             "Attributes [ ] Keys [ ] } ";
    struct Case
    {
        std::string item;
        std::string warning;
        uint32_t count;
    } cases[] = {
        {"\"Qel::TypedAnimator<float>\" { Property \"OldAlpha@QelTest::Sprite\" Frames [ 0 ] Attributes [ "
         "0 ] "
         "Keys [ 1 ] }",
         "", 1},
        {"\"Qel::TypedAnimator<std::basic_string<char,std::char_traits<char>,std::allocator<char>>>\" { "
         "Property "
         "\"Caption@QelTest::Sprite\" Frames [ ] Attributes [ ] Keys [ ] }",
         "Warning: Animator of 'Caption' dropped: the property is not animatable\n", 1},
        {"\"Qel::TypedAnimator<Qel::Color>\" { Property \"Tint@QelTest::Sprite\" Frames [ ] Attributes [ ] "
         "Keys "
         "[ ] }",
         "", 2},
        {"\"Qel::TypedAnimator<Qel::Vector2>\" { Property \"Cue@QelTest::Sprite\" Frames [ ] Attributes [ "
         "] Keys "
         "[ ] }",
         "Warning: Animator of 'Cue' dropped: Qel::TypedAnimator<Qel::Vector2> does not animate it\n", 1},
    };
    for (const Case& c : cases)
    {
        // Captures debug output for this case only.
        QelTest::DebugCapture capture;
        std::unique_ptr<Sprite> sprite = CreateAs<Sprite>(head + keep + c.item + tail);
        ASSERT_NE(sprite, nullptr) << c.item;
        EXPECT_EQ(capture.Text(), c.warning) << c.item;
        EXPECT_EQ(sprite->animators.GetCount(), c.count) << c.item;
        EXPECT_NE(sprite->animators.Find("Alpha"), nullptr);
    }

    // An animator of a property the owner does not have.
    QelTest::DebugCapture capture;
    // Alpha is named under QelTest::Sprite, so on a plain Actor its animator is dropped.
    std::unique_ptr<Actor> actor = CreateAs<Actor>("\"Qel::Actor\" { Animators [ " + keep + "] }");
    ASSERT_NE(actor, nullptr);
    EXPECT_EQ(actor->animators.GetCount(), 0u);
    EXPECT_EQ(capture.Text(), "Warning: Animator of 'Alpha' dropped: Qel::Actor has no such property\n");
}

// Each input must throw either a panic or an assertion, and the thrown text is compared whole,
// including the file and line it names.
TEST(SceneArchive, LoadFailures)
{
    // Closes an animator with empty key lists; it is appended after a Property field.
    const std::string keys = " Frames [ ] Attributes [ ] Keys [ ] }";
    // The cases, in order: children in a non-compound actor; a marker in Actors or in Animators;
    // two markers at one frame, since equal frames are rejected too; an abstract animator class;
    // Trigger under QelTest::Sprite, which TreeText names under Qel::Actor; a property name
    // without '@class'; fields out of the order Property, Frames, Attributes, Keys; two frames
    // with one attribute; and two animators for one property.
    struct Case
    {
        std::string text;
        bool panic;
        std::string expected;
    } cases[] = {
        {"\"Qel::Actor\" { Actors [ \"Qel::Actor\" { } ] }", true,
         PanicText("Common/Actor.cpp", 204, "Owner actor isn't a container")},
        {"\"QelTest::Group\" { Actors [ \"Qel::Marker\" { } ] }", false,
         AssertionText("Common/Collection.h", 170,
                       "ReadCollectionFromArchive failed: invalid collection item class")},
        {"\"QelTest::Group\" { Animators [ \"Qel::Marker\" { } ] }", false,
         AssertionText("Common/Collection.h", 170,
                       "ReadCollectionFromArchive failed: invalid collection item class")},
        {"\"Qel::Actor\" { Markers [ \"Qel::Marker\" { Frame 3 } \"Qel::Marker\" { Frame 3 } ] }", false,
         AssertionText("Common/Actor.cpp", 93, "Markers must be inserted in frame order")},
        {"\"Qel::Actor\" { Animators [ \"Qel::Animator\" { } ] }", true,
         PanicText("Common/RTTIClass.h", 117, "Attempt to instantiate abstract class")},
        {"\"QelTest::Sprite\" { Animators [ \"Qel::TypedAnimator<float>\" { Property "
         "\"Trigger@QelTest::Sprite\"" +
             keys + " ] }",
         true, PanicText("Common/ClassInfo.cpp", 203, "Unknown property 'Trigger' in QelTest::Sprite")},
        {"\"QelTest::Sprite\" { Animators [ \"Qel::TypedAnimator<float>\" { Property \"Alpha\"" + keys +
             " ] }",
         false, "Assertion failed in file \"Common/Animator.cpp\", line 240"},
        {"\"QelTest::Sprite\" { Animators [ \"Qel::TypedAnimator<float>\" { Frames [ ] } ] }", false,
         "Unexpected field name: Frames"},
        {"\"QelTest::Sprite\" { Animators [ \"Qel::TypedAnimator<float>\" { Property "
         "\"Alpha@QelTest::Sprite\" "
         "Frames [ ] Keys [ ] Attributes [ ] } ] }",
         false, "Unexpected field name: Keys"},
        {"\"QelTest::Sprite\" { Animators [ \"Qel::TypedAnimator<float>\" { Property "
         "\"Alpha@QelTest::Sprite\" "
         "Frames [ 1 2 ] Attributes [ 0 ] Keys [ 1 2 ] } ] }",
         false, "Assertion failed in file \"Common/KeySequence.cpp\", line 370"},
        {"\"QelTest::Sprite\" { Animators [ \"Qel::TypedAnimator<float>\" { Property "
         "\"Alpha@QelTest::Sprite\"" +
             keys + " \"Qel::TypedAnimator<float>\" { Property \"Alpha@QelTest::Sprite\"" + keys + " ] }",
         false, "Assertion failed in file \"Common/Animator.cpp\", line 100"},
    };
    for (const Case& c : cases)
    {
        // The flag picks which exception type ThrownText waits for.
        const std::string text = c.panic ? ThrownText<Exception::Panic>([&] { Create(c.text); })
                                         : ThrownText<Exception::Assertion>([&] { Create(c.text); });
        EXPECT_EQ(text, c.expected) << c.text;
    }
}

// An empty Markers list in the file removes the marker added before the read, and the Name after
// it is still read.
TEST(SceneArchive, ReadingReplacesCollections)
{
    Actor actor;
    auto* marker = new Marker;
    marker->frame = 2;
    actor.markers.Add(marker);
    auto stream = QelTest::MakeStream("\"Qel::Actor\" { Markers [ ] Name \"n\" }");
    ITextArchive archive(&stream, "test");
    actor.ReadFromArchive(archive);
    EXPECT_EQ(actor.markers.GetCount(), 0u);
    EXPECT_EQ(actor.name, "n");
}

// Marker and the test Sprite have no metadata. Actor's registration order includes Attributes,
// which its metadata leaves out.
TEST(SceneArchive, ActorMetadataIsExact)
{
    EXPECT_EQ(
        Actor::GetStaticClassInfo()->GetMetadata(),
        "'Metadata::Class' {\tName 'Qel::Actor'\tProperties [\t\t'Metadata::StringProperty' { Name 'Name' "
        "}\t\t'Metadata::InteriorProperty' { Name 'Interior' }\t\t'Metadata::StringProperty' { Name "
        "'Trigger' Group 1 }\t\t'Metadata::StringProperty' { Name 'Tag' }\t]}");
    EXPECT_EQ(Marker::GetStaticClassInfo()->GetMetadata(), "");
    EXPECT_EQ(Sprite::GetStaticClassInfo()->GetMetadata(), "");

    // Registration order: the order in which fields are written.
    ClassInfo::PropertyList properties;
    Actor::GetStaticClassInfo()->GetProperties(properties, true);
    std::string names;
    for (PropertyInfo* property : properties)
        names += property->GetName() + " ";
    EXPECT_EQ(names, "Name Interior Attributes Trigger Tag ");
    // The same list is reused. The result holds Marker's names alone, so GetProperties refills the
    // list rather than appending to it.
    Marker::GetStaticClassInfo()->GetProperties(properties, true);
    names.clear();
    for (PropertyInfo* property : properties)
        names += property->GetName() + " ";
    EXPECT_EQ(names, "Name Frame EaseInterpolation Command OtherMarkerName EaseParameters ");
    ClassInfo::CollectionList collections;
    Actor::GetStaticClassInfo()->GetCollections(collections, true);
    // Collections come in the order they are written: Animators before Markers, as in TreeText.
    ASSERT_EQ(collections.size(), 3u);
    EXPECT_EQ(collections[0]->GetName(), "Animators");
    EXPECT_EQ(collections[1]->GetName(), "Actors");
    EXPECT_EQ(collections[2]->GetName(), "Markers");
    EXPECT_EQ(collections[2]->GetItemClass(), Marker::GetStaticClassInfo());
}
} // namespace
