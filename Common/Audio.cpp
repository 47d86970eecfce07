/*
 * Audio is an actor that plays or stops one sound when its animatable Action property is applied.
 * It keeps the handle of the sound it started, so that volume and pan changes reach that sound and
 * a later action or its destruction can stop it. Flags choose continual play, streamed music and
 * looping; a continual sound is dropped from the handle and left playing rather than stopped.
 * Register exposes each field to serialization and animation, and Volume and Pan go through
 * setters.
 */
#include "Common/Audio.h"
#include "Common/AnimatablePropertyRegistry.h"
#include "Common/Animator.h"
#include "Common/PropertyInfo.h"
#include "Common/SoundSystem.h"

QEL_IMPLEMENT_CLASS(Qel::Audio, Qel::Actor, &Qel::Audio::Register);
QEL_IMPLEMENT_CLASS(Qel::TypedAnimator<Qel::Audio::Action>, Qel::Animator, nullptr);

namespace Qel
{
// When false, Play does nothing for every Audio.
bool Audio::globalEnabled = true;

Audio::Audio()
    : flags(0), fadeTime(0.0f), volume(0.5f), pan(0.0f), action(Play), group(SOUND_GROUP_SFX_SUB_0),
      priority(0.5f), soundHandle(0)
{
}

Audio::~Audio()
{
    // A continual sound is left to outlive its actor.
    if (!(flags & FLAG_CONTINUAL))
        StopSound();
}

void Audio::StopSound()
{
    if (soundHandle)
        SoundSystem::GetInstance()->StopSound(soundHandle, fadeTime);
    // The handle is cleared even when it is already zero, so a second call does nothing.
    soundHandle = 0;
}

void Audio::RunAction()
{
    switch (action)
    {
    case Play:
    {
        // Play does nothing while audio is disabled globally or while the actor is not presented
        // in the tree, and the current sound is then kept.
        if (!globalEnabled || !IsPresentedInTree())
            return;
        if (flags & FLAG_CONTINUAL)
            soundHandle = 0; // left to play on, no longer ours
        else
            StopSound();
        // At this point the previous sound has already been stopped or dropped, so an empty file
        // leaves nothing playing.
        if (file.empty() || GetAttribute(1))
            return;
        SoundSystem* sound = SoundSystem::GetInstance();
        const std::string path = GetCompletePath(file);
        // Both kinds of sound are created suspended, so that looping, priority, volume and pan are
        // set before ResumeSound starts them.
        soundHandle = (flags & FLAG_STREAMED) ? sound->CreateSuspendedMusic(group, path)
                                              : sound->CreateSuspendedSound(group, path);
        // A zero handle means nothing was created, so there is nothing to set up or resume.
        if (!soundHandle)
            return;
        if (flags & FLAG_LOOPED)
            sound->LoopSound(soundHandle, -1);
        // Written so that a NaN priority counts as 0.
        const float clamped = priority > 0.0f ? (priority < 1.0f ? priority : 1.0f) : 0.0f;
        // Priority from 0 to 1 maps to 0 to 127; e.g. 0.5 gives 63.5, which truncates to 63.
        sound->SetSoundPriority(soundHandle, int(clamped * 127.0f));
        sound->SetSoundVolume(soundHandle, volume, 0.0f);
        sound->SetSoundPan(soundHandle, pan, 0.0f);
        sound->ResumeSound(soundHandle, 0.0f);
        break;
    }
    case Stop:
        StopSound();
        break;
    default:
        break;
    }
}

void Audio::ApplyAction(Object* object, Animator*, uint32_t)
{
    // Runs the action on the animated object each time the Action property is applied.
    CheckedCast<Audio>(object)->RunAction();
}

void Audio::SetVolume(float value)
{
    // An equal value skips the sound-system call, and a new value is pushed to a live sound at
    // once.
    if (value == volume)
        return;
    volume = value;
    if (soundHandle)
        SoundSystem::GetInstance()->SetSoundVolume(soundHandle, volume, 0.0f);
}

void Audio::SetPan(float value)
{
    if (value == pan)
        return;
    pan = value;
    if (soundHandle)
        SoundSystem::GetInstance()->SetSoundPan(soundHandle, pan, 0.0f);
}

void Audio::Register()
{
    ClassInfo* info = GetStaticClassInfo();
    // Action is registered with ApplyAction so that animating it runs the action; the other fields
    // are registered as plain animatable values.
    RegisterClassField<Audio>("Action", &Audio::action);
    RegisterAnimatableProperty(info, "Action", TypedAnimator<Action>::GetStaticClassInfo(),
                               &Audio::ApplyAction);
    RegisterClassField<Audio>("File", &Audio::file);
    RegisterAnimatableProperty(info, "File", TypedAnimator<std::string>::GetStaticClassInfo());
    RegisterClassField<Audio>("Flags", &Audio::flags);
    RegisterAnimatableProperty(info, "Flags", TypedAnimator<unsigned int>::GetStaticClassInfo());
    RegisterClassField<Audio>("Group", &Audio::group);
    RegisterAnimatableProperty(info, "Group", TypedAnimator<SoundGroupType>::GetStaticClassInfo());
    RegisterClassField<Audio>("Priority", &Audio::priority);
    RegisterAnimatableProperty(info, "Priority", TypedAnimator<float>::GetStaticClassInfo());
    RegisterClassField<Audio>("FadeTime", &Audio::fadeTime);
    RegisterAnimatableProperty(info, "FadeTime", TypedAnimator<float>::GetStaticClassInfo());
    // Volume and Pan are registered with their setters, so a playing sound follows their changes.
    RegisterClassProperty<float, Audio>("Volume", &Audio::volume, &Audio::SetVolume);
    RegisterAnimatableProperty(info, "Volume", TypedAnimator<float>::GetStaticClassInfo());
    RegisterClassProperty<float, Audio>("Pan", &Audio::pan, &Audio::SetPan);
    RegisterAnimatableProperty(info, "Pan", TypedAnimator<float>::GetStaticClassInfo());
    // The editor metadata text is passed to the class info unchanged.
    SetMetadata(
        "'Metadata::Class' {\tName '$CLASS_NAME$'\tProperties [\t\t'Metadata::EnumProperty' { Name 'Action' "
        "Group 1 Values 'Play,Stop' }\t\t'Metadata::PathProperty' { Name 'File' Group 2 Wildcard 'Audio "
        "files "
        "(*.ogg, *.mp3, *.wav)|*.ogg;*.mp3;*.wav' }\t\t'Metadata::BitMaskProperty' { Name 'Flags' Group 3 "
        "BitNames 'Continual,Streamed,Looped' }\t\t'Metadata::EnumProperty' { Name 'Group' Group 4 Values "
        "'MASTER,MUSIC,MUSIC_SUB_0,MUSIC_SUB_1,AMBIENT,AMBIENT_SUB_0,AMBIENT_SUB_1,SFX,SFX_SUB_0,SFX_SUB_1,"
        "SFX_SUB_2,SFX_SUB_3,SFX_SUB_4,SFX_SUB_5,UI,UI_SUB_0,UI_SUB_1' }\t\t'Metadata::FloatProperty' { Name "
        "'Priority' Group 6 Step 0.1 }\t\t'Metadata::FloatProperty' { Name 'FadeTime' Group 7 Step 0.1 "
        "}\t\t'Metadata::FloatProperty' { Name 'Volume' Group 8 Step 0.1 }\t\t'Metadata::FloatProperty' { "
        "Name "
        "'Pan' Group 9 Step 0.1 }\t]}");
}

void Audio::SetMetadata(std::string text)
{
    GetStaticClassInfo()->SetMetadata(std::move(text));
}
} // namespace Qel
