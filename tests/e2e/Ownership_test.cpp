// What the engine holds, and what another owner holds, offered to every way
// a script can give an object an owner, through the real brisko: each offer
// is a script error with the engine's own text, and the run then goes on
// and ends without freeing anything twice (the sanitizer build reports a
// double free or a use of freed memory, the normal build may crash).
#include "tests/e2e/BriskoProcess.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace
{
using QelTest::Outcome;
using QelTest::RunBrisko;
using TempDirectory = QelTest::TemporaryDirectory;

// Every offer, made once. `keep` and `glyph` come back from script classes'
// CreateInstance: the cursor manager's copy of a cursor, and a font's glyph
// read from a font file.
const char* const Prelude = R"(
function show(...) local t = {...} for i = 1, select('#', ...) do t[i] = tostring(t[i]) end Print(table.concat(t, ' ')) end
app = Qel.Application.GetInstance()
app:Startup()
local registry = Qel.ClassRegistry:GetInstance()
local function class(name, base, answer)
  local c = Qel.Lua__ClassInfo(name, registry:FindClass(base))
  c:tolua__set_instance({CreateInstance = function() return answer(c) end})
  return c
end
local function cursorOf(className)
  local g = Qel.Graphic() g:OverrideClassInfo(registry:FindClass(className))
  for i, name in ipairs({'Loop', 'FadeOut'}) do
    local m = Qel.Marker.new() m.name, m.frame = name, i g.markers:Add(m)
  end
  return g
end
area = Qel.Graphic.new() app.rootScene.actors:Add(area)

keep = Qel.Graphic.new()
class('Keeper', 'Qel::Graphic', function(c) keep:OverrideClassInfo(c) return keep end)
area:SetCursor(0, cursorOf('Keeper'))

glyph = registry:CreateObject('Qel::FontChar')
class('Glyph', 'Qel::FontChar', function(c) glyph:OverrideClassInfo(c) return glyph end)
app.rootScene.actors:Add(Qel.CreateSceneFromFile('Text.scene'))

local owner = Qel.Image()
made = owner.animators:Create('Position')
-- Lent to a list that does not own it, and given back: its owner stays.
lent = owner.animators:Create('Color')
local borrower = Qel.Image() borrower.animators.ownsObjects = false
borrower.animators:Add(lent) borrower.animators:Remove(lent)
-- Listed by its parent, whose link a script cleared.
local nest = Qel.Actor.new() nest.compound = true app.rootScene.actors:Add(nest)
unlinked = Qel.Actor.new() nest.actors:Add(unlinked) unlinked.parent = nil
read = Qel.CreateSceneFromFile('Animated.scene')
fromFile = read.animators:Find('Position')
copy = read:Clone()
cloned = copy.animators:Find('Position')

offers = {
  {'skin', app.skin}, {'rootScene', app.rootScene}, {'cursor copy', keep}, {'glyph', glyph},
  {'made animator', made}, {'read animator', fromFile}, {'cloned animator', cloned},
  {'lent animator', lent}, {'unlinked child', unlinked},
}
holder = Qel.Actor.new() holder.compound = true holder.actors:Add(Qel.Actor.new())
objects = Qel.ObjectCollection(true) objects:Add(Qel.Object.new())
loose = Qel.ObjectCollection(false)
target = Qel.Image.new() target.animators:Create('Color')

-- The offer is X; the result is "ok" or the error without its position.
function offer(way, name, give)
  for _, o in ipairs(offers) do
    if o[1] == name then
      local ok, message = pcall(give, o[2])
      show(way .. ', ' .. name .. ':', ok and 'ok' or (tostring(message):gsub('^[^:]*:%d+: ', '', 1)))
    end
  end
end
)";

// The answer of a script class's CreateInstance, as the cursor manager
// copies a cursor and as objects are made by class name.
const char* const Answers = R"(
answer = nil
class('Answer', 'Qel::Graphic', function(c) return answer end)
class('AnyAnswer', 'Qel::Object', function(c) return answer end)
)";

// Nothing was given away: the run goes on for a frame and closes.
const char* const Epilogue = R"(
show(holder.actors.count, objects.count, loose.count, target.animators.count)
holder:delete() target:delete() objects = nil
listener = Qel.Lua__ApplicationListener.new_local()
listener:tolua__set_instance({OnUpdate = function() app:Terminate() end})
app:SetListener(listener)
app:MainLoop()
owner = nil copy:delete() read:delete()
-- The script classes go with the state: nothing reports them any more.
app:CleanupCursorManager() glyph:OverrideClassInfo(Qel.ClassRegistry:FindClass('Qel::FontChar'))
show('done')
)";

const char* const TextScene = R"("Qel::Text" { Name "t" FontName "Glyphs" Text "A" Size [ 50 50 ] })";
const char* const GlyphFont = R"("Qel::Font" { Characters [ "Glyph" { CharCode 65 TexSize [ 8 8 ] } ] })";
const char* const AnimatedScene = R"("Qel::Image" {
	Name "i"
	Animators [
		"Qel::TypedAnimator<Qel::Vector2>" {
			Property "Position@Qel::Graphic"
			Frames [ 0 ]
			Attributes [ 0 ]
			Keys [ [ 1.00000 2.00000 ] ]
		}
	]
})";

struct Way
{
    const char* name;
    // Gives X an owner.
    const char* give;
    // Which offers it takes.
    std::vector<const char*> offers;
    const char* refusal;
};

const std::vector<const char*> Actors = {"skin", "rootScene", "cursor copy"};
// What the engine holds.
const std::vector<const char*> Held = {"skin", "rootScene", "cursor copy", "glyph"};
const std::vector<const char*> Objects = {"skin", "rootScene", "cursor copy", "glyph", "unlinked child"};
const std::vector<const char*> Animators = {"made animator", "read animator", "cloned animator",
                                            "lent animator"};

TEST(Ownership, WhatTheEngineOrAnotherOwnerHoldsGetsNoSecondOwner)
{
    const Way ways[] = {
        {"actors:Add", "holder.actors:Add(X)", Actors,
         "Qel.ActorCollection.Add: Actor already in collection"},
        {"actors:Insert", "holder.actors:Insert(0, X)", Actors,
         "Qel.ActorCollection.Insert: Actor already in collection"},
        {"actors:Put", "holder.actors:Put(0, X)", Actors,
         "Qel.ActorCollection.Put: Actor already in collection"},
        {"owning objects:Add", "objects:Add(X)", Objects,
         "Qel.ObjectCollection.Add: the object has an owner already"},
        {"owning objects:Insert", "objects:Insert(0, X)", Objects,
         "Qel.ObjectCollection.Insert: the object has an owner already"},
        {"owning objects:Put", "objects:Put(0, X)", Objects,
         "Qel.ObjectCollection.Put: the object has an owner already"},
        {"objects made owning", "loose:Add(X) loose.ownsObjects = true", Objects,
         "Qel.ObjectCollection.ownsObjects: an object of the collection has an owner already"},
        {"animators:Set", "target.animators:Set('Position', X)", Animators,
         "Qel.AnimatorCollection.Set: the animator has an owner already"},
        {"animators:Add", "target.animators:Add(X)", Animators,
         "Qel.AnimatorCollection.Add: the object has an owner already"},
        {"animators:Insert", "target.animators:Insert(0, X)", Animators,
         "Qel.AnimatorCollection.Insert: the object has an owner already"},
        {"animators:Put", "target.animators:Put(0, X)", Animators,
         "Qel.AnimatorCollection.Put: the object has an owner already"},
        {"CreateInstance answer", "answer = X registry:CreateObject('AnyAnswer')", Objects,
         "Qel.ClassRegistry.CreateObject: the object has an owner already"},
        {"CreateInstance answer for a cursor copy", "answer = X area:SetCursor(1, cursorOf('Answer'))",
         Actors, "Qel.Graphic.SetCursor: the object has an owner already"},
        {"delete", "X:delete()", Held,
         "Qel.{class}.delete: the engine owns this object; scripts cannot delete it"},
    };
    // The classes the offers' boxes name.
    const std::map<std::string, std::string> classes = {
        {"skin", "RootScene"}, {"rootScene", "RootScene"}, {"cursor copy", "Graphic"}, {"glyph", "Object"}};
    std::string script = std::string(Prelude) + Answers;
    std::string expected;
    for (const Way& way : ways)
        for (const char* name : way.offers)
        {
            script +=
                std::string("offer('") + way.name + "', '" + name + "', function(X) " + way.give + " end)\n";
            std::string refusal = way.refusal;
            if (const size_t at = refusal.find("{class}"); at != std::string::npos)
                refusal.replace(at, 7, classes.at(name));
            expected += std::string(way.name) + ", " + name + ": " + refusal + "\n";
        }
    script += Epilogue;
    // The lists hold what they held; the loose one what it borrowed.
    expected += "1 1 5 1\ndone\n";

    TempDirectory game;
    game.Write("Main.lua", script);
    game.Write("Text.scene", TextScene);
    game.Write("Fonts/Glyphs.fnt", GlyphFont);
    game.Write("Animated.scene", AnimatedScene);
    Outcome outcome = RunBrisko(game.Path());
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(0, outcome.exitCode) << outcome.err;
    const std::string opened =
        "Found video device \\\\.\\DISPLAY1\n"
        "GameRenderWindowSubsystem: Creating a rendering window at resolution (800x600)\n";
    EXPECT_EQ(opened + expected, outcome.err);
}
} // namespace

// A cursor's copy is made by its script class, whose CreateInstance cleans
// the cursors up meanwhile: the registry gets the copy afterwards.
TEST(Ownership, CursorCopyMadeWhileItsClassCleansTheCursorsUp)
{
    TempDirectory game;
    game.Write("Main.lua", R"(
local app = Qel.Application.GetInstance()
app:Startup()
local class = Qel.Lua__ClassInfo('Cleaning', Qel.ClassRegistry:FindClass('Qel::Graphic'))
class:tolua__set_instance({CreateInstance = function()
  app:CleanupCursorManager()
  local g = Qel.Graphic.new() g:OverrideClassInfo(class) return g
end})
local cursor = Qel.Graphic() cursor:OverrideClassInfo(class)
for i, name in ipairs({'Loop', 'FadeOut'}) do
  local m = Qel.Marker.new() m.name, m.frame = name, i cursor.markers:Add(m)
end
local area = Qel.Graphic.new() app.rootScene.actors:Add(area)
area:SetCursor(0, cursor) area:SetCursor(1, cursor)
app:CleanupCursorManager()
cursor:OverrideClassInfo(Qel.ClassRegistry:FindClass('Qel::Graphic'))
Print('registered')
)");
    Outcome outcome = RunBrisko(game.Path());
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(0, outcome.exitCode) << outcome.err;
    EXPECT_NE(std::string::npos, outcome.err.find("registered\n")) << outcome.err;
}

// Animators the engine put into a collection that stops owning them are
// borrowed from then on: another owner may take them, and their
// destruction takes them out of the collection.
TEST(Ownership, AnimatorsOfACollectionThatStopsOwningThem)
{
    TempDirectory game;
    game.Write("Main.lua", R"(
local a, b = Qel.Image.new(), Qel.Image.new()
local color = a.animators:Create('Color')
a.animators.ownsObjects = false
local position = a.animators:Create('Position')
b.animators:Set('Color', color) b.animators:Set('Position', position)
Print(a.animators.count .. ' ' .. b.animators.count)
b:delete()
Print(a.animators.count)
a:delete()
)");
    Outcome outcome = RunBrisko(game.Path());
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(0, outcome.exitCode) << outcome.err;
    EXPECT_EQ("2 2\n0\n", outcome.err);
}
