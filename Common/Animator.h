// Animators: each drives one animatable property of one object from the keys
// of a key sequence of the property's value type. An animable object owns
// its animators in an AnimatorCollection, at most one per property.
//
// An animator knows the collection that lists it (GetHolder: the owning one, else the last that listed it
// while none owned it; a copy is listed nowhere, ItemHolder in Common/Collection.h), so the ones the engine
// made (Create, scene files, copies) get no second owner from a script. A collection a script stops owning
// its animators with borrows them (the bindings record them, so their destruction takes them out,
// ForgetDestroyed, without a look at the dying animator). Animators have no script delete: a copy (Clone)
// is the script's until an animator collection takes it.
#pragma once
#include "Common/AnimatablePropertyRegistry.h"
#include "Common/Collection.h"
#include "Common/KeySequence.h"
#include "Common/Object.h"
#include "Common/PropertyInfo.h"
#include "Common/RTTIClass.h"
#include <cstdint>
#include <string>

namespace Qel
{
class AnimableObject;
class AnimatorCollection;

class Animator : public AbstractRTTIClass<Animator, Object>
{
public:
    Animator() : binding(nullptr), resolvedProperty(nullptr) {}
    Animator(const Animator&) = default;
    Animator& operator=(const Animator&) = default;

    // "Property", then the key sequence's "Frames", "Attributes", "Keys".
    void ReadFieldsFromArchive(IArchive& archive) override;
    void WriteFieldsToArchive(OArchive& archive) override;

    // A new animator of the same class sharing this one's keys; the caller owns it.
    virtual Animator* Clone() const = 0;
    // Sets the target property of `object` to the value at `timeMs`; no value
    // (no keys, unknown attribute word) leaves it as it is.
    virtual void Apply(Object* object, int32_t timeMs) = 0;
    // Records the property's current value as a key at `frame`.
    virtual void Capture(Object* object, int32_t frame, uint32_t attributes) = 0;
    // Takes the other's target and keys; another value type is std::bad_cast.
    virtual void Assign(const Animator& other) = 0;
    virtual const KeySequence& GetKeySequence() const = 0;
    virtual KeySequence& GetKeySequence() = 0;

    void Capture(Object* object, int32_t frame) { Capture(object, frame, 0); }

    // Null for an animator that is not bound to an animatable property.
    PropertyInfo* GetProperty() const { return binding ? binding->property : nullptr; }
    const AnimatablePropertyRecord* GetBinding() const { return binding; }
    void SetBinding(const AnimatablePropertyRecord* record) { binding = record; }

    int32_t GetLastFrameNumber() const { return GetKeySequence().GetLastFrameNumber(); }
    uint32_t GetKeyCount() const { return GetKeySequence().GetKeyCount(); }
    bool FindKey(int32_t frame, uint32_t& k) const { return GetKeySequence().FindKey(frame, k); }
    bool FindEffectiveKey(int32_t frame, uint32_t& k) const
    {
        return GetKeySequence().FindEffectiveKey(frame, k);
    }
    int32_t GetFrameNumber(uint32_t k) const { return GetKeySequence().GetFrameNumber(k); }
    uint32_t GetAttributes(uint32_t k) const { return GetKeySequence().GetAttributes(k); }
    void RemoveKey(uint32_t k) { GetKeySequence().RemoveKey(k); }

    // Calls the property's key hook when a key lies exactly at `frame`.
    void TriggerKey(Object* object, int32_t frame);

    // "<property>@<declaring class>", as files name the target.
    std::string GetPropertyPath() const;
    // The declaring class only is searched, then its obsolete properties; a
    // property that is not animatable leaves the animator unbound.
    void ResolveProperty(const std::string& path);
    // What the last ResolveProperty found, animatable or not.
    PropertyInfo* GetResolvedProperty() const { return resolvedProperty; }

    // The owning collection that lists it (else the last one to list it
    // while none owned it); null when no collection does. Whoever gives an
    // animator an owner asks here.
    AnimatorCollection* GetHolder() const { return holder.Get(); }

protected:
    // The target property's typed descriptor; a property of another value
    // type fails the checked-cast assertion.
    template <class T> TypedPropertyInfo<T>* GetTypedProperty() const
    {
        auto* typed = dynamic_cast<TypedPropertyInfo<T>*>(binding->property);
        if (!typed)
            Detail::TypeCastFailed();
        return typed;
    }

    const AnimatablePropertyRecord* binding;
    PropertyInfo* resolvedProperty;

private:
    friend class AnimatorCollection;
    ItemHolder<AnimatorCollection> holder;
};

namespace Detail
{
// Frame of a scene time: ms × 20 / 1000 with the product in 64 bits.
float AnimationFrame(int32_t timeMs);
} // namespace Detail

template <class T> class TypedAnimator : public RTTIClass<TypedAnimator<T>, Animator>
{
public:
    typedef T ValueType;
    using Animator::Capture;

    TypedAnimator() = default;
    TypedAnimator(const TypedAnimator&) = default;

    Animator* Clone() const override { return new TypedAnimator(*this); }

    void Apply(Object* object, int32_t timeMs) override
    {
        if (!this->binding || !this->binding->property)
            return;
        T value{};
        if (!keys.Evaluate(Detail::AnimationFrame(timeMs), value))
            return;
        this->template GetTypedProperty<T>()->SetValue(object, std::move(value));
    }

    void Capture(Object* object, int32_t frame, uint32_t attributes) override
    {
        if (!this->binding || !this->binding->property)
            return;
        const T value = this->template GetTypedProperty<T>()->GetValue(object);
        keys.Detach();
        keys.SetKey(frame, value, attributes);
    }

    void Assign(const Animator& other) override
    {
        const TypedAnimator& typed = dynamic_cast<const TypedAnimator&>(other);
        keys = typed.keys;
        this->binding = typed.binding;
    }

    const KeySequence& GetKeySequence() const override { return keys; }
    KeySequence& GetKeySequence() override { return keys; }

    const TypedKeySequence<T>& GetKeys() const { return keys; }
    TypedKeySequence<T>& GetKeys() { return keys; }

private:
    TypedKeySequence<T> keys;
};

// An object's animators; owns them. No two target the same property.
class AnimatorCollection : public Collection<AnimatorCollection, Animator>
{
public:
    explicit AnimatorCollection(AnimableObject* owner);
    ~AnimatorCollection() override { Clear(); }

    // By the bare property name; null when none.
    Animator* Find(const std::string& propertyName) const;
    // The property's animator, made and added when there is none; null for
    // a property that cannot be animated.
    Animator* Create(const std::string& propertyName);
    // Binds an unbound animator to the owner's property of that name, then
    // appends it.
    void Set(const std::string& propertyName, Animator* animator);
    void Erase(const std::string& propertyName);
    // Copies (sharing keys) of the other's animators; from itself nothing.
    void AssignFrom(const AnimatorCollection& other);
    // The "Animators" array: items that are not animators fail the
    // invalid-item-class assertion; animators of obsolete properties are
    // dropped, and so, with a warning, are those that are not animatable or
    // target a property the owner does not have.
    void ReadFromArchive(IArchive& archive);

    void OnAdd(uint32_t index);
    void OnRemove(uint32_t index);
    // Takes the entry out without looking at the animator, which is being
    // destroyed.
    void ForgetDestroyed(uint32_t index);

    AnimableObject* GetOwner() const { return owner; }

private:
    AnimableObject* owner;
    bool forgetting = false;
};
} // namespace Qel

QEL_DECLARE_ABSTRACT_CLASS(Qel::Animator, Qel::Object);
QEL_DECLARE_CLASS(Qel::TypedAnimator<std::string>, Qel::Animator);
QEL_DECLARE_CLASS(Qel::TypedAnimator<Qel::Color>, Qel::Animator);
QEL_DECLARE_CLASS(Qel::TypedAnimator<Qel::Vector2>, Qel::Animator);
QEL_DECLARE_CLASS(Qel::TypedAnimator<float>, Qel::Animator);
QEL_DECLARE_CLASS(Qel::TypedAnimator<bool>, Qel::Animator);
QEL_DECLARE_CLASS(Qel::TypedAnimator<Qel::BlendMode>, Qel::Animator);
QEL_DECLARE_CLASS(Qel::TypedAnimator<Qel::EmitterShape>, Qel::Animator);
QEL_DECLARE_CLASS(Qel::TypedAnimator<Qel::EmissionType>, Qel::Animator);
QEL_DECLARE_CLASS(Qel::TypedAnimator<Qel::RandomPair>, Qel::Animator);
QEL_DECLARE_CLASS(Qel::TypedAnimator<HorizontalAlignment>, Qel::Animator);
QEL_DECLARE_CLASS(Qel::TypedAnimator<VerticalAlignment>, Qel::Animator);
QEL_DECLARE_CLASS(Qel::TypedAnimator<unsigned int>, Qel::Animator);
QEL_DECLARE_CLASS(Qel::TypedAnimator<Qel::SoundGroupType>, Qel::Animator);
