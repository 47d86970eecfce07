#include "Common/SoundChannel.h"
#include "Common/SoundFade.h"
#include <algorithm>

namespace Qel
{
using Detail::StartFade;
using Detail::StepFade;

void SoundChannel::Assign(SoundInstance* newResource, uint32_t newHandle, FMOD_CHANNEL* newChannel)
{
    Reset();
    resource = newResource;
    handle = newHandle;
    channel = newChannel;
}

void SoundChannel::SetVolume(float newVolume, float fadeTime)
{
    if (fadeTime > 0.0f)
    {
        volumeTarget = newVolume;
        StartFade(volumeFadeElapsed, volumeFadeTime, fadeTime);
        return;
    }
    ApplyVolume(newVolume);
    volume = newVolume;
}

void SoundChannel::SetPan(float newPan, float fadeTime)
{
    if (fadeTime > 0.0f)
    {
        panTarget = newPan;
        StartFade(panFadeElapsed, panFadeTime, fadeTime);
        return;
    }
    ApplyPan(newPan);
    pan = newPan;
}

void SoundChannel::Pause(float fadeTime)
{
    if (fadeTime > 0.0f)
        StartFade(pauseFadeElapsed, pauseFadeTime, fadeTime);
    else
        ApplyPaused(true);
}

void SoundChannel::Resume(float fadeTime)
{
    ApplyPaused(false);
    StartFade(resumeFadeElapsed, resumeFadeTime, fadeTime);
}

void SoundChannel::Stop(float fadeTime)
{
    if (fadeTime > 0.0f)
    {
        StartFade(stopFadeElapsed, stopFadeTime, fadeTime);
        return;
    }
    StopChannel();
    Reset();
}

void SoundChannel::Update(float dt)
{
    if (!CheckPlaying() || IsPaused())
        return;
    float p = 0.0f;
    if (panFadeTime > 0.0f && StepFade(panFadeElapsed, panFadeTime, dt, p))
        SetPan(pan + (panTarget - pan) * p, 0.0f);
    float factor = 1.0f;
    bool changed = false;
    if (volumeFadeTime > 0.0f && StepFade(volumeFadeElapsed, volumeFadeTime, dt, p))
    {
        volume += (volumeTarget - volume) * p;
        changed = true;
    }
    if (resumeFadeTime > 0.0f && StepFade(resumeFadeElapsed, resumeFadeTime, dt, p))
    {
        factor = p;
        changed = true;
    }
    if (pauseFadeTime > 0.0f)
    {
        if (!StepFade(pauseFadeElapsed, pauseFadeTime, dt, p))
        {
            Pause(0.0f);
            return;
        }
        factor = std::min(factor, 1.0f - p);
        changed = true;
    }
    if (stopFadeTime > 0.0f)
    {
        if (!StepFade(stopFadeElapsed, stopFadeTime, dt, p))
        {
            Stop(0.0f);
            return;
        }
        factor = std::min(factor, 1.0f - p);
        changed = true;
    }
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
        ApplyVolume(volume * factor);
}
} // namespace Qel
