// Scripts that once broke the binding layer: ownership taken of what the
// engine owns, collectors changed by scripts, collections holding deleted or
// doubly owned objects, script classes deleted under their objects,
// finalizers running inside a push, and errors naming the wrong member.
// Under AddressSanitizer each of them was a use after free or a bad free.
#include "Bindings/BoundTypes.h"
#include "Common/Actor.h"
#include "Common/LuaObjectBoxes.h"
#include "tests/bindings/BindingTestSupport.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>

namespace
{
using QelTest::LuaTest;
using QelTest::Shape;

class LayerFaultsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Shape::alive = 0;
        Shape::destroyed = 0;
        lua.Run("Registry = Qel.ClassRegistry\n"
                "function class(name) return (Registry:FindClass(name)) end\n"
                "function actor() return Registry:CreateObject('Qel::Actor') end");
    }

    void Check(std::initializer_list<QelTest::ScriptCase> cases) { lua.Check(cases); }

    QelTest::ThrowingReports reports;
    LuaTest lua;
};

const char* const NotReleased = "tolua.takeownership: the object is not one this script released";

TEST_F(LayerFaultsTest, OwnershipIsTakenOnlyOfWhatTheScriptReleased)
{
    Check({
        // A descriptor its class owns.
        {"local p = class('Qel::Actor'):FindProperty('Name', false)\n"
         "out(pcall(tolua.takeownership, p)) p = nil collectgarbage('collect')\n"
         "out(class('Qel::Actor'):FindProperty('Name', false).name)",
         (std::string("false ") + NotReleased + "\nName\n").c_str()},
        // An object an owning collection holds.
        {"local c = Qel.ObjectCollection(true) local o = c:Add(Qel.Object.new())\n"
         "out(pcall(tolua.takeownership, o)) o = nil collectgarbage('collect') out(c[0].className)",
         (std::string("false ") + NotReleased + "\nQel::Object\n").c_str()},
        // Released by the script, it may be taken back once.
        {"local s = QelTest.Shape() out(tolua.releaseownership(s), tolua.takeownership(s))\n"
         "out(pcall(tolua.takeownership, s))",
         "true true\ntrue false\n"},
        // Released, then given to an owner: no longer the script's.
        {"local s = QelTest.Shape() tolua.releaseownership(s)\n"
         "local c = Qel.ObjectCollection(true) c:Add(s) out(pcall(tolua.takeownership, s))",
         (std::string("false ") + NotReleased + "\n").c_str()},
    });
}

TEST_F(LayerFaultsTest, CollectorsAreOutOfScriptsReach)
{
    // The class tables' ".collector" entries are gone; set again, they are
    // not what the finalizer runs.
    Check({{"rawset(Qel.Vector2, '.collector', print) rawset(QelTest.Shape, '.collector', function() end)\n"
            "local v, s = Qel.Vector2(1, 2), QelTest.Shape() v, s = nil, nil collectgarbage('collect')",
            ""}});
    EXPECT_EQ(1, Shape::destroyed);
    EXPECT_EQ(0, Shape::alive);
}

TEST_F(LayerFaultsTest, CollectionsHoldNoDeletedOrDoublyOwnedObjects)
{
    Qel::Actor parent;
    parent.compound = true;
    LuaPushObject(lua.L, &parent, "Qel::Actor");
    lua_setglobal(lua.L, "parent");
    Check({
        // Deleting an object takes it out of the collections that borrow it.
        {"local c = Qel.ObjectCollection(false) local o = Qel.Object.new() c:Add(o) c:Add(Qel.Object.new())\n"
         "o:delete() out(c.count, c[0].className) c[0]:delete() out(c.count)",
         "1 Qel::Object\n0\n"},
        // Also when the collection goes first.
        {"local c = Qel.ObjectCollection(false) local o = Qel.Object.new() c:Add(o) c = nil "
         "collectgarbage('collect') o:delete() out('ok')",
         "ok\n"},
        // One owner at a time.
        {"local a, b = Qel.ObjectCollection(true), Qel.ObjectCollection(true) local o = "
         "a:Add(Qel.Object.new())\n"
         "out(select(2, pcall(b.Add, b, o))) out(b.count)",
         "test:2: Qel.ObjectCollection.Add: the object has an owner already\n0\n"},
        {"local c = actor() parent.actors:Add(c) local list = Qel.ObjectCollection(true)\n"
         "out(select(2, pcall(list.Add, list, c)))\n"
         "local loose = Qel.ObjectCollection(false) loose:Add(c)\n"
         "out(select(2, pcall(function() loose.ownsObjects = true end)))\n"
         "parent.actors:Clear() out(loose.count)",
         "test:2: Qel.ObjectCollection.Add: the object has an owner already\n"
         "test:4: Qel.ObjectCollection.ownsObjects: an object of the collection has an owner already\n0\n"},
    });
}

TEST_F(LayerFaultsTest, ScriptClassesOutliveTheirObjects)
{
    Check({
        {"local c = Qel.ClassInfo('Temporary', class('Qel::Object')) o = Qel.Object() "
         "o:OverrideClassInfo(c)\n"
         "out(select(2, pcall(c.delete, c)))\n"
         "c = nil collectgarbage('collect') out(o.className, class('Temporary') ~= nil)",
         "test:2: Qel.ClassInfo.delete: objects of Temporary still exist\nTemporary true\n"},
        // The class goes with its last object.
        {"o = nil collectgarbage('collect') out(class('Temporary'))", "nil\n"},
        // An object that reports its engine class again frees the class.
        {"local c = Qel.ClassInfo('Passing', class('Qel::Object')) local o = Qel.Object()\n"
         "o:OverrideClassInfo(c) o:OverrideClassInfo(class('Qel::Object')) c:delete() out(class('Passing'))",
         "nil\n"},
    });
}

// Sets the collector so that every allocation runs a whole collection, from
// the next allocation on.
void CollectAtEveryAllocation(lua_State* L, bool on)
{
    lua_gc(L, LUA_GCSETPAUSE, on ? 0 : 200);
    lua_gc(L, LUA_GCSETSTEPMUL, on ? 1000000 : 200);
    lua_gc(L, LUA_GCCOLLECT, 0);
}

// A finalizer that destroys the object being pushed runs inside the push.
TEST_F(LayerFaultsTest, PushSurvivesFinalizersThatDestroyTheObject)
{
    auto* victim = new Shape;
    LuaPushObject(lua.L, victim, "QelTest::Shape");
    lua_setglobal(lua.L, "victim");
    // The cache's box is dropped, so that the push has to make a box: that
    // allocation is what runs the finalizer.
    lua.Run("local v = victim victim = nil\n"
            "keep = newproxy(true) getmetatable(keep).__gc = function() v:delete() end\n"
            "local cache = rawget(getmetatable(v), 'tolua_ubox') or debug.getregistry().tolua_ubox\n"
            "for k in pairs(cache) do cache[k] = nil end");
    CollectAtEveryAllocation(lua.L, true);
    lua_pushnil(lua.L);
    lua_setglobal(lua.L, "keep");
    LuaPushObject(lua.L, victim, "QelTest::Shape");
    EXPECT_TRUE(lua_isnil(lua.L, -1));
    lua_pop(lua.L, 1);
    EXPECT_EQ(0, Shape::alive);
    CollectAtEveryAllocation(lua.L, false);
}

// Converting an argument may run the finalizer that deletes self.
TEST_F(LayerFaultsTest, SelfIsReadAfterTheOtherArguments)
{
    lua.Run("o = Qel.Object.new() f = o.IsKindOf\n"
            "keep = newproxy(true) getmetatable(keep).__gc = function() o:delete() end");
    CollectAtEveryAllocation(lua.L, true);
    EXPECT_EQ("false test:1: Qel.Object.IsKindOf: argument #1 (self) is an object that was deleted\n",
              lua.Run("keep = nil local ok, message = pcall(f, o, 12345) out(ok, message)"));
    CollectAtEveryAllocation(lua.L, false);
}

TEST_F(LayerFaultsTest, ConstructorErrorsNameTheConstructorCalled)
{
    Check({
        {"out(select(2, pcall(Qel.ClassInfo.new, Qel.ClassInfo, 'X', 5)))",
         "test:1: Qel.ClassInfo.new: argument #3 must be a Qel::ClassInfo, got number\n"},
        {"out(select(2, pcall(Qel.ClassInfo.new_local, Qel.ClassInfo, 'X', 5)))",
         "test:1: Qel.ClassInfo.new_local: argument #3 must be a Qel::ClassInfo, got number\n"},
        {"out(select(2, pcall(Qel.ClassInfo, 'X', 5)))",
         "test:1: Qel.ClassInfo..call: argument #3 must be a Qel::ClassInfo, got number\n"},
    });
}
} // namespace

namespace
{
TEST(LayerFaults, ScriptsCannotCallACollector)
{
    LuaTest lua;
    EXPECT_EQ("nil nil\n",
              lua.Run("out(rawget(Qel.Actor, '.collector'), rawget(Qel.Vector2, '.collector'))"));
}
} // namespace

namespace
{
// What the box record keeps of boxes and owners, checked where a wrong
// answer went unnoticed: a collected member box must leave the record (its
// owner's end would write into it), a class name must match before its
// metatable is taken, and a box of an unrelated class must not end Lua's
// ownership of an object.
class BoxRecordTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Shape::alive = 0;
        Shape::destroyed = 0;
    }
    LuaTest lua;
};

TEST_F(BoxRecordTest, ACollectedMemberBoxLeavesTheRecord)
{
    EXPECT_EQ("", lua.Run("a = Qel.Actor() a.compound = true collectgarbage('collect')"));
    const size_t tracked = Qel::LuaBoxRecord::GetTrackedCount();
    EXPECT_EQ("0\n", lua.Run("local children = a.actors out(children.count)"));
    EXPECT_EQ(tracked + 1, Qel::LuaBoxRecord::GetTrackedCount());
    EXPECT_EQ("", lua.Run("collectgarbage('collect')"));
    EXPECT_EQ(tracked, Qel::LuaBoxRecord::GetTrackedCount());
    EXPECT_EQ("", lua.Run("a:delete()"));
}

TEST_F(BoxRecordTest, AMetatableFoundByNameIsThatClasssOnly)
{
    // Before any box of the class was made, a script names another class's
    // metatable after it.
    EXPECT_EQ("true\n", lua.Run("local registry = debug.getregistry()\n"
                                "registry['QelTest::Other'] = getmetatable(QelTest.Shape())\n"
                                "out(registry['QelTest::Other'] == QelTest.Shape)"));
    QelTest::Other other;
    LuaPushObject(lua.L, &other, "Qel::Object");
    lua_setglobal(lua.L, "other");
    EXPECT_EQ("true\n", lua.Run("out(getmetatable(other) == QelTest.Other)"));
    EXPECT_EQ("", lua.Run("other = nil collectgarbage('collect')"));
}

TEST_F(BoxRecordTest, ABoxOfAnUnrelatedClassLeavesLuasOwnership)
{
    EXPECT_EQ("", lua.Run("s = QelTest.Shape()"));
    lua_getglobal(lua.L, "s");
    auto* shape = static_cast<Qel::LuaObjectBox*>(lua_touserdata(lua.L, -1))->pointer;
    lua_pop(lua.L, 1);
    // A box of QelTest::Other that holds the same pointer, collected.
    auto* box = static_cast<Qel::LuaObjectBox*>(lua_newuserdata(lua.L, sizeof(Qel::LuaObjectBox)));
    box->pointer = shape;
    box->stamp = shape->GetStamp();
    lua_getglobal(lua.L, "QelTest");
    lua_getfield(lua.L, -1, "Other");
    lua_setmetatable(lua.L, -3);
    lua_pop(lua.L, 2);
    EXPECT_EQ("", lua.Run("collectgarbage('collect')"));
    EXPECT_EQ(0, Shape::destroyed);
    EXPECT_TRUE(Qel::LuaBoxRecord::IsOwned(lua.L, shape));
    EXPECT_EQ("", lua.Run("s = nil collectgarbage('collect')"));
    EXPECT_EQ(1, Shape::destroyed);
}
} // namespace
