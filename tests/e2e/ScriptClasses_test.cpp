// Classes that scripts make, through the real brisko: a property or
// collection descriptor belongs to the one class it was registered with,
// whatever name another class takes; a class made under an engine class's
// name gives the engine class its entry back when it goes; and a class is
// deleted only when nothing points at it any more (objects, copies of them,
// derived classes, properties naming it, boxes). The sanitizer build reports
// a use of a freed descriptor; the normal build may crash or write garbage.
#include "tests/e2e/BriskoProcess.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using QelTest::Outcome;
using QelTest::RunBrisko;
using TempDirectory = QelTest::TemporaryDirectory;

// reg is the class registry. fails runs f under pcall and prints 'ok' or the message with its
// "chunk:line: " prefix removed by '^[^:]*:%d+: ', so each expected text starts at the member
// name.
const char* const Prelude = R"(
reg = Qel.ClassRegistry
function fails(f) local ok, message = pcall(f) Print(ok and 'ok' or (tostring(message):gsub('^[^:]*:%d+: ', '', 1))) end
)";

// A script and the exact output expected before the closing 'end' line.
struct Case
{
    const char* name;
    const char* script;
    const char* expected;
};

// Each case runs in a fresh game directory with Print('end') appended, so a match proves the
// script reached its last line. A run that did not exit on its own is reported with its signal
// number. The setup callback changes nothing in the environment.
void RunCases(const Case* begin, const Case* end)
{
    for (const Case* c = begin; c != end; ++c)
    {
        SCOPED_TRACE(c->name);
        TempDirectory game;
        game.Write("Main.lua", std::string(Prelude) + c->script + "\nPrint('end')\n");
        const Outcome outcome = RunBrisko(game.Path(), [] {});
        ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal << "\n" << outcome.err;
        EXPECT_EQ(0, outcome.exitCode) << outcome.err;
        EXPECT_EQ(std::string(c->expected) + "end\n", outcome.err);
    }
}

TEST(ScriptClassesE2E, DescriptorsBelongToTheClassTheyWereRegisteredWith)
{
    // Case one: shadow takes Qel::Actor's name in the registry, but Name still belongs to the real
    // Actor class, so neither Text nor shadow may register it, and a Text still dumps after shadow
    // goes. Case two: p, created with no owner, is bound to Text by RegisterProperty. From then on
    // the shadow and Image are both refused, and the real Text still finds n once the shadow is
    // deleted. Case three: collections follow the same rule.
    const Case cases[] = {
        {"an engine property, its class's name taken",
         "local shadow = Qel.ClassInfo('Qel::Actor', reg:FindClass('Qel::Scene'))\n"
         "local name = reg:FindClass('Qel::Actor'):FindProperty('Name')\n"
         "fails(function() reg:FindClass('Qel::Text'):RegisterProperty(name) end)\n"
         "fails(function() shadow:RegisterProperty(name) end)\n"
         "shadow:delete()\n"
         "Print(tostring(#Qel.DumpObject(Qel.Text()) > 0))",
         "Qel.ClassInfo.RegisterProperty: property Name is registered with a class already\n"
         "Qel.ClassInfo.RegisterProperty: property Name is registered with a class already\n"
         "true\n"},
        {"a script property of an engine class whose name is taken",
         "local p = Qel.Lua__IntPropertyInfo:new('n', nil, 0)\n"
         "reg:FindClass('Qel::Text'):RegisterProperty(p)\n"
         "local shadow = Qel.ClassInfo('Qel::Text', reg:FindClass('Qel::Graphic'))\n"
         "fails(function() shadow:RegisterProperty(p) end)\n"
         "fails(function() reg:FindClass('Qel::Image'):RegisterProperty(p) end)\n"
         "shadow:delete()\n"
         "Print(reg:FindClass('Qel::Text'):FindProperty('n').name)",
         "Qel.ClassInfo.RegisterProperty: property n is registered with a class already\n"
         "Qel.ClassInfo.RegisterProperty: property n is registered with a class already\n"
         "n\n"},
        {"a script collection of an engine class whose name is taken",
         "local c = Qel.ObjectCollectionInfo:new('Things')\n"
         "reg:FindClass('Qel::Text'):RegisterCollection(c)\n"
         "local shadow = Qel.ClassInfo('Qel::Text', reg:FindClass('Qel::Graphic'))\n"
         "fails(function() shadow:RegisterCollection(c) end)\n"
         "fails(function() reg:FindClass('Qel::Image'):RegisterCollection(c) end)\n"
         "shadow:delete()",
         "Qel.ClassInfo.RegisterCollection: collection Things is registered with a class already\n"
         "Qel.ClassInfo.RegisterCollection: collection Things is registered with a class already\n"},
    };
    RunCases(std::begin(cases), std::end(cases));
}

TEST(ScriptClassesE2E, AClassUnderATakenNameGivesTheEntryBack)
{
    // With two classes under 'Qel::Image', deleting either one hands the name to the one that
    // remains. Deleting the last one gives the engine's class back, so CreateObject makes a real
    // Qel::Image. In the new_local case, Lua collects the shadow, and the name returns in the same
    // way.
    const Case cases[] = {
        {"the newer one goes first",
         "local image = reg:FindClass('Qel::Image')\n"
         "local older = Qel.ClassInfo('Qel::Image', reg:FindClass('Qel::Graphic'))\n"
         "local newer = Qel.ClassInfo('Qel::Image', reg:FindClass('Qel::Graphic'))\n"
         "newer:delete() Print(tostring(reg:FindClass('Qel::Image') == older))\n"
         "older:delete() Print(tostring(reg:FindClass('Qel::Image') == image))\n"
         "local made = reg:CreateObject('Qel::Image') Print(made.className) made:delete()",
         "true\ntrue\nQel::Image\n"},
        {"the older one goes first",
         "local image = reg:FindClass('Qel::Image')\n"
         "local older = Qel.ClassInfo('Qel::Image', reg:FindClass('Qel::Graphic'))\n"
         "local newer = Qel.ClassInfo('Qel::Image', reg:FindClass('Qel::Graphic'))\n"
         "older:delete() Print(tostring(reg:FindClass('Qel::Image') == newer))\n"
         "newer:delete() Print(tostring(reg:FindClass('Qel::Image') == image))\n"
         "local made = reg:CreateObject('Qel::Image') Print(made.className) made:delete()",
         "true\ntrue\nQel::Image\n"},
        {"Lua collects it",
         "do local shadow = Qel.ClassInfo:new_local('Qel::Image', reg:FindClass('Qel::Graphic')) end\n"
         "collectgarbage() collectgarbage()\n"
         "local made = reg:CreateObject('Qel::Image') Print(made.className) made:delete()",
         "Qel::Image\n"},
    };
    RunCases(std::begin(cases), std::end(cases));
}

TEST(ScriptClassesE2E, AClassGoesOnlyWhenNothingPointsAtIt)
{
    // A Clone keeps MyMarker alive after the original object is deleted, and the first line of its
    // dump is the class header. Derived, made from Kept after Lua collected Kept's box, keeps Kept
    // past the deletion of its last object o. Once Derived goes, Kept can go too. A property
    // naming Owner as its class keeps Owner until holder, the class it is registered with, is
    // deleted.
    const Case cases[] = {
        {"a copy of an object of the class",
         "local C = Qel.ClassInfo:new('MyMarker', (reg:FindClass('Qel::Marker')))\n"
         "local m = Qel.Marker:new()\n"
         "m:OverrideClassInfo(C)\n"
         "local c = m:Clone()\n"
         "m:delete()\n"
         "fails(function() C:delete() end)\n"
         "Print(Qel.DumpObject(c):match('^[^\\n]*'))\n"
         "c:delete()\n"
         "C:delete()\n"
         "Print(tostring(reg:FindClass('MyMarker')))",
         "Qel.ClassInfo.delete: objects of MyMarker still exist\n\"MyMarker\" {\nnil\n"},
        {"a class Lua collected, derived from before its last object goes",
         "local o = Qel.Marker:new()\n"
         "do local C = Qel.ClassInfo:new_local('Kept', reg:FindClass('Qel::Marker')) o:OverrideClassInfo(C) "
         "end\n"
         "collectgarbage() collectgarbage()\n"
         "local D = Qel.ClassInfo:new('Derived', reg:FindClass('Kept'))\n"
         "o:delete()\n"
         "collectgarbage() collectgarbage()\n"
         "Print(D.baseClassInfo.className)\n"
         "fails(function() reg:FindClass('Kept'):delete() end)\n"
         "D:delete()\n"
         "Print(tostring(reg:FindClass('Kept')))",
         "Kept\nQel.ClassInfo.delete: classes derive from Kept\nnil\n"},
        {"a property that names the class as its owner",
         "local owner = Qel.ClassInfo:new('Owner', reg:FindClass('Qel::Actor'))\n"
         "local holder = Qel.ClassInfo:new('Holder', reg:FindClass('Qel::Actor'))\n"
         "local p = Qel.Lua__IntPropertyInfo:new('n', owner, 0)\n"
         "holder:RegisterProperty(p)\n"
         "fails(function() owner:delete() end)\n"
         "Print(holder:FindProperty('n').ownerClass.className)\n"
         "holder:delete()\n"
         "owner:delete()\n"
         "Print(tostring(reg:FindClass('Owner')))",
         "Qel.ClassInfo.delete: properties name Owner as their class\nOwner\nnil\n"},
        {"a property Lua holds that names a class Lua collected",
         "local p\n"
         "do local C = Qel.ClassInfo:new_local('Named', reg:FindClass('Qel::Actor'))\n"
         "  p = Qel.Lua__IntPropertyInfo:new_local('n', C, 0) end\n"
         "collectgarbage() collectgarbage()\n"
         "Print(p.ownerClass.className)\n"
         "p = nil collectgarbage() collectgarbage()\n"
         "Print(tostring(reg:FindClass('Named')))",
         "Named\nnil\n"},
        {"a box of a property of a class Lua collected, while an object keeps the class",
         "local o = Qel.Marker:new()\n"
         "local p = Qel.Lua__IntPropertyInfo:new('n', nil, 0)\n"
         "p:tolua__set_instance({GetValue = function() return 42 end, SetValue = function() end})\n"
         "do local C = Qel.ClassInfo:new_local('Held', reg:FindClass('Qel::Marker')) C:RegisterProperty(p) "
         "o:OverrideClassInfo(C) end\n"
         "collectgarbage() collectgarbage()\n"
         "Print(p:GetValue(o))\n"
         "o:delete()\n"
         "fails(function() return p.name end)",
         "42\nQel.PropertyInfo.name: argument #1 (self) is an object that was deleted\n"},
        {"an engine class's property that names a class Lua collected, left to the exit",
         "do local C = Qel.ClassInfo:new_local('Left', reg:FindClass('Qel::Actor'))\n"
         "  reg:FindClass('Qel::Text'):RegisterProperty(Qel.Lua__IntPropertyInfo:new('n', C, 0)) end\n"
         "collectgarbage() collectgarbage()\n"
         "fails(function() reg:FindClass('Left'):delete() end)",
         "Qel.ClassInfo.delete: properties name Left as their class\n"},
        {"a box of a class Lua collected, found again by name",
         "local o = Qel.Marker:new()\n"
         "do local C = Qel.ClassInfo:new_local('Boxed', reg:FindClass('Qel::Marker')) o:OverrideClassInfo(C) "
         "end\n"
         "collectgarbage() collectgarbage()\n"
         "local again = reg:FindClass('Boxed')\n"
         "Print(again.className)\n"
         "o:delete()\n"
         "fails(function() return again.className end)",
         "Boxed\nQel.ClassInfo.className: argument #1 (self) is an object that was deleted\n"},
    };
    // A property that Lua holds keeps Named until the property is collected. In the Held case, o
    // keeps the class and its registered property, and deleting o takes both, so p's box then
    // reports a deleted object. Left stays named by a property of Text and cannot be deleted
    // before exit. A box that FindClass made again for Boxed reports a deleted object once o, the
    // last holder, goes.
    RunCases(std::begin(cases), std::end(cases));
}
// A copy is a new object of the source's class: when the class cannot make
// one, the script's call fails and nothing of the copy stays behind (the
// class can go once its objects have).
TEST(ScriptClassesE2E, ACopyThatTheClassCannotMakeIsAScriptError)
{
    // A plain ClassInfo gets no factory, while a Lua__ClassInfo calls the CreateInstance from the
    // table given to tolua__set_instance. gone deletes K and prints the registry's answer: "nil"
    // shows that K went once its objects did, even after a failed copy.
    const char* const plain = "local K = Qel.ClassInfo:new('K', reg:FindClass('Qel::Actor'))\n";
    const char* const scripted = "local K = Qel.Lua__ClassInfo:new('K', reg:FindClass('Qel::Actor'))\n";
    const char* const gone = "K:delete()\nPrint(tostring(reg:FindClass('K')))";
    // A factory that returns nil, an Actor of another class, or a Marker counts as unable to make
    // K. One that sets K on the object it returns works, and the copy then keeps K alive until the
    // copy is deleted. In the cursor case, Startup prints two lines that are expected verbatim.
    // SetCursor with a cursor of class K fails, while SetCursor with nil succeeds.
    const std::string cases[][3] = {
        {"Clone, a class without factory",
         std::string(plain) +
             "local a = Qel.Actor:new() a:OverrideClassInfo(K)\n"
             "fails(function() return a:Clone() end)\n"
             "a:delete()\n" +
             gone,
         "Qel.Actor.Clone: class K cannot make instances\nnil\n"},
        {"CloneRecursive, a child of a class without factory",
         std::string(plain) +
             "local a = Qel.Actor:new() a.compound = true\n"
             "local child = Qel.Actor:new() child:OverrideClassInfo(K) a.actors:Add(child)\n"
             "fails(function() return a:CloneRecursive() end)\n"
             "a:delete()\n" +
             gone,
         "Qel.Actor.CloneRecursive: class K cannot make instances\nnil\n"},
        {"AssignRecursive, a child of a class without factory",
         std::string(plain) +
             "local a = Qel.Actor:new() a.compound = true\n"
             "local child = Qel.Actor:new() child:OverrideClassInfo(K) a.actors:Add(child)\n"
             "local b = Qel.Actor:new() b.compound = true\n"
             "fails(function() b:AssignRecursive(a) end)\n"
             "a:delete() b:delete()\n" +
             gone,
         "Qel.Actor.AssignRecursive: class K cannot make instances\nnil\n"},
        {"a factory that answers nil",
         std::string(scripted) +
             "K:tolua__set_instance({CreateInstance = function() return nil end})\n"
             "local a = Qel.Actor:new() a:OverrideClassInfo(K)\n"
             "fails(function() return a:Clone() end)\n"
             "a:delete()\n" +
             gone,
         "Qel.Actor.Clone: class K cannot make instances\nnil\n"},
        {"a factory that answers an object of another class",
         std::string(scripted) +
             "K:tolua__set_instance({CreateInstance = function() return Qel.Actor:new() end})\n"
             "local a = Qel.Actor:new() a:OverrideClassInfo(K)\n"
             "fails(function() return a:Clone() end)\n"
             "a:delete()\n" +
             gone,
         "Qel.Actor.Clone: class K cannot make instances\nnil\n"},
        {"a factory that answers a marker",
         std::string(scripted) +
             "K:tolua__set_instance({CreateInstance = function() return Qel.Marker:new() end})\n"
             "local a = Qel.Actor:new() a:OverrideClassInfo(K)\n"
             "fails(function() return a:Clone() end)\n"
             "a:delete()\n" +
             gone,
         "Qel.Actor.Clone: class K cannot make instances\nnil\n"},
        {"a cursor of a class without factory",
         "local app = Qel.Application:GetInstance() app:Startup()\n"
         "local K = Qel.ClassInfo:new('K', reg:FindClass('Qel::Image'))\n"
         "local cursor = Qel.Image:new() cursor:OverrideClassInfo(K)\n"
         "for i, n in ipairs({'Loop', 'FadeOut'}) do local m = Qel.Marker:new() m.name = n m.frame = i "
         "cursor.markers:Add(m) end\n"
         "local g = Qel.Image:new()\n"
         "fails(function() g:SetCursor(0, cursor) end)\n"
         "fails(function() g:SetCursor(0, nil) end)\n"
         "g:delete() cursor:delete()\n" +
             std::string(gone),
         "Found video device \\\\.\\DISPLAY1\n"
         "GameRenderWindowSubsystem: Creating a rendering window at resolution (800x600)\n"
         "Qel.Graphic.SetCursor: class K cannot make instances\nok\nnil\n"},
        {"a factory that makes the class",
         std::string(scripted) +
             "K:tolua__set_instance({CreateInstance = function() local o = Qel.Actor:new() "
             "o:OverrideClassInfo(K) return o end})\n"
             "local a = Qel.Actor:new() a.name = 'n' a:OverrideClassInfo(K)\n"
             "local c = a:Clone() Print(c.className .. ' ' .. c.name)\n"
             "fails(function() K:delete() end)\n"
             "a:delete() c:delete()\n" +
             gone,
         "K n\nQel.Lua__ClassInfo.delete: objects of K still exist\nnil\n"},
    };
    // The std::string arrays own the texts, and each Case points into them through c_str. The
    // pointers stay valid because cases outlives the RunCases call.
    std::vector<Case> table;
    for (const auto& c : cases)
        table.push_back({c[0].c_str(), c[1].c_str(), c[2].c_str()});
    RunCases(table.data(), table.data() + table.size());
}
} // namespace
