/*
 * Registers Sprite's fields with the class system so text archives can read them and animators can
 * drive them; Group registers none. The Cue property has a key hook that appends each call to
 * CueLog. OldAlpha is registered as obsolete and animatable.
 */
#include "tests/scene/SceneTestClasses.h"
#include "Common/PropertyInfo.h"

QEL_IMPLEMENT_CLASS(QelTest::Sprite, Qel::Actor, &QelTest::Sprite::Register);
QEL_IMPLEMENT_CLASS(QelTest::Group, Qel::Actor, nullptr);

namespace QelTest
{
std::vector<std::string>& CueLog()
{
    // A function-local static, created on first use and kept for the whole program, so tests clear
    // it before they record.
    static std::vector<std::string> log;
    return log;
}

namespace
{
void LogCue(Qel::Object* object, Qel::Animator*, uint32_t keyIndex)
{
    // Entries take the form "name:keyIndex", e.g. "s:2" for key 2 on an actor named s.
    CueLog().push_back(Qel::CheckedCast<Qel::Actor>(object)->name + ":" + std::to_string(keyIndex));
}
} // namespace

void Sprite::Register()
{
    using Qel::RegisterAnimatableProperty;
    using Qel::RegisterClassField;
    using Qel::TypedAnimator;
    Qel::ClassInfo* info = GetStaticClassInfo();
    RegisterClassField<Sprite>("Alpha", &Sprite::alpha);
    RegisterAnimatableProperty(info, "Alpha", TypedAnimator<float>::GetStaticClassInfo());
    RegisterClassField<Sprite>("Offset", &Sprite::offset);
    RegisterAnimatableProperty(info, "Offset", TypedAnimator<Qel::Vector2>::GetStaticClassInfo());
    RegisterClassField<Sprite>("Tint", &Sprite::tint);
    RegisterAnimatableProperty(info, "Tint", TypedAnimator<Qel::Color>::GetStaticClassInfo());
    RegisterClassField<Sprite>("Cue", &Sprite::cue);
    RegisterAnimatableProperty(info, "Cue", TypedAnimator<float>::GetStaticClassInfo(), &LogCue);
    RegisterClassField<Sprite>("Caption", &Sprite::caption);
    // OldAlpha maps to the same alpha field, so reading OldAlpha sets alpha.
    RegisterClassField<Sprite>("OldAlpha", &Sprite::alpha, Qel::PROPERTY_OBSOLETE);
    Qel::AnimatablePropertyRegistry::GetInstance().Register(
        info->GetObsoleteProperty("OldAlpha", false), TypedAnimator<float>::GetStaticClassInfo(), nullptr);
}
} // namespace QelTest
