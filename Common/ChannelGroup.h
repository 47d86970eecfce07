// Qel::ChannelGroup: one sound group of the sound system, an FMOD channel
// group with a reverb (bypassed at first), a base volume, timed fades for
// volume, pause, resume and stop, and an optional limit on the channels
// that may sound in it at once. Main thread only.
#pragma once
#include "Common/SoundFade.h"

struct FMOD_SYSTEM;
struct FMOD_CHANNELGROUP;
struct FMOD_DSP;

namespace Qel
{
class ChannelGroup
{
public:
    explicit ChannelGroup(FMOD_SYSTEM* system);
    ~ChannelGroup();

    // Links `child` below this group, so this group's volume and pause act on it.
    void AddGroup(ChannelGroup* child);

    // fadeTime > 0 fades there (each frame moves the fraction done of the
    // remaining distance); otherwise the volume applies at once, without
    // cancelling a running fade.
    void SetVolume(float volume, float fadeTime);
    // The volume FMOD applies now, fades included.
    float GetVolume();
    void Pause(float fadeTime);
    // Unpauses at once; fadeTime > 0 then fades in. A running pause or stop
    // fade still ends in its pause or stop.
    void Resume(float fadeTime);
    void Stop(float fadeTime);
    bool IsPaused();

    // False without a limit (negative); else whether the group holds at
    // least that many channels.
    bool IsFull();
    void SetMaxAudibleChannels(int count) { maxAudibleChannels = count; }
    int GetMaxAudibleChannels() const { return maxAudibleChannels; }

    void SetReverbEnabled(bool enabled);
    bool IsReverbEnabled();
    void SetReverbRoomSize(float value);
    float GetReverbRoomSize();
    void SetReverbDamp(float value);
    float GetReverbDamp();
    // Clamped to 0..1: the wet level, and 1 minus it the dry level.
    void SetReverbWetDryMix(float mix);
    float GetReverbWetDryMix();
    void SetReverbWidth(float value);
    float GetReverbWidth();

    // Advances the fades by dt seconds; nothing advances while paused.
    void Update(float dt);

    FMOD_CHANNELGROUP* GetFmodGroup() const { return group; }

    ChannelGroup(const ChannelGroup&) = delete;
    ChannelGroup& operator=(const ChannelGroup&) = delete;

private:
    // The FMOD side.
    void ApplyVolume(float applied);
    void ApplyPaused(bool paused);
    void StopChannels();
    void SetReverbParameter(int index, float value);
    float GetReverbParameter(int index);

    FMOD_CHANNELGROUP* group = nullptr;
    FMOD_DSP* reverb = nullptr;
    // The base volume and its fades.
    Detail::SoundFades fades;
    int maxAudibleChannels = -1;
};
} // namespace Qel
