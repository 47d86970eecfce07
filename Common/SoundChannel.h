// Qel::SoundChannel: one of the sound system's sixteen slots. It binds a
// sound handle to a playing FMOD channel and adds timed volume and pan
// changes, fades on pause, resume and stop, and a fade-out before the end
// of a sound that does not loop. Main thread only.
#pragma once
#include "Common/SoundFade.h"
#include <cstdint>

struct FMOD_CHANNEL;
struct FMOD_CHANNELGROUP;

namespace Qel
{
class SoundInstance;

class SoundChannel
{
public:
    // Clears every field, then holds the three.
    void Assign(SoundInstance* resource, uint32_t handle, FMOD_CHANNEL* channel);
    // Back to the empty slot; the handle becomes invalid.
    void Reset() { *this = SoundChannel(); }

    // False for an empty slot; a channel FMOD no longer plays empties the slot.
    bool CheckPlaying();
    bool IsPlaying();

    void SetVolume(float volume, float fadeTime);
    float GetVolume();
    void SetPan(float pan, float fadeTime);
    float GetPan();
    void Pause(float fadeTime);
    void Resume(float fadeTime);
    bool IsPaused();
    // fadeTime 0 stops and empties the slot at once.
    void Stop(float fadeTime);
    void SetLoopCount(int count);
    int GetLoopCount();
    // Streams take priority AND 127, samples that plus 128: every stream
    // outranks every sample (FMOD plays lower numbers first).
    void SetPriority(int priority);
    int GetPriority();
    void SetChannelGroup(FMOD_CHANNELGROUP* group);
    // Seconds; 0 when FMOD cannot tell.
    float GetDuration();
    float GetPosition();
    void SetEndingFadeOut(float seconds) { endingFadeOut = seconds; }
    float GetEndingFadeOut() const { return endingFadeOut; }

    void Update(float dt);

    SoundInstance* GetResource() const { return resource; }
    uint32_t GetHandle() const { return handle; }
    FMOD_CHANNEL* GetChannel() const { return channel; }

private:
    // The FMOD side.
    void ApplyVolume(float applied);
    void ApplyPan(float applied);
    void ApplyPaused(bool paused);
    void StopChannel();

    SoundInstance* resource = nullptr;
    uint32_t handle = 0;
    FMOD_CHANNEL* channel = nullptr;
    // The base volume and its fades.
    Detail::SoundFades fades;
    float pan = 0.0f;
    float panTarget = 0.0f;
    float endingFadeOut = 0.0f;
    float panFadeElapsed = 0.0f;
    float panFadeTime = 0.0f;
};
} // namespace Qel
