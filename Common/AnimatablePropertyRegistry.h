// Which properties key-frame animation may drive: for each, the animator
// class of its value type, the class that declares it and the hook fired
// when the clock reaches one of its keys. Filled by the class registrars.
#pragma once
#include <cstdint>
#include <map>

namespace Qel
{
class Animator;
class ClassInfo;
class Object;
class PropertyInfo;

typedef void (*KeyHook)(Object* object, Animator* animator, uint32_t keyIndex);

struct AnimatablePropertyRecord
{
    ClassInfo* animatorClass = nullptr;
    ClassInfo* ownerClass = nullptr;
    PropertyInfo* property = nullptr;
    KeyHook keyHook = nullptr;
};

class AnimatablePropertyRegistry
{
public:
    static AnimatablePropertyRegistry& GetInstance();

    // A second registration of a property replaces the first.
    const AnimatablePropertyRecord* Register(PropertyInfo* property, ClassInfo* animatorClass,
                                             KeyHook keyHook);
    // Null for a property that is not animatable.
    const AnimatablePropertyRecord* Find(const PropertyInfo* property) const;

private:
    AnimatablePropertyRegistry() = default;

    std::map<const PropertyInfo*, AnimatablePropertyRecord> records;
};

// For a registrar: the property `name` that `owner` has just registered
// (bases not searched) becomes animatable by `animatorClass`.
void RegisterAnimatableProperty(ClassInfo* owner, const char* name, ClassInfo* animatorClass,
                                KeyHook keyHook = nullptr);
} // namespace Qel
