// What scripts see of the actor tree: actors and markers.
#include "Bindings/BoundTypes.h"
#include "Bindings/CollectionBindings.h"
#include "Bindings/QelModule.h"

namespace Qel
{
namespace Binding
{
void RegisterActor(Registrar& reg)
{
    reg.Class<Actor, AnimableObject>("Actor").Property<&GetActors>("actors").Property<&GetMarkers>("markers");
}

void RegisterMarker(Registrar& reg)
{
    reg.Class<Marker, Object>("Marker");
}
} // namespace Binding
} // namespace Qel
