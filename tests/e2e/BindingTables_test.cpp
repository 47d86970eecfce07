// What the binding layer keeps in Lua tables (the box caches, the names of
// the class metatables, "tolua_super", "tolua_gc", the box tracker's
// entries) is the script's to read and rewrite: each way of rewriting it,
// through the real brisko, ends as a script error that a pcall catches or
// runs on, never as a wrong type, a sanitizer report or a signal.
#include "tests/e2e/BriskoProcess.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>
#include <string>

namespace
{
using QelTest::Outcome;
using QelTest::RunBrisko;
using TempDirectory = QelTest::TemporaryDirectory;

const char* const Prelude = R"(
function show(...) local t = {...} for i = 1, select('#', ...) do t[i] = tostring(t[i]) end Print(table.concat(t, ' ')) end
function fails(f, ...) local ok, message = pcall(f, ...) return ok and 'ok' or (tostring(message):gsub('^[^:]*:%d+: ', '', 1)) end
registry = debug.getregistry()
-- The cache that holds `box`, and its key there.
function cacheOf(box) return rawget(getmetatable(box), 'tolua_ubox') or registry.tolua_ubox end
function cacheKey(box)
  for k, b in pairs(cacheOf(box)) do if rawequal(b, box) then return k end end
end
)";

struct Case
{
    const char* name;
    const char* script;
    const char* output;
};

TEST(BindingTables, WhatScriptsRewriteDecidesNothing)
{
    const Case cases[] = {
        // A box of another address put in a pointer's cache entry.
        {"cached sound system",
         "local snd = Qel.SoundSystem:GetInstance()\n"
         "local v = Qel.Vector2(1, 2)\n"
         "cacheOf(snd)[cacheKey(snd)] = v\n"
         "Qel.SoundSystem:GetInstance():SetMasterVolume(0.5)\n"
         "show(v.x, v.y, Qel.SoundSystem:GetInstance():GetMasterVolume())\n",
         "1 2 0.5\n"},
        {"cached class descriptor",
         "local info = Qel.ClassRegistry:FindClass('Qel::Actor')\n"
         "local v = Qel.Vector2(3, 4)\n"
         "cacheOf(info)[cacheKey(info)] = v\n"
         "show(Qel.ClassRegistry:FindClass('Qel::Actor').className, v:CalcLength())\n",
         "Qel::Actor 5\n"},
        {"tolua.inherit",
         "for _, a in ipairs({{5, {}}, {'Qel::Image', {}}, {}, {{}, 5}, {{}, {}}}) do\n"
         "  show(fails(tolua.inherit, unpack(a)))\n"
         "end\n"
         "local t = {} tolua.inherit(t, Qel.Vector2(3, 4)) show(Qel.Vector2.CalcLength(t))\n",
         "bad argument #1 to '?' (table expected)\n"
         "bad argument #1 to '?' (table expected)\n"
         "bad argument #1 to '?' (table expected)\n"
         "bad argument #2 to '?' (object of the engine expected)\n"
         "bad argument #2 to '?' (object of the engine expected)\n"
         "5\n"},
        {"class name of a metatable",
         "local v = Qel.Vector2(1, 2)\n"
         "registry[getmetatable(v)] = 'Qel::StringVector'\n"
         "show(fails(Qel.StringVector.push_back, v, 'x'))\n"
         "show(tolua.type(v), v.x)\n",
         "Qel.StringVector.push_back: argument #1 (self) must be a Qel::StringVector, got Qel::Vector2\n"
         "Qel::StringVector 1\n"},
        {"inheritance table",
         "local sv = Qel.StringVector() sv:push_back('abc')\n"
         "registry.tolua_super[getmetatable(sv)]['Qel::Matrix32'] = true\n"
         "show(fails(rawget(Qel.Matrix32, '.set')._11, sv, 5))\n"
         "show(sv:size(), sv[0])\n",
         "Qel.Matrix32._11: argument #1 (self) must be a Qel::Matrix32, got Qel::StringVector\n"
         "1 abc\n"},
        {"the guard on debug.setmetatable",
         "local v, sv = Qel.Vector2(1, 2), Qel.StringVector()\n"
         "registry[getmetatable(v)] = nil\n"
         "show(fails(debug.setmetatable, v, getmetatable(sv)))\n"
         "show(fails(Qel.StringVector.push_back, v, 'x'), v.x)\n",
         "the metatable of an engine object cannot be changed\n"
         "Qel.StringVector.push_back: argument #1 (self) must be a Qel::StringVector, got Qel::Vector2 1\n"},
        {"collector table claiming what the engine holds",
         "local app = Qel.Application:GetInstance()\n"
         "app:Startup()\n"
         "local root = app.rootScene\n"
         "registry.tolua_gc[cacheKey(root)] = getmetatable(root)\n"
         "root = nil collectgarbage('collect')\n"
         "show(app.rootScene.actors.count, tolua.releaseownership(app.rootScene))\n",
         "0 false\n"},
        {"collectors swapped",
         "local vmt, amt = getmetatable(Qel.Vector2()), getmetatable(Qel.Actor())\n"
         "for k, t in pairs(registry) do\n"
         "  if type(k) == 'userdata' and type(t) == 'table' and rawget(t, vmt) and rawget(t, amt) then\n"
         "    t[vmt] = t[amt]\n"
         "  end\n"
         "end\n"
         "local v = Qel.Vector2(1, 2) v = nil collectgarbage('collect')\n"
         "show('collected')\n",
         "collected\n"},
        {"class metatables taken from everywhere the engine keeps them",
         "local actor = getmetatable(Qel.Actor())\n"
         "for k, t in pairs(registry) do\n"
         "  if type(k) == 'userdata' and type(t) == 'table' and rawget(t, 'Qel::Actor') == actor then\n"
         "    for name in pairs(t) do t[name] = nil end\n"
         "  end\n"
         "end\n"
         "for k in pairs(registry) do\n"
         "  if type(k) == 'string' and (k:find('^Qel::') or k:find('^const Qel::')) then registry[k] = nil "
         "end\n"
         "end\n"
         "show(fails(Qel.Actor)) show(fails(Qel.Vector2, 1, 2))\n"
         "show(fails(function() return Qel.Application:GetInstance() end))\n",
         "the class Qel::Actor has lost its metatable\n"
         "the class Qel::Vector2 has lost its metatable\n"
         "the class Qel::Application has lost its metatable\n"},
        {"the box tracker's sentinel",
         "for k, u in pairs(registry) do\n"
         "  local mt = type(k) == 'userdata' and type(u) == 'userdata' and getmetatable(u)\n"
         "  if mt and type(mt.__gc) == 'function' and debug.getupvalue(mt.__gc, 1) == nil then\n"
         "    registry[k] = nil\n"
         "  end\n"
         "end\n"
         "collectgarbage('collect') collectgarbage('collect')\n"
         "local a = Qel.Actor.new()\n"
         "local b = a\n"
         "a:delete()\n"
         "show(fails(function() return b.name end))\n",
         "Qel.Actor.name: argument #1 (self) is an object that was deleted\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDirectory game;
        game.Write("Main.lua", std::string(Prelude) + c.script);
        Outcome outcome = RunBrisko(game.Path());
        ASSERT_TRUE(outcome.exited) << outcome.err;
        EXPECT_EQ(0, outcome.exitCode) << outcome.err;
        std::string err = outcome.err;
        // Application:Startup's own lines.
        const std::string opened =
            "Found video device \\\\.\\DISPLAY1\n"
            "GameRenderWindowSubsystem: Creating a rendering window at resolution (800x600)\n";
        if (err.compare(0, opened.size(), opened) == 0)
            err.erase(0, opened.size());
        EXPECT_EQ(c.output, err);
    }
}

// A wrapper's bound value is indexed by every hook: it is a table (or a box
// of the engine), refused at the call otherwise.
TEST(BindingTables, AWrappersInstanceIsATable)
{
    TempDirectory game;
    game.Write("Main.lua", std::string(Prelude) + R"(
local a = Qel.Lua__Actor()
for _, v in ipairs({5, 'x', true, Print}) do show(fails(a.tolua__set_instance, a, v)) end
show(fails(a.tolua__set_instance, a, nil))
show(fails(a.tolua__set_instance, a))
a:Update(1)
a:tolua__set_instance({Update = function() show('hook') end})
a:Update(1)
)");
    Outcome outcome = RunBrisko(game.Path());
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(0, outcome.exitCode) << outcome.err;
    const std::string refusal =
        "Qel.Lua__Actor.tolua__set_instance: argument #2 must be a table or an object of "
        "the engine, got ";
    EXPECT_EQ(refusal + "number\n" + refusal + "string\n" + refusal + "boolean\n" + refusal + "function\n" +
                  refusal + "nil\n" + refusal + "no value\nhook\n",
              outcome.err);
}
} // namespace
