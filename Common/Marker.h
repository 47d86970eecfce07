// Qel::Marker: a named frame on an actor's timeline. Entering its frame runs
// its command (play on, stop, go to another marker, destroy the actor); it
// may ask for eased timing of the segment up to the next marker.
#pragma once
#include "Common/Collection.h"
#include "Common/Math.h"
#include "Common/Object.h"
#include "Common/PropertyTypes.h"
#include "Common/RTTIClass.h"
#include <cstdint>
#include <string>

namespace Qel
{
class Actor;
class MarkerCollection;

class Marker : public RTTIClass<Marker, Object>
{
public:
    Marker();
    // Every field but the owner list.
    Marker(const Marker& other);
    Marker& operator=(const Marker&) = delete;
    // Leaves its list first, as an actor leaves its parent.
    ~Marker() override;

    // A copy; the caller owns it.
    Marker* Clone() const { return new Marker(*this); }

    MarkerCollection* owner;
    EaseParameters easeParameters;
    bool easeInterpolation;
    MarkerCommand command;
    std::string otherMarkerName;
    int32_t frame;
    std::string name;

    static void Register();
};

// An actor's markers, in strictly increasing frame order; owns them.
class MarkerCollection : public Collection<MarkerCollection, Marker>
{
public:
    explicit MarkerCollection(Actor* owner);
    ~MarkerCollection() override { Clear(); }

    Marker* FindByName(const std::string& name) const;
    // "Object not found: <name>" when there is none.
    Marker* FindByNameSafe(const std::string& name) const;
    Marker* FindForFrame(int32_t frame) const;
    // Where a marker of that frame keeps the order: before the first later frame.
    uint32_t FindInsertionPlace(const Marker* marker) const;
    // The first of "1", "2", ... that no marker is named.
    std::string GenerateMarkerName() const;
    // Copies of the other's markers; from itself nothing.
    void AssignFrom(const MarkerCollection& other);

    void OnAdd(uint32_t index);
    void OnRemove(uint32_t index);

    Actor* GetOwner() const { return owner; }

private:
    Actor* owner;
};
} // namespace Qel

QEL_DECLARE_CLASS(Qel::Marker, Qel::Object);
