/*
 * Tests the object model: the class registry that maps names to descriptors, how descriptors stack
 * when a name repeats, property and collection lookup, casts and stamps, and text serialization of
 * the test hierarchy. The Write, Read and Create helpers drive an object through OTextArchive and
 * ITextArchive over memory streams, so the serialization tests compare exact text and then read it
 * back. The registry is process-wide, so each test ends the life of every ClassInfo it makes,
 * which restores the entries the other tests look up.
 */
#include "Common/ClassRegistry.h"
#include "Common/CollectionInfo.h"
#include "Common/PropertyInfo.h"
#include "Common/TextArchive.h"
#include "tests/object/TestClasses.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

using namespace Qel;
using namespace QelTest;

namespace
{
// Serializes with the given OTextArchive flags into an auto-resizing memory stream and returns the
// text; every Begin call the object made must have been closed, or the balance check fails.
std::string Write(Object& object, uint32_t flags = 0)
{
    MemoryStream stream(0, MemoryStream::FLAG_AUTO_RESIZE);
    OTextArchive archive(&stream, flags);
    object.WriteToArchive(archive);
    EXPECT_TRUE(archive.IsBalanced());
    return stream.GetDataAsString();
}

// Loads text into an existing object, which keeps its own class and so must match the class name
// in the text; "test" is the archive name that error messages quote.
void Read(Object& object, const std::string& text)
{
    auto stream = MakeStream(text);
    ITextArchive archive(&stream, "test");
    object.ReadFromArchive(archive);
}

// Builds a new object of whatever class the text names; the caller owns it through the returned
// pointer.
std::unique_ptr<Object> Create(const std::string& text)
{
    auto stream = MakeStream(text);
    ITextArchive archive(&stream, "test");
    return std::unique_ptr<Object>(Object::CreateFromArchive(archive));
}

TEST(ClassRegistry, RegisteredNamesArePinned)
{
    ClassRegistry& registry = ClassRegistry::GetInstance();
    // The root class is registered under its qualified name and has no base.
    EXPECT_EQ(registry.FindClass("Qel::Object"), Object::GetStaticClassInfo());
    EXPECT_EQ(Object::GetStaticClassInfo()->GetBaseClassInfo(), nullptr);
    // Each name the test hierarchy lists must resolve, so a renamed class or a changed type
    // spelling shows up here.
    for (size_t i = 0; i < RegisteredNameCount; ++i)
        EXPECT_NE(registry.FindClass(RegisteredNames[i]), nullptr) << RegisteredNames[i];
    // A template instance registers under its fully spelled-out type name, with std::string
    // expanded to basic_string and its default arguments.
    EXPECT_EQ(Holder<std::string>::GetStaticClassInfo()->GetClassName(), RegisteredNames[4]);
    // Only whole-archive linking keeps this one.
    EXPECT_NE(registry.FindClass("QelTest::LinkedOnly"), nullptr);
    LinkClassRegistrations();
}

TEST(ClassRegistry, LookupsAndFailures)
{
    ClassRegistry& registry = ClassRegistry::GetInstance();
    // FindClass reports an unknown name with null, while GetClass panics.
    EXPECT_EQ(registry.FindClass("QelTest::Nothing"), nullptr);
    EXPECT_EQ(ThrownText<Exception::Panic>([&] { registry.GetClass("QelTest::Nothing"); }),
              PanicText("Common/ClassRegistry.cpp", 60, "Unknown class: QelTest::Nothing"));
    // CreateObject builds an instance of the named class; for an abstract class it panics instead.
    std::unique_ptr<Object> object(registry.CreateObject("QelTest::Sample"));
    EXPECT_EQ(object->GetClassName(), "QelTest::Sample");
    EXPECT_EQ(ThrownText<Exception::Panic>([&] { registry.CreateObject("QelTest::Shape"); }),
              PanicText("Common/RTTIClass.h", 117, "Attempt to instantiate abstract class"));
}

TEST(ClassRegistry, ReplacedDescriptorLeavesTheNewerEntry)
{
    ClassRegistry& registry = ClassRegistry::GetInstance();
    // Constructing a ClassInfo registers it under its name, so the second one shadows the first.
    auto* first = new ClassInfo("QelTest::Temporary", Object::GetStaticClassInfo(), nullptr, nullptr, false);
    auto* second = new ClassInfo("QelTest::Temporary", Object::GetStaticClassInfo(), nullptr, nullptr, false);
    EXPECT_EQ(registry.FindClass("QelTest::Temporary"), second);
    delete first; // must not assert, nor remove the newer entry
    EXPECT_EQ(registry.FindClass("QelTest::Temporary"), second);
    delete second;
    // Once the last descriptor of the name goes, the name is gone from the registry.
    EXPECT_EQ(registry.FindClass("QelTest::Temporary"), nullptr);
}

// A descriptor made under a taken name hides the earlier one only while it
// lasts, whichever of them goes first.
TEST(ClassRegistry, UnregisteringPutsBackTheEntryItReplaced)
{
    ClassRegistry& registry = ClassRegistry::GetInstance();
    ClassInfo* object = Object::GetStaticClassInfo();
    for (bool newerFirst : {true, false})
    {
        SCOPED_TRACE(newerFirst);
        // Shadows the root's own name for one pass; both descriptors are deleted before the next
        // pass, so Object's entry must come back each time.
        auto* older = new ClassInfo("Qel::Object", object, nullptr, nullptr, false);
        auto* newer = new ClassInfo("Qel::Object", object, nullptr, nullptr, false);
        EXPECT_EQ(registry.FindClass("Qel::Object"), newer);
        delete (newerFirst ? newer : older);
        // With newerFirst true, removing the newer entry uncovers the older; with false, removing
        // the hidden older one leaves the newer in place.
        EXPECT_EQ(registry.FindClass("Qel::Object"), newerFirst ? older : newer);
        delete (newerFirst ? older : newer);
        EXPECT_EQ(registry.FindClass("Qel::Object"), object);
    }
}

// Registered with one descriptor, a property belongs to it by identity: no
// name another descriptor takes changes that.
TEST(ClassInfo, PropertiesKnowTheClassTheyWereRegisteredWith)
{
    // Minimal concrete property with constant accessors, enough to be registered.
    struct Fixed : TypedPropertyInfo<int32_t>
    {
        using TypedPropertyInfo<int32_t>::TypedPropertyInfo;
        int32_t GetValue(const Object*) override { return 0; }
        void SetValue(Object*, int32_t) override {}
    };
    auto* owner = new ClassInfo("QelTest::Owner", Object::GetStaticClassInfo(), nullptr, nullptr, false);
    PropertyInfo* property = new Fixed("Number", owner, 0);
    // Creating a property with an owner does not register it; only RegisterProperty ties the two.
    EXPECT_EQ(ClassInfo::RegisteredWith(property), nullptr);
    owner->RegisterProperty(property);
    EXPECT_EQ(ClassInfo::RegisteredWith(property), owner);
    // A same-named descriptor takes over the registry name, yet the property still answers with
    // the one it was registered on.
    auto* shadow = new ClassInfo("QelTest::Owner", Object::GetStaticClassInfo(), nullptr, nullptr, false);
    EXPECT_EQ(ClassInfo::RegisteredWith(property), owner);
    // The shadow goes first so the registry is left as it was.
    delete shadow;
    delete owner;
}

// Reads where the stamp lives, also once the object is gone.
class StampProbe : public Object
{
public:
    // Byte distance from the object's start to its stamp member, taken while the object lives so
    // the test can find that spot after destruction.
    size_t StampOffset() const
    {
        return static_cast<size_t>(reinterpret_cast<const unsigned char*>(&stamp) -
                                   reinterpret_cast<const unsigned char*>(this));
    }
};

// A stale script handle compares the stamp left in freed memory: the
// destructor's store must survive optimisation.
TEST(Object, DestroyedObjectLeavesStampZero)
{
    // The storage outlives the object: placement new and an explicit destructor call leave the
    // bytes in place to inspect.
    alignas(StampProbe) unsigned char storage[sizeof(StampProbe)];
    auto* probe = new (storage) StampProbe;
    const size_t offset = probe->StampOffset();
    ASSERT_NE(probe->GetStamp(), 0u);
    probe->~StampProbe();
    // Starts nonzero so that only a zero stored by the destructor makes the check pass.
    uint32_t left = 1;
    // Reading the bytes an ended object left behind is the point here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    std::memcpy(&left, storage + offset, sizeof(left));
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    EXPECT_EQ(left, 0u);
}

TEST(Object, StampsDescriptorsAndCopies)
{
    Sample a;
    Sample b;
    // Stamps are handed out in construction order, one apart for two objects made back to back.
    EXPECT_EQ(b.GetStamp(), a.GetStamp() + 1);
    EXPECT_EQ(a.GetClassInfo(), Sample::GetStaticClassInfo());

    Holder<Vector2> h;
    h.value = Vector2(1, 2);
    Holder<Vector2> copy(h);
    // Copy construction and copy assignment carry the source's stamp and descriptor rather than
    // drawing new ones.
    EXPECT_EQ(copy.GetStamp(), h.GetStamp());
    EXPECT_EQ(copy.GetClassInfo(), (Holder<Vector2>::GetStaticClassInfo()));
    Holder<Vector2> assigned;
    assigned = h;
    EXPECT_EQ(assigned.GetStamp(), h.GetStamp());

    DoubledSample d;
    // IsKindOf takes a class name and matches the object's class and each of its bases; an
    // unregistered name just gives false.
    EXPECT_TRUE(d.IsKindOf("QelTest::Node"));
    EXPECT_TRUE(d.IsKindOf("Qel::Object"));
    EXPECT_FALSE(a.IsKindOf("QelTest::DoubledSample"));
    EXPECT_FALSE(a.IsKindOf("QelTest::Nothing"));
}

TEST(Object, CheckedCast)
{
    Sample sample;
    Object* object = &sample;
    // CheckedCast returns the pointer on success and passes null through; on a wrong class
    // DynamicCast gives null where CheckedCast asserts.
    EXPECT_EQ(CheckedCast<Node>(object), &sample);
    EXPECT_EQ(DynamicCast<DoubledSample>(object), nullptr);
    EXPECT_EQ(CheckedCast<Node>(static_cast<Object*>(nullptr)), nullptr);
    EXPECT_EQ(ThrownText<Exception::Assertion>([&] { CheckedCast<DoubledSample>(object); }),
              AssertionText("Common/Object.cpp", 157, "Couldn't process type casting"));
}

TEST(ClassInfo, PropertyLookupAndLists)
{
    ClassInfo* sample = Sample::GetStaticClassInfo();
    // The boolean chooses whether bases are searched too: Name belongs to Node, so Sample finds it
    // only with true, and the result names Node as its owner.
    EXPECT_EQ(sample->FindProperty("Name", false), nullptr);
    ASSERT_NE(sample->FindProperty("Name", true), nullptr);
    EXPECT_EQ(sample->FindProperty("Name", true)->GetOwnerClass(), Node::GetStaticClassInfo());
    // Obsolete properties are hidden from FindProperty and reached only through
    // FindObsoleteProperty; searching from DoubledSample with bases yields Sample's own
    // descriptor.
    EXPECT_EQ(sample->FindProperty("Caption", true), nullptr);
    ASSERT_NE(sample->FindObsoleteProperty("Caption", false), nullptr);
    EXPECT_EQ(DoubledSample::GetStaticClassInfo()->FindObsoleteProperty("Caption", true),
              sample->FindObsoleteProperty("Caption", false));
    EXPECT_EQ(ThrownText<Exception::Panic>([&] { sample->GetProperty("Nope", true); }),
              PanicText("Common/ClassInfo.cpp", 171, "Unknown property 'Nope' in QelTest::Sample"));
    EXPECT_EQ(ThrownText<Exception::Panic>([&] { sample->GetObsoleteProperty("Count", true); }),
              PanicText("Common/ClassInfo.cpp", 203, "Unknown property 'Count' in QelTest::Sample"));

    // DoubledSample registers nothing, so with bases it lists Node's Name, then Sample's 14
    // non-obsolete properties in registration order: 1 + 14 = 15, ending with Stamp, with the
    // obsolete Caption left out.
    ClassInfo::PropertyList list;
    DoubledSample::GetStaticClassInfo()->GetProperties(list, true);
    ASSERT_EQ(list.size(), 15u);
    EXPECT_EQ(list.front()->GetName(), "Name");
    EXPECT_EQ(list[1]->GetName(), "Count");
    EXPECT_EQ(list.back()->GetName(), "Stamp");
    // Reusing the list replaces its contents: Sample alone gives 14, not 15 + 14 appended.
    sample->GetProperties(list, false);
    EXPECT_EQ(list.size(), 14u);
    ClassInfo::CollectionList collections;
    // Collections also come base first: Node's Children, then Sample's Extras, whose items may be
    // any Object.
    sample->GetCollections(collections, true);
    ASSERT_EQ(collections.size(), 2u);
    EXPECT_EQ(collections[0]->GetName(), "Children");
    EXPECT_EQ(collections[1]->GetItemClass(), Object::GetStaticClassInfo());
}

TEST(ClassInfo, ReadOnlyAndObsoleteFlags)
{
    // A descriptor on the stack stays registered for the test's scope and leaves the registry when
    // that scope ends.
    ClassInfo info("QelTest::Flags", Object::GetStaticClassInfo(), nullptr, nullptr, false);
    auto* both = new TypedCollectionInfo<Sample, ObjectCollection>("X", &Sample::extras);
    info.RegisterCollection(both);
    struct Flagged : TypedPropertyInfo<int>
    {
        Flagged(ClassInfo* owner) : TypedPropertyInfo<int>("F", owner, PROPERTY_READONLY | PROPERTY_OBSOLETE)
        {
        }
        int GetValue(const Object*) override { return 0; }
        void SetValue(Object*, int) override {}
    };
    // A property flagged both read-only and obsolete counts as obsolete for lookup.
    info.RegisterProperty(new Flagged(&info));
    EXPECT_EQ(info.FindProperty("F", false), nullptr);
    EXPECT_NE(info.FindObsoleteProperty("F", false), nullptr);

    // Every $CLASS_NAME$ in the metadata, not only the first, is replaced by the descriptor's
    // name.
    info.SetMetadata("'Metadata::Class' {\tName '$CLASS_NAME$' Other '$CLASS_NAME$' }");
    EXPECT_EQ(info.GetMetadata(), "'Metadata::Class' {\tName 'QelTest::Flags' Other 'QelTest::Flags' }");
}

TEST(PropertyInfo, ComparisonCopyAndAccessors)
{
    ClassInfo* info = Sample::GetStaticClassInfo();
    Sample a, b;
    a.weight = b.weight = 0.1f;
    // Float properties compare by value, so a NaN differs even from an equal NaN.
    EXPECT_TRUE(info->GetProperty("Weight", true)->IsEqual(&a, &b));
    a.weight = b.weight = std::nanf("");
    EXPECT_FALSE(info->GetProperty("Weight", true)->IsEqual(&a, &b));

    PropertyInfo* position = info->GetProperty("Position", true);
    a.position = Vector2(10.0005f, 0);
    b.position = Vector2(10, 0);
    // Vector2 compares within a tolerance: values 0.0005 apart count as equal, values 0.002 apart
    // do not.
    EXPECT_TRUE(position->IsEqual(&a, &b));
    a.position.x = 10.002f;
    EXPECT_FALSE(position->IsEqual(&a, &b));
    // RandomPair has no such tolerance: 1.0005 against 1 already differs.
    a.spread = RandomPair(1.0005f, 0);
    EXPECT_FALSE(info->GetProperty("Spread", true)->IsEqual(&a, &b));

    // Copy reads the value from the first object and stores it into the second.
    info->GetProperty("Text", true)->Copy(&a, &b);
    EXPECT_EQ(b.text, a.text);
    EXPECT_EQ(info->GetProperty("Text", true)->GetType(), typeid(std::string));
    EXPECT_EQ(info->GetProperty("Mode", true)->GetType(), typeid(Mode));

    // The descriptor calls the accessors through the most derived override.
    DoubledSample d;
    // Sample's descriptor used on a DoubledSample: SetValue(8) reaches the override, which stores
    // 8 / 2 = 4, and GetValue returns 4 * 2 = 8.
    auto* scale = static_cast<TypedPropertyInfo<float>*>(info->GetProperty("Scale", true));
    scale->SetValue(&d, 8.0f);
    EXPECT_EQ(d.scale, 4.0f);
    EXPECT_EQ(scale->GetValue(&d), 8.0f);

    PropertyInfo* stamp = info->GetProperty("Stamp", true);
    // A property registered without a setter carries exactly the read-only flag, and copying into
    // it panics even when source and target are the same object.
    EXPECT_EQ(stamp->GetFlags(), uint32_t(PROPERTY_READONLY));
    const std::string readOnly =
        PanicText("Common/PropertyInfo.cpp", 165, "Attempt to write read-only property");
    EXPECT_EQ(ThrownText<Exception::Panic>([&] { stamp->Copy(&a, &a); }), readOnly);

    // The accessor's target goes through the same checked cast, so a plain Node, which is not a
    // Sample, fails the same assertion.
    Node node;
    EXPECT_EQ(ThrownText<Exception::Assertion>([&] { scale->GetValue(&node); }),
              AssertionText("Common/Object.cpp", 157, "Couldn't process type casting"));
}

// Expected output for the fully set Sample below: fields follow registration order with Node's
// Name first, Caption and Stamp never appear, and nested objects write only what differs from
// their class defaults, so the extra Holder writes an empty body.
const char* const FullSampleText = "\"QelTest::Sample\" {\n"
                                   "\tName \"top \\\"one\\\"\"\n"
                                   "\tCount -7\n"
                                   "\tMask 4000000000\n"
                                   "\tWeight -0.25000\n"
                                   "\tEnabled false\n"
                                   "\tText \"tab\\there\\nnext\"\n"
                                   "\tCharacter 1025\n"
                                   "\tPosition [ 1.50000 -2.00000 ]\n"
                                   "\tColor 0x80FF0010\n"
                                   "\tSpread [ 2.00000 0.50000 ]\n"
                                   "\tEase [ 0.10000 0.20000 3.00000 ]\n"
                                   "\tMode 2\n"
                                   "\tBits 3\n"
                                   "\tScale 0.12500\n"
                                   "\tChildren [\n"
                                   "\t\t\"QelTest::Node\" {\n"
                                   "\t\t\tName \"child\"\n"
                                   "\t\t}\n"
                                   "\t\t\"QelTest::DoubledSample\" {\n"
                                   "\t\t\tCount 1\n"
                                   "\t\t\tChildren [\n"
                                   "\t\t\t\t\"QelTest::Node\" {\n"
                                   "\t\t\t\t}\n"
                                   "\t\t\t]\n"
                                   "\t\t}\n"
                                   "\t]\n"
                                   "\tExtras [\n"
                                   "\t\t\"QelTest::Holder<Qel::Vector2>\" {\n"
                                   "\t\t}\n"
                                   "\t]\n"
                                   "}\n";

TEST(Serialization, FreshObjectWritesNoFields)
{
    Sample sample;
    // Fields equal to those of a default instance are left out; FLAG_CRLF changes only the line
    // ends.
    EXPECT_EQ(Write(sample), "\"QelTest::Sample\" {\n}\n");
    EXPECT_EQ(Write(sample, OTextArchive::FLAG_CRLF), "\"QelTest::Sample\" {\r\n}\r\n");
}

TEST(Serialization, EveryValueTypeRoundTripsByteForByte)
{
    // Every property is moved off its default so that each one is written; the character U+0401 is
    // written as the number 1025.
    Sample sample;
    sample.name = "top \"one\"";
    sample.count = -7;
    sample.mask = 4000000000u;
    sample.weight = -0.25f;
    sample.enabled = false;
    sample.text = "tab\there\nnext";
    sample.character = u'\u0401';
    sample.position = Vector2(1.5f, -2);
    sample.color = Color(0x80FF0010u);
    sample.spread = RandomPair(2, 0.5f);
    sample.ease = EaseParameters(0.1f, 0.2f, 3);
    sample.mode = MODE_SECOND;
    sample.bits = Bits(BIT_INNER | BIT_OUTER);
    sample.scale = 0.125f;
    auto* child = new Node;
    child->name = "child";
    sample.children.Add(child);
    auto* doubled = new DoubledSample;
    doubled->count = 1;
    doubled->children.Add(new Node);
    sample.children.Add(doubled);
    sample.extras.Add(new Holder<Vector2>);

    const std::string text = Write(sample);
    EXPECT_EQ(text, FullSampleText);

    // Reading the text back restores each child's parent link to the new owner, and writing the
    // copy again must give the same bytes.
    std::unique_ptr<Object> copy = Create(text);
    Sample* read = DynamicCast<Sample>(copy.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->text, sample.text);
    EXPECT_EQ(read->character, u'\u0401');
    EXPECT_EQ(read->color, Color(0x80FF0010u));
    ASSERT_EQ(read->children.GetCount(), 2u);
    EXPECT_EQ(read->children[0]->parent, read);
    EXPECT_EQ(read->children[1]->GetClassName(), "QelTest::DoubledSample");
    EXPECT_EQ(Write(*copy), text);
}

TEST(Serialization, ReadingReplacesCollectionsAndAcceptsAnyOrder)
{
    Sample sample;
    sample.children.Add(new Node);
    // An empty Children list clears the existing child, and a repeated field keeps its last value,
    // so Count 5 then Count 6 leaves 6. The test expects out-of-range numbers to wrap: 4294967296
    // = 2^32 reads as 0 into the mask, and 65601 - 65536 = 65 reads as 'A' into the char16_t.
    Read(sample,
         "'QelTest::Sample' { Count 5 Children [ ] Count 6 Name 'x' Mask 4294967296 Character 65601 }");
    EXPECT_EQ(sample.children.GetCount(), 0u);
    EXPECT_EQ(sample.count, 6);
    EXPECT_EQ(sample.name, "x");
    EXPECT_EQ(sample.mask, 0u);
    EXPECT_EQ(sample.character, u'A');
}

TEST(Serialization, ObsoleteFieldIsReadButNotWritten)
{
    Sample sample;
    // The obsolete Caption loads into text, and a later write names that value only as Text.
    Read(sample, "\"QelTest::Sample\" { Caption \"old\" }");
    EXPECT_EQ(sample.text, "old");
    EXPECT_EQ(Write(sample), "\"QelTest::Sample\" {\n\tText \"old\"\n}\n");
}

TEST(Serialization, Vector2WithinToleranceOfDefaultIsLeftOut)
{
    Sample sample;
    // Position is compared to its default (0, 0) within tolerance, so 0.0005 is left out and 0.002
    // is written; Spread's 1.0005 against its default 1 is written because RandomPair compares
    // exactly.
    sample.position = Vector2(0.0005f, 0);
    EXPECT_EQ(Write(sample), "\"QelTest::Sample\" {\n}\n");
    sample.position = Vector2(0.002f, 0);
    EXPECT_EQ(Write(sample), "\"QelTest::Sample\" {\n\tPosition [ 0.00200 0.00000 ]\n}\n");
    sample.position = Vector2();
    sample.spread = RandomPair(1.0005f, 0);
    EXPECT_EQ(Write(sample), "\"QelTest::Sample\" {\n\tSpread [ 1.00050 0.00000 ]\n}\n");
}

TEST(Serialization, AbstractClassWritesWithoutDefaultObject)
{
    // Square is not registered, so it reports Shape's name; with no default instance of the
    // abstract class to compare against, even Sides 0 is written.
    Square square;
    EXPECT_EQ(square.GetClassName(), "QelTest::Shape");
    EXPECT_EQ(Write(square), "\"QelTest::Shape\" {\n\tSides 0\n}\n");
}

TEST(Serialization, LoadFailures)
{
    // An unknown field panics; input cut off after Count 1 hits the end and panics with an empty
    // field name; an unregistered or abstract class and the read-only Stamp panic; an Object in
    // Node's Children fails the item-class assertion; a non-integer Count gives a syntax error
    // quoting the line.
    struct Case
    {
        const char* text;
        bool panic;
        std::string expected;
    } cases[] = {
        {"\"QelTest::Sample\" { Foo 1 }", true,
         PanicText("Common/Object.cpp", 126, "Unknown field or collection: Foo in QelTest::Sample")},
        {"\"QelTest::Sample\" { Count 1 ", true,
         PanicText("Common/Object.cpp", 126, "Unknown field or collection:  in QelTest::Sample")},
        {"\"QelTest::Nothing\" { }", true,
         PanicText("Common/Object.cpp", 200, "Unregistered class: QelTest::Nothing")},
        {"\"QelTest::Shape\" { }", true,
         PanicText("Common/RTTIClass.h", 117, "Attempt to instantiate abstract class")},
        {"\"QelTest::Sample\" { Stamp 3 }", true,
         PanicText("Common/PropertyInfo.cpp", 165, "Attempt to write read-only property")},
        {"\"QelTest::Node\" { Children [ \"Qel::Object\" { } ] }", false,
         AssertionText("Common/Collection.h", 170,
                       "ReadCollectionFromArchive failed: invalid collection item class")},
        {"\"QelTest::Sample\" { Count x }", false,
         "Syntax error on line 1.\n Error: Couldn't find expected integer expression\n Line was: "
         "\"QelTest::Sample\" { Count x }"},
    };
    // The panic flag selects which exception type is caught; a case that throws nothing yields
    // "<no exception>" and fails the comparison.
    for (const Case& c : cases)
    {
        const std::string text = c.panic ? ThrownText<Exception::Panic>([&] { Create(c.text); })
                                         : ThrownText<Exception::Assertion>([&] { Create(c.text); });
        EXPECT_EQ(text, c.expected) << c.text;
    }

    Sample sample;
    // Read keeps the target's class, so text naming another class asserts.
    EXPECT_EQ(ThrownText<Exception::Assertion>([&] { Read(sample, "\"QelTest::Node\" { }"); }),
              AssertionText("Common/Object.cpp", 51, "Class name mismatch"));
}

TEST(Serialization, DeepNestingIsRefused)
{
    std::string text;
    // 1000 unclosed levels; the depth limit trips before the reader reaches the unterminated end,
    // so the failure names nesting and the archive instead of a syntax error.
    for (int i = 0; i < 1000; ++i)
        text += "\"QelTest::Node\" { Children [ ";
    const std::string thrown = ThrownText<Exception::Assertion>([&] { Create(text); });
    EXPECT_EQ(thrown, "Objects nested too deeply in archive: test");
}

// A script-made descriptor whose instances may not come.
class EmptyClassInfo : public ClassInfo
{
public:
    // Sample's properties, so that a write has something to leave out.
    EmptyClassInfo() : ClassInfo("QelTest::Empty", Sample::GetStaticClassInfo(), nullptr, nullptr, false) {}
    // Counts its calls and yields a plain Object only on the second call when giveOnSecond is set;
    // otherwise it returns null.
    Object* CreateInstance() override
    {
        ++calls;
        return calls == 2 && giveOnSecond ? new Object : nullptr;
    }
    int calls = 0;
    bool giveOnSecond = false;
};

TEST(Serialization, CreateInstanceIsAskedTwice)
{
    EmptyClassInfo info;
    // With no instance at all, creation panics with a message naming the class after asking
    // CreateInstance twice.
    const std::string panic = ThrownText<Exception::Panic>([&] { Create("\"QelTest::Empty\" { }"); });
    EXPECT_NE(panic.find("QelTest::Empty"), std::string::npos);
    EXPECT_EQ(info.calls, 2);

    // Without a default object every writable property is written.
    Sample sample;
    // The Sample now reports the Empty descriptor, whose base is Sample, so its properties are all
    // Sample's and Node's.
    sample.SetClassInfo(&info);
    info.calls = 0;
    info.giveOnSecond = true;
    // Call 2 yields a plain Object, which fails that check, so the throw comes before release,
    // object stays null and the delete does nothing.
    Object* object = nullptr;
    // The class name check compares with the object's own descriptor.
    EXPECT_EQ(ThrownText<Exception::Assertion>([&] { object = Create("\"QelTest::Empty\" { }").release(); }),
              AssertionText("Common/Object.cpp", 51, "Class name mismatch"));
    delete object;
    // calls already stands at 2, so any CreateInstance this write makes returns null and there is
    // no default object to compare against.
    const std::string text = Write(sample);
    ClassInfo::PropertyList properties;
    info.GetProperties(properties, true);
    int writable = 0;
    for (PropertyInfo* property : properties)
    {
        // Read-only and obsolete properties are never written, so they are skipped; each other one
        // must start a line after one tab.
        if (property->GetFlags() & (PROPERTY_READONLY | PROPERTY_OBSOLETE))
            continue;
        ++writable;
        EXPECT_NE(text.find("\n\t" + property->GetName() + " "), std::string::npos) << property->GetName();
    }
    // Keeps the loop from passing over an empty property list without checking anything.
    EXPECT_GE(writable, 5) << text;
}
} // namespace
