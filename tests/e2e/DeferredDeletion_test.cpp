// Scripts that delete objects, or let the collector free them, while the
// engine is still inside a call on them, their parent or their collection's
// owner: the real brisko survives each, and later use of what was deleted is
// a script error. Run in the sanitizer build, a use of freed memory ends the
// run with a report instead.
#include "tests/e2e/BriskoProcess.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>
#include <string>

namespace
{
using QelTest::Outcome;
using QelTest::RunBrisko;
using TempDirectory = QelTest::TemporaryDirectory;

// `try(f)` prints "ok" or the error without its position.
const char* const Prelude = R"(
function show(...) local t = {...} for i = 1, select('#', ...) do t[i] = tostring(t[i]) end Print(table.concat(t, ' ')) end
function try(f, ...)
  local ok, message = pcall(f, ...)
  Print(ok and 'ok' or (tostring(message):gsub('^[^:]*:%d+: ', '', 1)))
end
app = Qel.Application.GetInstance()
actorClass = Qel.ClassRegistry:FindClass('Qel::Actor')
-- A script class whose objects report it; `make` builds each instance.
function ScriptClass(name, make, constructor)
  local class = (constructor or Qel.Lua__ClassInfo.new)(Qel.Lua__ClassInfo, name, actorClass)
  class:tolua__set_instance({CreateInstance = function() return make(class) end})
  return class
end
)";

// A scene whose slider and edit take their value and text from key frames
// on the scene's clock.
const char* const AnimatedScene = R"(
function AnimatedScene(hooks)
  local scene = Qel.Lua__Scene.new()
  app.rootScene.actors:Add(scene)
  local slider = Qel.Slider.new() slider.name = 'slider' scene.actors:Add(slider)
  local edit = Qel.Edit.new() edit.name = 'edit' scene.actors:Add(edit)
  slider.animators:Create('Value') edit.animators:Create('Text')
  slider.value = 0 edit.text = 'a' slider:CaptureAll(0) edit:CaptureAll(0)
  slider.value = 100 edit.text = 'b' slider:CaptureAll(10) edit:CaptureAll(10)
  edit.text = 'a'
  scene:tolua__set_instance(hooks)
  return scene, slider, edit
end
)";

// Shows an object of the script class `Pointer` as the cursor over the
// whole screen and runs the main loop for five frames (counted in `frames`);
// `onFrame` runs in each.
const char* const CursorLoop = R"(
frames = 0
function RunWithCursor(Pointer, onFrame)
  local cursor = Qel.ClassRegistry:CreateObject(Pointer.className)
  local function marker(name, frame, command) local m = Qel.Marker.new() m.name, m.frame, m.command = name, frame, command cursor.markers:Add(m) end
  marker('Loop', 0, Qel.MARKER_PLAY) marker('FadeOut', 10, Qel.MARKER_STOP)
  -- Wherever the headless pointer is.
  local area = Qel.Graphic() area.size = Qel.Vector2(4000, 4000) area.position = Qel.Vector2(-2000, -2000)
  app.rootScene.actors:Add(area)
  area:SetCursor(0, cursor)
  listener = Qel.Lua__ApplicationListener.new_local()
  listener:tolua__set_instance({OnUpdate = function()
    frames = frames + 1
    if onFrame then onFrame(frames) end
    if frames == 5 then app:Terminate() end
  end})
  app:SetListener(listener)
  app:MainLoop()
  app:CleanupCursorManager() cursor:delete() Pointer:delete()
end
)";

// Written to every game directory as Dialog.scene; its one actor named "fresh" is what the reload
// case expects to find after Qel.LoadSceneFromFile replaces the scene's actors, hence "1 fresh" in
// that case's expected text.
const char* const DialogScene = R"("Qel::RootScene" {
	Modal false
	Actors [ "Qel::Actor" { Name "fresh" } ]
}
)";

// One scenario. `trigger` and `deletion` only label the run in the test's trace. `script` runs
// after the shared helpers. `expected` is the whole of standard error once WithoutOpening has
// stripped the window lines.
struct Case
{
    // The engine call that is still in progress when the deletion happens, such as an Update
    // inside SafeUpdate or an OnBasePathChanged inside Add.
    const char* trigger;
    // What takes the object away inside that call: an explicit delete, the Lua collector, a
    // clean-up member of the application, or a reload or removal.
    const char* deletion;
    // Lua appended after Prelude, AnimatedScene and CursorLoop, so it may call show, try,
    // ScriptClass, AnimatedScene and RunWithCursor and use the globals app and actorClass.
    const char* script;
    // Compared byte for byte, so each printed line ends in a newline and try's messages appear
    // without their chunk and line prefix.
    const char* expected;
};

// Each case runs in a brisko process of its own, so one case's deletions cannot reach the next.
// The expected texts record that SafeUpdate(100) hands the Update hook 49 ms. In the collector
// case the hook is called three times, with 49, 49 and 2, which add up to the 100 given.
const Case Cases[] = {
    {"Update during SafeUpdate", "delete of itself", R"(
local a = Qel.Lua__Actor.new()
a:tolua__set_instance({Update = function(self, ms) show('update', ms) a:delete() end})
a:SafeUpdate(100)
try(function() return a.name end)
)",
     "update 49\nQel.Actor.name: argument #1 (self) is an object that was deleted\n"},

    {"a child's Update in its parent's update loop", "delete of the parent", R"(
local root = Qel.Actor.new_local() root.compound = true
local parent = Qel.Actor.new() parent.compound = true root.actors:Add(parent)
local first = Qel.Lua__Actor.new() parent.actors:Add(first)
local second = Qel.Lua__Actor.new() parent.actors:Add(second)
local last = Qel.Lua__Actor.new() root.actors:Add(last)
first:tolua__set_instance({Update = function() Print('first') parent:delete() end})
second:tolua__set_instance({Update = function() Print('second') end})
last:tolua__set_instance({Update = function() Print('last') end})
root:SafeUpdate(10)
show(root.actors.count)
try(function() return second.name end)
)",
     // The list closed up over the parent: the walk still reaches the actor
     // after it, in the same frame.
     "first\nlast\n1\nQel.Actor.name: argument #1 (self) is an object that was deleted\n"},

    {"a child's Update in its parent's update loop", "clean-up of the root scene", R"(
app:Startup()
local parent = Qel.Actor.new() parent.compound = true app.rootScene.actors:Add(parent)
local child = Qel.Lua__Actor.new() parent.actors:Add(child)
child:tolua__set_instance({Update = function() Print('update') app:CleanupRootScene() end})
app.rootScene:SafeUpdate(100)
show(app.rootScene.actors.count)
try(function() return child.name end)
)",
     "update\n0\nQel.Actor.name: argument #1 (self) is an object that was deleted\n"},

    {"Update during SafeUpdate", "collector of the parent", R"(
collectgarbage('stop')
local parent = Qel.Actor.new_local() parent.compound = true
local child = Qel.Lua__Actor.new() parent.actors:Add(child)
child:tolua__set_instance({Update = function(self, ms) show('update', ms) collectgarbage('collect') end})
parent = nil
child:SafeUpdate(100)
try(function() return child.name end)
)",
     "update 49\nupdate 49\nupdate 2\nQel.Actor.name: argument #1 (self) is an object that was deleted\n"},

    {"OnBasePathChanged during Add", "collector of the collection's owner", R"(
collectgarbage('stop')
local owner = Qel.Actor.new_local() owner.compound = true
local actors = owner.actors
owner = nil
local child = Qel.Lua__Actor.new()
child:tolua__set_instance({OnBasePathChanged = function() Print('moved') collectgarbage('collect') end})
actors:Add(child)
try(function() return actors.count end)
try(function() return child.name end)
)",
     // Moved in, then out when its owner goes.
     "moved\nmoved\nQel.ActorCollection.count: argument #1 (self) is an object that was deleted\n"
     "Qel.Actor.name: argument #1 (self) is an object that was deleted\n"},

    {"OnBasePathChanged during Insert", "collector of the collection's owner", R"(
collectgarbage('stop')
local owner = Qel.Actor.new_local() owner.compound = true
local actors = owner.actors
owner = nil
local child = Qel.Lua__Actor.new()
child:tolua__set_instance({OnBasePathChanged = function() Print('moved') collectgarbage('collect') end})
actors:Insert(0, child)
try(function() return child.name end)
)",
     "moved\nmoved\nQel.Actor.name: argument #1 (self) is an object that was deleted\n"},

    {"OnBasePathChanged during Clear", "delete of the collection's owner", R"(
local owner = Qel.Actor.new() owner.compound = true
local children = {}
for i = 1, 3 do
  local child = Qel.Lua__Actor.new() owner.actors:Add(child) children[i] = child
  child:tolua__set_instance({OnBasePathChanged = function() Print('left ' .. i) if i == 1 then owner:delete() end end})
end
local actors = owner.actors
actors.ownsObjects = false
actors:Clear()
try(function() return owner.name end)
for i = 1, 3 do show(children[i].parent) children[i]:delete() end
)",
     "left 1\nleft 2\nleft 3\nQel.Actor.name: argument #1 (self) is an object that was "
     "deleted\nnil\nnil\nnil\n"},

    {"GetValue during DumpObject", "delete of the object written", R"(
local Bird = ScriptClass('Bird', function(class) local a = Qel.Actor.new() a:OverrideClassInfo(class) return a end)
local victim
local song = Qel.Lua__StringPropertyInfo:new('Song', Bird, 0)
song:tolua__set_instance({GetValue = function() if victim then local v = victim victim = nil v:delete() end return 'tweet' end,
  SetValue = function() end})
Bird:RegisterProperty(song)
local bird = Qel.ClassRegistry:CreateObject('Bird')
victim = bird
show(#Qel.DumpObject(bird) > 0)
try(function() return bird.name end)
Bird:delete()
)",
     "true\nQel.Actor.name: argument #1 (self) is an object that was deleted\n"},

    {"SetValue during Assign", "delete of the source read", R"(
local Bird = ScriptClass('Bird', function(class) local a = Qel.Actor.new() a:OverrideClassInfo(class) return a end)
local source
local song = Qel.Lua__StringPropertyInfo:new('Song', Bird, 0)
song:tolua__set_instance({GetValue = function() return 'tweet' end,
  SetValue = function(self, object, value) Print('set ' .. value) if source then local s = source source = nil s:delete() end end})
Bird:RegisterProperty(song)
source = Qel.ClassRegistry:CreateObject('Bird')
source.name = 'source'
local target = Qel.ClassRegistry:CreateObject('Bird')
local kept = source
target:Assign(source)
show(target.name)
try(function() return kept.name end)
target:delete() Bird:delete()
)",
     "set tweet\nsource\nQel.Actor.name: argument #1 (self) is an object that was deleted\n"},

    {"CreateInstance during DumpObject", "the writer's deletion of a kept instance", R"(
local kept
local Bird = ScriptClass('Bird', function(class) return kept end)
kept = Qel.Actor.new() kept:OverrideClassInfo(Bird) kept.name = 'kept'
show(#Qel.DumpObject(kept) > 0)
try(function() return kept.name end)
Bird:delete()
)",
     "true\nQel.Actor.name: argument #1 (self) is an object that was deleted\n"},

    {"CreateInstance while a scene file is read", "delete of the class", R"(
local calls = 0
local Bird
local Other
Bird = ScriptClass('Bird', function()
  calls = calls + 1
  if calls == 1 then
    -- The class goes; another takes its name, and the reader asks again.
    Bird:delete()
    Other = Qel.Lua__ClassInfo:new('Bird', actorClass)
    return nil
  end
  local a = Qel.Actor.new() a:OverrideClassInfo(Other) return a
end)
local scene = Qel.CreateSceneFromFile('Birds.scene')
show(calls, scene.actors:Get(0).className)
try(function() return Bird.className end)
scene:delete() Other:delete()
)",
     "2 Bird\nQel.ClassInfo.className: argument #1 (self) is an object that was deleted\n"},

    {"CreateInstance while a scene file is read", "collector of the class", R"(
collectgarbage('stop')
local calls = 0
local Other
local Bird = Qel.Lua__ClassInfo:new_local('Bird', actorClass)
Bird:tolua__set_instance({CreateInstance = function()
  calls = calls + 1
  if calls == 1 then
    Other = Qel.Lua__ClassInfo:new('Bird', actorClass)
    collectgarbage('collect')
    return nil
  end
  local a = Qel.Actor.new() a:OverrideClassInfo(Other) return a
end})
Bird = nil
local scene = Qel.CreateSceneFromFile('Birds.scene')
show(calls, scene.actors:Get(0).className)
scene:delete() Other:delete()
)",
     "2 Bird\n"},

    {"OnSliderChange of an animated value", "delete of the slider", R"(
app:Startup()
local scene, slider
scene, slider = AnimatedScene({OnSliderChange = function(self, s) show('slider', s.value) slider:delete() end})
scene.currentTime = 250
show(scene.actors.count)
try(function() return slider.value end)
)",
     "slider 50\n1\nQel.Slider.value: argument #1 (self) is an object that was deleted\n"},

    {"OnSliderChange of an animated value", "delete of its scene", R"(
app:Startup()
local scene, slider
scene, slider = AnimatedScene({OnSliderChange = function(self, s) show('slider', s.value) scene:delete() end})
scene.currentTime = 250
show(app.rootScene.actors.count)
try(function() return slider.value end)
)",
     "slider 50\n0\nQel.Slider.value: argument #1 (self) is an object that was deleted\n"},

    {"OnSliderChange of an animated value", "reload of the scene file into the scene", R"(
app:Startup()
local scene, slider
scene, slider = AnimatedScene({OnSliderChange = function(self, s) show('slider', s.value) Qel.LoadSceneFromFile(scene, 'Dialog.scene') end})
scene.currentTime = 250
show(scene.actors.count, scene.actors:Get(0).name)
try(function() return slider.value end)
)",
     "slider 50\n1 fresh\nQel.Slider.value: argument #1 (self) is an object that was deleted\n"},

    {"OnEditChange of an animated text", "removal of the edit from its scene", R"(
app:Startup()
local scene, slider, edit
scene, slider, edit = AnimatedScene({OnEditChange = function(self, e) show('edit', e.text) scene.actors:Remove(edit) end})
scene.currentTime = 500
show(scene.actors.count)
try(function() return edit.text end)
)",
     "edit b\n1\nQel.Edit.text: argument #1 (self) is an object that was deleted\n"},

    {"OnEditChange of an animated text", "clean-up of the root scene", R"(
app:Startup()
local scene, slider, edit = AnimatedScene({OnEditChange = function(self, e) show('edit', e.text) app:CleanupRootScene() end})
scene.currentTime = 500
show(app.rootScene.actors.count)
try(function() return scene.name end)
)",
     "edit b\n0\nQel.Actor.name: argument #1 (self) is an object that was deleted\n"},

    {"a cursor's Update", "clean-up of the cursor manager", R"(
app:Startup()
local cleaned = false
RunWithCursor(ScriptClass('Pointer', function(class)
  local g = Qel.Lua__Graphic.new() g:OverrideClassInfo(class)
  g:tolua__set_instance({Update = function(self, ms)
    -- Past the updates of its start, in the cursor manager's own.
    if ms > 0 and not cleaned then cleaned = true Print('cleanup') app:CleanupCursorManager() end
  end})
  return g
end))
show(frames, cleaned)
)",
     "cleanup\n5 true\n"},

    {"a cursor's Update", "stop and clean-up of the cursor manager", R"(
app:Startup()
local cleaned = false
RunWithCursor(ScriptClass('Pointer', function(class)
  local g = Qel.Lua__Graphic.new() g:OverrideClassInfo(class)
  g:tolua__set_instance({Update = function(self, ms)
    if ms > 0 and not cleaned then cleaned = true Print('cleanup') g:StopAnimation() app:CleanupCursorManager() end
  end})
  return g
end))
show(frames, cleaned)
)",
     "cleanup\n5 true\n"},

    // Two copies of the cursor from the second frame on (the switch makes a
    // new one): the one that fades out is drawn first.
    {"a cursor's RenderInContext", "clean-up of the cursor manager", R"(
app:Startup()
local cleaned = false
RunWithCursor(ScriptClass('Pointer', function(class)
  local g = Qel.Lua__Graphic.new() g:OverrideClassInfo(class)
  g:tolua__set_instance({RenderInContext = function(self, context)
    if frames > 1 and not cleaned then cleaned = true Print('cleanup') app:CleanupCursorManager() end
  end})
  return g
end), function(frame) if frame == 2 then app.systemCursorsEnabled = false end end)
show(frames, cleaned)
)",
     "cleanup\n5 true\n"},

    {"a skin piece's Update", "a new visual name given by the piece", R"(
app:Startup()
local button
local Hooked = ScriptClass('Hooked', function(class)
  local a = Qel.Lua__Actor.new() a:OverrideClassInfo(class)
  a:tolua__set_instance({Update = function(self, ms)
    if ms > 0 then
      button.visualName = 'piece'
      -- The clone this is part of waits for the end of the call.
      show('renamed', pcall(function() return a.className end))
    end
  end})
  return a
end)
local piece = Qel.Visual.new() piece.name = 'piece' app.skin.actors:Add(piece)
piece.actors:Add(Qel.ClassRegistry:CreateObject('Hooked'))
button = Qel.Button.new() button.visualName = 'piece' app.rootScene.actors:Add(button)
button:Update(10)
button:Update(10)
show(button.visualName)
button:delete() piece:delete() Hooked:delete()
)",
     "renamed true Hooked\nrenamed true Hooked\npiece\n"},

    {"a skin piece cloned by a script class", "delete of the clone", R"(
app:Startup()
local made = {}
local Piece = Qel.Lua__ClassInfo.new(Qel.Lua__ClassInfo, 'Piece', Qel.ClassRegistry:FindClass('Qel::Visual'))
Piece:tolua__set_instance({CreateInstance = function()
  local v = Qel.Visual.new() v:OverrideClassInfo(Piece) made[#made + 1] = v return v
end})
local piece = Qel.ClassRegistry:CreateObject('Piece') piece.name = 'piece' app.skin.actors:Add(piece)
local button = Qel.Button.new() button.visualName = 'piece' button.size = Qel.Vector2(30, 20)
app.rootScene.actors:Add(button)
button:Update(10)
local clone = made[#made]
clone:delete()
-- Often made where the clone was: the button places its clone, not this.
local stranger = Qel.Visual.new()
button:Update(10)
show(#made, made[#made] ~= clone, stranger.size.x, stranger.size.y)
try(function() return clone.name end)
-- From a hook the clone is retired: its button lets go of it at once.
local h = Qel.Lua__Actor.new()
h:tolua__set_instance({Update = function()
  local current = made[#made]
  current:delete()
  button:Update(10)
  show(#made, made[#made] ~= current)
end})
h:SafeUpdate(10)
h:delete() button:delete() piece:delete() Piece:delete() stranger:delete()
)",
     "3 true 100 100\nQel.Actor.name: argument #1 (self) is an object that was deleted\n4 true\n"},

    {"a frame of the main loop", "delete of the parent from a hook", R"(
app:Startup()
local frames = 0
local holder = Qel.Actor.new() holder.compound = true app.rootScene.actors:Add(holder)
local actor = Qel.Lua__Actor.new() holder.actors:Add(actor)
local after = Qel.Lua__Actor.new() holder.actors:Add(after)
actor:tolua__set_instance({Update = function() if frames == 1 then holder:delete() end end})
after:tolua__set_instance({Update = function() if frames == 1 then Print('after') end end})
listener = Qel.Lua__ApplicationListener.new_local()
listener:tolua__set_instance({OnUpdate = function()
  frames = frames + 1
  show(frames, app.rootScene.actors.count)
  if frames == 3 then app:Terminate() end
end})
app:SetListener(listener)
app:MainLoop()
try(function() return actor.name end)
)",
     "1 1\n2 0\n3 0\nQel.Actor.name: argument #1 (self) is an object that was deleted\n"},
};

// The run prints the window's opening first when the application starts.
std::string WithoutOpening(const std::string& err)
{
    // Works on a copy, so the outcome's own standard error stays as read for the failure messages.
    std::string text = err;
    // Each listed line must match exactly, newline included. The C++ escapes double every
    // backslash of the printed device name, so the source shows four where the output has two.
    for (const char* line : {"Found video device \\\\.\\DISPLAY1\n"})
    {
        // Only the first occurrence is removed; a second copy of the line would remain and fail
        // the comparison.
        const size_t at = text.find(line);
        // Runs that never start the application print no such line, and their text passes through
        // unchanged.
        if (at != std::string::npos)
            text.erase(at, std::string(line).size());
    }
    // The window line is matched only by its start. The erase below runs to that line's newline,
    // so whatever follows the prefix on the line goes with it.
    const std::string window = "GameRenderWindowSubsystem: Creating a rendering window";
    // As with the device line, only the first occurrence is found and removed.
    const size_t at = text.find(window);
    // If no newline follows, find returns npos, and npos + 1 wraps to 0. The count 0 - at then
    // wraps to a huge value, which erase clamps, so the rest of the text is removed.
    if (at != std::string::npos)
        text.erase(at, text.find('\n', at) + 1 - at);
    // Holds the script's own output plus anything else brisko wrote; Finish has already taken out
    // the preloading thread's announcement lines.
    return text;
}

// Every case of Cases runs in turn within this one test; a failure names its case through the
// trace label set in the loop.
TEST(DeferredDeletion, ObjectsDeletedInsideEngineCallsOutliveThoseCalls)
{
    // Cases run in array order, each in a fresh directory and process, so their order does not
    // change their outcomes.
    for (const Case& test : Cases)
    {
        // Labels failures as, for example, "Update during SafeUpdate x delete of itself"; several
        // cases share a trigger, so the deletion is needed to tell them apart.
        SCOPED_TRACE(std::string(test.trigger) + " x " + test.deletion);
        // A new directory per case; RunBrisko makes it brisko's working directory, so the scene
        // files and Main.lua below are found by their bare names.
        TempDirectory game;
        // Read only by the case that reloads Dialog.scene into an animated scene; the other cases
        // ignore it.
        game.Write("Dialog.scene", DialogScene);
        // Birds.scene holds one actor of class "Bird". Reading it asks the script class registered
        // under that name for an instance, which is why the two CreateInstance cases count their
        // calls and expect 2.
        game.Write("Birds.scene", "\"Qel::RootScene\" {\n\tActors [ \"Bird\" { } ]\n}\n");
        // The helpers come first and the case's script last. Every global the script calls (app,
        // actorClass, ScriptClass, AnimatedScene, RunWithCursor, show, try) is therefore defined
        // before the script runs.
        game.Write("Main.lua", std::string(Prelude) + AnimatedScene + CursorLoop + test.script);
        // Uses the defaults: a new object namespace, Instance::MustBeFree and the sixty-second
        // deadline. RunBrisko reads both pipes to the end and waits for the exit; a run that
        // overstays is killed and the test throws with its output so far.
        Outcome outcome = RunBrisko(game.Path());
        // A case that ends in a signal hides none of the others.
        EXPECT_TRUE(outcome.exited) << "signal " << outcome.signal << "\n" << outcome.err;
        // A script error that escapes to the top would presumably show in the exit code; every
        // expected error here is caught by try, so each case must end with zero.
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        // What the scripts Print arrives on standard error, as these expected texts show; nothing
        // is compared on standard output.
        EXPECT_EQ(WithoutOpening(outcome.err), test.expected);
    }
}
// Members a script can call by hand: collecting a box empties it, and what
// the application keeps for itself cannot be deleted.
struct ByHand
{
    // Run after Prelude alone; AnimatedScene, CursorLoop and the scene files are not part of these
    // runs.
    const char* script;
    // The complete standard error after WithoutOpening, compared exactly as in the first test.
    const char* expected;
};

// Calling __gc by hand on a box empties it, so later reads or writes report a deleted object. The
// second case checks that a box made afterwards is a different box (rawequal false) and keeps its
// own values, 7 and 8. The last two show that deleting the root scene or the skin is refused.
// app.skin reports Qel.RootScene.delete and class Qel::RootScene, so the skin is itself a root
// scene object.
const ByHand ByHandCases[] = {
    {R"(
local a = Qel.Actor.new_local() a.name = 'a'
Qel.Actor.__gc(a)
try(function() return a.name end)
)",
     "Qel.Actor.name: argument #1 (self) is an object that was deleted\n"},
    {R"(
local v = Qel.Vector2(1, 2)
Qel.Vector2.__gc(v)
local w = Qel.Vector2(7, 8)
show(rawequal(v, w))
try(function() v.x = 3 end)
show(w.x, w.y)
)",
     "false\nQel.Vector2.x: argument #1 (self) is an object that was deleted\n7 8\n"},
    {R"(
app:Startup()
try(function() app.rootScene:delete() end)
try(function() Qel.Actor.delete(app.rootScene) end)
show(app.rootScene.className)
)",
     "Qel.RootScene.delete: the engine owns this object; scripts cannot delete it\n"
     "Qel.Actor.delete: the engine owns this object; scripts cannot delete it\n"
     "Qel::RootScene\n"},
    {R"(
app:Startup()
try(function() app.skin:delete() end)
show(app.skin.className)
)",
     "Qel.RootScene.delete: the engine owns this object; scripts cannot delete it\nQel::RootScene\n"},
};

// Unlike the first test, a run ended by a signal stops this test at once through ASSERT_TRUE, so
// later cases go unreported then.
TEST(DeferredDeletion, BoxesCollectedByHandEmptyAndEngineObjectsRefuseDelete)
{
    // Cases run in array order, each in its own process; the Startup calls in the last two cases
    // happen only inside their own runs.
    for (const ByHand& test : ByHandCases)
    {
        // The trace label is the whole script, since these cases carry no name of their own.
        SCOPED_TRACE(test.script);
        // A fresh directory per case; only Main.lua is written, because no case here reads a scene
        // file.
        TempDirectory game;
        // Prelude supplies try, show and app; without it the scripts would fail on their first
        // call of try.
        game.Write("Main.lua", std::string(Prelude) + test.script);
        // Same defaults as the first test: its own object namespace, MustBeFree and the
        // sixty-second deadline.
        Outcome outcome = RunBrisko(game.Path());
        // On a signal, the message prints the signal number and everything brisko wrote to
        // standard error.
        ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal << "\n" << outcome.err;
        // Every expected error is caught by try inside the script, so a non-zero exit means
        // something escaped.
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        // The root-scene and skin cases call app:Startup, so their text has the window lines that
        // WithoutOpening removes.
        EXPECT_EQ(WithoutOpening(outcome.err), test.expected);
    }
}
} // namespace
