/*
 * Drives one slot's FMOD channel: setters apply a value at once or start a fade, and Update
 * advances the pan fade and the shared SoundFades each frame, then scales the volume near the end
 * of the sound. Fades that run out come back through Update as Pause(0) or Stop(0), the same calls
 * that act at once.
 */
#include "Common/SoundChannel.h"
#include <algorithm>

namespace Qel
{
void SoundChannel::Assign(SoundInstance* newResource, uint32_t newHandle, FMOD_CHANNEL* newChannel)
{
    Reset();
    resource = newResource;
    handle = newHandle;
    channel = newChannel;
}

void SoundChannel::SetVolume(float volume, float fadeTime)
{
    // Only a change at once reaches FMOD here; a timed change is applied frame by frame from
    // Update.
    if (fades.SetVolume(volume, fadeTime))
        ApplyVolume(volume);
}

void SoundChannel::SetPan(float newPan, float fadeTime)
{
    if (fadeTime > 0.0f)
    {
        panTarget = newPan;
        panFadeElapsed = 0.0f;
        panFadeTime = fadeTime;
        return;
    }
    ApplyPan(newPan);
    pan = newPan;
}

void SoundChannel::Pause(float fadeTime)
{
    if (fades.Pause(fadeTime))
        ApplyPaused(true);
}

void SoundChannel::Resume(float fadeTime)
{
    ApplyPaused(false);
    fades.Resume(fadeTime);
}

void SoundChannel::Stop(float fadeTime)
{
    if (!fades.Stop(fadeTime))
        return;
    StopChannel();
    Reset();
}

void SoundChannel::Update(float dt)
{
    // The fades of a paused slot do not advance until Resume.
    if (!CheckPlaying() || IsPaused())
        return;
    float p = 0.0f;
    if (panFadeTime > 0.0f && Detail::StepFade(panFadeElapsed, panFadeTime, dt, p))
        SetPan(pan + (panTarget - pan) * p, 0.0f);
    float factor = 1.0f;
    bool changed = false;
    switch (fades.Step(dt, factor, changed))
    {
    case Detail::SoundFades::FADES_PAUSE:
        Pause(0.0f);
        return;
    case Detail::SoundFades::FADES_STOP:
        Stop(0.0f);
        return;
    case Detail::SoundFades::FADES_RUN:
        break;
    }
    // Only a sound set to play once fades before its end: with endingFadeOut 2, duration 10 and
    // position 9, remaining is 1 and the factor is at most 0.5.
    if (endingFadeOut > 0.0f && GetLoopCount() == 0)
    {
        const float remaining = GetDuration() - GetPosition();
        if (remaining < endingFadeOut)
        {
            factor = std::min(factor, Detail::CalcEndingFadeFactor(remaining, endingFadeOut));
            changed = true;
        }
    }
    if (changed)
        ApplyVolume(fades.volume * factor);
}
} // namespace Qel
