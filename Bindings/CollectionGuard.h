// What the bindings know of the collections scripts fill: which non-owning
// collection holds an object (so that destroying the object takes it out,
// and a collection never hands out a deleted object) and which owner an
// object has (so that no object gets two owners that would both delete it).
//
// A destroyed object leaves the collections that borrowed it through Detail::collectionDestroyHook (the
// object destroy listeners). HasOwner also asks an actor's parent and list, a marker's actor, an animator's
// collection (engine-made ones too) and the engine's own keepers (DeferredDeletion::IsOwnedByEngine). Every
// way of giving an owner asks it: list Add/Insert/Put ("Actor already in collection" for actor lists,
// whatever the list's flag), an owning object collection, ownsObjects set, animators' Set, and a script
// class's CreateInstance answer ("the object has an owner already"), which also covers what the cursor
// manager copies through such a class. Script classes outlive the objects that report them.
#pragma once
#include "Common/Collection.h"

namespace Qel
{
class AnimatorCollection;
}

namespace Qel
{
namespace Binding
{
namespace CollectionGuard
{
// The collection now holds `item` (added through a binding).
void Held(ObjectCollection& collection, Object* item);
void Held(AnimatorCollection& collection, Object* item);

// Whether something other than Lua owns the object: an actor's parent or
// list, a marker's actor, an animator's collection, what the engine keeps
// for itself (the application's scenes and cursors, a font's glyphs), or an
// owning collection it was added to.
bool HasOwner(const Object* item);
} // namespace CollectionGuard
} // namespace Binding
} // namespace Qel
