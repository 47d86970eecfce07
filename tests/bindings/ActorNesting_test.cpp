// The shape of actor trees that scripts build: every way of placing actors
// below others takes the last level the bound allows and refuses the next,
// and neither copying nor adopting may take an actor from its own subtree
// or put it below itself.
#include "BindingTestSupport.h"
#include <gtest/gtest.h>
#include <string>

namespace
{
using QelTest::LuaTest;

// try prints "ok" or the error with its "chunk:line: " prefix removed by the gsub. chain(n) builds
// n nested levels whose bottom is a Lua__Actor. Each entry of ways puts exactly one level below
// the holder: Add and parent place a new node, and AdoptChildren and both AssignRecursive forms
// bring in the single child of two(). nest builds a chain, tries one way on its bottom, then
// deletes the whole chain, so runs stay independent.
const char* const Prelude = R"(
function node(wrapper) local a = (wrapper and Qel.Lua__Actor or Qel.Actor).new() a.compound = true return a end
function try(f, ...)
  local ok, message = pcall(f, ...)
  out(ok and 'ok' or (tostring(message):gsub('^[^:]*:%d+: ', '')))
end
-- A chain of n actors; its bottom is a script actor.
function chain(n)
  local top = node() local bottom = top
  for i = 2, n do local a = node(i == n) bottom.actors:Add(a) bottom = a end
  return top, bottom
end
-- An actor with one child: two levels.
function two() local a = node() a.actors:Add(node()) return a end
ways = {
  Add = function(holder) holder.actors:Add(node()) end,
  parent = function(holder) node().parent = holder end,
  AdoptChildren = function(holder) holder:AdoptChildren(two()) end,
  AssignRecursive = function(holder) holder:AssignRecursive(two()) end,
  Actor__AssignRecursive = function(holder) holder:Actor__AssignRecursive(two()) end,
}
function nest(levels, way)
  local top, holder = chain(levels)
  try(ways[way], holder)
  top:delete()
end
)";

TEST(ActorNesting, EveryWayTakesTheLastLevelAndRefusesTheNext)
{
    LuaTest lua;
    ASSERT_EQ("", lua.Run(Prelude));
    // Each way is checked on both sides of the bound, under its own trace so a failure names the
    // way.
    for (const char* way : {"Add", "parent", "AdoptChildren", "AssignRecursive", "Actor__AssignRecursive"})
    {
        SCOPED_TRACE(way);
        // 255 levels and one more below them make 256.
        EXPECT_EQ("ok\n", lua.Run(std::string("nest(255, '") + way + "')"));
        // nest(256) would make 257 levels. The message is matched from ": Actors…" on, because the
        // prefix names the function and differs for each way.
        const std::string refused = lua.Run(std::string("nest(256, '") + way + "')");
        EXPECT_NE(std::string::npos, refused.find(": Actors nested too deeply: more than 256 levels\n"))
            << refused;
    }
}

// The tree is p > c > (node, g > node). The first four tries take their source from below the
// target. The last three place the target below its source: w sits under g, and c holds g. At the
// end, c still has its two children and g its node and w, so the refused calls left the tree as it
// was built.
TEST(ActorNesting, CopyingAndAdoptingRefuseTheActorsOwnSubtreeBothWays)
{
    LuaTest lua;
    ASSERT_EQ("", lua.Run(Prelude));
    EXPECT_EQ("Qel.Actor.AdoptChildren: Can't adopt the children of an actor from its own subtree\n"
              "Qel.Actor.AdoptChildren: Can't adopt the children of an actor from its own subtree\n"
              "Qel.Actor.AssignRecursive: Can't assign an actor from its own subtree\n"
              "Qel.Lua__Actor.Actor__AssignRecursive: Can't assign an actor from its own subtree\n"
              "Qel.Actor.AdoptChildren: Actor can't be added to itself or to its descendant\n"
              "Qel.Actor.AssignRecursive: Actor can't be added to itself or to its descendant\n"
              "Qel.Lua__Actor.Actor__AssignRecursive: Actor can't be added to itself or to its descendant\n"
              "2 2 6\n",
              lua.Run(R"(
local p = node(true)
local c = node() p.actors:Add(c) c.actors:Add(node())
local g = node() c.actors:Add(g) g.actors:Add(node())
-- The source below the actor.
try(p.AdoptChildren, p, c)
try(p.AdoptChildren, p, g)
try(p.AssignRecursive, p, g)
try(p.Actor__AssignRecursive, p, c)
-- The actor below the source.
local w = node(true) g.actors:Add(w)
try(g.AdoptChildren, g, p)
try(w.AssignRecursive, w, c)
try(w.Actor__AssignRecursive, w, p)
out(c.actors.count, g.actors.count, p.totalActors)
p:delete()
)"));
}
} // namespace
