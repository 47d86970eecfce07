// The object collections as scripts use them: the shared member set on a
// plain object list, ownership between Lua and an owning collection, and
// what the actor, marker and animator collections add.
#include "Bindings/BoundTypes.h"
#include "tests/bindings/BindingTestSupport.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>

namespace
{
using QelTest::LuaTest;
using QelTest::Shape;

// Lua-callable function that pushes the current Shape::alive count as its one return value; the
// script's alive() runs a full collection first, so only shapes still reachable or owned are
// counted.
int ShapesAlive(lua_State* L)
{
    lua_pushnumber(L, Shape::alive);
    return 1;
}

class CollectionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Shape::alive is a static counter shared by every test, so each test starts counting from
        // zero.
        Shape::alive = 0;
        // root and other are made compound so their actor lists accept children; leaf stays
        // non-compound, which is what makes leaf.actors:Add report "Owner actor isn't a container"
        // below.
        root.compound = true;
        other.compound = true;
        Push("root", &root);
        Push("other", &other);
        Push("leaf", &leaf);
        lua_pushcfunction(lua.L, ShapesAlive);
        lua_setglobal(lua.L, "shapesAlive");
        // The string animator's class name is handed to scripts as the global StringAnimator, so
        // they can create one with Registry:CreateObject(StringAnimator) without spelling the
        // name.
        lua_pushstring(lua.L, Qel::TypedAnimator<std::string>::GetStaticClassInfo()->GetClassName().c_str());
        lua_setglobal(lua.L, "StringAnimator");
        // Script helpers shared by the tests: actor() and marker() create objects through the
        // registry and set Name (and Frame) through property descriptors looked up once here;
        // ids() lists entries by id with '-' for a nil slot, and names() lists marker names.
        lua.Run(
            "Registry = Qel.ClassRegistry\n"
            "function alive() collectgarbage('collect') return shapesAlive() end\n"
            "local actorName = Registry:FindClass('Qel::Actor'):FindProperty('Name', false)\n"
            "local markerClass = Registry:FindClass('Qel::Marker')\n"
            "local markerName, markerFrame = markerClass:FindProperty('Name'), "
            "markerClass:FindProperty('Frame')\n"
            "function shape(id) local s = QelTest.Shape.new() s.id = id return s end\n"
            "function ids(c) local t = {} for i = 0, c.count - 1 do t[#t + 1] = c[i] and c[i].id or '-' end "
            "return table.concat(t, ' ') end\n"
            "function actor(name) local a = Registry:CreateObject('Qel::Actor') actorName:SetValue(a, name) "
            "return a end\n"
            "function marker(name, frame) local m = Registry:CreateObject('Qel::Marker')\n"
            "  markerName:SetValue(m, name) markerFrame:SetValue(m, frame) return m end\n"
            "function names(c) local t = {} for i = 0, c.count - 1 do t[#t + 1] = markerName:GetValue(c[i]) "
            "end return table.concat(t, ' ') end");
    }

    // Pushes a box, under the "Qel::Object" class name, for an object the fixture owns, and binds
    // it to a global.
    void Push(const char* name, Qel::Object* object)
    {
        LuaPushObject(lua.L, object, "Qel::Object");
        lua_setglobal(lua.L, name);
    }

    // Runs each script and compares what it writes with the expected text.
    void Check(std::initializer_list<QelTest::ScriptCase> cases) { lua.Check(cases); }

    // Declared first: the actors outlive the state's boxes of them.
    Qel::Actor root;
    Qel::Actor other;
    Qel::Actor leaf;
    // Declared before lua, so it is destroyed after the state.
    QelTest::ThrowingReports reports;
    LuaTest lua;
};

TEST_F(CollectionsTest, SharedMembers)
{
    // Traced: a non-owning collection accepts a twice, so the count is 3 and IndexOf gives the
    // first index (0 for a, 1 for b, -1 for a stranger). Insert accepts index count as an append.
    // Put at 2 replaces shape 2, which the owning collection deletes, leaving five alive. Growing
    // count pads with nil, and IndexOf(nil) finds the first padded slot, 2.
    Check({
        {"local c = Qel.ObjectCollection() local a, b = Qel.Object(), Qel.Object()\n"
         "out(tolua.type(c), c.count, c:IsEmpty(), c.ownsObjects, rawequal(c:Add(a), a))\n"
         "c:Add(b) c:Add(a)\n"
         "out(c.count, c:IsEmpty(), c:IndexOf(a), c:IndexOf(b), c:IndexOf(Qel.Object()), c:Exists(b))\n"
         "out(rawequal(c[1], b), rawequal(c:Get(1), b), rawequal(c:GetFirst(), a), rawequal(c:GetLast(), a))",
         "Qel::ObjectCollection 0 true false true\n3 false 0 1 -1 true\ntrue true true true\n"},
        {"local c = Qel.ObjectCollection(true) for i = 1, 3 do c:Add(shape(i)) end\n"
         "c:Insert(0, shape(0)) c:Insert(c.count, shape(4)) c:Put(2, shape(20)) out(ids(c), alive())",
         "0 1 20 3 4 5\n"},
        // Extract leaves the item alive even when the collection owns it.
        {"local c = Qel.ObjectCollection(true) local a, b, d = c:Add(shape(1)), c:Add(shape(2)), "
         "c:Add(shape(3))\n"
         "local e = c:Extract(b) c:Remove(0) local f = c:Extract(0)\n"
         "out(ids(c), rawequal(e, b), rawequal(f, d), alive()) e:delete() f:delete()",
         " true true 2\n"},
        // Remove by item, by index; a smaller count drops, a larger one appends nil.
        {"local c = Qel.ObjectCollection(true) for i = 1, 4 do c:Add(shape(i)) end\n"
         "c:Remove(c[1]) c.count = 2 out(ids(c), alive()) c.count = 4 out(ids(c), c[3], c:IndexOf(nil))\n"
         "c:Clear() out(c.count, alive())",
         "1 3 2\n1 3 - - nil 2\n0 0\n"},
        {"local c = Qel.ObjectCollection(false) local s = c:Add(shape(1)) c:Remove(0) out(c.count, alive()) "
         "s:delete()",
         "0 1\n"},
    });
}

TEST_F(CollectionsTest, OutOfContractCallsAreScriptErrors)
{
    // c holds one borrowed object; owned holds shape 1 as s, which the duplicate checks at the end
    // use.
    lua.Run("c = Qel.ObjectCollection() c:Add(Qel.Object()) owned = Qel.ObjectCollection(true) s = "
            "owned:Add(shape(1))");
    // Index errors name the method and the count at that moment. GetLast on an empty collection
    // reports index -1, Insert allows at most count (1 here), and Put allows only an existing
    // index. A rejected count assignment leaves the count at 1. Putting s into its own slot keeps
    // it alive, so one shape remains.
    Check({
        {"out(select(2, pcall(c.Get, c, 1)))",
         "test:1: Qel.ObjectCollection.Get: Index out of bounds: 1 (count 1)\n"},
        {"out(select(2, pcall(function() return c[-1] end)))",
         "test:1: Qel.ObjectCollection.Get: Index out of bounds: -1 (count 1)\n"},
        {"out(select(2, pcall(Qel.ObjectCollection().GetLast, Qel.ObjectCollection())))",
         "test:1: Qel.ObjectCollection.GetLast: Index out of bounds: -1 (count 0)\n"},
        {"out(select(2, pcall(c.Insert, c, 2, Qel.Object())))",
         "test:1: Qel.ObjectCollection.Insert: Index out of bounds: 2 (count 1)\n"},
        {"out(select(2, pcall(c.Put, c, 1, Qel.Object())))",
         "test:1: Qel.ObjectCollection.Put: Index out of bounds: 1 (count 1)\n"},
        {"out(select(2, pcall(c.Extract, c, Qel.Object())))",
         "test:1: Qel.ObjectCollection.Extract: Index out of bounds: the object is not in the collection\n"},
        {"out(select(2, pcall(function() c.count = -1 end)))",
         "test:1: Qel.ObjectCollection.count: count -1 is outside 0..268435455\n"},
        // NaN names no index: read as 0 it would replace, or drop, the first entry.
        {"out(select(2, pcall(c.Get, c, 0/0)))",
         "test:1: Qel.ObjectCollection.Get: Index out of bounds: nan (count 1)\n"},
        {"out(select(2, pcall(c.Put, c, 0/0, Qel.Object())))",
         "test:1: Qel.ObjectCollection.Put: Index out of bounds: nan (count 1)\n"},
        {"out(select(2, pcall(c.Insert, c, 0/0, Qel.Object())))",
         "test:1: Qel.ObjectCollection.Insert: Index out of bounds: nan (count 1)\n"},
        {"out(select(2, pcall(function() c.count = 0/0 end)), c.count)",
         "test:1: Qel.ObjectCollection.count: count nan is outside 0..268435455 1\n"},
        // An owning collection would delete an object stored twice twice.
        {"out(select(2, pcall(owned.Add, owned, s)))",
         "test:1: Qel.ObjectCollection.Add: the object is in the collection already\n"},
        {"local d = Qel.ObjectCollection() local o = d:Add(shape(2)) d:Add(o)\n"
         "out(select(2, pcall(function() d.ownsObjects = true end)), d.ownsObjects) o:delete()",
         "test:2: Qel.ObjectCollection.ownsObjects: the collection holds an object twice false\n"},
        {"owned:Put(0, s) out(ids(owned), alive())", "1 1\n"},
    });
}

// Traced: kept, made by new_local, belongs to Lua, and its shape survives collection (1 alive).
// borrowed gains ownership after the add, so dropping s leaves 2 alive with the default id 0 still
// readable. Collecting kept deletes its shape, and Clear deletes borrowed's.
TEST_F(CollectionsTest, AnOwningCollectionTakesObjectsFromLua)
{
    // Made by the class call, the shapes belong to Lua until a collection
    // that owns its items takes them.
    Check({
        {"kept = Qel.ObjectCollection:new_local(true) kept:Add(QelTest.Shape()) out(alive())", "1\n"},
        // A collection that begins to own its items takes them over as well.
        {"borrowed = Qel.ObjectCollection() local s = QelTest.Shape() borrowed:Add(s)\n"
         "borrowed.ownsObjects = true s = nil out(alive(), borrowed[0].id)",
         "2 0\n"},
        // The collection Lua owns deletes its items with itself.
        {"kept = nil out(alive()) borrowed:Clear() out(alive())", "1\n0\n"},
    });
}

TEST_F(CollectionsTest, AnOwnersCollectionsGoWithIt)
{
    // Reading a.markers twice gives the same box, and a script may not take ownership of a
    // collection its actor owns. After a:delete(), each of the three collection boxes reports its
    // object as deleted.
    Check({
        {"local a = actor('gone') local marks, anims, kids = a.markers, a.animators, a.actors\n"
         "out(rawequal(marks, a.markers), (pcall(tolua.takeownership, kids))) a:delete()\n"
         "for _, c in ipairs({marks, anims, kids}) do out(select(2, pcall(function() return c.count end))) "
         "end",
         "true false\n"
         "test:3: Qel.MarkerCollection.count: argument #1 (self) is an object that was deleted\n"
         "test:3: Qel.AnimatorCollection.count: argument #1 (self) is an object that was deleted\n"
         "test:3: Qel.ActorCollection.count: argument #1 (self) is an object that was deleted\n"},
    });
}

TEST_F(CollectionsTest, ANewOwnerAtAnOldAddressGetsNewCollectionBoxes)
{
    // Raw stack storage lets a second actor be constructed at exactly the first one's address, so
    // the test can tell whether a box cached for the old actor's markers is handed out for the new
    // one.
    alignas(Qel::Actor) unsigned char storage[sizeof(Qel::Actor)];
    auto* first = new (storage) Qel::Actor;
    Push("first", first);
    // The global is cleared so that only old, the markers box, still refers to the first actor.
    lua.Run("old = first.markers first = nil");
    // The destructor is called by hand because the storage is not heap memory; no delete may
    // follow.
    first->~Actor();
    auto* second = new (storage) Qel::Actor;
    Push("second", second);
    // The new actor's markers are expected to get a fresh box (rawequal false, count 0), while the
    // old box still reports a deleted object.
    EXPECT_EQ(
        "false 0\ntest:2: Qel.MarkerCollection.count: argument #1 (self) is an object that was deleted\n",
        lua.Run("out(rawequal(old, second.markers), second.markers.count)\n"
                "out(select(2, pcall(function() return old.count end)))"));
    // The second actor's box is dropped and collected while the actor still exists, before the
    // hand-called destructor ends it.
    lua.Run("second = nil collectgarbage('collect')");
    second->~Actor();
}

TEST_F(CollectionsTest, ActorCollectionsKeepParents)
{
    // The live actor count before the test makes its own actors, so later checks count only the
    // change.
    const int32_t before = Qel::Actor::GetLiveActorCount();
    // Insert(0, b) puts b before a. A missed FindByName yields nil followed by the name asked for,
    // 'zz'.
    Check({
        {"kids = root.actors local a, b = actor('a'), actor('b')\n"
         "out(tolua.type(kids), rawequal(kids, root.actors))\n"
         "kids:Add(a) kids:Insert(0, b)\n"
         "out(kids.count, rawequal(kids:FindByName('a'), a), kids:FindByName('zz'))\n"
         "out(rawequal(kids:FindByNameSafe('b'), b))",
         "Qel::ActorCollection true\n2 true nil zz\ntrue\n"},
    });
    ASSERT_EQ(2u, root.actors.GetCount());
    // The list is [b, a], so index 0 is b, whose parent the insert set to root.
    EXPECT_EQ(&root, root.actors[0]->parent);

    // Extracting frees the actor for another parent; removing deletes it.
    Check(
        {{"local b = kids:Extract(0) other.actors:Add(b) kids:Remove(0) out(kids.count, other.actors.count)",
          "0 1\n"}});
    EXPECT_EQ(&other, other.actors[0]->parent);
    // b survives its move to other, while Remove deleted a, so one more actor than before is
    // alive.
    EXPECT_EQ(before + 1, Qel::Actor::GetLiveActorCount());

    // A script that owns an actor gives it up to its parent.
    lua.Run(
        "local c = actor('c') tolua.takeownership(c) root.actors:Add(c) c = nil collectgarbage('collect')");
    // Adding the script-owned c hands it to root, so collecting the script's box does not delete
    // it, and root's list holds c alone.
    EXPECT_EQ(1u, root.actors.GetCount());

    // Each code runs outside a pcall, so its error lands in lua.Run's output. That output must
    // begin with the ActorCollection prefix and contain the text.
    struct ReportCase
    {
        const char* code;
        const char* text;
    } reportCases[] = {
        {"root.actors:FindByNameSafe('zz')", "Object not found: zz"},
        {"root.actors:Add(other.actors[0])", "Actor already in collection"},
        {"leaf.actors:Add(actor('d'))", "Owner actor isn't a container"},
    };
    for (const ReportCase& c : reportCases)
    {
        std::string output = lua.Run(c.code);
        // find returning 0 means the output starts with the prefix, rather than merely containing
        // it.
        EXPECT_EQ(0u, output.find("error: test:1: Qel.ActorCollection.")) << output;
        EXPECT_NE(std::string::npos, output.find(c.text)) << output;
    }
}

TEST_F(CollectionsTest, MarkerCollectionsKeepFrameOrder)
{
    // With markers '1' at frame 10 and '3' at 20, GenerateMarkerName gives '2'. FindInsertionPlace
    // gives the index a marker of that frame would take: 15 goes to 1, 25 to 2 and 5 to 0. The
    // loose markers are script-owned, so they join no list and are collected.
    Check({
        {"marks = root.markers out(marks:GenerateMarkerName()) marks:Add(marker('1', 10)) "
         "marks:Add(marker('3', 20))\n"
         "out(marks:GenerateMarkerName(), marks:FindForFrame(20) == marks[1], marks:FindForFrame(15))\n"
         "local function loose(name, frame) local m = marker(name, frame) tolua.takeownership(m) return m "
         "end\n"
         "out(marks:FindInsertionPlace(loose('x', 15)), marks:FindInsertionPlace(loose('y', 25)), "
         "marks:FindInsertionPlace(loose('z', 5)))\n"
         "out(rawequal(marks:FindByName('3'), marks[1]), marks:FindByName('2'))",
         "1\n2 true nil\n1 2 0\ntrue nil 2\n"},
        {"marks:Insert(1, marker('mid', 15)) out(names(marks))", "1 mid 3\n"},
        // A marker belongs to one list; deleting it takes it out.
        {"out(select(2, pcall(other.markers.Add, other.markers, marks[0])), other.markers.count)",
         "test:1: Qel.MarkerCollection.Add: marker 1 belongs to another actor 0\n"},
        {"marks[1]:delete() out(names(marks))", "1 3\n"},
    });

    // Both calls break frame order: frame 5 is appended after frame 20, and frame 20 is inserted
    // before the marker already at 20, so an equal frame is rejected too.
    for (const char* code :
         {"root.markers:Add(marker('early', 5))", "root.markers:Insert(1, marker('same', 20))"})
    {
        std::string output = lua.Run(code);
        EXPECT_NE(std::string::npos, output.find("Markers must be inserted in frame order")) << output;
    }
    // FindByNameSafe reports the miss instead of returning nil.
    std::string missing = lua.Run("root.markers:FindByNameSafe('zz')");
    EXPECT_NE(std::string::npos, missing.find("Object not found: zz")) << missing;
}

TEST_F(CollectionsTest, AnimatorCollectionsHoldOneAnimatorPerProperty)
{
    // Create returns the animator and the property name, and a second Create for the same property
    // returns the same animator; Create('Name') yields nil with the name. Erase deletes the
    // animator, so its old box is rejected as deleted. Set installs a given animator and Remove
    // takes it out, each leaving count 0.
    Check({
        {"anims = root.animators local t, name = anims:Create('Trigger')\n"
         "out(tolua.type(anims), tolua.type(t), name, anims.count)\n"
         "out(rawequal(anims:Create('Trigger'), t), rawequal(anims:Find('Trigger'), t), anims:Find('Name'))\n"
         "out(anims:Create('Name'))",
         "Qel::AnimatorCollection Qel::Animator Trigger 1\ntrue true nil Name\nnil Name\n"},
        {"local t = anims[0] out(anims:Erase('Trigger')) out(anims.count, select(2, pcall(anims.IndexOf, "
         "anims, "
         "t)))",
         "Trigger\n0 test:1: Qel.AnimatorCollection.IndexOf: argument #2 is an object that was deleted\n"},
        {"local s = Registry:CreateObject(StringAnimator) out(anims:Set('Trigger', s)) "
         "out(rawequal(anims:Find('Trigger'), s)) anims:Remove(s) out(anims.count)",
         "Trigger\ntrue\n0\n"},
    });

    // Create already made Trigger's animator, so Set for the same property fails; the report is
    // matched by the source location it cites.
    std::string twice =
        lua.Run("anims:Create('Trigger') anims:Set('Trigger', Registry:CreateObject(StringAnimator))");
    EXPECT_NE(std::string::npos, twice.find("Common/Animator.cpp\", line 100")) << twice;
    std::string unknown = lua.Run("anims:Create('NoSuchProperty')");
    // Creating an animator for a property the actor class lacks reports the class that was
    // searched.
    EXPECT_NE(std::string::npos, unknown.find("Unknown property 'NoSuchProperty' in Qel::Actor")) << unknown;
}
} // namespace
