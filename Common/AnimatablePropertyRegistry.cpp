/*
 * Keeps one process-wide map from a property descriptor to the record that says it can be
 * animated: which animator class drives it, which class declares it and which key hook to fire.
 * Registration writes the record in place, and lookups return pointers into the map. Because
 * std::map nodes stay put when other entries are inserted, animators may keep these pointers as
 * their binding, and a later registration of the same property changes what they see.
 */
#include "Common/AnimatablePropertyRegistry.h"
#include "Common/ClassInfo.h"
#include "Common/PropertyInfo.h"

namespace Qel
{
AnimatablePropertyRegistry& AnimatablePropertyRegistry::GetInstance()
{
    // Built on the first call and shared by every caller after that.
    static AnimatablePropertyRegistry instance;
    return instance;
}

const AnimatablePropertyRecord*
AnimatablePropertyRegistry::Register(PropertyInfo* property, ClassInfo* animatorClass, KeyHook keyHook)
{
    // operator[] adds a default record for a new property; for a known one the same record is
    // overwritten, so existing pointers to it stay valid.
    AnimatablePropertyRecord& record = records[property];
    record.animatorClass = animatorClass;
    // Taken from the property itself, so the record names the class that declares it.
    record.ownerClass = property->GetOwnerClass();
    record.property = property;
    record.keyHook = keyHook;
    return &record;
}

const AnimatablePropertyRecord* AnimatablePropertyRegistry::Find(const PropertyInfo* property) const
{
    const auto it = records.find(property);
    return it == records.end() ? nullptr : &it->second;
}

void RegisterAnimatableProperty(ClassInfo* owner, const char* name, ClassInfo* animatorClass, KeyHook keyHook)
{
    // Passing false looks only in `owner`'s own properties, not in those of its bases.
    AnimatablePropertyRegistry::GetInstance().Register(owner->GetProperty(name, false), animatorClass,
                                                       keyHook);
}
} // namespace Qel
