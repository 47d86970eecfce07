/*
 * Advances the timed fades that groups and channels share: StepFade moves one fade by a frame, and
 * SoundFades::Step runs the volume, resume, pause and stop fades in that order and reports when a
 * pause or stop fade has run out.
 */
#include "Common/SoundFade.h"
#include <algorithm>

namespace Qel
{
namespace Detail
{
bool StepFade(float& elapsed, float& time, float dt, float& progress)
{
    if (elapsed >= time)
    {
        elapsed = 0.0f;
        time = 0.0f;
        return false;
    }
    // Example: time 0.5 and dt 0.2 give progress 0.4, 0.8, then 1.0 once elapsed reaches 0.6; on
    // the next frame the fade is cleared.
    elapsed += dt;
    progress = CalcFadeProgress(elapsed, time);
    return true;
}

bool SoundFades::SetVolume(float target, float fadeTime)
{
    if (fadeTime > 0.0f)
    {
        volumeTarget = target;
        volumeFadeElapsed = 0.0f;
        volumeFadeTime = fadeTime;
        return false;
    }
    volume = target;
    return true;
}

bool SoundFades::Pause(float fadeTime)
{
    if (!(fadeTime > 0.0f))
        return true;
    pauseFadeElapsed = 0.0f;
    pauseFadeTime = fadeTime;
    return false;
}

bool SoundFades::Stop(float fadeTime)
{
    if (!(fadeTime > 0.0f))
        return true;
    stopFadeElapsed = 0.0f;
    stopFadeTime = fadeTime;
    return false;
}

void SoundFades::Resume(float fadeTime)
{
    resumeFadeElapsed = 0.0f;
    resumeFadeTime = fadeTime;
}

SoundFades::Outcome SoundFades::Step(float dt, float& factor, bool& changed)
{
    float p = 0.0f;
    if (volumeFadeTime > 0.0f && StepFade(volumeFadeElapsed, volumeFadeTime, dt, p))
    {
        // Progress is 1 on the last frame, so the volume lands exactly on the target: from 1
        // toward 0 with progress 0.4, 0.8 and 1 it goes 0.6, 0.12, then 0.
        volume += (volumeTarget - volume) * p;
        changed = true;
    }
    if (resumeFadeTime > 0.0f && StepFade(resumeFadeElapsed, resumeFadeTime, dt, p))
    {
        factor = p;
        changed = true;
    }
    // Pause is checked before stop, so when both run out in one frame FADES_PAUSE is returned and
    // the stop fade stays set.
    if (pauseFadeTime > 0.0f)
    {
        if (!StepFade(pauseFadeElapsed, pauseFadeTime, dt, p))
            return FADES_PAUSE;
        factor = std::min(factor, 1.0f - p);
        changed = true;
    }
    if (stopFadeTime > 0.0f)
    {
        if (!StepFade(stopFadeElapsed, stopFadeTime, dt, p))
            return FADES_STOP;
        factor = std::min(factor, 1.0f - p);
        changed = true;
    }
    return FADES_RUN;
}
} // namespace Detail
} // namespace Qel
