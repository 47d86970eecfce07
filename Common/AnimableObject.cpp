/*
 * Gives an object a list of animators and runs each one over it: the object can report the
 * furthest key frame, set its properties from the keys at a scene time, record their current
 * values as keys, and fire the hooks of keys at a frame. Each of these walks the collection in
 * order and skips empty slots. The collection is told its owner at construction, so it can resolve
 * property names against the owner's class. Registration exposes the list as the "Animators"
 * collection, which is read through the collection's own filtering reader.
 */
#include "Common/AnimableObject.h"

QEL_IMPLEMENT_CLASS(Qel::AnimableObject, Qel::Object, &Qel::AnimableObject::Register);

namespace Qel
{
// The collection keeps this pointer: Create and Set look up property names in this object's class,
// and reading from an archive checks animators against it.
AnimableObject::AnimableObject() : animators(this) {}

AnimableObject::~AnimableObject()
{
    // Emptied in the destructor body, while the object's members still exist, rather than left to
    // member destruction.
    animators.Clear();
}

int32_t AnimableObject::GetLastFrameNumber()
{
    // Starting at 0 means no animators gives 0 and negative last frames never lower the result;
    // animators ending at 40 and 25 give 40.
    int32_t last = 0;
    for (uint32_t i = 0; i < animators.GetCount(); ++i)
        if (Animator* animator = animators[i])
            if (animator->GetLastFrameNumber() > last)
                last = animator->GetLastFrameNumber();
    return last;
}

// Hooks may change the list, so the count is read at every step; they may
// also retire this object, which then takes no further values.
void AnimableObject::ApplyAnimators(int32_t timeMs)
{
    for (uint32_t i = 0; i < animators.GetCount() && !IsRetired(); ++i)
        if (Animator* animator = animators[i])
            animator->Apply(this, timeMs);
}

void AnimableObject::CaptureAll(int32_t frame, uint32_t attributes)
{
    // Unlike applying and firing keys, capturing runs no hooks, so the count and retirement are
    // not rechecked for that reason.
    for (uint32_t i = 0; i < animators.GetCount(); ++i)
        if (Animator* animator = animators[i])
            animator->Capture(this, frame, attributes);
}

void AnimableObject::TriggerKeys(int32_t frame)
{
    // Key hooks may change the list or retire the object, as in ApplyAnimators, so both are
    // rechecked before each animator.
    for (uint32_t i = 0; i < animators.GetCount() && !IsRetired(); ++i)
        if (Animator* animator = animators[i])
            animator->TriggerKey(this, frame);
}

void AnimableObject::Register()
{
    // Exposes the member as the collection "Animators" of this class.
    GetStaticClassInfo()->RegisterCollection(
        new TypedCollectionInfo<AnimableObject, AnimatorCollection>("Animators", &AnimableObject::animators));
}

template <>
void TypedCollectionInfo<AnimableObject, AnimatorCollection>::ReadCollection(Object* owner, IArchive& archive)
{
    // Reading goes through AnimatorCollection::ReadFromArchive, which checks and filters each
    // animator instead of adding every item.
    GetCollection(owner).ReadFromArchive(archive);
}
} // namespace Qel
