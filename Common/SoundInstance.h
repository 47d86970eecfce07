// Qel::SoundInstance: one loaded sound file, as a sample held in memory or
// as a stream read while it plays; shared by every channel that plays it.
#pragma once
#include <string>

struct FMOD_SYSTEM;
struct FMOD_SOUND;
struct FMOD_CHANNEL;

namespace Qel
{
class SoundInstance
{
public:
    // Null when FMOD cannot make the sound (the failure is reported).
    static SoundInstance* Create(FMOD_SYSTEM* system, const std::string& path, bool isStream);
    // Releasing the sound ends its channels in FMOD.
    ~SoundInstance();

    // A new paused channel on any free FMOD channel; null on failure.
    FMOD_CHANNEL* Play(FMOD_SYSTEM* system);

    SoundInstance(const SoundInstance&) = delete;
    SoundInstance& operator=(const SoundInstance&) = delete;

private:
    explicit SoundInstance(FMOD_SOUND* sound) : sound(sound) {}

    FMOD_SOUND* sound;
};
} // namespace Qel
