// The link between wrapper objects and bound Lua values: binding, look-up
// on every call, fallback, result conversion and the link's lifetime.
#include "Bindings/ScriptWrappers.h"
#include "BindingTestSupport.h"
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace
{
using QelTest::LuaTest;

// An integer hook of the tests' own, to reach every result conversion.
class Counter : public Qel::ToluaBase
{
public:
    int32_t Count()
    {
        int32_t value = -100;
        Qel::Binding::RunHookFor(*this, "Count", value, Qel::Binding::HookToInt);
        return value;
    }
    std::string Name()
    {
        std::string value = "fallback";
        Qel::Binding::RunHookFor(*this, "Name", value, Qel::Binding::HookToString);
        return value;
    }
};

TEST(ScriptWrappers, IntegerAndStringResultsConvertSafely)
{
    LuaTest test;
    Counter counter;
    EXPECT_EQ(-100, counter.Count()) << "unbound: fallback";
    struct Case
    {
        const char* result;
        int32_t count;
        const char* name;
    };
    const Case cases[] = {
        {"2.9", 2, "2.9"},
        {"-2.9", -2, "-2.9"},
        {"'7'", 7, "7"},
        {"{}", 0, ""},
        {"0/0", 0, nullptr},
        {"1/0", 2147483647, "inf"},
        {"-1e300", -2147483647 - 1, "-1e+300"},
        {"nil", 0, ""},
        {"true", 0, ""},
    };
    for (const Case& c : cases)
    {
        lua_newtable(test.L);
        luaL_dostring(test.L, (std::string("return function() return ") + c.result + " end").c_str());
        lua_pushvalue(test.L, -1);
        lua_setfield(test.L, -3, "Count");
        lua_setfield(test.L, -2, "Name");
        counter.tolua__set_instance(test.L, -1);
        lua_pop(test.L, 1);
        EXPECT_EQ(c.count, counter.Count()) << c.result;
        if (c.name)
        {
            EXPECT_EQ(c.name, counter.Name()) << c.result;
        }
        EXPECT_EQ(0, lua_gettop(test.L)) << c.result;
    }
}

TEST(ScriptWrappers, ActorHooksLookUpOnEveryCallAndFallBack)
{
    LuaTest test;
    test.Check({
        {"a = Qel.Lua__Actor.new() t = {} a:tolua__set_instance(t) a:SafeUpdate(99)", ""},
        {"function t.Update(self, ms) out(self == t, ms) end a:SafeUpdate(99)", "true 49\ntrue 49\ntrue 1\n"},
        // The class's own C function is no override.
        {"a:tolua__set_instance(a) a:SafeUpdate(10)", ""},
        {"t.Update = nil a:tolua__set_instance(t) a:SafeUpdate(10)", ""},
        {"t2 = {Update = function(self, ms) out('second', ms) end} a:tolua__set_instance(t2) a:SafeUpdate(5)",
         "second 5\n"},
        {"t2.Update = function() error('boom') end out(select(2, pcall(a.SafeUpdate, a, 5))) "
         "a:Actor__Update(5)",
         "test:1: boom\n"},
        {"out(tostring(a:HitTestInContext(a:CalcFullRenderContext(), Qel.Vector2(0, 0))))", "false\n"},
        {"t2.HitTestInContext = function(self, c, p) out(tolua.type(c), tolua.type(p)) return 1 end "
         "out(tostring(a:HitTestInContext(a:CalcFullRenderContext(), Qel.Vector2(0, 0))))",
         "const Qel::RenderContext const Qel::Vector2\ntrue\n"},
        {"out(tostring(a:Actor__HitTestInContext(a:CalcFullRenderContext(), Qel.Vector2(0, 0))))", "false\n"},
        {"a:delete()", ""},
    });
}

TEST(ScriptWrappers, KeysAreReleasedAndReusedAndSelfIsChecked)
{
    LuaTest test;
    test.Check({
        {"function key() for k, v in pairs(debug.getregistry().toluabase) do "
         "if type(v) == 'table' then return k end end end "
         "a = Qel.Lua__Actor.new() a:tolua__set_instance({}) first = key() a:delete() out(first, "
         "tostring((key())))",
         "1 nil\n"},
        {"b = Qel.Lua__Actor.new() b:tolua__set_instance({}) out(key()) b:delete()", "1\n"},
        {"out(select(2, pcall(Qel.Lua__Actor.tolua__set_instance, Qel.Actor(), {})) ~= nil)", "true\n"},
        {"local ok = pcall(Qel.Lua__ApplicationListener.tolua__set_instance, Qel.ApplicationListener(), {}) "
         "out(ok)",
         "false\n"},
        {"co = coroutine.create(function() c = Qel.Lua__Actor.new() c:tolua__set_instance({Update = "
         "function(s, ms) out(coroutine.running() == nil, ms) end}) end) coroutine.resume(co) "
         "c:SafeUpdate(3)",
         "true 3\n"},
        {"c:delete()", ""},
    });
}

TEST(ScriptWrappers, ClosingTheStateUnbindsLiveWrappers)
{
    Qel::Lua__Actor* survivor = nullptr;
    {
        LuaTest test;
        test.Run("keep = Qel.Lua__Actor.new() keep:tolua__set_instance({Update = function() end})");
        lua_getglobal(test.L, "keep");
        survivor = dynamic_cast<Qel::Lua__Actor*>(
            static_cast<Qel::Object*>(*static_cast<void**>(lua_touserdata(test.L, -1))));
        ASSERT_NE(nullptr, survivor);
        ASSERT_NE(nullptr, survivor->GetLuaState());
        test.Close();
    }
    EXPECT_EQ(nullptr, survivor->GetLuaState());
    EXPECT_EQ(-2, survivor->GetReference());
    survivor->Update(1); // the engine's own
    delete survivor;
}

// The engine owns what CreateInstance returns, even an object Lua owned.
TEST(ScriptWrappers, CreatedInstancesLeaveLuasCollector)
{
    LuaTest test;
    test.Check({
        {"c = Qel.Lua__ClassInfo:new('Owned', Qel.ClassRegistry:FindClass('Qel::Actor')) "
         "c:tolua__set_instance({CreateInstance = function() local a = Qel.Lua__Actor.new_local() "
         "a:OverrideClassInfo(c) return a end}) "
         "o = Qel.ClassRegistry:CreateObject('Owned') out(o.className) o:delete() o = nil collectgarbage() "
         "c:tolua__set_instance({CreateInstance = function() return 5 end}) "
         "out(tostring(Qel.ClassRegistry:CreateObject('Owned'))) "
         "c:tolua__set_instance({CreateInstance = function() return Qel.Vector2(1, 2) end}) "
         "out(tostring(Qel.ClassRegistry:CreateObject('Owned'))) c:delete()",
         "Owned\nnil\nnil\n"},
    });
}

TEST(ScriptWrappers, ListenerWithoutMethodsDoesNothing)
{
    LuaTest test;
    test.Check({
        {"l = Qel.Lua__ApplicationListener.new() l:OnUpdate(5) l:OnClose() l:OnInputDeviceListChange() "
         "l:OnException('x') l:tolua__set_instance({}) l:OnUpdate(5) l:OnException('x')",
         ""},
        {"l:tolua__set_instance({OnUpdate = function(s, ms) out('update', ms) end, OnException = "
         "function(s, m) out(m) end, OnClose = function() out('close') end}) l:OnUpdate(16) "
         "l:OnException('bad') "
         "l:OnClose() l:ApplicationListener__OnUpdate(1) l:delete()",
         "update 16\nbad\nclose\n"},
    });
}
} // namespace
