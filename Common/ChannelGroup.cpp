#include "Common/ChannelGroup.h"
#include "Common/SoundFade.h"
#include <algorithm>

namespace Qel
{
using Detail::StartFade;
using Detail::StepFade;

void ChannelGroup::SetVolume(float newVolume, float fadeTime)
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

void ChannelGroup::Pause(float fadeTime)
{
    if (fadeTime > 0.0f)
        StartFade(pauseFadeElapsed, pauseFadeTime, fadeTime);
    else
        ApplyPaused(true);
}

void ChannelGroup::Resume(float fadeTime)
{
    ApplyPaused(false);
    StartFade(resumeFadeElapsed, resumeFadeTime, fadeTime);
}

void ChannelGroup::Stop(float fadeTime)
{
    if (fadeTime > 0.0f)
        StartFade(stopFadeElapsed, stopFadeTime, fadeTime);
    else
        StopChannels();
}

void ChannelGroup::Update(float dt)
{
    if (!group || IsPaused())
        return;
    float factor = 1.0f;
    bool changed = false;
    float p = 0.0f;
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
    if (changed)
        ApplyVolume(volume * factor);
}
} // namespace Qel
