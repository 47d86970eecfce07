// Qel::AnimableObject: an object that owns animators. Its clock is its
// parent's: an actor applies its children's animators and fires their keys.
#pragma once
#include "Common/Animator.h"
#include "Common/CollectionInfo.h"
#include "Common/Object.h"
#include "Common/RTTIClass.h"
#include <cstdint>

namespace Qel
{
// The class pattern of animable classes.
template <class T, class Base> class AnimableClass : public RTTIClass<T, Base>
{
};

class AnimableObject : public AnimableClass<AnimableObject, Object>
{
public:
    AnimableObject();
    AnimableObject(const AnimableObject&) = delete;
    AnimableObject& operator=(const AnimableObject&) = delete;
    ~AnimableObject() override;

    // The largest last key frame of the animators; 0 without any.
    virtual int32_t GetLastFrameNumber();

    void ApplyAnimators(int32_t timeMs);
    void CaptureAll(int32_t frame, uint32_t attributes = 0);
    // Fires the key hooks of the keys that lie exactly at `frame`.
    void TriggerKeys(int32_t frame);

    AnimatorCollection& GetAnimators() { return animators; }
    const AnimatorCollection& GetAnimators() const { return animators; }

    AnimatorCollection animators;

    static void Register();
};

// The "Animators" array reads through the animator collection's own rules.
template <>
void TypedCollectionInfo<AnimableObject, AnimatorCollection>::ReadCollection(Object* owner,
                                                                             IArchive& archive);
} // namespace Qel

QEL_DECLARE_CLASS(Qel::AnimableObject, Qel::Object);
