// What a game's "Main.lua" reaches through the real brisko: the global
// functions, reflection, actors and markers, scene files, save data, sound,
// and the errors that scripts can catch and those that end the run.
#include "tests/e2e/BriskoProcess.h"
#include "tests/support/TestSupport.h"
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace
{
using QelTest::Outcome;
using QelTest::RunBrisko;
using TempDirectory = QelTest::TemporaryDirectory;

// Writes the script as the game's Main.lua and runs brisko on the game directory. The callback
// handed to RunBrisko holds its own copy of dataHome and sets XDG_DATA_HOME only when that copy is
// non-empty, so runs using the default empty string keep the environment's data home. The
// save-data test passes one temporary directory to two runs so that the second run can read what
// the first one saved.
Outcome RunGame(TempDirectory& game, const std::string& script, const std::string& dataHome = "")
{
    game.Write("Main.lua", script);
    return RunBrisko(game.Path(),
                     [dataHome]()
                     {
                         if (!dataHome.empty())
                             setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
                     });
}

// A mono 8-bit WAV of 4000 samples at 8 kHz.
std::string Wav()
{
    // Packs the low n bytes of v least significant first, as RIFF headers store numbers: le(16, 4)
    // gives the bytes 0x10 0 0 0, and le(1, 2) gives 0x01 0.
    auto le = [](uint32_t v, int n)
    {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += char((v >> (8 * i)) & 0xFF);
        return s;
    };
    const uint32_t samples = 4000;
    // A RIFF header, a 16-byte PCM fmt chunk, and a data chunk of 4000 one-byte samples. The fmt
    // chunk holds format 1, one channel, 8000 samples and 8000 bytes a second, 1-byte frames and 8
    // bits. The RIFF size of 36 + 4000 counts the 4 bytes of "WAVE", the 24 bytes of the fmt chunk
    // and the 8-byte data header ahead of the samples.
    return "RIFF" + le(36 + samples, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(8000, 4) +
           le(8000, 4) + le(1, 2) + le(8, 2) + "data" + le(samples, 4) + std::string(samples, char(0x90));
}

// The script's show helper passes every result through tostring and joins the results with '|', so
// nil prints as "nil" and an empty string as nothing. Its err helper strips everything up to the
// first ": ", which removes the "Main.lua:<line>" prefix because the colon after "Main.lua" is
// followed by a digit, not a space. err applies gsub to the message whether or not pcall
// succeeded, so each err call here must fail.
TEST(ScriptApi, GlobalFunctionsReflectionActorsAndMarkers)
{
    TempDirectory game;
    // Writing a file creates the directory data. DoesPathExist reports it as true, while the
    // bundle system's PathExists, asked with FIND_FILE, reports false for it.
    game.Write("data/readme.txt", "x");
    Outcome outcome = RunGame(game, R"(
local function show(...) local t = {...} for i = 1, select('#', ...) do t[i] = tostring(t[i]) end Print(table.concat(t, '|')) end
show(Qel.Localize('no.such.key'))
show(Qel.ConcatPaths('a', 'b/c'))
show(Qel.ExtractFileName(nil))
show(Qel.DoesPathExist('data'), Qel.BundleSystem:GetInstance():PathExists('data', Qel.FIND_FILE))
show(Qel.ClassRegistry:FindClass('Qel::Graphic').baseClassInfo.className)
local zipped = Qel.ZipToBase64('') show(zipped == 'AAAAAHicAwAAAAAB\r\n', Qel.UnzipFromBase64(zipped) == '')
show(Qel.Trim('  x y  ')) show(Qel.GetMsecCount() >= 0)

local root = Qel.Actor() root.compound = true
local marks = root.markers
show(marks:GenerateMarkerName())
local function marker(name, frame) local m = Qel.Marker.new() m.name, m.frame = name, frame return m end
marks:Add(marker('1', 1)) marks:Add(marker('3', 9))
show(marks:GenerateMarkerName())

local a = Qel.Actor.new() a.name = 'a' a.compound = true root.actors:Add(a)
local b = Qel.Actor.new() b.name = 'b' a.actors:Add(b)
show(root:FindChild('b') == b, root:FindChild('a/b') == b, root:FindChild('b', false))
root:PlayAnimation(3) show(root.currentTime)
root.currentFrame = 20 show(root.currentTime)
local textures = Qel.TextureManager:GetInstance() textures:SetMemoryLimit(5000) show(textures:GetMemoryLimit())

local function err(f, ...) local ok, message = pcall(f, ...) show(ok, (message:gsub('^.-: ', '', 1))) end
err(root.actors.Get, root.actors, 5)
err(root.actors.Insert, root.actors, 3, Qel.Actor())
err(function() root.actors.count = -1 end)
err(Qel.Actor().actors.GetFirst, Qel.Actor().actors)
err(root.actors.Remove, root.actors, Qel.Actor())
err(a.actors.Add, a.actors, root)
err(function() root.parent = b end)
local anim = root.animators:Create('Trigger') err(anim.GetFrameNumber, anim, 0)
err(Qel.SoundSystem:GetInstance().GetGroupVolume, Qel.SoundSystem:GetInstance(), 17)
err(Qel.VirtualInputDevice.Get, Qel.VirtualInputDevice, 4)
)");
    // The ASSERT stops the test before the exit code and output are read if the process did not
    // end by itself.
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(0, outcome.exitCode) << outcome.err;
    // Several functions also return their string arguments after the result: ConcatPaths gives
    // "a/b/c|a|b/c" and FindChild('b', false) gives "nil|b". GenerateMarkerName gives '1' for an
    // empty list and '2' once '1' and '3' are taken. PlayAnimation(3) and frame 20 give times 150
    // and 1000, which is 50 per frame. Each caught error names the member and the reason, and for
    // an index it also gives the bad value and the count it was checked against.
    EXPECT_EQ(
        "no.such.key|no.such.key\n"
        "a/b/c|a|b/c\n"
        "|\n"
        "true|false|data\n"
        "Qel::Actor\n"
        "true|true\n"
        "x y|  x y  \n" // Trim gives its argument back after the result
        "true\n"
        "1\n"
        "2\n"
        "true|true|nil|b\n"
        "150\n"
        "1000\n"
        "5000\n"
        "false|Qel.ActorCollection.Get: Index out of bounds: 5 (count 1)\n"
        "false|Qel.ActorCollection.Insert: Index out of bounds: 3 (count 1)\n"
        "false|Qel.ActorCollection.count: count -1 is outside 0..268435455\n"
        "false|Qel.ActorCollection.GetFirst: Index out of bounds: 0 (count 0)\n"
        "false|Qel.ActorCollection.Remove: Index out of bounds: the object is not in the collection\n"
        "false|Qel.ActorCollection.Add: Actor can't be added to itself or to its descendant\n"
        "false|Qel.Actor.parent: Actor can't be added to itself or to its descendant\n"
        "false|Qel.Animator.GetFrameNumber: Index out of bounds: key 0 (count 0)\n"
        "false|Qel.SoundSystem.GetGroupVolume: Index out of bounds: sound group 17\n"
        "false|Qel.VirtualInputDevice.Get: the input system needs the game window (Application.Startup)\n",
        outcome.err);
}

// Pairs a script that the run cannot survive with text that must appear somewhere in the run's
// error output.
struct FatalCase
{
    const char* script;
    const char* text;
};

TEST(ScriptApi, ContractBreachesTheEngineReportsEndTheRun)
{
    // None of these scripts uses pcall. The cases are: FindByNameSafe on a name no child has, a
    // marker at frame 2 added after one at frame 5, and two scene files, one naming an
    // unregistered class and one naming a field RootScene lacks. Each run must end with exit code
    // 1.
    const FatalCase cases[] = {
        {"local r = Qel.Actor() r.actors:FindByNameSafe('missing')", "Object not found: missing"},
        {"local r = Qel.Actor() local m = Qel.Marker.new() m.frame = 5 r.markers:Add(m)\n"
         "local n = Qel.Marker.new() n.frame = 2 r.markers:Add(n)",
         "Markers must be inserted in frame order"},
        {"Qel.CreateSceneFromFile('bad.scene')", "Unregistered class: Qel::Nothing"},
        {"Qel.CreateSceneFromFile('field.scene')", "Unknown field or collection: Colour in Qel::RootScene"},
    };
    for (const FatalCase& c : cases)
    {
        // Each case gets a fresh directory holding both scene files, so no case sees what another
        // left behind and both file cases find their input.
        TempDirectory game;
        game.Write("bad.scene", "\"Qel::Nothing\" { }\n");
        game.Write("field.scene", "\"Qel::RootScene\" { Colour 5 }\n");
        Outcome outcome = RunGame(game, c.script);
        ASSERT_TRUE(outcome.exited) << outcome.err;
        EXPECT_EQ(1, outcome.exitCode) << c.script << "\n" << outcome.err;
        // The test searches for the text instead of comparing the whole output, since the error
        // stream may hold more than the one message.
        EXPECT_NE(std::string::npos, outcome.err.find(c.text)) << outcome.err;
    }
}

// A parent link set from a script moves the actor into no list; the actor it
// names may be collected first, and the link must not outlive it.
TEST(ScriptApi, ParentLinkDiesWithTheActorItNames)
{
    TempDirectory game;
    // Block one: a's link to b, which has been collected, reads back as nil. Block two: g stays in
    // root's list (count 1) though its link named b, and once b is collected that link also reads
    // nil. Block three: c is collected before p, the actor it linked to, and then p is collected.
    // The run must still print 'done', so neither order of collection may crash it.
    Outcome outcome = RunGame(game, R"(
local a = Qel.Actor() do local b = Qel.Actor() a.parent = b end collectgarbage() Print(tostring(a.parent))

local root = Qel.Actor() root.compound = true
local g = Qel.Graphic() root.actors:Add(g)
do local b = Qel.Actor() g.parent = b end collectgarbage()
Print(tostring(g.parent) .. '|' .. root.actors.count)
root, g = nil, nil collectgarbage()

local p = Qel.Actor() do local c = Qel.Actor() c.parent = p end collectgarbage()
p = nil collectgarbage()
Print('done')
)");
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(0, outcome.exitCode) << outcome.err;
    EXPECT_EQ("nil\nnil|1\ndone\n", outcome.err);
}

TEST(ScriptApi, SceneFilesLoadThroughScripts)
{
    TempDirectory game;
    // The Visual's Interior, parts/frame.scene, is resolved against ui/, so box gets frame's two
    // graphics. The totalActors value of 5 counts the root, box, picture, edge and corner.
    game.Write("ui/menu.scene", "\"Qel::RootScene\" {\n Name \"menu\"\n Actors [\n"
                                "  \"Qel::Visual\" { Name \"box\" Interior \"parts/frame.scene\" }\n"
                                "  \"Qel::Image\" { Name \"picture\" }\n ]\n}\n");
    game.Write("ui/parts/frame.scene", "\"Qel::RootScene\" {\n Actors [\n"
                                       "  \"Qel::Graphic\" { Name \"edge\" }\n"
                                       "  \"Qel::Graphic\" { Name \"corner\" }\n ]\n}\n");
    // box:FindChild('box/corner') is nil because a path starts below the actor searched, while
    // created:FindChild('corner') finds the grandchild by name alone. The two-argument forms take
    // a directory and a file name and build the same scene. Loading into an existing Scene gives
    // it the file's name, children and base path 'ui/', and its modal flag reads true afterwards
    // although it was set false before.
    Outcome outcome = RunGame(game, R"(
local function show(...) local t = {...} for i = 1, select('#', ...) do t[i] = tostring(t[i]) end Print(table.concat(t, '|')) end
local created = Qel.CreateSceneFromFile('ui/menu.scene')
show(created.className, created.name, created.actors.count, created.totalActors)
local box = created:FindChild('box')
show(box.className, box.actors.count, box.actors[0].name, box:FindChild('box/corner'), created:FindChild('corner').name)
show(created.actors[1].className, created.basePath)
created:delete()

local again = Qel.CreateSceneFromFile('ui', 'menu.scene') show(again.name, again.totalActors) again:delete()

local scene = Qel.Scene() scene.compound, scene.modal = true, false
Qel.LoadSceneFromFile(scene, 'ui/menu.scene')
show(scene.name, scene.actors.count, scene.modal, scene.basePath)
local other = Qel.Scene() other.compound = true
Qel.LoadSceneFromFile(other, 'ui', 'menu.scene') show(other.actors.count, other.totalActors)
)");
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(0, outcome.exitCode) << outcome.err;
    EXPECT_EQ("Qel::RootScene|menu|2|5\n"
              "Qel::Visual|2|edge|nil|corner\n"
              "Qel::Image|ui/\n"
              "menu|5\n"
              "menu|2|true|ui/\n"
              "2|5\n",
              outcome.err);
}

// Trees deeper than a scene file may hold would overflow the stack in the
// engine's recursive walks (base paths, lookups, destruction): every way a
// script nests actors stops at the file's bound.
TEST(ScriptApi, ScriptBuiltTreesStopAtTheNestingBoundOfFiles)
{
    TempDirectory game;
    // The first loop adds compound actors one level at a time until Add fails, which happens at
    // 256 levels. The tree then still answers totalActors, builds a complete path through every
    // ancestor ('data/x.png'), and finds its root. Each later err call would put an actor at level
    // 257 under bottom. For Put, count is first raised to 1 so slot 0 exists, then set back to 0.
    // AdoptChildren and AssignRecursive bring in two's one child. The Lua__Actor case first puts a
    // fresh Lua__Actor in bottom's slot at level 256.
    Outcome outcome = RunGame(game, R"(
local function show(...) local t = {...} for i = 1, select('#', ...) do t[i] = tostring(t[i]) end Print(table.concat(t, '|')) end
local function err(f, ...) local ok, message = pcall(f, ...) show(ok, ok or (message:gsub('^.-: ', '', 1))) end
local function node() local a = Qel.Actor() a.compound = true return a end
-- A chain of n actors: its top and its bottom.
local function chain(n)
  local top = node() local bottom = top
  for i = 2, n do local a = node() bottom.actors:Add(a) bottom = a end
  return top, bottom
end

-- Built one level at a time, as a game gone wrong would.
local top, bottom, levels = node(), nil, 1
bottom = top
for i = 2, 100000 do
  local a = node()
  local ok, message = pcall(bottom.actors.Add, bottom.actors, a)
  if not ok then show(levels, (message:gsub('^.-: ', '', 1))) break end
  bottom, levels = a, levels + 1
end
top.basePath = 'data/'
show(top.totalActors, bottom:GetCompletePath('x.png'), bottom:GetRootActor() == top)

local two = node() two.actors:Add(node())
err(bottom.actors.Add, bottom.actors, node())
err(bottom.actors.Insert, bottom.actors, 0, node())
bottom.actors.count = 1 err(bottom.actors.Put, bottom.actors, 0, node()) bottom.actors.count = 0
err(function() node().parent = bottom end)
err(bottom.AdoptChildren, bottom, two)
err(bottom.AssignRecursive, bottom, two)
err(Qel.Lua__Actor.Actor__AssignRecursive, (function() local w = Qel.Lua__Actor() bottom.parent.actors:Put(0, w) return w end)(), two)
-- The bound counts the levels above and below the join.
local upper, upperBottom = chain(57)
local lower = chain(200)
err(upperBottom.actors.Add, upperBottom.actors, lower)
upperBottom.parent.actors:Add(lower)
show(upper.totalActors)
err(function() lower.parent = upperBottom end)
)");
    // Joining chain(200) under chain(57)'s bottom would make 57 + 200 = 257 levels, so it is
    // refused. Joining it one level higher makes 56 + 200 = 256 levels and is accepted, leaving 57
    // + 200 = 257 actors in upper.
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(0, outcome.exitCode) << outcome.err;
    // Builds the refusal line one member gives.
    auto refused = [](const std::string& member)
    { return "false|Qel." + member + ": Actors nested too deeply: more than 256 levels\n"; };
    std::string expected = "256|Qel.ActorCollection.Add: Actors nested too deeply: more than 256 levels\n"
                           "256|data/x.png|true\n";
    // The members are listed in the order of the script's err calls. ActorCollection.Add appears
    // twice, once for bottom and once for the chain join.
    for (const char* member : {"ActorCollection.Add", "ActorCollection.Insert", "ActorCollection.Put",
                               "Actor.parent", "Actor.AdoptChildren", "Actor.AssignRecursive",
                               "Lua__Actor.Actor__AssignRecursive", "ActorCollection.Add"})
        expected += refused(member);
    // "257" is upper.totalActors after the join. The link from lower to upperBottom is then
    // refused because it would make the tree 257 levels deep.
    expected += "257\n" + refused("Actor.parent");
    EXPECT_EQ(expected, outcome.err);
}

// expected is a std::string so that each case can be assembled from the shared message pieces
// below.
struct TreeCase
{
    const char* name;
    const char* script;
    std::string expected;
};

// Scripts may set a parent link apart from the lists, yet the tree keeps its
// shape: no actor above itself (walks up the links would never end), no
// deeper than the bound counted through lists and links alike, and one list
// per actor, which alone deletes it.
TEST(ScriptApi, ParentLinksKeepTheTreeFreeOfLoopsDeepChainsAndSecondOwners)
{
    // Shared by every case. The err here prints true instead of a message when the call succeeds,
    // so a call that should have been refused shows up in the output.
    const std::string prelude = R"(
local function show(...) local t = {...} for i = 1, select('#', ...) do t[i] = tostring(t[i]) end Print(table.concat(t, '|')) end
local function err(f, ...) local ok, message = pcall(f, ...) show(ok, ok or (message:gsub('^.-: ', '', 1))) end
local function node() local a = Qel.Actor() a.compound = true return a end
)";
    const std::string loop = "Actor can't be added to itself or to its descendant\n";
    const std::string deep = "Actors nested too deeply: more than 256 levels\n";
    const std::string parentLoop = "false|Qel.Actor.parent: " + loop;
    const std::string addLoop = "false|Qel.ActorCollection.Add: " + loop;
    const std::string adoptLoop = "false|Qel.Actor.AdoptChildren: " + loop;
    // addDeep and parentDeep hold the level reached and the refusal, then the case's last line:
    // the list case's total of 256, and the link case's root and render-context checks.
    const std::string addDeep = "256|Qel.ActorCollection.Add: " + deep + "256\n";
    const std::string parentDeep = "256|Qel.Actor.parent: " + deep + "true|true\n";
    // In the link-chain case, held keeps each new Graphic referenced, because a parent link alone
    // does not keep its actor from being collected. In the cleared-link case, setting
    // bottom.parent to nil before each Add does not stop the list depth from counting, so both
    // cases stop at 256. Extract returns the actor with its link cleared. AdoptChildren moves the
    // remaining child and points its link at the adopter.
    const TreeCase cases[] = {
        {"two actors name each other", R"(
local a, b = node(), node()
a.parent = b
err(function() b.parent = a end)
show(a:GetRootActor() == b, b:GetRootActor() == b)
)",
         parentLoop + "true|true\n"},
        {"a link to an actor below a listed child", R"(
local root, child, linked = node(), node(), node()
root.actors:Add(child) linked.parent = child root.basePath = 'data/'
err(function() root.parent = linked end)
show(linked:GetRootActor() == root, linked.basePath)
)",
         parentLoop + "true|data/\n"},
        {"a list takes the actor its owner links to", R"(
local owner, above = node(), node()
owner.parent = above
err(owner.actors.Add, owner.actors, above)
show(owner:GetRootActor() == above, owner.actors.count)
)",
         addLoop + "true|0\n"},
        {"children adopted by an actor linked below one of them", R"(
local actor, other, child = node(), node(), node()
other.actors:Add(child) actor.parent = child
err(actor.AdoptChildren, actor, other)
show(actor:GetRootActor() == other, other.actors.count)
)",
         adoptLoop + "true|1\n"},
        {"lists grown below actors whose link was cleared", R"(
local top = node() local bottom, levels = top, 1
for i = 2, 100000 do
  local a = node()
  bottom.parent = nil
  local ok, message = pcall(bottom.actors.Add, bottom.actors, a)
  if not ok then show(levels, (message:gsub('^.-: ', '', 1))) break end
  bottom, levels = a, levels + 1
end
show(top.totalActors)
)",
         addDeep},
        {"a chain of links built from the bottom up", R"(
local held = {} local bottom = Qel.Graphic() local top, levels = bottom, 1
for i = 2, 100000 do
  local a = Qel.Graphic() held[i] = a
  local ok, message = pcall(function() top.parent = a end)
  if not ok then show(levels, (message:gsub('^.-: ', '', 1))) break end
  top, levels = a, levels + 1
end
show(bottom:GetRootActor() == top, bottom:CalcFullRenderContext() ~= nil)
)",
         parentDeep},
        {"a listed actor whose link was moved leaves with its list", R"(
local actor, other, elsewhere = node(), node(), node()
local moved, extracted = node(), node()
other.actors:Add(moved) other.actors:Add(extracted)
moved.parent, extracted.parent = elsewhere, elsewhere
show(other.actors:Extract(extracted) == extracted, extracted.parent) extracted:delete()
actor:AdoptChildren(other)
show(actor.actors.count, moved.parent == actor, actor.actors:Get(0) == moved)
)",
         "true|nil\n1|true|true\n"},
        {"a second list for an actor whose link was cleared", R"(
local a, b, x = node(), node(), node()
a.actors:Add(x) x.parent = nil
err(b.actors.Add, b.actors, x)
show(a.actors.count, b.actors.count, x.parent)
)",
         "false|Qel.ActorCollection.Add: Actor already in collection\n1|0|nil\n"},
        {"listed actors deleted with their links cleared or moved", R"(
local a, b = node(), node()
local cleared, moved = Qel.Actor.new(), Qel.Actor.new()
a.actors:Add(cleared) a.actors:Add(moved) cleared.parent = nil moved.parent = b
cleared:delete() moved:delete()
show(a.actors.count, a.totalActors, b.totalActors)
)",
         "0|1|1\n"},
    };
    for (const TreeCase& c : cases)
    {
        // Labels any failure with the case's name.
        SCOPED_TRACE(c.name);
        TempDirectory game;
        game.Write("Main.lua", prelude + c.script);
        // The process is driven directly instead of through RunGame so that a deadline can be set
        // before Finish.
        QelTest::BriskoProcess brisko(game.Path());
        // A loop of links hangs the run rather than crashing it.
        brisko.SetDeadline(30);
        // An exception from Finish counts as a failure of this case only, and the loop goes on to
        // the next case. A failed ASSERT, by contrast, leaves the whole test.
        try
        {
            Outcome outcome = brisko.Finish();
            ASSERT_TRUE(outcome.exited) << outcome.err;
            EXPECT_EQ(0, outcome.exitCode) << outcome.err;
            EXPECT_EQ(c.expected, outcome.err);
        }
        catch (const std::exception& e)
        {
            ADD_FAILURE() << e.what();
        }
    }
}

// A script property is written under its name, so only a name the reader
// takes back whole is accepted.
TEST(ScriptApi, ScriptPropertyNamesAreOnesAFileCanHold)
{
    TempDirectory game;
    // Each of the four property-info kinds refuses 'two words', 'a"b', '' and 'under_score'
    // through new_local. Calling the class table directly is refused the same way, under the
    // member name "..call". In the round trip, bird's CreateInstance makes a Lua__Actor that
    // reports Bird, and wings keeps values in a Lua table keyed by object. The 7 written by
    // DumpObject reaches the object CreateSceneFromFile makes through SetValue, so GetValue(read)
    // returns 7.
    Outcome outcome = RunGame(game, R"(
local function show(...) local t = {...} for i = 1, select('#', ...) do t[i] = tostring(t[i]) end Print(table.concat(t, '|')) end
local function err(f, ...) local ok, message = pcall(f, ...) show(ok, ok or (message:gsub('^.-: ', '', 1))) end
local bird = Qel.Lua__ClassInfo:new('Bird', Qel.ClassRegistry:FindClass('Qel::Actor'))
for _, kind in ipairs({'Int', 'Bool', 'Float', 'String'}) do
  local class = Qel['Lua__' .. kind .. 'PropertyInfo']
  for _, name in ipairs({'two words', 'a"b', '', 'under_score'}) do err(class.new_local, class, name, bird, 0) end
end
err(Qel.Lua__IntPropertyInfo, 'two words', bird, 0)

-- An accepted name comes back from the file it was written to.
bird:tolua__set_instance({CreateInstance = function()
  local a = Qel.Lua__Actor.new() a:OverrideClassInfo(bird) return a end})
local values = {}
local wings = Qel.Lua__IntPropertyInfo:new('Wings.2', bird, 0)
wings:tolua__set_instance({GetValue = function(self, o) return values[o] or 0 end,
  SetValue = function(self, o, v) values[o] = v end})
bird:RegisterProperty(wings)
local b = Qel.ClassRegistry:CreateObject('Bird')
wings:SetValue(b, 7)
Qel.SaveStringToFile('bird.scene', Qel.DumpObject(b))
local read = Qel.CreateSceneFromFile('bird.scene')
show(read.className, wings:GetValue(read))
read:delete() b:delete() bird:delete()
)");
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(0, outcome.exitCode) << outcome.err;
    // Built in the same order as the script's loops: kinds in the outer loop, names in the inner
    // one.
    std::string expected;
    for (const char* kind : {"Int", "Bool", "Float", "String"})
        for (const char* name : {"two words", "a\"b", "", "under_score"})
            expected += std::string("false|Qel.Lua__") + kind + "PropertyInfo.new_local: property name \"" +
                        name + "\" can't be written to a text archive: use letters, digits and '.'\n";
    expected +=
        "false|Qel.Lua__IntPropertyInfo..call: property name \"two words\" can't be written to a text "
        "archive: use letters, digits and '.'\n";
    EXPECT_EQ(expected + "Bird|7\n", outcome.err);
}

// Base-class search by default, base paths through the ancestors, and the
// statics shared by every emitter and every audio actor, on the class table
// as on any instance.
// The file system would stop at a zero byte and take another file: every
// file or path argument holding one is the member's error, and nothing is
// read, written, moved, mounted or spawned. Other strings keep their zero bytes.
TEST(ScriptApi, FileNamesWithAZeroByteAreRefusedAndTouchNothing)
{
    // The doubled backslash leaves \0 in the Lua source, which Lua reads as a zero byte. Arguments
    // are counted as Lua sees them. For a method called with ':', the object is #1, so the first
    // path is #2 and CopyFile's target is #3. In LoadSceneFromFile the scene is #1, so the
    // empty-file-name case with a '\0' directory blames #2.
    const struct
    {
        const char* call;
        const char* member; // argument: its refusal
    } cases[] = {
        {"Qel.SaveStringToFile('keep.txt\\0.bak', 'overwritten')", "Qel.SaveStringToFile: argument #1"},
        {"Qel.LoadFileToString('keep.txt\\0.bak')", "Qel.LoadFileToString: argument #1"},
        {"Qel.DoesPathExist('keep.txt\\0.bak')", "Qel.DoesPathExist: argument #1"},
        {"Qel.CreateSceneFromFile('Label.scene\\0.bak')", "Qel.CreateSceneFromFile: argument #1"},
        {"Qel.CreateSceneFromFile('', 'Label.scene\\0.bak')", "Qel.CreateSceneFromFile: argument #2"},
        {"Qel.LoadSceneFromFile(Qel.Scene(), 'Label.scene\\0.bak')", "Qel.LoadSceneFromFile: argument #2"},
        {"Qel.LoadSceneFromFile(Qel.Scene(), '\\0', 'Label.scene')", "Qel.LoadSceneFromFile: argument #2"},
        {"Qel.ShellExecute('keep.txt\\0.bak')", "Qel.ShellExecute: argument #1"},
        {"files:CopyFile('keep.txt', 'copy.txt\\0.bak', false)", "Qel.FileSystem.CopyFile: argument #3"},
        {"files:Rename('keep.txt\\0.bak', 'moved.txt')", "Qel.FileSystem.Rename: argument #2"},
        {"files:CreateDirectory('made\\0.bak', true)", "Qel.FileSystem.CreateDirectory: argument #2"},
        {"files:RemoveDirectory('Kept\\0.bak', true)", "Qel.FileSystem.RemoveDirectory: argument #2"},
        {"files:DeleteFile('keep.txt\\0.bak')", "Qel.FileSystem.DeleteFile: argument #2"},
        {"files:GetDirectoryContents(Qel.StringVector(), 'Kept\\0.bak')",
         "Qel.FileSystem.GetDirectoryContents: argument #3"},
        {"files:PathExists('keep.txt\\0.bak')", "Qel.FileSystem.PathExists: argument #2"},
        {"bundles:MountDirectory('Kept\\0.bak')", "Qel.BundleSystem.MountDirectory: argument #2"},
        {"bundles:MountPackage('Kept\\0.bak', 1)", "Qel.BundleSystem.MountPackage: argument #2"},
        {"bundles:Unmount('Kept\\0.bak')", "Qel.BundleSystem.Unmount: argument #2"},
        {"bundles:SetBundlePathForWriting('Kept\\0.bak')",
         "Qel.BundleSystem.SetBundlePathForWriting: argument #2"},
        {"bundles:PathExists('keep.txt\\0.bak')", "Qel.BundleSystem.PathExists: argument #2"},
        {"bundles:GetDirectoryContents(Qel.StringVector(), 'Kept\\0.bak')",
         "Qel.BundleSystem.GetDirectoryContents: argument #3"},
        {"sound:CreateSuspendedSound(Qel.SOUND_GROUP_SFX, 'Kept/a.wav\\0.bak')",
         "Qel.SoundSystem.CreateSuspendedSound: argument #3"},
        {"sound:CreateSuspendedMusic(Qel.SOUND_GROUP_MUSIC, 'Kept/a.wav\\0.bak')",
         "Qel.SoundSystem.CreateSuspendedMusic: argument #3"},
        {"sound:ReleaseSoundResource('Kept/a.wav\\0.bak')",
         "Qel.SoundSystem.ReleaseSoundResource: argument #2"},
        {"textures:SavePreloadingListToFile('keep.txt\\0.bak')",
         "Qel.TextureManager.SavePreloadingListToFile: argument #2"},
        {"textures:LoadPreloadingListFromFile('keep.txt\\0.bak')",
         "Qel.TextureManager.LoadPreloadingListFromFile: argument #2"},
        {"app:LoadSkin('Label.scene\\0.bak')", "Qel.Application.LoadSkin: argument #2"},
        {"app:LoadSkin('', 'Label.scene\\0.bak')", "Qel.Application.LoadSkin: argument #3"},
        {"Qel.Image().texturePath = 'Kept/a.png\\0.bak'", "Qel.Image.texturePath: argument #2"},
        {"Qel.NineGrid().texturePath = 'Kept/a.png\\0.bak'", "Qel.NineGrid.texturePath: argument #2"},
        {"Qel.DistortionMesh().texturePath = 'Kept/a.png\\0.bak'",
         "Qel.DistortionMesh.texturePath: argument #2"},
        {"Qel.ParticleTemplate().texturePath = 'Kept/a.png\\0.bak'",
         "Qel.ParticleTemplate.texturePath: argument #2"},
        {"Qel.Movie().file = 'Kept/a.ogv\\0.bak'", "Qel.Movie.file: argument #2"},
        {"Qel.Audio().file = 'Kept/a.wav\\0.bak'", "Qel.Audio.file: argument #2"},
        {"Qel.Actor().basePath = 'Kept\\0.bak'", "Qel.Actor.basePath: argument #2"},
        {"require('Kept/mod\\0.bak')", "require: argument #1"},
    };
    // Startup runs first, and the bundle write path is stored so the script can later check that
    // the refused SetBundlePathForWriting left it unchanged. try prints the error with its
    // "Main.lua:<line>: " prefix removed. A call that wrongly succeeds leaves e nil and prints
    // "nil", which breaks the expected text.
    std::string script =
        "local app = Qel.Application:GetInstance()\n"
        "app:Startup()\n"
        "local files, bundles = Qel.FileSystem:GetInstance(), Qel.BundleSystem:GetInstance()\n"
        "local sound, textures = Qel.SoundSystem:GetInstance(), Qel.TextureManager:GetInstance()\n"
        "local writing = bundles:GetBundlePathForWriting()\n"
        "local function try(f) local ok, e = pcall(f) Print((tostring(e):gsub('^Main.lua:%d+: ', ''))) "
        "end\n";
    std::string expected;
    for (const auto& c : cases)
    {
        script += "try(function() " + std::string(c.call) + " end)\n";
        expected += std::string(c.member) + " holds a zero byte, which no file or path may hold\n";
    }
    // keep.txt must still read "precious" and the write path must be unchanged.
    // ExtractFileName('a/b\0c') gives the three bytes 'b\0c', and the second result of saving
    // 'x\0y' also measures 3, so strings that are not refused keep their zero bytes.
    script += "Print((Qel.LoadFileToString('keep.txt')))\n"
              "Print(tostring(bundles:GetBundlePathForWriting() == writing))\n"
              "Print(#Qel.ExtractFileName('a/b\\0c') .. ' ' .. #select(2, Qel.SaveStringToFile('zero.txt', "
              "'x\\0y')))\n";
    TempDirectory game;
    game.Write("keep.txt", "precious");
    game.Write("Label.scene", "\"Qel::Scene\" { Name \"label\" }\n");
    game.Write("Kept/a.wav", Wav());
    game.Write("Kept/mod.lua", "Print('module ran')\n");
    Outcome outcome = RunGame(game, script);
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(0, outcome.exitCode) << outcome.err;
    // Output from before the first refusal, such as startup messages, is skipped by comparing from
    // the first case's member text onward.
    const size_t first = outcome.err.find(cases[0].member);
    ASSERT_NE(first, std::string::npos) << outcome.err;
    EXPECT_EQ(expected + "precious\ntrue\n3 3\n", outcome.err.substr(first));
    EXPECT_EQ(QelTest::ReadWholeFile(game.Path() + "/keep.txt"), "precious");
    // The listing must equal the files the test wrote plus zero.txt. No copy, moved file, new
    // directory or name cut short at the zero byte may appear.
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(game.Path()))
        entries.push_back(std::filesystem::relative(entry.path(), game.Path()).string());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"Kept", "Kept/a.wav", "Kept/mod.lua", "Label.scene",
                                                 "Main.lua", "keep.txt", "zero.txt"}));
}

TEST(ScriptApi, ReflectionBasePathsAndClassStatics)
{
    TempDirectory game;
    // FindProperty and FindObsoleteProperty search base classes unless their second argument is
    // false, and the obsolete 'Old' is found only by FindObsoleteProperty. A base path set on the
    // root is read through every descendant until child sets its own, which grandchild then
    // inherits. globalEnabled on ParticleEmitter and Audio is one value per class: setting it on
    // the class table or on any one instance changes what all of them read.
    Outcome outcome = RunGame(game, R"(
local function show(...) local t = {...} for i = 1, select('#', ...) do t[i] = tostring(t[i]) end Print(table.concat(t, '|')) end
local image = Qel.ClassRegistry:FindClass('Qel::Image')
local function name(p) return p and p.name end
show(name(image:FindProperty('Name')), name(image:FindProperty('Name', true)), name(image:FindProperty('Name', false)))
local bird = Qel.ClassInfo:new('Bird', Qel.ClassRegistry:FindClass('Qel::Actor'))
bird:RegisterProperty(Qel.Lua__IntPropertyInfo:new('Old', bird, Qel.PROPERTY_OBSOLETE))
local chick = Qel.ClassInfo:new('Chick', bird)
show(name(chick:FindObsoleteProperty('Old')), name(chick:FindObsoleteProperty('Old', true)),
  name(chick:FindObsoleteProperty('Old', false)), name(chick:FindProperty('Old')))
chick:delete() bird:delete()

local r = Qel.Actor() r.compound = true
local child = Qel.Actor.new() child.compound = true r.actors:Add(child)
local grandchild = Qel.Actor.new() child.actors:Add(grandchild)
r.basePath = 'data/'
show(r.basePath, child.basePath, grandchild.basePath)
child.basePath = 'more/'
show(r.basePath, child.basePath, grandchild.basePath, grandchild:GetCompletePath('x.png'))

for _, class in ipairs({Qel.ParticleEmitter, Qel.Audio}) do
  local one, two = class(), class()
  show(class.globalEnabled, one.globalEnabled)
  class.globalEnabled = false
  show(class.globalEnabled, one.globalEnabled, two.globalEnabled)
  two.globalEnabled = true
  show(class.globalEnabled, one.globalEnabled)
end
)");
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(0, outcome.exitCode) << outcome.err;
    EXPECT_EQ("Name|Name|nil\n"
              "Old|Old|nil|nil\n"
              "data/|data/|data/\n"
              "data/|more/|more/|more/x.png|x.png\n"
              "true|true\nfalse|false|false\ntrue|true\n"
              "true|true\nfalse|false|false\ntrue|true\n",
              outcome.err);
}

TEST(ScriptApi, SaveDataOutlivesTheRunAndSoundsPlayInGroups)
{
    TempDirectory game;
    // Both runs get this same data home, so the second run's ReadApplicationData returns the
    // marker the first run saved, with its class, name and frame.
    TempDirectory dataHome;
    game.Write("beep.wav", Wav());
    // SaveApplicationData prints 0 here. The SFX group's volume reads back as 0.5, and a resumed
    // beep followed by one Update of 0.01 has a non-zero handle and reports that it is playing.
    Outcome save = RunGame(game, R"(
local m = Qel.Marker() m.name = 'saved' m.frame = 7
Print(Qel.SaveApplicationData(m))
local sound = Qel.SoundSystem:GetInstance()
sound:SetGroupVolume(Qel.SOUND_GROUP_SFX, 0.5, 0)
local handle = sound:CreateSuspendedSound(Qel.SOUND_GROUP_SFX, 'beep.wav')
sound:ResumeSound(handle, 0) sound:Update(0.01)
Print(tostring(handle ~= 0) .. ' ' .. tostring(sound:IsSoundPlaying(handle)) .. ' ' .. sound:GetGroupVolume(Qel.SOUND_GROUP_SFX))
)",
                           dataHome.Path());
    ASSERT_TRUE(save.exited) << save.err;
    EXPECT_EQ(0, save.exitCode) << save.err;
    EXPECT_EQ("0\ntrue true 0.5\n", save.err);

    Outcome read = RunGame(game,
                           "local m = Qel.ReadApplicationData() Print(m.className .. ' ' .. m.name .. ' ' .. "
                           "m.frame) m:delete()",
                           dataHome.Path());
    ASSERT_TRUE(read.exited) << read.err;
    EXPECT_EQ(0, read.exitCode) << read.err;
    EXPECT_EQ("Qel::Marker saved 7\n", read.err);
}
} // namespace
