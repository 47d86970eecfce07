// Hooks that change the very list whose change runs them, and hooks that
// reach an actor under destruction: every operation finishes on what is
// left, and what is gone is a script error. Under the sanitizers a stale
// pointer ends the run with a report instead.
#include "BindingTestSupport.h"
#include <gtest/gtest.h>
#include <string>

namespace
{
using QelTest::LuaTest;

// `case(op, way)` builds root [a, kid, b], kid holding a script actor whose
// OnBasePathChanged changes root's list the way named, once, when kid's
// link changes during the operation. It writes the operation's outcome, the
// list (a '!' after a name whose parent is not root) and what became of kid.
const char* const Harness = R"(
local function named(name) local a = Qel.Actor.new() a.name = name return a end
local function clean(message) return (tostring(message):gsub('^[^:]*:%d+: ', '')) end
local function names(list, owner)
  local t = {}
  for i = 0, list.count - 1 do
    local x = list:Get(i)
    t[#t + 1] = x and (x.name .. (x.parent == owner and '' or '!')) or 'nil'
  end
  return #t > 0 and table.concat(t, ' ') or '-'
end
ways = {
  clear = function(list) list:Clear() end,
  ['count=0'] = function(list) list.count = 0 end,
  ['count=1'] = function(list) list.count = 1 end,
  ['remove 0'] = function(list) list:Remove(0) end,
  ['insert 0'] = function(list) list:Insert(0, named('new')) end,
  grow = function(list) for i = 1, 9 do list:Add(named('n')) end end,
  ['add kid'] = function(list, kid) list:Add(kid) end,
}
local function source(...)
  local s = Qel.Actor.new() s.compound = true
  for _, name in ipairs({...}) do s.actors:Add(named(name)) end
  return s
end
-- A script class whose copies change the list as they are made.
Hooked = Qel.Lua__ClassInfo:new('Hooked', Qel.ClassRegistry:FindClass('Qel::Actor'))
Hooked:tolua__set_instance({CreateInstance = function()
  local a = Qel.Lua__Actor.new() a:OverrideClassInfo(Hooked)
  a:tolua__set_instance({OnBasePathChanged = function() fire() end})
  return a
end})
ops = {
  ['Remove(index)'] = function(root, list) list:Remove(1) end,
  ['Remove(item)'] = function(root, list, kid) list:Remove(kid) end,
  ['Extract(index)'] = function(root, list) list:Extract(1) end,
  ['Extract(item)'] = function(root, list, kid) list:Extract(kid) end,
  Put = function(root, list) list:Put(1, named('put')) end,
  ['count = 1'] = function(root, list) list.count = 1 end,
  Clear = function(root, list) list:Clear() end,
  ['AdoptChildren, adopting'] = function(root) root:AdoptChildren(source('x', 'y')) end,
  ['AdoptChildren, adopted from'] = function(root)
    local d = named('d') d.compound = true d:AdoptChildren(root)
    return names(d.actors, d)
  end,
  AssignRecursive = function(root) root:AssignRecursive(source('s0', 's1', 's2')) end,
  ['AssignRecursive, a copy'] = function(root)
    local s = source('s0')
    local h = Qel.ClassRegistry:CreateObject('Hooked') h.name = 's1' s.actors:Add(h)
    s.actors:Add(named('s2'))
    armed = true
    root:AssignRecursive(s)
  end,
  Sweep = function(root, list, kid) kid:Kill() root:Sweep() end,
  ['delete inside a call'] = function(root, list, kid)
    local p = Qel.Lua__Actor.new_local()
    p:tolua__set_instance({Update = function() kid:delete() end})
    p:Update(1)
  end,
  ['delete at top level'] = function(root, list, kid) kid:delete() end,
}
function case(op, way)
  local root = named('root') root.compound = true
  local list = root.actors
  local kid = named('kid') kid.compound = true
  local hooked = Qel.Lua__Actor.new()
  kid.actors:Add(hooked)
  list:Add(named('a')) list:Add(kid) list:Add(named('b'))
  fire = function() if armed then armed = false ways[way](list, kid) end end
  -- Once kid leaves root (or is deleted).
  hooked:tolua__set_instance({OnBasePathChanged = function()
    local ok, parent = pcall(function() return kid.parent end)
    if not ok or parent ~= root then fire() end
  end})
  armed = op ~= 'AssignRecursive, a copy'
  local ok, result = pcall(ops[op], root, list, kid)
  armed = false
  local state = ok and (result or 'ok') or clean(result)
  local found, parent = pcall(function() local p = kid.parent return p == nil and 'none' or p == root and 'root' or p.name end)
  if not found then parent = parent:find('was deleted') and 'deleted' or clean(parent) end
  out(state .. ' | ' .. names(list, root) .. ' | kid ' .. parent)
  -- Whatever is left goes with its root.
  pcall(root.delete, root)
  pcall(kid.delete, kid)
end
)";

// The column order of each ListCase's expected array; each name is a key of the harness's ways
// table.
const char* const Ways[] = {"clear", "count=0", "count=1", "remove 0", "insert 0", "grow", "add kid"};

// What each operation left, one line per way of changing the list, in the
// order of Ways: the operation's outcome, root's list, kid's parent.
struct ListCase
{
    // A key into the harness's ops table.
    const char* op;
    // One expected line per entry of Ways, in the same order.
    const char* expected[7];
};

// Remove, Clear and the delete ops end kid, while Extract only unlinks it. So under 'add kid' an
// extracted kid goes back to the end of root, but a kid being deleted is not added, or is rejected
// as deleted. Put reports an index its hook took away as a script error naming the count left. The
// adopted-from op writes d's list as its outcome. In the copy case, the error raised by the hook's
// Add becomes the operation's outcome.
const ListCase ListCases[] = {
    {"Remove(index)",
     {"ok | - | kid deleted\n", "ok | - | kid deleted\n", "ok | a | kid deleted\n", "ok | b | kid deleted\n",
      "ok | new a b | kid deleted\n", "ok | a b n n n n n n n n n | kid deleted\n",
      "ok | a b | kid deleted\n"}},
    {"Remove(item)",
     {"ok | - | kid deleted\n", "ok | - | kid deleted\n", "ok | a | kid deleted\n", "ok | b | kid deleted\n",
      "ok | new a b | kid deleted\n", "ok | a b n n n n n n n n n | kid deleted\n",
      "ok | a b | kid deleted\n"}},
    {"Extract(index)",
     {"ok | - | kid none\n", "ok | - | kid none\n", "ok | a | kid none\n", "ok | b | kid none\n",
      "ok | new a b | kid none\n", "ok | a b n n n n n n n n n | kid none\n", "ok | a b kid | kid root\n"}},
    {"Extract(item)",
     {"ok | - | kid none\n", "ok | - | kid none\n", "ok | a | kid none\n", "ok | b | kid none\n",
      "ok | new a b | kid none\n", "ok | a b n n n n n n n n n | kid none\n", "ok | a b kid | kid root\n"}},
    {"Put",
     {"Qel.ActorCollection.Put: Index out of bounds: 1 (count 0) | - | kid deleted\n",
      "Qel.ActorCollection.Put: Index out of bounds: 1 (count 0) | - | kid deleted\n",
      "Qel.ActorCollection.Put: Index out of bounds: 1 (count 1) | a | kid deleted\n",
      "ok | nil put | kid deleted\n", "ok | new put nil b | kid deleted\n",
      "ok | a put b n n n n n n n n n | kid deleted\n", "ok | a put b | kid deleted\n"}},
    {"count = 1",
     {"ok | - | kid deleted\n", "ok | - | kid deleted\n", "ok | a | kid deleted\n",
      "ok | nil | kid deleted\n", "ok | new | kid deleted\n", "ok | a | kid deleted\n",
      "ok | a | kid deleted\n"}},
    {"Clear",
     {"ok | - | kid deleted\n", "ok | - | kid deleted\n", "ok | - | kid deleted\n", "ok | - | kid deleted\n",
      "ok | - | kid deleted\n", "ok | - | kid deleted\n", "ok | - | kid deleted\n"}},
    {"AdoptChildren, adopting",
     {"ok | x y | kid deleted\n", "ok | x y | kid deleted\n", "ok | x y | kid deleted\n",
      "ok | x y | kid deleted\n", "ok | x y | kid deleted\n", "ok | x y | kid deleted\n",
      "ok | x y | kid deleted\n"}},
    {"AdoptChildren, adopted from",
     {"nil kid b | - | kid d\n", "nil kid b | - | kid d\n", "a kid b | - | kid d\n",
      "nil kid b | - | kid d\n", "new kid b | a | kid d\n", "a kid b | n n n n n n n n n | kid d\n",
      "a nil b | kid | kid root\n"}},
    {"AssignRecursive",
     {"ok | - | kid deleted\n", "ok | - | kid deleted\n", "ok | s0 | kid deleted\n",
      "ok | nil s1 | kid deleted\n", "ok | new s1 s2 b | kid deleted\n",
      "ok | s0 s1 s2 n n n n n n n n n | kid deleted\n", "ok | s0 s1 s2 | kid deleted\n"}},
    {"AssignRecursive, a copy",
     {"ok | - | kid deleted\n", "ok | - | kid deleted\n", "ok | s0 | kid deleted\n",
      "ok | kid s1 | kid root\n", "ok | new s1 s2 b | kid deleted\n",
      "ok | s0 s1 s2 n n n n n n n n n | kid deleted\n",
      "Qel.ActorCollection.Add: Actor already in collection | s0 kid b | kid root\n"}},
    {"Sweep",
     {"ok | - | kid deleted\n", "ok | - | kid deleted\n", "ok | a | kid deleted\n", "ok | b | kid deleted\n",
      "ok | new a b | kid deleted\n", "ok | a b n n n n n n n n n | kid deleted\n",
      "ok | a b | kid deleted\n"}},
    {"delete inside a call",
     {"ok | - | kid deleted\n", "ok | - | kid deleted\n", "ok | a | kid deleted\n", "ok | b | kid deleted\n",
      "ok | new a b | kid deleted\n", "ok | a b n n n n n n n n n | kid deleted\n",
      "Qel.ActorCollection.Add: argument #2 is an object that was deleted | a b | kid deleted\n"}},
    {"delete at top level",
     {"ok | - | kid deleted\n", "ok | - | kid deleted\n", "ok | a | kid deleted\n", "ok | b | kid deleted\n",
      "ok | new a b | kid deleted\n", "ok | a b n n n n n n n n n | kid deleted\n",
      "Qel.ActorCollection.Add: argument #2 is an object that was deleted | a b | kid deleted\n"}},
};

// One state serves every case. case() rebuilds root, kid and their hooks each time, resets armed
// and fire, and deletes whatever is left, so one case's objects do not reach the next.
TEST(ListHooks, EveryOperationFinishesOnWhatItsHooksLeft)
{
    LuaTest lua;
    // Run returns what the script writes or its error text, so empty output means the harness
    // loaded without error.
    ASSERT_EQ("", lua.Run(Harness));
    // The bound 7 matches the sizes of Ways and expected; each failure is tagged with its op and
    // way.
    for (const ListCase& test : ListCases)
        for (size_t way = 0; way < 7; ++way)
            EXPECT_EQ(test.expected[way],
                      lua.Run(std::string("case('") + test.op + "', '" + Ways[way] + "')"))
                << test.op << " x " << Ways[way];
}

// A child that deletes itself from a hook while it is being placed (a copy
// being made, a child leaving the actor whose children are adopted) leaves
// its slot empty; the others keep their places.
TEST(ListHooks, AChildDeletedWhileBeingPlacedLeavesItsSlotEmpty)
{
    LuaTest lua;
    // doomed() makes a script actor of class Doomed whose OnBasePathChanged deletes it the first
    // time it runs while armed. Doomed's CreateInstance also uses doomed(), so the copies
    // AssignRecursive makes delete themselves too. place() runs the named op from source [s0, s1,
    // s2], where s1 is doomed.
    ASSERT_EQ("", lua.Run(R"(
local function named(name) local a = Qel.Actor.new() a.name = name return a end
Doomed = Qel.Lua__ClassInfo:new('Doomed', Qel.ClassRegistry:FindClass('Qel::Actor'))
function doomed()
  local a = Qel.Lua__Actor.new() a:OverrideClassInfo(Doomed)
  a:tolua__set_instance({OnBasePathChanged = function() if armed then armed = false a:delete() end end})
  return a
end
Doomed:tolua__set_instance({CreateInstance = doomed})
function place(op)
  local root, source = named('root'), named('source')
  root.compound, source.compound = true, true
  local middle = doomed() middle.name = 's1'
  source.actors:Add(named('s0')) source.actors:Add(middle) source.actors:Add(named('s2'))
  armed = true
  root[op](root, source)
  armed = false
  local t = {}
  for i = 0, root.actors.count - 1 do t[#t + 1] = root.actors[i] and root.actors[i].name or 'nil' end
  out(table.concat(t, ' '), source.actors.count)
  root:delete() source:delete()
end
)"));
    // AssignRecursive copies, so source keeps its three children, while AdoptChildren moves them
    // and leaves source empty. In both, s1's slot reads nil, and s0 and s2 keep their indices.
    const struct
    {
        const char* op;
        const char* expected;
    } cases[] = {
        {"AssignRecursive", "s0 nil s2 3\n"},
        {"AdoptChildren", "s0 nil s2 0\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, lua.Run(std::string("place('") + c.op + "')")) << c.op;
}

// `destroy(how, use)`: root holds a script actor whose OnBasePathChanged,
// run as root's destruction detaches it, reaches root (directly, or through
// a collection that borrowed it: 'gone' when root is out of it) and uses it
// as named, or deletes itself.
const char* const Destruction = R"(
local function clean(message) return (tostring(message):gsub('^[^:]*:%d+: ', '')) end
local uses = {
  delete = function(root) root:delete() end,
  ['root.parent = x'] = function(root, x) root.parent = x end,
  ['x.parent = root'] = function(root, x) x.parent = root end,
  ['x.actors:Add(root)'] = function(root, x) x.actors:Add(root) end,
}
function destroy(how, use)
  collectgarbage('stop')
  local x = Qel.Actor.new_local() x.compound = true
  local borrowed = Qel.ObjectCollection.new_local(false)
  local root = how == 'collector' and Qel.Actor.new_local() or Qel.Actor.new()
  root.compound = true
  borrowed:Add(root)
  local kid = Qel.Lua__Actor.new()
  root.actors:Add(kid)
  local reached = 'nothing'
  kid:tolua__set_instance({OnBasePathChanged = function()
    local r = borrowed.count > 0 and borrowed:Get(0)
    reached = 'gone'
    if how == 'delete' then r = root end
    if use == 'kid:delete()' then reached = 'kid' kid:delete()
    elseif r then reached = 'root' uses[use](r, x) end
  end})
  local ok, message
  if how == 'delete' then
    ok, message = pcall(root.delete, root)
  else
    root = nil
    ok, message = pcall(collectgarbage, 'collect')
  end
  collectgarbage('restart')
  out(reached .. ' | ' .. (ok and 'ok' or clean(message)) .. ' | ' .. borrowed.count .. ' ' .. x.actors.count)
end
)";

// One row of the destruction matrix: how root ends ('delete' or 'collector'), what the hook does
// with it, and the expected line.
struct DestructionCase
{
    const char* how;
    const char* use;
    const char* expected;
};

// When root is deleted directly, the hook still holds root, and every use of it fails as a deleted
// object, either as self or as argument #2. When the collector ends root, borrowed has already
// dropped it, so the hook finds it gone and touches nothing. Deleting kid from its own hook
// succeeds either way, and every row ends with borrowed and x's list empty.
const DestructionCase DestructionCases[] = {
    {"delete", "delete", "root | Qel.Actor.delete: argument #1 (self) is an object that was deleted | 0 0\n"},
    {"delete", "root.parent = x",
     "root | Qel.Actor.parent: argument #1 (self) is an object that was deleted | 0 0\n"},
    {"delete", "x.parent = root",
     "root | Qel.Actor.parent: argument #2 is an object that was deleted | 0 0\n"},
    {"delete", "x.actors:Add(root)",
     "root | Qel.ActorCollection.Add: argument #2 is an object that was deleted | 0 0\n"},
    {"delete", "kid:delete()", "kid | ok | 0 0\n"},
    {"collector", "delete", "gone | ok | 0 0\n"},
    {"collector", "root.parent = x", "gone | ok | 0 0\n"},
    {"collector", "x.parent = root", "gone | ok | 0 0\n"},
    {"collector", "x.actors:Add(root)", "gone | ok | 0 0\n"},
    {"collector", "kid:delete()", "kid | ok | 0 0\n"},
};

// destroy stops the collector while it builds its actors, so root ends only through the delete or
// the explicit collection under test.
TEST(ListHooks, AnActorUnderDestructionIsOutOfReachOfItsChildrensHooks)
{
    LuaTest lua;
    // Loading the harness must write nothing, which means it raised no error.
    ASSERT_EQ("", lua.Run(Destruction));
    for (const DestructionCase& test : DestructionCases)
        EXPECT_EQ(test.expected, lua.Run(std::string("destroy('") + test.how + "', '" + test.use + "')"))
            << test.how << " x " << test.use;
}
} // namespace
