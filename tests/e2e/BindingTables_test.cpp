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

// Helpers each case's script is appended to. show prints all its arguments with tostring, nils
// included, because it counts them with select('#'). fails returns 'ok' on success. Otherwise it
// returns the message with its leading "chunk:line: " removed, so "Main.lua:12: bad argument"
// becomes "bad argument"; the parentheses keep the string and drop gsub's count. cacheOf prefers a
// cache stored in the box's own metatable (read with rawget) over the registry's. cacheKey scans
// that cache with rawequal so no __eq of a box is called, and it gives nil when the box is not
// there.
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

// One script run in its own game directory. name labels the failure through SCOPED_TRACE, script
// follows the helpers in Main.lua, and output is the whole standard error expected, compared
// exactly.
struct Case
{
    // Shown by SCOPED_TRACE, so a failing case can be told apart within the loop.
    const char* name;
    // Lua source placed after Prelude (and, in the last test, after the functions helpers), so it
    // may call show, fails, cacheOf, cacheKey and registry.
    const char* script;
    // Every line Print writes, in order; a missing or extra line fails the case.
    const char* output;
};

// Each case rewrites one binding table and then uses the engine. The expected output shows the
// engine's own values and checks unchanged (for example 1 2 0.5, or 3-4-5 giving 5), or a message
// that fails caught.
TEST(BindingTables, WhatScriptsRewriteDecidesNothing)
{
    // Cases are independent: each runs in a separate process, so one case's registry edits never
    // reach the next.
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
        // Whatever its size: the tracker's 1-byte sentinel, the links'
        // record, a proxy.
        {"a class metatable on a userdata that is no box",
         "local vmt = getmetatable(Qel.Vector2(1, 2))\n"
         "local given = {newproxy(), newproxy(true)}\n"
         "for k, u in pairs(registry) do if type(u) == 'userdata' then given[#given + 1] = u end end\n"
         "for _, u in ipairs(given) do show(fails(debug.setmetatable, u, vmt), tolua.type(u) == "
         "'Qel::Vector2') "
         "end\n",
         "only the engine's own boxes take the metatable of a class false\n"
         "only the engine's own boxes take the metatable of a class false\n"
         "only the engine's own boxes take the metatable of a class false\n"
         "only the engine's own boxes take the metatable of a class false\n"},
        // The registry's finalizers run on a script's userdata given their
        // metatable, and its records are replaced by anything.
        {"the registry's finalizers on a proxy",
         "local a = Qel.Lua__Actor() a:tolua__set_instance({Update = function() show('hook') end})\n"
         "for k, u in pairs(registry) do\n"
         "  if type(u) == 'userdata' then debug.setmetatable(newproxy(), debug.getmetatable(u)) end\n"
         "end\n"
         "collectgarbage('collect') collectgarbage('collect')\n"
         "a:Update(1)\n",
         "hook\n"},
        {"the registry's userdata replaced",
         "for k, u in pairs(registry) do if type(u) == 'userdata' then registry[k] = newproxy() end end\n"
         "local a = Qel.Lua__Actor() a:tolua__set_instance({Update = function() show('hook') end})\n"
         "a:Update(1) a:delete() collectgarbage('collect')\n",
         "hook\n"},
        {"links table replaced",
         "registry.toluabase = 5\n"
         "local a = Qel.Lua__Actor() a:tolua__set_instance({Update = function() show('hook') end})\n"
         "a:Update(1) show(type(registry.toluabase))\n",
         "hook\ntable\n"},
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
    // A fresh directory and process for each case keeps the registry of every run untouched by
    // earlier cases.
    for (const Case& c : cases)
    {
        // Every failure inside this iteration carries the case's name.
        SCOPED_TRACE(c.name);
        // Removed at the end of the iteration, so the next case's Main.lua never sees this one's
        // files.
        TempDirectory game;
        // Prelude comes first so its globals exist before the case's script runs.
        game.Write("Main.lua", std::string(Prelude) + c.script);
        // Runs the real brisko on the directory and collects how it ended and what it wrote to
        // standard error.
        Outcome outcome = RunBrisko(game.Path());
        // A signal leaves exited false. Being an ASSERT, it returns from the whole test, so the
        // remaining cases are skipped too.
        ASSERT_TRUE(outcome.exited) << outcome.err;
        // Zero means the script ran to its end: every error the case provokes was caught by a
        // pcall inside the script.
        EXPECT_EQ(0, outcome.exitCode) << outcome.err;
        // A copy, so the window lines can be cut off without touching outcome.err, which the
        // messages above still print whole.
        std::string err = outcome.err;
        // Application:Startup's own lines.
        const std::string opened =
            "Found video device \\\\.\\DISPLAY1\n"
            "GameRenderWindowSubsystem: Creating a rendering window at resolution (800x600)\n";
        // Only scripts that call Startup (here the collector-table case) write the window lines.
        // The prefix is removed only when it matches exactly, so the other cases are compared
        // unchanged.
        if (err.compare(0, opened.size(), opened) == 0)
            err.erase(0, opened.size());
        // Expected first, actual second, so gtest's report names them in that order.
        EXPECT_EQ(c.output, err);
    }
}

// A wrapper binds any value; every hook indexes it, so one that cannot be
// indexed is Lua's error for indexing it, at the hook's call (which a pcall
// catches), and never ends the game where it is bound.
TEST(BindingTables, AWrapperBindsAnyValue)
{
    // A single script walks one wrapper through every kind of bound value in turn.
    TempDirectory game;
    // 5, true and Print cannot be indexed, so each Update fails with Lua's message. A string can
    // be indexed through the string library's metatable, so its lookup of the hook gives nil and
    // Update returns: 'ok'. Binding nil succeeds. Calling Update directly fails, and so does
    // updating the scene holding the wrapper. Calling tolua__set_instance with no argument gives
    // the same error, and a table with Update finally prints 'hook'.
    game.Write("Main.lua", std::string(Prelude) + R"(
local a = Qel.Lua__Actor()
local scene = Qel.Scene() scene.actors:Add(a)
for _, v in ipairs({5, true, Print}) do a:tolua__set_instance(v) show(fails(a.Update, a, 1)) end
a:tolua__set_instance('text') show(fails(a.Update, a, 1))
a:tolua__set_instance(nil) show('bound nil')
show(fails(a.Update, a, 1))
show(fails(scene.Update, scene, 1))
a:tolua__set_instance() show(fails(a.Update, a, 1))
a:tolua__set_instance({Update = function() show('hook') end})
a:Update(1)
)");
    // The directory is written once; no loop here.
    Outcome outcome = RunBrisko(game.Path());
    // A signal here would mean binding a non-table ended the process instead of raising a
    // catchable error.
    ASSERT_TRUE(outcome.exited) << outcome.err;
    // Exit code zero confirms no hook error escaped its pcall and the game ran to the last line.
    EXPECT_EQ(0, outcome.exitCode) << outcome.err;
    // One line per show, in script order; 'bound nil' proves setting nil itself raised nothing.
    EXPECT_EQ("attempt to index a number value\n"
              "attempt to index a boolean value\n"
              "attempt to index a function value\n"
              "ok\n"
              "bound nil\n"
              "attempt to index a nil value\n"
              "attempt to index a nil value\n"
              "attempt to index a nil value\n"
              "hook\n",
              outcome.err);
}

// A C function a script puts in a class table (a variable's getter or
// setter, an operator, a method) is called through Lua with its own
// upvalues, as tolua++'s events call it: only the engine's own getters are
// called in place.
TEST(BindingTables, ScriptFunctionsInClassTables)
{
    // made builds a fresh function of each kind on every call: a coroutine.wrap function that
    // reports its argument count, newproxy, string.len and tolua.cast. each puts every one in the
    // case's place and prints 'userdata' for a userdata result, tostring of any other result, or
    // the error text normalized by fails. Example: a getter called with (box, 'boom') makes the
    // wrapped function answer 'wrapped 2'. A setter's place returns nothing, so it shows nil. A
    // '.call' adds the class table, giving 'wrapped 3' and string.len's "got table".
    const char* const functions = R"(
local made = {
  wrap = function() return coroutine.wrap(function(...) return 'wrapped ' .. select('#', ...) end) end,
  newproxy = function() return newproxy end,
  len = function() return string.len end,
  cast = function() return tolua.cast end,
}
-- Each place given each function: what the place's operation gives.
function each(place)
  for _, name in ipairs({'wrap', 'newproxy', 'len', 'cast'}) do
    local r = {pcall(place, made[name]())}
    show(name, r[1] and type(r[2]) == 'userdata' and 'userdata' or r[1] and tostring(r[2]) or fails(error, r[2], 0))
  end
end
)";
    // In the operators case, '.eq' shows true and false because Lua turns an __eq result into a
    // boolean. The truthy string 'wrapped 2' becomes true, and tolua.cast's nil becomes false.
    const Case cases[] = {
        {"a variable's getter",
         "local box = Qel.Aabb2(0, 0, 1, 1)\n"
         "each(function(f) rawget(getmetatable(box), '.get').boom = f return box.boom end)\n",
         "wrap wrapped 2\n"
         "newproxy bad argument #1 to '?' (boolean or proxy expected)\n"
         "len bad argument #1 to '?' (string expected, got userdata)\n"
         "cast nil\n"},
        {"a base class's getter",
         "local a = Qel.Image()\n"
         "each(function(f) rawget(getmetatable(Qel.Object()), '.get').boom = f return a.boom end)\n",
         "wrap wrapped 2\n"
         "newproxy bad argument #1 to '?' (boolean or proxy expected)\n"
         "len bad argument #1 to '?' (string expected, got userdata)\n"
         "cast nil\n"},
        {"an engine getter replaced",
         "local v = Qel.Vector2(1, 2)\n"
         "each(function(f) rawget(getmetatable(v), '.get').x = f return v.x end)\n",
         "wrap wrapped 2\n"
         "newproxy bad argument #1 to '?' (boolean or proxy expected)\n"
         "len bad argument #1 to '?' (string expected, got userdata)\n"
         "cast nil\n"},
        {"a variable's setter",
         "local box = Qel.Aabb2(0, 0, 1, 1)\n"
         "each(function(f) rawget(getmetatable(box), '.set').boom = f box.boom = 5 end)\n",
         "wrap nil\n"
         "newproxy bad argument #1 to '?' (boolean or proxy expected)\n"
         "len bad argument #1 to '?' (string expected, got userdata)\n"
         "cast nil\n"},
        {"operators",
         "local v, sv = Qel.Vector2(1, 2), Qel.StringVector() sv:push_back('a')\n"
         "each(function(f) rawset(getmetatable(v), '.add', f) return v + v end)\n"
         "each(function(f) rawset(getmetatable(v), '.eq', f) return v == Qel.Vector2(1, 2) end)\n"
         "each(function(f) rawset(getmetatable(sv), '.geti', f) return sv[0] end)\n"
         "each(function(f) rawset(getmetatable(sv), '.seti', f) sv[0] = 'b' end)\n"
         "each(function(f) rawset(Qel.Vector2, '.call', f) return Qel.Vector2(1, 2) end)\n",
         "wrap wrapped 2\n"
         "newproxy bad argument #1 to '?' (boolean or proxy expected)\n"
         "len bad argument #1 to '?' (string expected, got userdata)\n"
         "cast nil\n"
         "wrap true\n"
         "newproxy bad argument #1 to '?' (boolean or proxy expected)\n"
         "len bad argument #1 to '?' (string expected, got userdata)\n"
         "cast false\n"
         "wrap wrapped 2\n"
         "newproxy bad argument #1 to '?' (boolean or proxy expected)\n"
         "len bad argument #1 to '?' (string expected, got userdata)\n"
         "cast nil\n"
         "wrap nil\n"
         "newproxy bad argument #1 to '?' (boolean or proxy expected)\n"
         "len bad argument #1 to '?' (string expected, got userdata)\n"
         "cast nil\n"
         "wrap wrapped 3\n"
         "newproxy bad argument #1 to '?' (boolean or proxy expected)\n"
         "len bad argument #1 to '?' (string expected, got table)\n"
         "cast nil\n"},
        // The engine's own getter of another class checks its self.
        {"another class's getter",
         "local v = Qel.Vector2(1, 2)\n"
         "rawget(getmetatable(v), '.get').boom = rawget(getmetatable(Qel.Aabb2(0, 0, 1, 1)), '.get').width\n"
         "show(fails(function() return v.boom end))\n",
         "Qel.Aabb2.width: argument #1 (self) must be a Qel::Aabb2, got Qel::Vector2\n"},
    };
    // Each case again runs in its own process, so a function left in a class table affects only
    // that case.
    for (const Case& c : cases)
    {
        // Names the case for any failure reported in this iteration.
        SCOPED_TRACE(c.name);
        TempDirectory game;
        // Prelude precedes functions because each relies on show and fails.
        game.Write("Main.lua", std::string(Prelude) + functions + c.script);
        // One brisko run per case.
        Outcome outcome = RunBrisko(game.Path());
        // ASSERT ends the whole test on a signal, as in the first test.
        ASSERT_TRUE(outcome.exited) << outcome.err;
        // Zero shows every call through a script-placed function ended normally or in an error its
        // pcall caught.
        EXPECT_EQ(0, outcome.exitCode) << outcome.err;
        // Expected first; the exact text checks each place's result for all four functions.
        EXPECT_EQ(c.output, outcome.err);
    }
}
} // namespace
