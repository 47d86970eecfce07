// Qel::Audio: an invisible actor that puts a sound on its parent's timeline.
// A key of its `Action` property starts or stops one sound through the sound
// system; the actor holds the handle of the last sound it started.
//
// Continual sounds are let go, not stopped; globalEnabled switches plays off. The sound is loaded by its
// File joined to the scene file's folder, the path the sound system's FindFirstHandle then takes.
#pragma once
#include "Common/Actor.h"
#include "Common/PropertyTypes.h"
#include <cstdint>
#include <string>

namespace Qel
{
class Audio : public AnimableClass<Audio, Actor>
{
public:
    enum Action : uint32_t
    {
        Play = 0,
        Stop = 1,
    };

    enum : uint32_t
    {
        // A new play leaves the previous sound playing, and so does the
        // actor's destruction.
        FLAG_CONTINUAL = 1,
        FLAG_STREAMED = 2,
        FLAG_LOOPED = 4,
    };

    Audio();
    ~Audio() override;

    // Plays or stops by the current `action`.
    void RunAction();
    // The key hook of "Action".
    static void ApplyAction(Object* object, Animator* animator, uint32_t keyIndex);

    // Passed on at once to the sound this actor holds.
    void SetVolume(float value);
    void SetPan(float value);

    // 0 when the actor holds no sound.
    uint32_t GetSoundHandle() const { return soundHandle; }

    uint32_t flags;
    float fadeTime;
    float volume;
    float pan;
    Action action;
    SoundGroupType group;
    float priority;
    std::string file;

    // When false, plays start nothing; stops still work.
    static bool globalEnabled;

    static void Register();
    static void SetMetadata(std::string text);

private:
    void StopSound();

    uint32_t soundHandle;
};
} // namespace Qel

QEL_DECLARE_CLASS(Qel::Audio, Qel::Actor);
QEL_DECLARE_CLASS(Qel::TypedAnimator<Qel::Audio::Action>, Qel::Animator);
