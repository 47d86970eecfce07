// The Qel module as a game's script sees it: constants, the tolua module,
// value types and math functions, and what a binding error does.
#include "tests/e2e/BriskoProcess.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>

namespace
{
using QelTest::Outcome;
using QelTest::RunBrisko;
using TempDirectory = QelTest::TemporaryDirectory;

TEST(QelModule, ScriptsComputeWithValueTypesConstantsAndMath)
{
    TempDirectory game;
    game.Write("Main.lua", R"(
local numbers = 0
for _, value in pairs(Qel) do
  if type(value) == 'number' then numbers = numbers + 1 end
end
Print('numbers in Qel: ' .. numbers)
Print(string.format('align %s %s %s', tostring(ALIGN_VERTICAL_TOP), tostring(Qel.ALIGN_VERTICAL_TOP), ALIGN_HORIZONTAL_NONE))
Print(string.format('profile %d movie %d audio %d blend %d', Qel.PROFILE_UNKNOWN, Qel.Movie.LOOPED, Qel.Audio.LOOPED, Qel.BLEND_SILHOUETTE))
Print('tolua ' .. type(tolua.type) .. ' ' .. type(tolua.cast) .. ' ' .. type(tolua.takeownership) .. ' ' .. tolua.type(Qel.Vector2()))

local function v2(v) return string.format('(%g, %g)', v.x, v.y) end
local a = Qel.Vector2(1, 2)
Print('sub ' .. v2(a - Qel.Vector2(1, 1)) .. ' ' .. v2(a - 5) .. ' default ' .. v2(Qel.Vector2()) .. ' x ' .. Qel.Vector2(3, 4).x)
local n = Qel.Vector2(3, 4)
Print('normalize ' .. n:Normalize() .. string.format(' (%.1f, %.1f)', n.x, n.y) .. ' length ' .. Qel.Vector2(3, 4):CalcLength())
Print('eq ' .. tostring(Qel.Vector2(1, 1) == Qel.Vector2(1.0005, 1)) .. ' ' .. tostring(Qel.Vector2(1, 1) == Qel.Vector2(1.002, 1)))

local box = Qel.Aabb2(0, 0, 10, 5)
box.mins.x = 100
box:IncludePoint(-2, 7)
Print(string.format('box %g %g %s (%g, %g, %g, %g)', box.width, box.height, tostring(box:IsEmpty()), box.mins.x, box.mins.y, box.maxs.x, box.maxs.y))
local empty = Qel.Aabb2(1, 1, 0, 0)
Print('empty ' .. tostring(empty:IsEmpty()) .. ' ' .. v2(empty.size))

local c = Qel.Color(255, 128, 0)
local half = Qel.Color(255, 255, 255) * 0.5
c.b = 300
Print(string.format('color %d %d %d %d half %d white %s', c.a, c.r, c.g, c.b, half.r, tostring(Qel.Color(255, 255, 255) * c == c)))

Print('round ' .. Qel.Round(2.5) .. ' ' .. Qel.Round(-2.5) .. ' trunc ' .. Qel.Trunc(-2.7) .. ' mod ' .. Qel.Mod(-7, 3))
Qel.SetRand(0, 0)
Print('rand ' .. Qel.Rand(100) .. ' ' .. Qel.Rand(0, 0) .. ' ' .. Qel.Rand(65535, 0))
Qel.SetRand(0, 3)
Print('channel 3 ' .. Qel.Rand(100000, 3) .. ' ' .. Qel.Rand(100000, 3))
Print('epsilon ' .. tostring(Qel.EpsilonEqual(1, 1.0005)) .. ' ' .. tostring(Qel.EpsilonEqual(Qel.Vector2(), Qel.Vector2(0.5, 0), 1)))

local strings = Qel.StringVector()
Print('push_back ' .. strings:push_back('first') .. ' size ' .. strings:size() .. ' [0] ' .. strings[0])

Print(select(2, pcall(function() return -a end)))
Print(select(2, pcall(function() return Qel.Matrix32() end)))
Print(select(2, pcall(function() return a.CalcLength() end)))
)");
    // RunBrisko runs the engine on the temporary game folder and returns once it has ended, with
    // how it ended and what it wrote.
    Outcome outcome = RunBrisko(game.Path());
    // A run ended by a signal has no exit code worth reading, so the test stops here and shows the
    // signal and the error stream instead.
    ASSERT_TRUE(outcome.exited) << "ended by signal " << outcome.signal << "\n" << outcome.err;
    EXPECT_EQ(0, outcome.exitCode);
    // Traces: Normalize on (3, 4) returns 25, which is 3*3+4*4, and leaves (0.6, 0.8). Vector2
    // equality accepts a 0.0005 difference but not 0.002. IncludePoint(-2, 7) on a box reaching to
    // (10, 5) gives mins (-2, 0) and maxs (10, 7), so width 12 and height 7. Setting c.b to 300
    // reads back as 44, which is 300 - 256. Half of 255 prints as 127. Round takes 2.5 to 3 and
    // -2.5 to -2, Trunc takes -2.7 to -2, and Mod(-7, 3) is -1 where Lua's % would give 2. The
    // last three lines are the errors from negating a Vector2, calling Matrix32, and calling
    // CalcLength with a dot and so without self.
    EXPECT_EQ("numbers in Qel: 71\n"
              "align 0 nil -1\n"
              "profile 7 movie 1 audio 4 blend 7\n"
              "tolua function function function Qel::Vector2\n"
              "sub (0, 1) (-1, -2) default (0, 0) x 3\n"
              "normalize 25 (0.6, 0.8) length 5\n"
              "eq true false\n"
              "box 12 7 false (-2, 0, 10, 7)\n"
              "empty true (0, 0)\n"
              "color 255 255 128 44 half 127 white true\n"
              "round 3 -2 trunc -2 mod -1\n"
              "rand 38 0 54006\n"
              "channel 3 38 7719\n"
              "epsilon true true\n"
              "push_back first size 1 [0] first\n"
              "Main.lua:40: attempt to perform arithmetic on upvalue 'a' (a userdata value)\n"
              "Main.lua:41: Attempt to call a non-callable object.\n"
              "Main.lua:42: Qel.Vector2.CalcLength: argument #1 (self) must be a Qel::Vector2, got nil\n",
              outcome.err);
}

// Covers reflection through the class registry: finding a class, finding a property, creating an
// object by class name, setting and getting the property. It also covers the markers, animators
// and ObjectCollection containers.
TEST(QelModule, ScriptsInspectClassesAndWorkWithCollections)
{
    TempDirectory game;
    game.Write("Main.lua", R"(
local registry = Qel.ClassRegistry
local actorClass = registry:FindClass('Qel::Actor')
local name = actorClass:FindProperty('Name', true)
local hero = registry:CreateObject('Qel::Actor')
Print('set ' .. name:SetValue(hero, 'hero'))
Print(string.format('actor %s %s %s base %s', hero.className, name:GetValue(hero), tostring(hero:IsKindOf('Qel::AnimableObject')), actorClass.baseClassInfo.className))

local frame = registry:FindClass('Qel::Marker'):FindProperty('Frame', false)
for _, f in ipairs({10, 30}) do
  local m = registry:CreateObject('Qel::Marker')
  frame:SetValue(m, f)
  hero.markers:Add(m)
end
local probe = registry:CreateObject('Qel::Marker')
frame:SetValue(probe, 20)
Print('markers ' .. hero.markers.count .. ' insert at ' .. hero.markers:FindInsertionPlace(probe) .. ' name ' .. hero.markers:GenerateMarkerName())
probe:delete()

local trigger = hero.animators:Create('Trigger')
Print('animators ' .. hero.animators.count .. ' ' .. tostring(rawequal(hero.animators:Find('Trigger'), trigger)) .. ' ' .. tostring(hero.animators:Create('Name')))

local list = Qel.ObjectCollection(true)
list:Add(hero)
Print('list ' .. list.count .. ' ' .. list:IndexOf(hero) .. ' ' .. list:IndexOf(Qel.Object()))
Print(select(2, pcall(function() return list[3] end)))
list:Clear()
Print(select(2, pcall(function() return hero.className end)))
)");
    Outcome outcome = RunBrisko(game.Path());
    ASSERT_TRUE(outcome.exited) << "ended by signal " << outcome.signal << "\n" << outcome.err;
    EXPECT_EQ(0, outcome.exitCode);
    // Markers at frames 10 and 30 put a probe at frame 20 at insertion place 1, between them.
    // After list:Clear() on a collection made with true, hero counts as deleted, so reading its
    // className fails. Main.lua:26 and :28 are script lines counted from the raw string's leading
    // newline.
    EXPECT_EQ("set hero\n"
              "actor Qel::Actor hero true base Qel::AnimableObject\n"
              "markers 2 insert at 1 name 1\n"
              "animators 1 true nil\n"
              "list 1 0 -1\n"
              "Main.lua:26: Qel.ObjectCollection.Get: Index out of bounds: 3 (count 1)\n"
              "Main.lua:28: Qel.Object.className: argument #1 (self) is an object that was deleted\n",
              outcome.err);
}

// An error raised by a binding outside any pcall ends the whole run. The run is expected to exit
// with code 1, not by a signal.
TEST(QelModule, UnprotectedBindingErrorEndsTheProgram)
{
    TempDirectory game;
    game.Write("Main.lua", "Print('before')\nQel.Mod(1, 0)\nPrint('after')\n");
    Outcome outcome = RunBrisko(game.Path());
    ASSERT_TRUE(outcome.exited) << "ended by signal " << outcome.signal << "\n" << outcome.err;
    EXPECT_EQ(1, outcome.exitCode);
    // Position 0 means nothing at all may be written to the error stream before the first print.
    EXPECT_EQ(0u, outcome.err.find("before\n")) << outcome.err;
    EXPECT_NE(std::string::npos, outcome.err.find("Main.lua:2: Qel.Mod: division by zero")) << outcome.err;
    // "after" never appears, so the script stopped at the failing line rather than carrying on.
    EXPECT_EQ(std::string::npos, outcome.err.find("after")) << outcome.err;
}
} // namespace
