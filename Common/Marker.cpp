/*
 * Marker holds a timeline marker's registered fields; MarkerCollection sets each marker's owner in
 * OnAdd and clears it in OnRemove, so a destroyed marker can take itself out of its list. OnAdd
 * checks that the nearest markers on either side keep frames strictly increasing. Searches scan in
 * list order and skip empty slots.
 */
#include "Common/Marker.h"
#include "Common/PropertyInfo.h"
#include <set>

QEL_IMPLEMENT_CLASS(Qel::Marker, Qel::Object, &Qel::Marker::Register);

namespace Qel
{
Marker::Marker()
    : owner(nullptr), easeParameters(0.0f, 0.0f, 0.5f), easeInterpolation(false), command(MARKER_PLAY),
      frame(0)
{
}

// owner starts null: a copy is in no list until one adds it.
Marker::Marker(const Marker& other)
    : RTTIClass(other), owner(nullptr), easeParameters(other.easeParameters),
      easeInterpolation(other.easeInterpolation), command(other.command),
      otherMarkerName(other.otherMarkerName), frame(other.frame), name(other.name)
{
}

Marker::~Marker()
{
    if (owner)
    {
        // Extract runs only when the list still holds it; owner is cleared either way.
        const int32_t index = owner->IndexOf(this);
        if (index >= 0)
            owner->Extract(index);
        owner = nullptr;
    }
}

void Marker::Register()
{
    RegisterClassField<Marker>("Name", &Marker::name);
    RegisterClassField<Marker>("Frame", &Marker::frame);
    RegisterClassField<Marker>("EaseInterpolation", &Marker::easeInterpolation);
    RegisterClassField<Marker>("Command", &Marker::command);
    RegisterClassField<Marker>("OtherMarkerName", &Marker::otherMarkerName);
    RegisterClassField<Marker>("EaseParameters", &Marker::easeParameters);
}

MarkerCollection::MarkerCollection(Actor* ownerActor) : Collection(true), owner(ownerActor) {}

Marker* MarkerCollection::FindByName(const std::string& name) const
{
    for (uint32_t i = 0; i < GetCount(); ++i)
        if (Marker* marker = Get(i); marker && marker->name == name)
            return marker;
    return nullptr;
}

Marker* MarkerCollection::FindByNameSafe(const std::string& name) const
{
    Marker* marker = FindByName(name);
    // Markers belong to the actor's timeline: reports name the actor's source.
    if (!marker)
        QEL_ASSERTION_FAILED_IN("Common/Actor.cpp", 173, "Object not found: " + name);
    return marker;
}

Marker* MarkerCollection::FindForFrame(int32_t frame) const
{
    for (uint32_t i = 0; i < GetCount(); ++i)
        if (Marker* marker = Get(i); marker && marker->frame == frame)
            return marker;
    return nullptr;
}

uint32_t MarkerCollection::FindInsertionPlace(const Marker* marker) const
{
    // With frames 0, 10, 20, a new marker at 10 gets index 2, after the existing 10, where OnAdd
    // reports it out of order.
    for (uint32_t i = 0; i < GetCount(); ++i)
        if (Marker* m = Get(i); m && m->frame > marker->frame)
            return i;
    return GetCount();
}

std::string MarkerCollection::GenerateMarkerName() const
{
    std::set<std::string> taken;
    for (uint32_t i = 0; i < GetCount(); ++i)
        if (Marker* marker = Get(i))
            taken.insert(marker->name);
    // With markers "1" and "3" this gives "2"; it ends because only finitely many names are taken.
    for (uint32_t n = 1;; ++n)
    {
        std::string candidate = std::to_string(n);
        if (!taken.count(candidate))
            return candidate;
    }
}

void MarkerCollection::AssignFrom(const MarkerCollection& other)
{
    // Otherwise Clear would empty the source before it is copied.
    if (&other == this)
        return;
    Clear();
    // Empty slots are not copied, so the clones are packed in source order.
    for (uint32_t i = 0; i < other.GetCount(); ++i)
        if (Marker* marker = other.Get(i))
            Add(marker->Clone());
}

void MarkerCollection::OnAdd(uint32_t index)
{
    Marker* marker = Get(index);
    if (!marker)
        return;
    // Empty slots do not take part in the order.
    Marker* before = nullptr;
    // Looks back from index-1 and forward from index+1 for the nearest markers; an equal frame
    // fails too.
    for (uint32_t i = index; i-- > 0 && !before;)
        before = Get(i);
    Marker* after = nullptr;
    for (uint32_t i = index + 1; i < GetCount() && !after; ++i)
        after = Get(i);
    if ((before && before->frame >= marker->frame) || (after && after->frame <= marker->frame))
        QEL_ASSERTION_FAILED_IN("Common/Actor.cpp", 93, "Markers must be inserted in frame order");
    marker->owner = this;
}

void MarkerCollection::OnRemove(uint32_t index)
{
    // So the marker's destructor no longer searches this list.
    if (Marker* marker = Get(index))
        marker->owner = nullptr;
}
} // namespace Qel
