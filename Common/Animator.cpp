/*
 * Registers the abstract animator class and one concrete class per animated value type, and
 * implements the parts shared by all of them: writing and reading the target as a
 * "<property>@<class>" path, binding that path to a registry record, and firing key hooks.
 * AnimatorCollection then holds to its rules: one animator per property, an animator class that
 * matches the property's registered class, holder bookkeeping on each add and remove, copying by
 * clone, and loading that drops animators that do not fit the owner.
 */
#include "Common/Animator.h"
#include "Common/AnimableObject.h"
#include "Common/ClassRegistry.h"
#include <algorithm>
#include <memory>

QEL_IMPLEMENT_ABSTRACT_CLASS(Qel::Animator, Qel::Object, nullptr);
QEL_IMPLEMENT_CLASS(Qel::TypedAnimator<std::string>, Qel::Animator, nullptr);
QEL_IMPLEMENT_CLASS(Qel::TypedAnimator<Qel::Color>, Qel::Animator, nullptr);
QEL_IMPLEMENT_CLASS(Qel::TypedAnimator<Qel::Vector2>, Qel::Animator, nullptr);
QEL_IMPLEMENT_CLASS(Qel::TypedAnimator<float>, Qel::Animator, nullptr);
QEL_IMPLEMENT_CLASS(Qel::TypedAnimator<bool>, Qel::Animator, nullptr);
QEL_IMPLEMENT_CLASS(Qel::TypedAnimator<Qel::BlendMode>, Qel::Animator, nullptr);
QEL_IMPLEMENT_CLASS(Qel::TypedAnimator<Qel::EmitterShape>, Qel::Animator, nullptr);
QEL_IMPLEMENT_CLASS(Qel::TypedAnimator<Qel::EmissionType>, Qel::Animator, nullptr);
QEL_IMPLEMENT_CLASS(Qel::TypedAnimator<Qel::RandomPair>, Qel::Animator, nullptr);
QEL_IMPLEMENT_CLASS(Qel::TypedAnimator<HorizontalAlignment>, Qel::Animator, nullptr);
QEL_IMPLEMENT_CLASS(Qel::TypedAnimator<VerticalAlignment>, Qel::Animator, nullptr);
QEL_IMPLEMENT_CLASS(Qel::TypedAnimator<unsigned int>, Qel::Animator, nullptr);
QEL_IMPLEMENT_CLASS(Qel::TypedAnimator<Qel::SoundGroupType>, Qel::Animator, nullptr);

namespace Qel
{
namespace Detail
{
float AnimationFrame(int32_t timeMs)
{
    // Scene time in ms becomes a frame at 20 frames per second: 1500 ms gives 30000 × 0.001 =
    // 30.0. With a 32-bit product, times above about 107 million ms would overflow.
    return float(int64_t(timeMs) * 20) * 0.001f;
}
} // namespace Detail

void Animator::ReadFieldsFromArchive(IArchive& archive)
{
    // The target is read before the keys, so the animator is bound (or left unbound) before its
    // key sequence is read.
    archive.ReadExpectedField("Property");
    const std::string path = archive.ReadString();
    ResolveProperty(path);
    archive.EndField();
    GetKeySequence().ReadFromArchive(archive);
}

void Animator::WriteFieldsToArchive(OArchive& archive)
{
    archive.BeginField("Property");
    archive.WriteString(GetPropertyPath());
    archive.EndField();
    GetKeySequence().WriteToArchive(archive);
}

void Animator::TriggerKey(Object* object, int32_t frame)
{
    if (!binding)
        QEL_ASSERTION_FAILED_AT(262);
    uint32_t k = 0;
    // FindKey matches only a key exactly at `frame`; without a registered hook nothing is looked
    // up.
    if (binding->keyHook && FindKey(frame, k))
        binding->keyHook(object, this, k);
}

std::string Animator::GetPropertyPath() const
{
    if (!binding || !binding->property)
        QEL_ASSERTION_FAILED_AT(231);
    // A property "Alpha" declared by class "Label" gives "Alpha@Label", the form ResolveProperty
    // parses.
    return binding->property->GetName() + "@" + binding->property->GetOwnerClass()->GetClassName();
}

void Animator::ResolveProperty(const std::string& path)
{
    const size_t at = path.find('@');
    // Exactly one '@' is accepted: "Alpha@Label" passes, while "Alpha" and "A@B@C" fail the
    // assertion.
    if (at == std::string::npos || path.find('@', at + 1) != std::string::npos)
        QEL_ASSERTION_FAILED_AT(240);
    ClassInfo* owner = ClassRegistry::GetInstance().GetClass(path.substr(at + 1));
    const std::string name = path.substr(0, at);
    // False keeps the search to the declaring class; the obsolete lookup lets old files still name
    // properties that were retired.
    PropertyInfo* property = owner->FindProperty(name, false);
    if (!property)
        property = owner->GetObsoleteProperty(name, false);
    // Kept even when the registry has no record for it, so the reader can tell a non-animatable
    // property from an obsolete or missing one.
    resolvedProperty = property;
    binding = AnimatablePropertyRegistry::GetInstance().Find(property);
}

// True makes the collection own the animators it lists.
AnimatorCollection::AnimatorCollection(AnimableObject* ownerObject) : Collection(true), owner(ownerObject) {}

Animator* AnimatorCollection::Find(const std::string& propertyName) const
{
    for (uint32_t i = 0; i < GetCount(); ++i)
    {
        Animator* animator = Get(i);
        // Unbound animators have no property and never match.
        if (animator && animator->GetProperty() && animator->GetProperty()->GetName() == propertyName)
            return animator;
    }
    return nullptr;
}

Animator* AnimatorCollection::Create(const std::string& propertyName)
{
    // An existing animator is returned as it is, so a second Create never makes a duplicate.
    if (Animator* found = Find(propertyName))
        return found;
    // True also searches the owner's base classes, unlike ResolveProperty.
    PropertyInfo* property = owner->GetClassInfo()->GetProperty(propertyName, true);
    const AnimatablePropertyRecord* record = AnimatablePropertyRegistry::GetInstance().Find(property);
    if (!record || !record->animatorClass)
        return nullptr;
    // Held by the unique_ptr until it proves to be an animator, so a failed cast leaves nothing
    // behind.
    std::unique_ptr<Object> created(record->animatorClass->CreateInstance());
    Animator* animator = CheckedCast<Animator>(created.get());
    if (!animator)
        return nullptr;
    animator->SetBinding(record);
    // Released before Set, because from here the collection owns it once it is added.
    created.release();
    Set(propertyName, animator);
    return animator;
}

void AnimatorCollection::Set(const std::string& propertyName, Animator* animator)
{
    if (!animator)
        Detail::TypeCastFailed();
    // Only an unbound animator takes the name's property; one that is already bound keeps its own
    // target whatever name is passed.
    if (!animator->GetProperty())
    {
        PropertyInfo* property = owner->GetClassInfo()->GetProperty(propertyName, true);
        animator->SetBinding(AnimatablePropertyRegistry::GetInstance().Find(property));
    }
    // An animator of another value type would write through the wrong type.
    const AnimatablePropertyRecord* binding = animator->GetBinding();
    // A binding with no animator class skips the check.
    if (binding && binding->animatorClass && !animator->GetClassInfo()->IsKindOf(binding->animatorClass))
        Detail::TypeCastFailed();
    Add(animator);
}

void AnimatorCollection::Erase(const std::string& propertyName)
{
    // A name with no animator is ignored.
    if (Animator* animator = Find(propertyName))
        Remove(animator);
}

void AnimatorCollection::AssignFrom(const AnimatorCollection& other)
{
    // Without this return, emptying the list would destroy the animators about to be copied.
    if (&other == this)
        return;
    // Emptied first, so that a clone never meets an old animator of its property.
    SetCount(0);
    // Slots are made first and filled by index; a null slot in the source stays null here.
    SetCount(other.GetCount());
    for (uint32_t i = 0; i < other.GetCount(); ++i)
        if (Animator* source = other.Get(i))
            Put(i, source->Clone());
}

void AnimatorCollection::OnAdd(uint32_t index)
{
    Animator* added = Get(index);
    if (!added)
        return;
    // A list that only refers to it does not replace its owner.
    if (GetOwnsObjects() || !added->holder.Get())
        added->holder.Set(this);
    for (uint32_t i = 0; i < GetCount(); ++i)
    {
        Animator* animator = Get(i);
        // A second animator of the same property fails the assertion; two unbound animators also
        // match, since both have a null property.
        if (i != index && animator && animator->GetProperty() == added->GetProperty())
            QEL_ASSERTION_FAILED_AT(100);
    }
}

void AnimatorCollection::OnRemove(uint32_t index)
{
    // Set only by ForgetDestroyed, so the animator being destroyed is not touched.
    if (forgetting)
        return;
    if (Animator* removed = Get(index); removed && removed->holder.Get() == this)
        removed->holder.Set(nullptr);
}

void AnimatorCollection::ForgetDestroyed(uint32_t index)
{
    forgetting = true;
    Extract(index);
    forgetting = false;
}

void AnimatorCollection::ReadFromArchive(IArchive& archive)
{
    archive.BeginArray();
    // Whatever the collection held is discarded before the archive's items are added.
    SetCount(0);
    while (!archive.IsArrayEnd())
    {
        archive.BeginArrayItem();
        // The unique_ptr destroys every dropped animator at the end of its item.
        std::unique_ptr<Object> object(Object::CreateFromArchive(archive));
        Animator* animator = DynamicCast<Animator>(object.get());
        if (!animator)
            Detail::InvalidCollectionItemClass();

        const AnimatablePropertyRecord* binding = animator->GetBinding();
        PropertyInfo* property = animator->GetResolvedProperty();
        const std::string target = property ? property->GetName() : std::string("?");
        // Checked first, so an obsolete target is dropped without a warning, even though it is
        // also unbound.
        if (property && (property->GetFlags() & PROPERTY_OBSOLETE))
        {
            // Old files animate properties that are gone; nothing to warn about.
        }
        else if (!binding || !binding->property)
            Warning("Animator of '" + target + "' dropped: the property is not animatable\n");
        else if (!owner->IsKindOf(binding->ownerClass))
            Warning("Animator of '" + target + "' dropped: " + owner->GetClassName() +
                    " has no such property\n");
        else if (!animator->GetClassInfo()->IsKindOf(binding->animatorClass))
            Warning("Animator of '" + target + "' dropped: " + animator->GetClassName() +
                    " does not animate it\n");
        else
        {
            // Only an animator that passes every check is released and added, which runs OnAdd and
            // its duplicate check.
            object.release();
            Add(animator);
        }
        archive.EndArrayItem();
    }
    archive.EndArray();
}
} // namespace Qel
