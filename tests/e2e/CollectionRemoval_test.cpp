// What a collection's Remove and Extract are given names an entry: an object
// (a box or an instance table), or anything else that is not a number, is
// never read as index 0, so a deleted box, a box of another class, a table,
// a boolean or NaN is the member's script error and the first entry stays
// where it is; a number, or a string Lua reads as one, still names an index.
#include "tests/e2e/BriskoProcess.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>
#include <string>

namespace
{
using QelTest::Outcome;
using QelTest::RunBrisko;
using TempDirectory = QelTest::TemporaryDirectory;

// Each case makes `c`, `add()` (a new item, added), `drop(item)` (deletes an
// item the collection holds) and `other` (a box of another class).
const char* const Checks = R"(
function fails(f, ...) local ok, message = pcall(f, ...) return ok and 'ok' or (tostring(message):gsub('^[^:]*:%d+: ', '', 1)) end
local first = add()
local gone = add() drop(gone)
local inherited = {} tolua.inherit(inherited, other)
local function state() return c.count .. ' ' .. tostring(rawequal(c[0], first)) end
for _, member in ipairs({'Remove', 'Extract'}) do
  for _, given in ipairs({{'deleted', gone}, {'other class', other}, {'table', {}}, {'inherited', inherited},
                          {'boolean', true}, {'function', Print}, {'word', 'x'}, {'nil', nil}, {'NaN', 0/0},
                          {'NaN word', 'nan'}}) do
    Print(member .. ' ' .. given[1] .. ': ' .. fails(c[member], c, given[2]) .. ' | ' .. state())
  end
end
-- An item with an argument too many is still that item, not index 0.
local second = add()
Print('extract with extra: ' .. tostring(rawequal(c:Extract(second, 'x'), second)) .. ' | ' .. state())
-- Numbers name indexes.
c:Add(second)
Print('extract 1: ' .. tostring(rawequal(c:Extract(1), second)) .. ' | ' .. state())
c:Add(second)
Print('extract word 1: ' .. tostring(rawequal(c:Extract('1'), second)) .. ' | ' .. state())
c:Add(second) c:Remove(0)
Print('remove 0: ' .. c.count .. ' ' .. tostring(rawequal(c[0], second)))
)";

struct Case
{
    const char* collection;
    const char* setup;
    const char* item;  // the item class
    const char* other; // the class of `other`
};

// What the checks print for a collection.
std::string Expected(const Case& c)
{
    std::string text;
    for (const char* member : {"Remove", "Extract"})
    {
        const std::string error = std::string(" Qel.") + c.collection + "." + member + ": argument #2 ";
        const std::string type = std::string("must be a ") + c.item + ", got ";
        const std::string kept = " | 1 true\n";
        text += std::string(member) + " deleted:" + error + "is an object that was deleted" + kept;
        text += std::string(member) + " other class:" + error + type + c.other + kept;
        text += std::string(member) + " table:" + error + type + "table" + kept;
        text += std::string(member) + " inherited:" + error + type + "table" + kept;
        text += std::string(member) + " boolean:" + error + type + "boolean" + kept;
        text += std::string(member) + " function:" + error + type + "function" + kept;
        text += std::string(member) + " word:" + error + type + "string" + kept;
        text += std::string(member) + " nil: Qel." + c.collection + "." + member +
                ": Index out of bounds: the object is not in the collection" + kept;
        text += std::string(member) + " NaN:" + error + type + "number" + kept;
        text += std::string(member) + " NaN word:" + error + type + "string" + kept;
    }
    return text + "extract with extra: true | 1 true\nextract 1: true | 1 true\n"
                  "extract word 1: true | 1 true\nremove 0: 1 true\n";
}

TEST(CollectionRemoval, AnObjectIsNeverAnIndex)
{
    const Case cases[] = {
        {"ObjectCollection",
         "c = Qel.ObjectCollection(true)\n"
         "function add() return c:Add(Qel.Object:new()) end\n"
         "function drop(item) item:delete() end\n"
         "other = Qel.Vector2(1, 2)\n",
         "Qel::Object", "Qel::Vector2"},
        {"ActorCollection",
         "local scene = Qel.Scene() c = scene.actors\n"
         "function add() return c:Add(Qel.Image:new()) end\n"
         "function drop(item) item:delete() end\n"
         "other = Qel.Marker()\n",
         "Qel::Actor", "Qel::Marker"},
        {"MarkerCollection",
         "local owner = Qel.Actor() c = owner.markers\n"
         "local frame = 0\n"
         "function add() frame = frame + 10 local m = Qel.Marker:new() m.frame = frame m.name = "
         "tostring(frame) "
         "return c:Add(m) end\n"
         "function drop(item) item:delete() end\n"
         "other = Qel.Image()\n",
         "Qel::Marker", "Qel::Image"},
        {"AnimatorCollection",
         "local owner = Qel.Image() c = owner.animators\n"
         "local names, made = {'Position', 'Rotation', 'Color'}, {}\n"
         "function add() local name = table.remove(names, 1) local a = c:Create(name) made[a] = name return "
         "a "
         "end\n"
         "function drop(item) c:Erase(made[item]) end\n"
         "other = Qel.Image()\n",
         "Qel::Animator", "Qel::Image"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.collection);
        TempDirectory game;
        game.Write("Main.lua", std::string(c.setup) + Checks);
        Outcome outcome = RunBrisko(game.Path());
        ASSERT_TRUE(outcome.exited) << outcome.err;
        EXPECT_EQ(0, outcome.exitCode) << outcome.err;
        EXPECT_EQ(Expected(c), outcome.err);
    }
}
} // namespace
