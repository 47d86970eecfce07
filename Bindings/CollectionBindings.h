// The collections embedded in actors, as their owners' variables.
#pragma once
#include "Bindings/BoundTypes.h"

namespace Qel
{
namespace Binding
{
Embedded<AnimatorCollection> GetAnimators(AnimableObject& object);
Embedded<ActorCollection> GetActors(Actor& actor);
Embedded<MarkerCollection> GetMarkers(Actor& actor);
} // namespace Binding
} // namespace Qel
