// The bound for actor trees that scripts build: the depth a scene file may
// nest its objects to, so that the engine's recursive walks of a tree stay
// within the stack.
#pragma once

namespace Qel
{
class Actor;

namespace Binding
{
// Script error unless `subtree`, placed below `holder` (null: at the top),
// stays within the bound: the actors from the top down to `holder`, by
// parent links, and the levels of `subtree`'s lists.
void CheckActorNesting(const Actor* holder, const Actor& subtree);
} // namespace Binding
} // namespace Qel
