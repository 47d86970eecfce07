// The shape of actor trees that scripts build: no actor below itself, and no
// deeper than a scene file may nest its objects, so that the engine's walks
// of a tree end and its recursive ones stay within the stack. Both count
// through the lists and through the parent links, which a script can set
// apart from the lists.
//
// The limit is the 256 levels a scene file may nest, counted without recursion. AdoptChildren and
// AssignRecursive also refuse a source from the actor's own subtree ("Can't adopt the children of an actor
// from its own subtree", "Can't assign an actor from its own subtree"). Tests:
// tests/bindings/ActorNesting_test.cpp (the last level taken, the next refused, by every way).
#pragma once

namespace Qel
{
class Actor;

namespace Binding
{
// Whether `actor` is `top` or lies below it: reached from `top` down lists
// or down parent links (the upward walk from `actor` meets `top`).
bool IsWithin(const Actor& actor, const Actor& top);
// The same down lists alone: `top`'s subtree as its destruction deletes it.
bool IsListedWithin(const Actor& actor, const Actor& top);

// Script error unless `subtree`, placed below `holder` (null: at the top),
// stays within the bound: the levels from the top down to `holder` and the
// levels of `subtree`.
void CheckActorNesting(const Actor* holder, const Actor& subtree);
// The same for `subtree`'s children placed below `actor`, which takes the
// place of their top.
void CheckAdoptedNesting(const Actor& actor, const Actor& subtree);
// Script error unless `actor` may take copies of `source`'s subtree as its
// children: within the bound, and neither below the other.
void CheckAssignable(const Actor& actor, const Actor& source);
} // namespace Binding
} // namespace Qel
