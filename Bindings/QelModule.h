// The Qel module: every bound class, function, field and constant.
#pragma once
#include "lua.hpp"

// Registers the module into the state (tolua++ first); 1.
int tolua_Qel_open(lua_State* L);

namespace Qel
{
namespace Binding
{
class Registrar;

// The value types, the BLEND_ constants and the math functions.
void RegisterValueTypes(Registrar& reg);

// Members of the reflection classes (block 4): objects, the class registry,
// class, property and collection descriptors; the collector of class
// descriptors.
void RegisterReflection(Registrar& reg);
lua_CFunction GetClassInfoCollector();
// The collections: ObjectCollection (block 4), AnimableObject.animators and
// AnimatorCollection (block 5), Actor.actors, Actor.markers, ActorCollection
// and MarkerCollection (block 6).
void RegisterObjectCollection(Registrar& reg);
void RegisterAnimatorCollection(Registrar& reg);
void RegisterActorCollections(Registrar& reg);
} // namespace Binding
} // namespace Qel
