// Scripts overriding engine classes, through the real brisko.
#include "tests/e2e/BriskoProcess.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>

namespace
{
using QelTest::Outcome;
using QelTest::RunBrisko;
using TempDirectory = QelTest::TemporaryDirectory;

// Writes the script as Main.lua into a fresh temporary directory and runs brisko on that
// directory, returning its exit status and captured streams; `game` is destroyed only after
// RunBrisko returns, so the files exist for the whole run.
Outcome RunGame(const std::string& script)
{
    TempDirectory game;
    game.Write("Main.lua", script);
    // The lambda given to RunBrisko is empty, so nothing beyond the written Main.lua is set up for
    // this run.
    return RunBrisko(game.Path(), [] {});
}

// Drives Update, HitTestInContext and the application listener hooks through script instances.
// With no instance, with t.Update cleared, or with the instance set back to the actor itself, the
// wrappers fall back to the engine and print nothing. The listener's four calls before it has an
// instance add no output.
TEST(ScriptWrappersE2E, ActorHooks)
{
    Outcome outcome = RunGame(R"(
local a = Qel.Lua__Actor.new()
a:SafeUpdate(99)
local t = {}
a:tolua__set_instance(t)
function t.Update(self, ms) Print('update ' .. tostring(self == t) .. ' ' .. ms) end
a:SafeUpdate(99)
t.Update = nil
a:SafeUpdate(5)
a:tolua__set_instance(a)
a:SafeUpdate(5)
Print('hit ' .. tostring(a:HitTestInContext(a:CalcFullRenderContext(), Qel.Vector2(0, 0))))
t.HitTestInContext = function() end
a:tolua__set_instance(t)
Print('hit ' .. tostring(a:HitTestInContext(a:CalcFullRenderContext(), Qel.Vector2(0, 0))))
local l = Qel.Lua__ApplicationListener.new()
l:OnUpdate(3) l:OnClose() l:OnInputDeviceListChange() l:OnException('x')
l:tolua__set_instance({OnUpdate = function(s, ms) Print('listener ' .. ms) end})
l:OnUpdate(16)
l:delete()
a:delete()
)");
    // Print writes to standard error, so every script line lands in outcome.err, which is also
    // streamed on failure.
    EXPECT_EQ(0, outcome.exitCode) << outcome.err;
    // The expected text fixes how many times t.Update runs and with what milliseconds, and that
    // self equals t on each call. Both hit tests print false: the one with no override and the one
    // whose override returns nothing. The listener prints only the OnUpdate(16) made after its
    // instance defines OnUpdate.
    EXPECT_EQ("update true 49\nupdate true 49\nupdate true 1\nhit false\nhit false\nlistener 16\n",
              outcome.err);
}

// An uncaught error raised by a script Update hook stops the script at once and makes brisko exit
// with status 1.
TEST(ScriptWrappersE2E, ErrorInUpdateEndsTheRun)
{
    Outcome outcome = RunGame(R"(
local a = Qel.Lua__Actor.new()
a:tolua__set_instance({Update = function() error('bird fell') end})
a:SafeUpdate(10)
Print('not reached')
)");
    EXPECT_EQ(1, outcome.exitCode);
    // npos means the Print after the failing SafeUpdate never ran.
    EXPECT_EQ(std::string::npos, outcome.err.find("not reached"));
    // Both streams are searched together, since the test fixes only that the error text appears
    // somewhere, not which stream carries it.
    EXPECT_NE(std::string::npos, (outcome.out + outcome.err).find("bird fell")) << outcome.err;
}

// A script getter's result is converted to the property's type. For the int property, 2.9 becomes
// 2 and -2.9 becomes -2, so the fraction is dropped toward zero. '7' becomes 7, and a table
// becomes 0. The bool setter receives a Lua boolean, and a string getter returning 12 yields "12".
// An instance with no GetValue raises a catchable error.
TEST(ScriptWrappersE2E, ScriptPropertiesConvertAndReportMissingMethods)
{
    Outcome outcome = RunGame(R"(
local owner = Qel.ClassRegistry:FindClass('Qel::Actor')
local p = Qel.Lua__IntPropertyInfo:new_local('n', owner, 0)
local a = Qel.Actor()
for _, r in ipairs({2.9, -2.9, '7', {}}) do
  p:tolua__set_instance({GetValue = function() return r end})
  Print('int ' .. p:GetValue(a))
end
local b = Qel.Lua__BoolPropertyInfo:new_local('b', owner, 0)
b:tolua__set_instance({SetValue = function(self, o, v) Print('bool ' .. type(v) .. ' ' .. tostring(v)) end})
b:SetValue(a, true)
local s = Qel.Lua__StringPropertyInfo:new_local('s', owner, 0)
s:tolua__set_instance({GetValue = function() return 12 end})
Print('string ' .. s:GetValue(a))
p:tolua__set_instance({})
Print(select(2, pcall(function() return p:GetValue(a) end)))
)");
    EXPECT_EQ(0, outcome.exitCode) << outcome.err;
    EXPECT_EQ("int 2\nint -2\nint 7\nint 0\nbool boolean true\nstring 12\n"
              "Main.lua:16: pure-virtual method Qel::IntPropertyInfo::GetValue not implemented.\n",
              outcome.err);
}

// Built with new and never given an instance, this property has no Lua state to call into, so
// SetValue aborts the process instead of raising a script error.
TEST(ScriptWrappersE2E, UnboundScriptPropertyAborts)
{
    Outcome outcome = RunGame(R"(
local p = Qel.Lua__FloatPropertyInfo:new('f', nil, 0)
p:SetValue(Qel.Actor(), 1)
)");
    // This check accepts either death by signal or a nonzero exit, whichever way the abort ends
    // the process.
    EXPECT_FALSE(outcome.exited && outcome.exitCode == 0);
    EXPECT_NE(std::string::npos,
              outcome.err.find(
                  "pure-virtual method Qel::FloatPropertyInfo::SetValue called with no lua_state. Aborting"))
        << outcome.err;
}

// Registers a script class derived from Qel::Actor whose CreateInstance hook builds Lua__Actors
// tagged with it. The test checks several things: both $CLASS_NAME$ markers in metadata expand;
// the registry returns the same class; CreateObject goes through the hook; and DumpObject leaves
// out a property equal to its default. After SetValue(5) differs from the default of 2, wings is
// written. OverrideClassInfo refuses Qel::Marker for an image, while Qel::Graphic is accepted and
// changes className.
TEST(ScriptWrappersE2E, ScriptClassRoundTripsThroughArchives)
{
    Outcome outcome = RunGame(R"(
local actorClass = Qel.ClassRegistry:FindClass('Qel::Actor')
local bird = Qel.Lua__ClassInfo:new('Bird', actorClass)
local made = 0
local values = {}
bird:tolua__set_instance({CreateInstance = function(self)
  made = made + 1
  local a = Qel.Lua__Actor.new()
  a:OverrideClassInfo(bird)
  return a
end})
local wings = Qel.Lua__IntPropertyInfo:new('wings', bird, 0)
wings:tolua__set_instance({
  GetValue = function(self, o) return values[o] or 2 end,
  SetValue = function(self, o, v) Print('set wings ' .. v) values[o] = v end})
bird:RegisterProperty(wings)
bird.metadata = '$CLASS_NAME$ and $CLASS_NAME$'
Print(bird.metadata)
Print(tostring(Qel.ClassRegistry:FindClass('Bird') == bird))
local b = Qel.ClassRegistry:CreateObject('Bird')
Print(b.className .. ' ' .. tostring(b:IsKindOf('Qel::Actor')))
made = 0
Print(Qel.DumpObject(b):find('wings') == nil and 'default left out' or 'written')
Print('made ' .. made)
wings:SetValue(b, 5)
local text = Qel.DumpObject(b)
Print(text:find('wings') and 'written' or 'missing')
Print(select(2, pcall(function() Qel.Image():OverrideClassInfo(Qel.ClassRegistry:FindClass('Qel::Marker')) end)))
local img = Qel.Image()
img:OverrideClassInfo(Qel.ClassRegistry:FindClass('Qel::Graphic'))
Print(img.className)
b:delete()
bird:delete()
)");
    EXPECT_EQ(0, outcome.exitCode) << outcome.err;
    EXPECT_EQ("Bird and Bird\ntrue\nBird true\ndefault left out\nmade 1\nset wings 5\nwritten\n"
              "Main.lua:28: Qel.Object.OverrideClassInfo: Qel::Marker is not a class of this Qel::Image\n"
              "Qel::Graphic\n",
              outcome.err);
}

// A script class with an obsolete, a read-only and a plain property and a
// collection of its own, read from a scene file and written back.
const char* const birdClass = R"(
local actorClass = Qel.ClassRegistry:FindClass('Qel::Actor')
first = Qel.Lua__ClassInfo:new('Bird', actorClass)
bird = Qel.Lua__ClassInfo:new('Bird', actorClass)
Print('replaced ' .. tostring(Qel.ClassRegistry:FindClass('Bird') == bird))
made = 0
bird:tolua__set_instance({CreateInstance = function(self)
  made = made + 1
  last = Qel.Lua__Actor.new()
  last:OverrideClassInfo(bird)
  return last
end})
local values = {}
local function property(name, flags, default)
  local p = Qel.Lua__IntPropertyInfo:new(name, bird, flags)
  p:tolua__set_instance({
    GetValue = function(self, o) local v = values[o] and values[o][name] if v == nil then return default end return v end,
    SetValue = function(self, o, v) Print('set ' .. name .. ' ' .. v) values[o] = values[o] or {} values[o][name] = v end})
  bird:RegisterProperty(p)
end
property('wings', 0, 2)
property('feathers', 2, 0)
property('ring', 1, 0)
Print('obsolete ' .. tostring(bird:FindProperty('feathers')) .. ' ' .. bird:FindObsoleteProperty('feathers').name)
perches = Qel.Lua__ObjectCollectionInfo:new('Perches')
bird:RegisterCollection(perches)
)";

// The scene gives values for all three properties, and each is set as read, in file order. The
// dump writes back only Name, wings and Perches, leaving out the obsolete feathers and the
// read-only ring. Registering a second class named Bird replaces the first in the registry. Once
// both classes are deleted, FindClass('Bird') gives nil.
TEST(ScriptWrappersE2E, ScriptClassReadFromASceneFileWritesBackAsRead)
{
    TempDirectory game;
    // A root scene holding one Bird, robin, with three property values and one Qel::Actor, branch,
    // in its Perches collection.
    game.Write("birds.scene", "\"Qel::RootScene\" {\n Actors [\n"
                              "  \"Bird\" {\n   Name \"robin\"\n   wings 4\n   feathers 9\n   ring 1\n"
                              "   Perches [\n    \"Qel::Actor\" {\n     Name \"branch\"\n    }\n   ]\n  }\n"
                              " ]\n}\n");
    // GetCollection lazily makes one non-owning ObjectCollection per owner and keeps it in `held`,
    // so reading and dumping robin see the same collection.
    game.Write("Main.lua", std::string(birdClass) + R"(
local held = {}
perches:tolua__set_instance({GetCollection = function(self, owner)
  held[owner] = held[owner] or Qel.ObjectCollection:new_local(false)
  return held[owner]
end})
local scene = Qel.CreateSceneFromFile('birds.scene')
local robin = scene:FindChild('robin')
Print(robin.className .. ' made ' .. made .. ' perches ' .. held[robin].count .. ' ' .. held[robin][0].name)
made = 0
Print(Qel.DumpObject(robin))
Print('made ' .. made .. ', default instance deleted: ' .. tostring(not pcall(function() return last.name end)))
held[robin][0]:delete()
Print('perches after delete ' .. held[robin].count)
scene:delete()
bird:delete()
first:delete()
Print(tostring(Qel.ClassRegistry:FindClass('Bird')))
)");
    // RunBrisko is called directly because this game needs two files, the scene and Main.lua.
    Outcome outcome = RunBrisko(game.Path(), [] {});
    EXPECT_EQ(0, outcome.exitCode) << outcome.err;
    // The dump indents with tabs although the input used spaces, and ends with a blank line
    // because Print adds a newline after the dump's own. "default instance deleted: true" holds
    // because `last` is the instance DumpObject made, and reading its name fails once the dump has
    // deleted it.
    EXPECT_EQ("replaced true\nobsolete nil feathers\n"
              "set wings 4\nset feathers 9\nset ring 1\n"
              "Bird made 1 perches 1 branch\n"
              "\"Bird\" {\n\tName \"robin\"\n\twings 4\n\tPerches [\n\t\t\"Qel::Actor\" {\n\t\t\tName "
              "\"branch\"\n\t\t}\n\t]\n}\n\n"
              "made 1, default instance deleted: true\nperches after delete 0\nnil\n",
              outcome.err);
}

// Without an answer from GetCollection a bird has no perches: nothing is
// written, and reading some ends the run naming the collection.
TEST(ScriptWrappersE2E, ScriptCollectionWithoutAnswerHoldsNothing)
{
    // The hook returns the owner actor instead of a collection, which counts as no answer. Both
    // the wrapper call and the call by its base-class-prefixed name give nil, and the dump of a
    // fresh Bird is empty.
    TempDirectory game;
    game.Write("birds.scene", "\"Qel::RootScene\" {\n Actors [\n"
                              "  \"Bird\" { Name \"robin\" Perches [ \"Qel::Actor\" { } ] }\n ]\n}\n");
    // CreateSceneFromFile must fail here, because the scene lists an actor under Perches for a
    // Bird that has no collection.
    game.Write("Main.lua", std::string(birdClass) + R"(
perches:tolua__set_instance({GetCollection = function(self, owner) return owner end})
local robin = Qel.ClassRegistry:CreateObject('Bird')
Print(tostring(perches:GetCollection(robin)) .. ' ' .. tostring(perches:ObjectCollectionInfo__GetCollection(robin)))
Print(Qel.DumpObject(robin))
Qel.CreateSceneFromFile('birds.scene')
Print('not reached')
)");
    Outcome outcome = RunBrisko(game.Path(), [] {});
    EXPECT_EQ(1, outcome.exitCode) << outcome.err;
    // `"Bird" {}` with nothing inside also shows that the default wings value of 2 is left out of
    // the dump.
    EXPECT_NE(std::string::npos, outcome.err.find("nil nil\n\"Bird\" {\n}\n\n")) << outcome.err;
    EXPECT_NE(std::string::npos, outcome.err.find("No collection Perches in Bird")) << outcome.err;
    EXPECT_EQ(std::string::npos, outcome.err.find("not reached"));
}

// A hook's error reaches the script's protected call with its text: from
// objects that the engine destroys (deleted, cleared with the root scene,
// collected, or freed as the state closes at the end of the run) and from
// engine calls made inside a coroutine.
TEST(ScriptWrappersE2E, HookErrorsKeepTheirText)
{
    // Case holds one script with its expected exit status and its exact expected standard-error
    // text; `name` labels failures.
    struct Case
    {
        const char* name;
        const char* script;
        int exitCode;
        const char* err;
    };
    // In each case the hook's error text, with its script line, reaches the surrounding pcall even
    // though the engine raises it while destroying or walking objects. After a failed delete or
    // cleanup, the objects are still gone. When two hooks fail, both run (failures is 2), but only
    // the first message is kept. Inside a coroutine, an engine call's hook error surfaces from
    // resume as a real error. Uncaught, it ends the run, prefixed with resume's own line, 4. A
    // hook that yields gives the C-call boundary error whether or not it runs in a coroutine.
    const Case cases[] = {
        {"deleted scene", R"(
local scene = Qel.Scene:new()
local a = Qel.Lua__Actor:new()
scene.actors:Add(a)
a:tolua__set_instance({OnBasePathChanged = function() error('hook failed') end})
Print(select(2, pcall(function() scene:delete() end)))
Print(select(2, pcall(function() return a.name end)))
)",
         0,
         "Main.lua:5: hook failed\n"
         "Main.lua:7: Qel.Actor.name: argument #1 (self) is an object that was deleted\n"},
        {"root scene cleared", R"(
local vars = Qel.VarManager.GetInstance()
vars:SetInteger('RenderWidth', 320) vars:SetInteger('RenderHeight', 240)
local app = Qel.Application.GetInstance() app:Startup()
local c = Qel.Actor.new() c.compound = true c.basePath = 'data/' app.rootScene.actors:Add(c)
local g = Qel.Lua__Actor.new() c.actors:Add(g)
g:tolua__set_instance({OnBasePathChanged = function() error('grandchild failed') end})
Print(select(2, pcall(app.CleanupRootScene, app)))
Print(app.rootScene.actors.count .. ' ' .. tostring(pcall(function() return g.name end)))
)",
         0,
         "Found video device \\\\.\\DISPLAY1\n"
         "GameRenderWindowSubsystem: Creating a rendering window at resolution (320x240)\n"
         "Main.lua:7: grandchild failed\n"
         "0 false\n"},
        // Of two failing hooks the first one's error is reported.
        {"two failing hooks", R"(
local scene = Qel.Scene:new()
local failures = 0
for i = 1, 2 do
  local a = Qel.Lua__Actor:new()
  scene.actors:Add(a)
  a:tolua__set_instance({OnBasePathChanged = function() failures = failures + 1 error('failure ' .. failures) end})
end
Print(select(2, pcall(function() scene:delete() end)))
Print(failures)
)",
         0, "Main.lua:7: failure 1\n2\n"},
        {"collected scene", R"(
collectgarbage('stop')
do
  local s = Qel.Scene.new_local()
  local b = Qel.Lua__Actor.new() s.actors:Add(b)
  b:tolua__set_instance({OnBasePathChanged = function() error('collected scene failed') end})
end
Print(select(2, pcall(collectgarbage)))
Print(tostring(pcall(collectgarbage)))
)",
         0, "Main.lua:6: collected scene failed\ntrue\n"},
        // The state's links are made first, so the scene is freed before
        // them as the state closes.
        {"state closed at the end of the run", R"(
Qel.Lua__Actor.new_local():tolua__set_instance({})
scene = Qel.Scene.new_local()
local b = Qel.Lua__Actor.new() scene.actors:Add(b)
b:tolua__set_instance({OnBasePathChanged = function() error('closing failed') end})
Print('end of script')
)",
         1, "end of script\nLua error has occurred: Main.lua:5: closing failed\n"},
        {"coroutine", R"(
local a = Qel.Lua__Actor.new()
a:tolua__set_instance({Update = function(self, ms) error('hook error ' .. ms) end})
local co = coroutine.create(function() Qel.Actor.Update(a, 3) end)
Print(select(2, pcall(coroutine.resume, co)))
co = coroutine.create(function() return pcall(Qel.Actor.Update, a, 4) end)
Print(select(3, coroutine.resume(co)))
a:tolua__set_instance({Update = function() coroutine.yield() end})
co = coroutine.create(function() Qel.Actor.Update(a, 5) end)
Print(select(2, pcall(coroutine.resume, co)))
Print(select(2, pcall(Qel.Actor.Update, a, 6)))
a:delete()
)",
         0,
         "Main.lua:3: hook error 3\n"
         "Main.lua:3: hook error 4\n"
         "attempt to yield across metamethod/C-call boundary\n"
         "attempt to yield across metamethod/C-call boundary\n"},
        {"method look-up that fails", R"(
local failing = setmetatable({}, {__index = function(t, name) error('no ' .. name) end})
local scene = Qel.Scene:new()
local a = Qel.Lua__Actor.new()
scene.actors:Add(a)
a:tolua__set_instance(failing)
Print(select(2, pcall(coroutine.resume, coroutine.create(function() Qel.Actor.Update(a, 3) end))))
Print(select(2, pcall(function() scene:delete() end)))
)",
         0, "Main.lua:2: no Update\nMain.lua:2: no OnBasePathChanged\n"},
        {"coroutine, uncaught", R"(
local a = Qel.Lua__Actor.new()
a:tolua__set_instance({Update = function(self, ms) error('hook error ' .. ms) end})
coroutine.resume(coroutine.create(function() Qel.Actor.Update(a, 3) end))
)",
         1, "Lua error has occurred: Main.lua:4: Main.lua:3: hook error 3\n"},
    };
    // Every case runs as its own brisko process.
    for (const Case& c : cases)
    {
        // SCOPED_TRACE adds the case name to any failure reported inside this iteration.
        SCOPED_TRACE(c.name);
        Outcome outcome = RunGame(c.script);
        // `exited` is false when the process died by signal, so a crash shows up as its own
        // failure before the status and text checks.
        EXPECT_TRUE(outcome.exited) << outcome.err;
        EXPECT_EQ(c.exitCode, outcome.exitCode) << outcome.err;
        EXPECT_EQ(c.err, outcome.err);
    }
}

// A finalizer that runs as the state closes binds a value to an actor the
// root scene keeps: the link goes with the others the closing state drops,
// and the application's shut-down afterwards runs no hook.
TEST(ScriptWrappersE2E, BindingsMadeAsTheStateClosesAreDropped)
{
    // The finalizer's binding is tried both as the first binding of the run and after an earlier
    // bound actor that is already in the root scene.
    const char* const bindings[] = {
        // The first binding of the run.
        "",
        // After others, which the closing state drops.
        "early = Qel.Lua__Actor.new() early:tolua__set_instance({}) app.rootScene.actors:Add(early)\n",
    };
    for (const char* before : bindings)
    {
        SCOPED_TRACE(before);
        // newproxy(true) gives a userdata whose metatable can hold __gc. Its finalizer runs only
        // as the state closes after 'end' is printed. It then binds a hooked actor and adds it to
        // the root scene, which Startup created.
        Outcome outcome = RunGame(std::string(R"(
local vars = Qel.VarManager.GetInstance()
vars:SetInteger('RenderWidth', 320) vars:SetInteger('RenderHeight', 240)
app = Qel.Application:GetInstance()
app:Startup()
)") + before + R"(
keep = newproxy(true)
getmetatable(keep).__gc = function()
  local a = Qel.Lua__Actor:new()
  a:tolua__set_instance({OnBasePathChanged = function() Print('hook') end})
  app.rootScene.actors:Add(a)
end
Print('end')
)");
        // ASSERT stops the whole test on a signal, since the exit code of a killed process means
        // nothing.
        ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal << "\n" << outcome.err;
        EXPECT_EQ(0, outcome.exitCode) << outcome.err;
        // Exactly one 'hook' line is expected after 'end'. However the hook is reached during the
        // finalizer's Add and the shutdown that follows, it runs at most once.
        EXPECT_EQ("Found video device \\\\.\\DISPLAY1\n"
                  "GameRenderWindowSubsystem: Creating a rendering window at resolution (320x240)\n"
                  "end\nhook\n",
                  outcome.err);
    }
}
} // namespace

namespace
{
// A hook that puts a new actor in front of the child it runs for moves that
// child one place on: each walk over the children still reaches it once.
TEST(ScriptWrappersE2E, WalksReachEachChildOnceWhateverAHookAdds)
{
    // `walk` is the script text that builds root, adds one hooked child through `add`, then starts
    // the walk under test.
    struct Case
    {
        const char* name;
        const char* walk;
    };
    const Case cases[] = {
        {"update", "root = Qel.Actor:new() root.compound = true\n"
                   "add('Lua__Actor', 'Update') root:Update(10)"},
        {"update of a scene's child", "root = Qel.Scene:new()\n"
                                      "add('Lua__Actor', 'Update') root:SafeUpdate(10)"},
        {"base path", "root = Qel.Actor:new() root.compound = true\n"
                      "add('Lua__Actor', 'OnBasePathChanged') root.basePath = 'data/'"},
        {"hit test", "root = Qel.Lua__Graphic:new() root.compound = true\n"
                     "root.hitTestMethod = Qel.HIT_TEST_CHILDREN root:Update(0)\n"
                     "add('Lua__Graphic', 'HitTestInContext')\n"
                     "root:HitTestInContext(root:CalcFullRenderContext(), Qel.Vector2(0, 0))"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each hook call inserts a new actor at index 0, which pushes the hooked child one place
        // on. Inserts stop after 1000 calls, so a walk that met the child again after every insert
        // would end at "1001 1001" instead of the expected "1 2". Setting root to nil before
        // delete makes the hooks return early during deletion.
        Outcome outcome = RunGame(std::string(R"(
local calls = 0
function add(class, hook)
  local child = Qel[class]:new()
  root.actors:Add(child)
  child:tolua__set_instance({[hook] = function()
    if not root then return end
    calls = calls + 1
    if calls <= 1000 then root.actors:Insert(0, Qel.Actor:new()) end
  end})
end
)") + c.walk + R"(
Print(calls .. ' ' .. root.actors.count)
local r = root root = nil r:delete()
)");
        ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal << "\n" << outcome.err;
        EXPECT_EQ(0, outcome.exitCode) << outcome.err;
        // "1 2" means one hook call and two children: the hooked child plus the single actor
        // inserted in front of it.
        EXPECT_EQ("1 2\n", outcome.err);
    }
}
} // namespace

namespace
{
// A hook that puts a new actor in front of its child and walks the children
// again, the same way, inside the walk: each walk keeps its own place, so
// the outer one goes on after that child and reaches every child once.
TEST(ScriptWrappersE2E, AWalkInsideAWalkKeepsTheOuterWalksPlace)
{
    // Each case gives the root, the class and hook name for the children, and a walk() that starts
    // the walk being tested.
    struct Case
    {
        const char* name;
        const char* setup;
    };
    const Case cases[] = {
        {"update", "root = Qel.Scene:new() class, hook = 'Lua__Actor', 'Update'\n"
                   "function walk() root:Update(0) end"},
        {"base path",
         "root = Qel.Actor:new() root.compound = true class, hook = 'Lua__Actor', 'OnBasePathChanged'\n"
         "function walk() root.basePath = 'data/' end"},
        {"hit test",
         "root = Qel.Lua__Graphic:new() root.compound = true\n"
         "root.hitTestMethod = Qel.HIT_TEST_CHILDREN root:Update(0)\n"
         "class, hook = 'Lua__Graphic', 'HitTestInContext'\n"
         "function walk() root:HitTestInContext(root:CalcFullRenderContext(), Qel.Vector2(0, 0)) end"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A, B and C are hooked children, and counting starts only once `armed` is set. B's hook
        // at depth 0 inserts an actor at index 0 and walks again. In the nested walk, depth is 1,
        // so B does nothing more. The over-1000 error ends an endless walk, and pcall turns it
        // into ok being false.
        Outcome outcome = RunGame(std::string(c.setup) + R"(
local counts, depth, armed = {}, 0, false
local function make(name)
  local a = Qel[class]:new()
  a:tolua__set_instance({[hook] = function()
    if not armed then return end
    counts[name] = (counts[name] or 0) + 1
    if counts[name] > 1000 then error(name .. ' reached ' .. counts[name] .. ' times') end
    if name == 'B' and depth == 0 then
      depth = 1 root.actors:Insert(0, Qel.Actor:new()) walk() depth = 0
    end
  end})
  root.actors:Add(a)
end
make('A') make('B') make('C')
armed = true
local ok = pcall(walk)
armed = false
Print(tostring(ok) .. ' ' .. counts.A .. ' ' .. counts.B .. ' ' .. counts.C .. ' ' .. root.actors.count)
root:delete()
)");
        ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal << "\n" << outcome.err;
        EXPECT_EQ(0, outcome.exitCode) << outcome.err;
        // The outer walk reaches A, then B, whose nested walk reaches A, B and C; the outer walk
        // then goes on to C. That gives 2 for each child, and four children counting the inserted
        // actor.
        EXPECT_EQ("true 2 2 2 4\n", outcome.err);
    }
}
} // namespace

namespace
{
// A walk nested inside another takes over the mark the outer one left on a
// child: the child moved to another parent that the hook walks, or a
// sibling took it out during a walk of its own parent and the hook put it
// back. The outer walk must not meet it again (it did, without end). The
// base path walk is left out: adding an actor to a list runs its hook too.
TEST(ScriptWrappersE2E, AWalkThatTakesOverAChildsMarkKeepsTheOuterWalksPlace)
{
    // Kind fixes how roots are made, which child class and hook are used, and what walk(r) does.
    struct Kind
    {
        const char* name;
        const char* setup;
    };
    const Kind kinds[] = {
        {"update", "function make() return Qel.Scene:new() end class, hook = 'Lua__Actor', 'Update'\n"
                   "function walk(r) r:Update(0) end"},
        {"hit test", "function make() local r = Qel.Lua__Graphic:new() r.compound = true\n"
                     "  r.hitTestMethod = Qel.HIT_TEST_CHILDREN r:Update(0) return r end\n"
                     "class, hook = 'Lua__Graphic', 'HitTestInContext'\n"
                     "function walk(r) r:HitTestInContext(r:CalcFullRenderContext(), Qel.Vector2(0, 0)) end"},
    };
    struct Route
    {
        const char* name;
        const char* hooks;
        const char* expected;
    };
    // Route 1: B's outer step moves B to `other`, walks `other`, then puts B back at index 0 of
    // root. This counts A once, B twice and C once. Route 2: A's outer step walks root. Inside,
    // B's nested step extracts A, and A's step puts it back afterwards. Each child is then counted
    // once nested and once outer, giving 2 2 2.
    const Route routes[] = {
        {"moved to another parent and walked there",
         "B = function(a) root.actors:Extract(a) other.actors:Add(a) walk(other)\n"
         "  other.actors:Extract(a) root.actors:Insert(0, a) end",
         "true 1 2 1\n"},
        {"taken out by a sibling in a nested walk, put back after",
         "A = function(a) walk(root) if root.actors:IndexOf(a) < 0 then root.actors:Insert(0, a) end end\n"
         "nestedB = function(a) if root.actors:IndexOf(actors.A) >= 0 then root.actors:Extract(actors.A) end "
         "end",
         "true 2 2 2\n"},
    };
    for (const Kind& kind : kinds)
        for (const Route& route : routes)
        {
            SCOPED_TRACE(std::string(kind.name) + ", " + route.name);
            // route.hooks assigns the locals A, B and nestedB, which were declared just before it.
            // A hook's step is taken from `outer` at depth 0 and from `nested` otherwise, with
            // depth raised around the call. tostring keeps the Print working when a child was
            // never counted.
            Outcome outcome = RunGame(std::string(kind.setup) + "\nroot, other = make(), make()\n" + R"(
local counts, depth, armed, actors = {}, 0, false, {}
local A, B, nestedB
)" + route.hooks + R"(
local outer = {A = A, B = B}
local nested = {B = nestedB}
local function add(name)
  local a = Qel[class]:new()
  actors[name] = a
  a:tolua__set_instance({[hook] = function()
    if not armed then return end
    counts[name] = (counts[name] or 0) + 1
    if counts[name] > 1000 then error(name .. ' reached ' .. counts[name] .. ' times') end
    local step = (depth == 0 and outer or nested)[name]
    if step then depth = depth + 1 step(a) depth = depth - 1 end
  end})
  root.actors:Add(a)
end
add('A') add('B') add('C')
armed = true
local ok, message = pcall(walk, root)
armed = false
Print(tostring(ok) .. ' ' .. tostring(counts.A) .. ' ' .. tostring(counts.B) .. ' ' .. tostring(counts.C))
if not ok then Print(message) end
root:delete() other:delete()
)");
            ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal << "\n" << outcome.err;
            EXPECT_EQ(0, outcome.exitCode) << outcome.err;
            // Each kind is run with each route, and an endless walk shows up as ok being false
            // followed by the over-1000 message.
            EXPECT_EQ(route.expected, outcome.err);
        }
}
} // namespace
