// Engine objects in scripts: one box per live object with the most derived
// bound class, stale boxes never handed out, and every object destroyed
// exactly once whoever destroys it.
#include "Common/ClassInfo.h"
#include "Common/DeferredDeletion.h"
#include "Common/Exception.h"
#include "Common/LuaObjectBoxes.h"
#include "tests/bindings/BindingTestSupport.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>
#include <memory>
#include <new>

namespace
{
using QelTest::LuaTest;
using QelTest::Shape;

class LuaPushObjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Shape::alive = 0;
        Shape::destroyed = 0;
    }

    // Pushes the object as global `name`.
    void Push(const char* name, Qel::Object* object, const char* type = "Qel::Object")
    {
        LuaPushObject(lua.L, object, type);
        lua_setglobal(lua.L, name);
    }

    LuaTest lua;
};

TEST_F(LuaPushObjectTest, SameObjectSameBoxWithItsMostDerivedBoundClass)
{
    QelTest::Circle circle;
    QelTest::Dot dot;
    Push("a", &circle);
    Push("b", &circle, "QelTest::Shape");
    Push("d", &dot);
    Push("w", &circle, "QelTest::Lua__Shape");
    Push("n", nullptr);
    EXPECT_EQ(
        "true true true\ntrue true\nnil\n",
        lua.Run("out(rawequal(a, b), getmetatable(a) == QelTest.Circle, tolua.type(a) == 'QelTest::Circle')\n"
                // Dot has no class table: its nearest bound ancestor's.
                "out(getmetatable(d) == QelTest.Circle, rawequal(w, a))\n"
                "out(n)\n"));

    // The wrapper's table for a wrapper type name, for an object not boxed yet.
    Shape shape;
    Push("s", &shape, "QelTest::Lua__Shape");
    EXPECT_EQ("true\n", lua.Run("out(getmetatable(s) == QelTest.Lua__Shape)"));
    EXPECT_EQ(3u, Qel::LuaBoxRecord::GetTrackedCount());
}

TEST_F(LuaPushObjectTest, NewObjectAtAnOldAddressGetsANewBox)
{
    alignas(Shape) unsigned char storage[sizeof(Shape) + sizeof(QelTest::Other)];
    Shape* shape = new (storage) Shape;
    shape->SetId(7);
    Push("old", shape);
    shape->~Shape();
    auto* other = new (storage) QelTest::Other;
    Push("new", other);
    EXPECT_EQ("false true\n"
              "error: test:2: QelTest.Shape.id: argument #1 (self) is an object that was deleted\n",
              lua.Run("out(rawequal(old, new), getmetatable(new) == QelTest.Other)\n"
                      "out(old.id)"));
    other->~Other();
}

TEST_F(LuaPushObjectTest, StaleAndForeignCacheEntriesAreReplaced)
{
    Shape shape;
    // A box of tolua++'s own holds only a pointer: no stamp to trust.
    tolua_pushusertype(lua.L, &shape, "QelTest::Shape");
    lua_setglobal(lua.L, "plain");
    Push("boxed", &shape);
    EXPECT_EQ("false true\n",
              lua.Run("out(rawequal(plain, boxed), rawequal(boxed, tolua.cast(boxed, 'Qel::Object')))"));

    // A registry entry named like a class that is not a class metatable.
    Qel::ClassInfo fake("tolua_ubox", Shape::GetStaticClassInfo(), nullptr, nullptr, false);
    QelTest::Circle circle;
    circle.SetClassInfo(&fake);
    Push("c", &circle);
    EXPECT_EQ("true\n", lua.Run("out(getmetatable(c) == QelTest.Shape)"));
}

TEST_F(LuaPushObjectTest, NoBoundClassInTheChainPanics)
{
    QelTest::ThrowingReports reports;
    Qel::ClassInfo lonely("QelTest::Lonely", nullptr, nullptr, nullptr, false);
    Shape shape;
    shape.SetClassInfo(&lonely);
    try
    {
        LuaPushObject(lua.L, &shape, "Qel::Object");
        FAIL() << "no panic";
    }
    catch (const Qel::Exception::Panic& panic)
    {
        EXPECT_NE(std::string::npos, std::string(panic.what()).find("Common/LuaCore.cpp\", line 451"))
            << panic.what();
        EXPECT_NE(std::string::npos, std::string(panic.what()).find("LuaPushObject failed"));
    }
    lua_settop(lua.L, 0);
}

TEST_F(LuaPushObjectTest, LocalObjectsDieAtCollectionOthersWhenDeleted)
{
    EXPECT_EQ("", lua.Run("local a = QelTest.Shape.new_local()\n"
                          "local b = QelTest.Shape()\n"
                          "kept = QelTest.Shape.new()\n"
                          "a, b = nil, nil\n"
                          "collectgarbage('collect')"));
    EXPECT_EQ(2, Shape::destroyed);
    EXPECT_EQ(1, Shape::alive);

    EXPECT_EQ("error: test:3: QelTest.Shape.id: argument #1 (self) is an object that was deleted\n",
              lua.Run("local x = kept\n"
                      "kept:delete()\n"
                      "out(x.id)"));
    EXPECT_EQ(0, Shape::alive);
    // A deleted Lua-owned object is not collected again.
    EXPECT_EQ("false\n", lua.Run("local x = QelTest.Shape()\n"
                                 "x:delete()\n"
                                 "collectgarbage('collect')\n"
                                 "out((pcall(tolua.takeownership, x)))"));
    EXPECT_EQ(4, Shape::destroyed);
}

TEST_F(LuaPushObjectTest, EngineOwnersAndLuaNeverDestroyTwice)
{
    // The owner takes ownership over: collecting the box leaves the child.
    EXPECT_EQ("", lua.Run("parent = QelTest.Shape.new()\n"
                          "parent:Adopt(QelTest.Shape())\n"
                          "collectgarbage('collect')"));
    EXPECT_EQ(2, Shape::alive);
    EXPECT_EQ("true 0\n", lua.Run("local child = parent:GetChild()\n"
                                  "parent:delete()\n"
                                  "collectgarbage('collect')\n"
                                  "out(pcall(function() return child.id end) == false, 0)"));
    EXPECT_EQ(0, Shape::alive);
    EXPECT_EQ(2, Shape::destroyed);

    // An engine destructor deleting an object Lua still owns: Lua lets go.
    Shape* owner = new Shape;
    Push("owner", owner);
    EXPECT_EQ("", lua.Run("owned = QelTest.Shape()\nowner:AdoptKeepingOwnership(owned)"));
    delete owner;
    EXPECT_EQ("", lua.Run("collectgarbage('collect')"));
    EXPECT_EQ(4, Shape::destroyed);

    // The same while the state closes: the parent's finalizer (newer, so
    // first) deletes a child whose own finalizer is still to run.
    EXPECT_EQ("", lua.Run("local child = QelTest.Shape()\n"
                          "local parent = QelTest.Shape()\n"
                          "parent:AdoptKeepingOwnership(child)\n"
                          "keep = {child, parent}"));
    lua.Close();
    EXPECT_EQ(6, Shape::destroyed);
    EXPECT_EQ(0, Shape::alive);
    EXPECT_EQ(0u, Qel::LuaBoxRecord::GetTrackedCount());
}

const Qel::Object* heldByTheTest = nullptr;
bool HeldByTheTest(const Qel::Object* object)
{
    return object && object == heldByTheTest;
}

// What the engine holds for itself (an application's scene) is never Lua's
// to delete, whatever made Lua its owner: the collector leaves it, as
// `delete` refuses it.
TEST_F(LuaPushObjectTest, TheCollectorLeavesWhatTheEngineHolds)
{
    Qel::DeferredDeletion::AddOwnershipCheck(&HeldByTheTest);
    EXPECT_EQ("", lua.Run("held = QelTest.Shape()"));
    lua_getglobal(lua.L, "held");
    auto* held = *static_cast<Shape**>(lua_touserdata(lua.L, -1));
    lua_pop(lua.L, 1);
    heldByTheTest = held;
    EXPECT_EQ("", lua.Run("held = nil collectgarbage('collect')"));
    EXPECT_EQ(0, Shape::destroyed);
    heldByTheTest = nullptr;
    delete held;
    EXPECT_EQ(1, Shape::destroyed);
}

// A box freed without its finalizer (a script took "__gc" out of its class
// table) leaves the tracker: destroying its object later writes to no freed
// memory.
TEST_F(LuaPushObjectTest, BoxesFreedWithoutTheirFinalizerAreForgotten)
{
    const size_t tracked = Qel::LuaBoxRecord::GetTrackedCount();
    auto shape = std::make_unique<Shape>();
    Push("s", shape.get());
    EXPECT_EQ("", lua.Run("rawset(QelTest.Shape, '__gc', nil) s = nil collectgarbage('collect')"));
    EXPECT_EQ(tracked, Qel::LuaBoxRecord::GetTrackedCount());
    shape.reset();
    EXPECT_EQ(1, Shape::destroyed);
}

// Boxes made on a coroutine belong to the state: the coroutine may be gone
// when the object dies.
TEST_F(LuaPushObjectTest, BoxesOutliveTheCoroutineThatMadeThem)
{
    EXPECT_EQ("", lua.Run("local co = coroutine.create(function() made = QelTest.Shape() end)\n"
                          "coroutine.resume(co)\n"
                          "co = nil\n"
                          "collectgarbage('collect')"));
    EXPECT_EQ("", lua.Run("made:delete() collectgarbage('collect')"));
    EXPECT_EQ(1, Shape::destroyed);
    EXPECT_EQ(0u, Qel::LuaBoxRecord::GetTrackedCount());
}

TEST_F(LuaPushObjectTest, CastNeverRetypes)
{
    QelTest::Circle circle;
    Shape shape;
    Push("c", &circle);
    Push("s", &shape);
    EXPECT_EQ("true true\nnil nil nil\nnil nil nil\n",
              lua.Run("out(rawequal(tolua.cast(c, 'QelTest::Shape'), c), rawequal(tolua.cast(c, 'const "
                      "QelTest::Circle'), c))\n"
                      "out(tolua.cast(s, 'QelTest::Circle'), tolua.cast(s, 'QelTest::Other'), tolua.cast(s, "
                      "'Nowhere'))\n"
                      "out(tolua.cast(Qel.Vector2(), 'Qel::Color'), tolua.cast(newproxy(), 'Qel::Vector2'), "
                      "tolua.cast(s, 'tolua_ubox'))"));
    EXPECT_EQ("true\n", lua.Run("out(getmetatable(s) == QelTest.Shape)"));
}

TEST_F(LuaPushObjectTest, OwnershipFunctionsTakeOnlyClassBoxes)
{
    EXPECT_EQ("false false false\ntrue false\n",
              lua.Run("out(pcall(tolua.takeownership, newproxy()), pcall(tolua.takeownership, 1), "
                      "tolua.releaseownership(newproxy(true)))\n"
                      "local s = QelTest.Shape.new()\n"
                      "out(tolua.takeownership(s), tolua.takeownership(s))"));
    EXPECT_EQ("", lua.Run("collectgarbage('collect')"));
    EXPECT_EQ(1, Shape::destroyed);
}
} // namespace
