// The link between wrapper objects and bound Lua values: binding, look-up
// on every call, fallback, result conversion and the link's lifetime.
#include "Bindings/ScriptWrappers.h"
#include "BindingTestSupport.h"
#include "Common/Button.h"
#include "Common/Collection.h"
#include "Common/Edit.h"
#include "Common/InputEvent.h"
#include "Common/Slider.h"
#include "tests/support/TestSupport.h"
#include <cmath>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <sstream>
#include <type_traits>
#include <vector>

namespace
{
using QelTest::LuaTest;

// An integer hook of the tests' own, to reach every result conversion.
class Counter : public Qel::ToluaBase
{
public:
    // -100 comes back only when no script method runs. In the table below, every result a bound
    // method returns, including nil, tables and NaN, replaces it.
    int32_t Count()
    {
        int32_t value = -100;
        Qel::Binding::RunHookFor(*this, "Count", value, Qel::Binding::HookToInt);
        return value;
    }
    // "fallback" likewise survives only an unbound call; nil, booleans and tables become an empty
    // string.
    std::string Name()
    {
        std::string value = "fallback";
        Qel::Binding::RunHookFor(*this, "Name", value, Qel::Binding::HookToString);
        return value;
    }
};

// Worked conversions: ±2.9 truncates toward zero and '7' parses to 7. NaN gives 0, 1/0 clamps to
// 2147483647 and -1e300 to the int32 minimum. Tables, nil and true give 0 and "". Numbers become
// strings in Lua's own format, such as "-1e+300".
TEST(ScriptWrappers, IntegerAndStringResultsConvertSafely)
{
    LuaTest test;
    Counter counter;
    EXPECT_EQ(-100, counter.Count()) << "unbound: fallback";
    // A null `name` skips the string check for that row.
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
        // Stack steps: push a table and the function luaL_dostring returns, duplicate the
        // function, then store one copy as Count and one as Name. Both hooks then call the same
        // function, and the table is left on top to be bound and popped.
        lua_newtable(test.L);
        luaL_dostring(test.L, (std::string("return function() return ") + c.result + " end").c_str());
        lua_pushvalue(test.L, -1);
        lua_setfield(test.L, -3, "Count");
        lua_setfield(test.L, -2, "Name");
        // Binds the table at the top of the stack to `counter`, replacing the previous case's
        // table.
        counter.tolua__set_instance(test.L, -1);
        lua_pop(test.L, 1);
        EXPECT_EQ(c.count, counter.Count()) << c.result;
        if (c.name)
        {
            EXPECT_EQ(c.name, counter.Name()) << c.result;
        }
        // A hook call must leave the Lua stack as it found it; any value left behind would show
        // here.
        EXPECT_EQ(0, lua_gettop(test.L)) << c.result;
    }
}

// Methods are looked up on each call: t.Update is defined after binding and is still found. A
// SafeUpdate of 99 reaches Update as 49, 49 and 1. Binding the wrapper to itself finds only the
// class's C function, which is not taken as an override. A script error propagates to pcall, while
// `Actor__Update` and `Actor__HitTestInContext` run the engine's own code. A script result of 1
// converts to true, and the arguments arrive as const types.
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

// `key()` returns the first key in registry.toluabase that holds a table. The first binding takes
// key 1, delete leaves no such key, and the next binding uses 1 again. Binding a plain Actor or
// ApplicationListener through a wrapper's tolua__set_instance fails. A binding made inside a
// coroutine runs its hook later with coroutine.running() returning nil.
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

// Links keep the "toluabase" table their keys are in when a script replaces
// it, however often; the thread that holds those tables for the hooks is
// out of a script's way even when the script finds and resumes it.
TEST(ScriptWrappers, LinksSurviveScriptsTamperingWithTheirTables)
{
    // After registry.toluabase is replaced, `old` still reaches its own method and `new` is filed
    // in the new table, whose length is 1. This survives 10000 more replacements. The third case
    // looks for a userdata whose environment holds a thread at index 1 and resumes it; that resume
    // fails, and hooks still run afterwards.
    LuaTest test;
    test.Check({
        {"old = Qel.Lua__Actor.new() old:tolua__set_instance({Update = function(s, ms) out('old', ms) end}) "
         "debug.getregistry().toluabase = {} "
         "new = Qel.Lua__Actor.new() new:tolua__set_instance({Update = function(s, ms) out('new', ms) end}) "
         "old:SafeUpdate(1) new:SafeUpdate(2) out(#debug.getregistry().toluabase)",
         "old 1\nnew 2\n1\n"},
        {"for i = 1, 10000 do debug.getregistry().toluabase = {} new:tolua__set_instance({Update = "
         "function(s, ms) out('again', ms) end}) end old:delete() new:SafeUpdate(3)",
         "again 3\n"},
        {"for k, v in pairs(debug.getregistry()) do local env = type(v) == 'userdata' and debug.getfenv(v) "
         "if type(env) == 'table' and type(env[1]) == 'thread' then out(coroutine.resume(env[1], 1)) end end "
         "new:SafeUpdate(4) new:delete()",
         "false attempt to call a table value\nagain 4\n"},
    });
}

TEST(ScriptWrappers, ClosingTheStateUnbindsLiveWrappers)
{
    // Declared outside the inner scope so the wrapper can be checked after the state that bound it
    // is closed.
    Qel::Lua__Actor* survivor = nullptr;
    {
        LuaTest test;
        test.Run("keep = Qel.Lua__Actor.new() keep:tolua__set_instance({Update = function() end})");
        lua_getglobal(test.L, "keep");
        // The userdata holds the object pointer at its start; it is cast to Object* before
        // dynamic_cast down to the wrapper.
        survivor = dynamic_cast<Qel::Lua__Actor*>(
            static_cast<Qel::Object*>(*static_cast<void**>(lua_touserdata(test.L, -1))));
        ASSERT_NE(nullptr, survivor);
        ASSERT_NE(nullptr, survivor->GetLuaState());
        test.Close();
    }
    // After Close the wrapper keeps no state and its reference reads -2. Update then runs the
    // engine's implementation, and the test deletes the object itself.
    EXPECT_EQ(nullptr, survivor->GetLuaState());
    EXPECT_EQ(-2, survivor->GetReference());
    survivor->Update(1); // the engine's own
    delete survivor;
}

// The engine owns what CreateInstance returns, even an object Lua owned.
TEST(ScriptWrappers, CreatedInstancesLeaveLuasCollector)
{
    // CreateInstance here returns a Lua-owned (`new_local`) actor. After `o:delete()` and a
    // collection, nothing else frees it. Results that are not engine objects, a number or a
    // Vector2, make CreateObject give nil.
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
    // With no binding, or a binding whose table has no methods, every listener call does nothing.
    // `ApplicationListener__OnUpdate` skips the script and prints nothing.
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

// The wrapper in the global `w` (or another).
template <class W> W& Wrapper(lua_State* L, const char* global = "w")
{
    // Reads the global's object pointer and pops it, leaving the stack unchanged. Object-derived
    // wrappers go through Object* and dynamic_cast; other types use a static_cast.
    lua_getglobal(L, global);
    void* pointer = tolua_tousertype(L, -1, nullptr);
    lua_pop(L, 1);
    if constexpr (std::is_base_of_v<Qel::Object, W>)
        return *dynamic_cast<W*>(static_cast<Qel::Object*>(pointer));
    else
        return *static_cast<W*>(pointer);
}

// Gives the text forms the `converted` and `fallback` columns are written in: bools as words,
// vectors as "x,y" (for example "3,4" or "100,100").
std::string Text(bool value)
{
    return value ? "true" : "false";
}
std::string Text(const Qel::Vector2& value)
{
    std::ostringstream text;
    text << value.x << ',' << value.y;
    return text.str();
}

// One overridable operation: `call` runs it the way the engine does, on the
// wrapper in `w`, and gives its result as text.
struct HookCase
{
    const char* name;
    // Makes the engine-side call on `w`; calls with no result use the comma operator to return "".
    std::function<std::string(lua_State*)> call;
    const char* received; // what the method sees after self, by type
    const char* returns;  // what the method returns (Lua)
    // The text `call` returns while the recorder answers with `returns`.
    const char* converted;
    const char* fallback; // unbound: the engine's own
};

// Engine objects arrive as their own boxes (LuaPushObject): `ownClass` is
// the class a source actor of W shows.
template <class W> std::vector<HookCase> ActorHookTable(const char* ownClass, const char* defaultSize)
{
    // Static, so the captureless lambdas below can refer to them.
    static Qel::RenderContext context;
    static Qel::Vector2 point(1, 2);
    // The source actor of Assign is built inside the lambda and arrives typed as `ownClass`. The
    // script's 0 from HitTestInContext converts to true, since 0 is true in Lua; unbound, it is
    // false.
    std::vector<HookCase> hooks = {
        {"ToLuaEnforceClassWrapper",
         [](lua_State* L) { return Wrapper<W>(L).ToLuaEnforceClassWrapper(), ""; }, "", "1", "", ""},
        {"Assign",
         [](lua_State* L)
         {
             W source;
             Wrapper<W>(L).Assign(source);
             return std::string();
         },
         ownClass, "nil", "", ""},
        {"AssignRecursive",
         [](lua_State* L)
         {
             W source;
             Wrapper<W>(L).AssignRecursive(source);
             return std::string();
         },
         ownClass, "nil", "", ""},
        {"Update", [](lua_State* L) { return Wrapper<W>(L).Update(16), ""; }, "number 16", "nil", "", ""},
        {"HitTestInContext",
         [](lua_State* L) { return Text(Wrapper<W>(L).HitTestInContext(context, point)); },
         "const Qel::RenderContext, const Qel::Vector2", "0", "true", "false"},
        {"RenderInContext", [](lua_State* L) { return Wrapper<W>(L).RenderInContext(context), ""; },
         "const Qel::RenderContext", "nil", "", ""},
        {"OnBasePathChanged", [](lua_State* L) { return Wrapper<W>(L).OnBasePathChanged(), ""; }, "", "nil",
         "", ""},
    };
    // Graphic-derived wrappers only. A returned Qel.Vector2(3, 4) converts to "3,4". The class
    // table Qel.RenderContext is not a vector and gives the engine's size. SetCursor's null
    // pointer arrives as "nil nil".
    if constexpr (std::is_base_of_v<Qel::Graphic, W>)
    {
        hooks.push_back({"GetDefaultSize", [](lua_State* L) { return Text(Wrapper<W>(L).GetDefaultSize()); },
                         "", "Qel.Vector2(3, 4)", "3,4", defaultSize});
        // A foreign answer gives the engine's size.
        hooks.push_back({"GetDefaultSize", [](lua_State* L) { return Text(Wrapper<W>(L).GetDefaultSize()); },
                         "", "Qel.RenderContext", defaultSize, defaultSize});
        hooks.push_back({"SetCursor", [](lua_State* L) { return Wrapper<W>(L).SetCursor(2, nullptr), ""; },
                         "number 2, nil nil", "nil", "", ""});
    }
    // WantFocus converts a nil answer to false. WantInput takes the script's false, whereas
    // unbound it answers true.
    if constexpr (std::is_base_of_v<Qel::Control, W>)
    {
        static Qel::InputEvent event;
        hooks.push_back({"DoFocusedInput",
                         [](lua_State* L) { return Wrapper<W>(L).DoFocusedInput(event), ""; },
                         "const Qel::InputEvent", "nil", "", ""});
        hooks.push_back({"DoModalInput", [](lua_State* L) { return Wrapper<W>(L).DoModalInput(event), ""; },
                         "const Qel::InputEvent", "nil", "", ""});
        hooks.push_back({"DoOtherInput", [](lua_State* L) { return Wrapper<W>(L).DoOtherInput(event), ""; },
                         "const Qel::InputEvent", "nil", "", ""});
        hooks.push_back({"WantFocus", [](lua_State* L) { return Text(Wrapper<W>(L).WantFocus()); }, "", "nil",
                         "false", "false"});
        hooks.push_back({"WantInput", [](lua_State* L) { return Text(Wrapper<W>(L).WantInput()); }, "",
                         "false", "false", "true"});
    }
    // Each notification builds its control on the C++ stack and passes its address.
    if constexpr (std::is_base_of_v<Qel::Scene, W>)
    {
        // The notified controls go as their own boxes.
        hooks.push_back({"OnButtonClick",
                         [](lua_State* L)
                         {
                             Qel::Button control;
                             return Wrapper<W>(L).OnButtonClick(&control), "";
                         },
                         "Qel::Button", "nil", "", ""});
        hooks.push_back({"OnSliderChange",
                         [](lua_State* L)
                         {
                             Qel::Slider control;
                             return Wrapper<W>(L).OnSliderChange(&control), "";
                         },
                         "Qel::Slider", "nil", "", ""});
        hooks.push_back({"OnEditChange",
                         [](lua_State* L)
                         {
                             Qel::Edit control;
                             return Wrapper<W>(L).OnEditChange(&control), "";
                         },
                         "Qel::Edit", "nil", "", ""});
    }
    return hooks;
}

template <class T> std::string PropertyText(T value)
{
    if constexpr (std::is_same_v<T, std::string>)
        return value;
    else if constexpr (std::is_same_v<T, bool>)
        return Text(value);
    else
    {
        std::ostringstream text;
        text << value;
        return text.str();
    }
}

// Builds GetValue and SetValue cases for a typed property wrapper. Their fallback is null because
// the unbound calls are not checked.
template <class T>
std::vector<HookCase> PropertyHookTable(T value, const char* received, const char* returns,
                                        const char* converted)
{
    // One `stored` per T. The assignment sets the value SetValue hands to the script, and each T
    // is used by one row.
    static T stored;
    stored = value;
    static Qel::Object object;
    return {
        {"GetValue",
         [](lua_State* L)
         { return PropertyText(Wrapper<Qel::Lua__TypedPropertyInfo<T>>(L).GetValue(&object)); },
         "Qel::Object", returns, converted, nullptr},
        {"SetValue",
         [](lua_State* L)
         { return Wrapper<Qel::Lua__TypedPropertyInfo<T>>(L).SetValue(&object, stored), ""; },
         received, "nil", "", nullptr},
    };
}

struct WrapperCase
{
    const char* make; // the Lua expression that makes it
    // The cases run in order, each on a new wrapper made from `make`.
    std::vector<HookCase> hooks;
    // Explicit base calls: never the script's method; what they print.
    std::vector<std::pair<const char*, const char*>> baseCalls;
};

// Every hook of every wrapper: what the script's method receives (self
// first, then the arguments with their type names), how its answer
// converts, what runs without a method, and the explicit base calls.
TEST(ScriptWrappers, EveryHookPushesConvertsAndFallsBack)
{
    LuaTest test;
    // `recorder(name, result)` makes a table with one method `name`. It prints whether self is
    // that table, then each argument as its tolua type (userdata) or as "type value", joined by ",
    // ", and returns `result`. `result` is Lua source spliced in by the loop.
    test.Run(R"(
function recorder(name, result)
  local t = {}
  t[name] = function(self, ...)
    local seen = {tostring(rawequal(self, t))}
    for i = 1, select('#', ...) do
      local v = select(i, ...)
      seen[#seen + 1] = type(v) == 'userdata' and tolua.type(v) or type(v) .. ' ' .. tostring(v)
    end
    out(table.concat(seen, ', '))
    return result
  end
  return t
end)");
    // Property conversions: -2.9 to -2, 0 to true, the string '1.5' to 1.5 and 12 to "12". The
    // GetCollection case checks GetOwnsObjects of the answered collection (true here, false
    // unbound). CreateInstance's actor is deleted by the unique_ptr. In the Actor base calls, the
    // engine's Assign calls OnBasePathChanged, and AssignRecursive calls Assign and then
    // OnBasePathChanged, each through the script.
    const std::vector<WrapperCase> wrappers = {
        {"Qel.Lua__Object.new_local()",
         {{"ToLuaEnforceClassWrapper",
           [](lua_State* L) { return Wrapper<Qel::Lua__Object>(L).ToLuaEnforceClassWrapper(), ""; }, "", "1",
           "", ""}},
         {{"out(w:Object__ToLuaEnforceClassWrapper())", "\n"}}},
        {"Qel.Lua__Actor.new_local()",
         ActorHookTable<Qel::Lua__Actor>("Qel::Actor", ""),
         // The engine's own operations call other operations, the script's.
         {{"w:Actor__Assign(Qel.Actor())", "script OnBasePathChanged\n"},
          {"w:Actor__AssignRecursive(Qel.Actor())", "script Assign\nscript OnBasePathChanged\n"},
          {"w:Actor__Update(16.9) w:Actor__RenderInContext(w:CalcFullRenderContext()) "
           "w:Actor__OnBasePathChanged()",
           ""},
          {"out(w:Actor__HitTestInContext(w:CalcFullRenderContext(), Qel.Vector2(0, 0)))", "false\n"}}},
        {"Qel.Lua__Graphic.new_local()",
         ActorHookTable<Qel::Lua__Graphic>("Qel::Graphic", "100,100"),
         {{"local v = w:Graphic__GetDefaultSize() out(tolua.type(v), v.x, v.y) w:Graphic__SetCursor(1.5, "
           "nil)",
           "Qel::Vector2 100 100\n"}}},
        {"Qel.Lua__Control.new_local()",
         ActorHookTable<Qel::Lua__Control>("Qel::Control", "100,100"),
         {{"out(w:Control__WantFocus(), w:Control__WantInput())", "false true\n"}}},
        {"Qel.Lua__Scene.new_local()",
         ActorHookTable<Qel::Lua__Scene>("Qel::Scene", "100,100"),
         {{"w:Scene__Update(16) w:Scene__OnButtonClick(nil) w:Scene__OnSliderChange(nil) "
           "w:Scene__OnEditChange(nil)",
           ""},
          {"out(w:Scene__WantFocus(), w:Scene__WantInput())", "false true\n"}}},
        {"Qel.Lua__ApplicationListener.new_local()",
         {{"OnUpdate",
           [](lua_State* L) { return Wrapper<Qel::Lua__ApplicationListener>(L).OnUpdate(33), ""; },
           "number 33", "nil", "", ""},
          {"OnClose", [](lua_State* L) { return Wrapper<Qel::Lua__ApplicationListener>(L).OnClose(), ""; },
           "", "nil", "", ""},
          {"OnInputDeviceListChange",
           [](lua_State* L)
           { return Wrapper<Qel::Lua__ApplicationListener>(L).OnInputDeviceListChange(), ""; },
           "", "nil", "", ""},
          {"OnException",
           [](lua_State* L) { return Wrapper<Qel::Lua__ApplicationListener>(L).OnException("bad"), ""; },
           "string bad", "nil", "", ""}},
         {{"w:ApplicationListener__OnUpdate(1) w:ApplicationListener__OnClose() "
           "w:ApplicationListener__OnInputDeviceListChange() w:ApplicationListener__OnException('x')",
           ""}}},
        {"Qel.Lua__ClassInfo:new_local('Hooked', nil)",
         {{"CreateInstance",
           [](lua_State* L)
           {
               std::unique_ptr<Qel::Object> made(Wrapper<Qel::Lua__ClassInfo>(L).CreateInstance());
               return made ? made->GetClassName() : "null";
           },
           "", "Qel.Lua__Actor.new_local()", "Qel::Actor", "null"}},
         {{"out(tostring(w:ClassInfo__CreateInstance()))", "nil\n"}}},
        {"Qel.Lua__ObjectCollectionInfo:new_local('Perches')",
         {{"GetCollection",
           [](lua_State* L)
           {
               Qel::Object owner;
               return Text(Wrapper<Qel::Lua__ObjectCollectionInfo>(L).GetOwnsObjects(&owner));
           },
           "Qel::Object", "Qel.ObjectCollection:new_local(true)", "true", "false"}},
         {{"out(tostring(w:ObjectCollectionInfo__GetCollection(Qel.Object())))", "nil\n"}}},
        {"Qel.Lua__IntPropertyInfo:new_local('n', nil, 0)",
         PropertyHookTable<int>(7, "Qel::Object, number 7", "-2.9", "-2"),
         {}},
        {"Qel.Lua__BoolPropertyInfo:new_local('b', nil, 0)",
         PropertyHookTable<bool>(true, "Qel::Object, boolean true", "0", "true"),
         {}},
        {"Qel.Lua__FloatPropertyInfo:new_local('f', nil, 0)",
         PropertyHookTable<float>(0.5f, "Qel::Object, number 0.5", "'1.5'", "1.5"),
         {}},
        {"Qel.Lua__StringPropertyInfo:new_local('s', nil, 0)",
         PropertyHookTable<std::string>("word", "Qel::Object, string word", "12", "12"),
         {}},
    };
    // Each hook gets a fresh wrapper. It first runs unbound, where it must print nothing, then
    // bound to a recorder. Afterwards the result, the printed arguments and the stack depth are
    // compared.
    for (const WrapperCase& wrapper : wrappers)
    {
        for (const HookCase& hook : wrapper.hooks)
        {
            // Labels failures with the wrapper, the hook and the spliced answer.
            const std::string where = std::string(wrapper.make) + " " + hook.name + " -> " + hook.returns;
            ASSERT_EQ("", test.Run(std::string("w = ") + wrapper.make)) << where;
            // Unbound: the engine's own implementation.
            if (hook.fallback)
            {
                // Clears earlier output so that only this call's prints are compared.
                test.output.clear();
                EXPECT_EQ(hook.fallback, hook.call(test.L)) << where;
                EXPECT_EQ("", test.output) << where;
            }
            ASSERT_EQ("", test.Run(std::string("w:tolua__set_instance(recorder('") + hook.name + "', " +
                                   hook.returns + "))"))
                << where;
            EXPECT_EQ(hook.converted, hook.call(test.L)) << where;
            // The printed line starts with "true" (self is the bound table), then ", " and the
            // received types when there are any.
            EXPECT_EQ(std::string("true") + (*hook.received ? ", " : "") + hook.received + "\n", test.output)
                << where;
            EXPECT_EQ(0, lua_gettop(test.L)) << where;
        }
        // The table bound here answers every name with a printer, so any script lookup prints
        // "script <name>". `base.second` lists the only such prints allowed.
        for (const auto& base : wrapper.baseCalls)
        {
            test.Run(std::string("w = ") + wrapper.make +
                     " w:tolua__set_instance(setmetatable({}, {__index = "
                     "function(_, name) return function() out('script', "
                     "name) end end}))");
            EXPECT_EQ(base.second, test.Run(base.first)) << wrapper.make << " " << base.first;
        }
    }
}

// A script collection is the one GetCollection answers for the owner; with
// no answer (no method, nil, the owner itself, a number) there is none: it
// counts 0, and using its items is an assertion naming it.
TEST(ScriptWrappers, ScriptCollectionsAreLocatedPerOwner)
{
    LuaTest test;
    QelTest::ThrowingReports reports;
    // The constructor call yields 'Perches' as its second value, which `out` prints after the type
    // name.
    EXPECT_EQ("Qel::Lua__ObjectCollectionInfo Perches\n",
              test.Run("c, name = Qel.Lua__ObjectCollectionInfo:new_local('Perches') owner = Qel.Object() "
                       "held = Qel.ObjectCollection:new_local(true) out(tolua.type(c), name)"));
    auto& info = Wrapper<Qel::Lua__ObjectCollectionInfo>(test.L, "c");
    Qel::Object* owner = &Wrapper<Qel::Object>(test.L, "owner");
    // ThrowingReports turns the assertion into an exception; the message must name the collection
    // and the owner's class. No throw counts as a failure.
    const auto expectAssertion = [](const std::function<void()>& use, const char* what)
    {
        try
        {
            use();
            ADD_FAILURE() << what << " did not assert";
        }
        catch (const std::exception& error)
        {
            EXPECT_THAT(error.what(), testing::HasSubstr("No collection Perches in Qel::Object")) << what;
        }
    };
    // Answers that give no collection: no method, nil, the owner itself (not a collection) and a
    // number.
    for (const char* answer :
         {"{}", "{GetCollection = function() end}", "{GetCollection = function(self, o) return o end}",
          "{GetCollection = function() return 7 end}"})
    {
        test.Run(std::string("c:tolua__set_instance(") + answer + ")");
        // With no collection, the reads report empty (count 0, IndexOf -1), and Clear and
        // SetCount(0) pass. Adding, inserting, getting and growing assert.
        EXPECT_EQ(0u, info.GetCount(owner)) << answer;
        EXPECT_TRUE(info.IsEmpty(owner)) << answer;
        EXPECT_EQ(-1, info.IndexOf(owner, owner)) << answer;
        info.Clear(owner);
        info.SetCount(owner, 0);
        Qel::Object item;
        expectAssertion([&] { info.Add(owner, &item); }, answer);
        expectAssertion([&] { info.Insert(owner, 0, &item); }, answer);
        expectAssertion([&] { info.Get(owner, 0); }, answer);
        expectAssertion([&] { info.SetCount(owner, 1); }, answer);
        EXPECT_EQ("nil\n", test.Run("out(tostring(c:GetCollection(owner)))")) << answer;
        EXPECT_EQ(0, lua_gettop(test.L)) << answer;
    }
    // The collection `held` is answered only for this owner.
    test.Run(
        "c:tolua__set_instance({GetCollection = function(self, o) if rawequal(o, owner) then return held end "
        "end})");
    // `held` was made with `true`, the flag GetOwnsObjects reports. The Object added here is then
    // read through Lua, and Remove(0) takes it out again.
    info.Add(owner, new Qel::Object);
    EXPECT_EQ("1 true true\n", test.Run("out(held.count, held:Get(0).className == 'Qel::Object', "
                                        "rawequal(c:GetCollection(owner), held))"));
    info.Remove(owner, 0u);
    EXPECT_EQ(0u, info.GetCount(owner));
    EXPECT_EQ(0, lua_gettop(test.L));
}

// A descriptor Lua owned is its class's once registered: deleted once,
// and never registered twice.
TEST(ScriptWrappers, RegisteredScriptDescriptorsHaveOneOwner)
{
    // A collection is rejected a second time by the same class or by another class. A property
    // built for `c` and registered there is rejected by `d`. The two collections, two deletions
    // and 'once' that follow must run through without any other output.
    LuaTest test;
    test.Check({
        {"c = Qel.ClassInfo('Nest', nil) d = Qel.ClassInfo('Tree', nil)\n"
         "p = Qel.Lua__ObjectCollectionInfo:new_local('Eggs') c:RegisterCollection(p)\n"
         "out(select(2, pcall(c.RegisterCollection, c, p)))\n"
         "out(select(2, pcall(d.RegisterCollection, d, p)))\n"
         "q = Qel.Lua__IntPropertyInfo('n', c, 0) c:RegisterProperty(q)\n"
         "out(select(2, pcall(d.RegisterProperty, d, q)))\n"
         "p, q = nil, nil collectgarbage() c:delete() d:delete() collectgarbage() out('once')",
         "test:3: Qel.ClassInfo.RegisterCollection: collection Eggs is registered with a class already\n"
         "test:4: Qel.ClassInfo.RegisterCollection: collection Eggs is registered with a class already\n"
         "test:6: Qel.ClassInfo.RegisterProperty: property n is registered with a class already\n"
         "once\n"},
    });
}

// The collection GetCollection answers stays alive while the engine uses
// it, even when nothing else holds it and Lua collects meanwhile.
TEST(ScriptWrappers, AnsweredCollectionOutlivesItsUse)
{
    // GetValue forces a full collection while the dump is running. The collection GetCollection
    // answers is fresh and held only for that use, yet the dump still prints its one Egg.
    LuaTest test;
    EXPECT_EQ("\"Nest\" {\n\tEggs [\n\t\t\"Egg\" {\n\t\t}\n\t]\n}\n\n", test.Run(R"(
local egg = Qel.Lua__ClassInfo:new_local('Egg', Qel.ClassRegistry:FindClass('Qel::Object'))
egg:tolua__set_instance({CreateInstance = function()
  local o = Qel.Lua__Object.new() o:OverrideClassInfo(egg) return o end})
local size = Qel.Lua__IntPropertyInfo:new_local('size', egg, 0)
size:tolua__set_instance({GetValue = function() collectgarbage('collect') return 1 end})
egg:RegisterProperty(size)
local nest = Qel.ClassInfo('Nest', Qel.ClassRegistry:FindClass('Qel::Object'))
local eggs = Qel.Lua__ObjectCollectionInfo:new_local('Eggs')
eggs:tolua__set_instance({GetCollection = function()
  local fresh = Qel.ObjectCollection:new_local(true) fresh:Add(egg:CreateInstance()) return fresh end})
nest:RegisterCollection(eggs)
local owner = Qel.Object() owner:OverrideClassInfo(nest)
out(Qel.DumpObject(owner))
owner:delete())"));
}

// Members written against the Lua stack name themselves in their errors.
TEST(ScriptWrappers, RawMembersNameThemselvesInErrors)
{
    // Arguments are counted from 1, self included, and the self slot is marked "(self)".
    LuaTest test;
    test.Check({
        {"out(select(2, pcall(Qel.Lua__Scene.Scene__OnButtonClick, Qel.Lua__Scene.new_local(), 5)))",
         "test:1: Qel.Lua__Scene.Scene__OnButtonClick: argument #2 must be a Qel::Button, got number\n"},
        {"out(select(2, pcall(Qel.Lua__Scene.Scene__OnEditChange, 5)))",
         "test:1: Qel.Lua__Scene.Scene__OnEditChange: argument #1 (self) must be a Qel::Lua__Scene, got "
         "number\n"},
        {"out(select(2, pcall(Qel.Lua__ProfileSystem.tolua__set_instance, 5, {})))",
         "test:1: Qel.Lua__ProfileSystem.tolua__set_instance: argument #1 (self) must be a "
         "Qel::Lua__ProfileSystem, got number\n"},
        {"out(select(2, pcall(Qel.Lua__Graphic.Graphic__GetDefaultSize, 5)))",
         "test:1: Qel.Lua__Graphic.Graphic__GetDefaultSize: argument #1 (self) must be a Qel::Lua__Graphic, "
         "got "
         "number\n"},
        {"out(select(2, pcall(Qel.ApplicationListener.delete, 5)))",
         "test:1: Qel.ApplicationListener.delete: argument #1 (self) must be a Qel::ApplicationListener, got "
         "number\n"},
    });
}
} // namespace

namespace
{
// Script code may keep hook arguments. A kept control reports "an object that was deleted" after
// its delete. A kept RenderContext or Vector2 does the same once HitTestInContext has returned,
// even though both were valid inside the hook.
TEST(ScriptWrappers, ArgumentsKeptPastTheCallNeverReachFreedMemory)
{
    LuaTest lua;
    // The notified control is its own box, which empties when it dies.
    EXPECT_EQ("Button true test:6: Qel.Actor.name: argument #1 (self) is an object that was deleted\n"
              "Slider true test:6: Qel.Actor.name: argument #1 (self) is an object that was deleted\n"
              "Edit true test:6: Qel.Actor.name: argument #1 (self) is an object that was deleted\n",
              lua.Run("for _, c in ipairs({{'Button', 'OnButtonClick'}, {'Slider', 'OnSliderChange'}, "
                      "{'Edit', 'OnEditChange'}}) do local class, hook = c[1], c[2]\n"
                      "  local s, control, kept = Qel.Lua__Scene.new_local(), Qel[class].new_local()\n"
                      "  s:tolua__set_instance({[hook] = function(self, c) kept = c end})\n"
                      "  s[hook](s, control) local same = kept == control\n"
                      "  control:delete()\n"
                      "  out(class, same, select(2, pcall(function() return kept.name end)))\n"
                      "end"));
    // References to the engine's values are emptied when the hook returns.
    EXPECT_EQ("true\n"
              "test:5: Qel.Vector2.x: argument #1 (self) is an object that was deleted\n"
              "test:6: Qel.RenderContext.blendMode: argument #1 (self) is an object that was deleted\n",
              lua.Run("local a, point, context = Qel.Lua__Actor.new_local()\n"
                      "a:tolua__set_instance({HitTestInContext = function(self, c, p)\n"
                      "  context, point = c, p return p.x == 1 and c.blendMode == 0 end})\n"
                      "out(a:HitTestInContext(a:CalcFullRenderContext(), Qel.Vector2(1, 2)))\n"
                      "out(select(2, pcall(function() return point.x end)))\n"
                      "out(select(2, pcall(function() return context.blendMode end)))"));
}
} // namespace
