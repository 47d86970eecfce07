/*
 * Sets up the Lua state the binding tests run in. The constructor makes sure the test heap exists
 * before creating the state. It then opens Lua's libraries and the Qel module, binds Shape,
 * Circle, Other and a Lua__Shape wrapper under a "QelTest" module, and installs a global out()
 * that appends lines to output. Run clears output first, so it returns only what that chunk wrote,
 * or an "error: " line when loading or running fails. Shape counts its live and destroyed
 * instances. Adopt and AdoptKeepingOwnership differ only in whether Lua's ownership of the child
 * is released.
 */
#include "tests/bindings/BindingTestSupport.h"
#include "Common/LuaObjectBoxes.h"
#include "Common/MemoryManager.h"
#include <cstdlib>
#include <gtest/gtest.h>

QEL_IMPLEMENT_CLASS(QelTest::Shape, Qel::Object, nullptr);
QEL_IMPLEMENT_CLASS(QelTest::Circle, QelTest::Shape, nullptr);
QEL_IMPLEMENT_CLASS(QelTest::Dot, QelTest::Circle, nullptr);
QEL_IMPLEMENT_CLASS(QelTest::Other, Qel::Object, nullptr);

namespace QelTest
{
// Static counters let a test check destruction across objects. Because Shape's destructor also
// deletes child, destroyed counts the children too.
int Shape::alive = 0;
int Shape::destroyed = 0;

namespace
{
using namespace Qel::Binding;

Shape* MakeShape()
{
    return new Shape;
}
Circle* MakeCircle()
{
    return new Circle;
}
// The way an owning collection takes an object: Lua gives up ownership.
void Adopt(Shape& parent, Shape* child)
{
    // The parent's destructor deletes child, which is why ownership leaves Lua before the pointer
    // is stored.
    Qel::LuaObjectBoxes::ReleaseOwnership(child);
    parent.child = child;
}
// An owner that forgets to take ownership over from Lua.
void AdoptKeepingOwnership(Shape& parent, Shape* child)
{
    parent.child = child;
}
Shape* GetChild(Shape& parent)
{
    return parent.child;
}

int Out(lua_State* L)
{
    // Upvalue 1 is the LuaTest the constructor pushed as light userdata when it made this closure.
    auto* test = static_cast<LuaTest*>(lua_touserdata(L, lua_upvalueindex(1)));
    std::string line;
    for (int i = 1; i <= lua_gettop(L); ++i)
    {
        // Each argument goes through the global tostring, looked up on every call, so out(nil, 1)
        // writes "nil 1". Each string is popped once it is appended, keeping the stack as the
        // caller left it.
        lua_getglobal(L, "tostring");
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        line += (i > 1 ? " " : "") + std::string(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    test->output += line + "\n";
    return 0;
}
} // namespace

Qel::MemoryHeap* GetTestHeap()
{
    // Created on the first call only, through the function-local static. A null heap aborts the
    // run, because no test can use the state without it.
    static Qel::MemoryHeap* heap = Qel::MemoryManager::CreateHeap(3, 16 << 20, "BindingTest", 16, 11, 20);
    if (!heap)
        std::abort();
    return heap;
}

// The comma operator calls GetTestHeap first and discards its value, so the heap exists before
// luaL_newstate makes its first allocation.
LuaTest::LuaTest() : L((GetTestHeap(), luaL_newstate()))
{
    luaL_openlibs(L);
    tolua_Qel_open(L);
    // Declared as a tolua type ahead of the Registrar, so the name exists when the wrapper class
    // refers to it below.
    tolua_usertype(L, "QelTest::Lua__Shape");
    Registrar reg(L);
    // Modules open outermost first: the global table, then "QelTest". Each EndModule closes the
    // latest one, so the two calls below match these two.
    reg.BeginModule(nullptr);
    reg.BeginModule("QelTest");
    reg.Class<Shape, Qel::Object>("Shape")
        .Constructors<&MakeShape>()
        .Delete()
        .Property<&Shape::GetId, &Shape::SetId>("id")
        .Method<&Adopt>("Adopt")
        .Method<&AdoptKeepingOwnership>("AdoptKeepingOwnership")
        .Method<&GetChild>("GetChild");
    reg.Class<Circle, Shape>("Circle").Constructors<&MakeCircle>();
    reg.Class<Other, Qel::Object>("Other");
    reg.Class("Lua__Shape", "QelTest::Lua__Shape", "QelTest::Shape", CollectObject);
    reg.EndModule();
    reg.EndModule();

    lua_pushlightuserdata(L, this);
    lua_pushcclosure(L, Out, 1);
    lua_setglobal(L, "out");
}

LuaTest::~LuaTest()
{
    Close();
}

void LuaTest::Close()
{
    // Close can run more than once: after the first, L is null, so the destructor after an
    // explicit Close does nothing.
    if (L)
        lua_close(L);
    L = nullptr;
}

std::string LuaTest::Run(const std::string& code)
{
    output.clear();
    // The chunk name "=test" makes error positions read "test:<line>:", as the tests' expected
    // messages spell them.
    if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != 0 || lua_pcall(L, 0, 0, 0) != 0)
    {
        // The error message is on top of the stack and is popped, so the stack stays balanced
        // across runs.
        output += std::string("error: ") + lua_tostring(L, -1) + "\n";
        lua_pop(L, 1);
    }
    return output;
}
void LuaTest::Check(std::initializer_list<ScriptCase> cases)
{
    // EXPECT rather than ASSERT, so every case runs. A failure prints the chunk's code.
    for (const ScriptCase& c : cases)
        EXPECT_EQ(c.output, Run(c.code)) << c.code;
}
} // namespace QelTest
