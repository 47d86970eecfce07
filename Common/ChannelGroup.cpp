/*
 * Turns volume, pause, resume and stop requests into FMOD calls; the SoundFades member decides
 * whether each request applies now, and Update steps the fades each frame, ending a pause or stop
 * fade with the immediate action.
 */
#include "Common/ChannelGroup.h"

namespace Qel
{
void ChannelGroup::SetVolume(float volume, float fadeTime)
{
    if (fades.SetVolume(volume, fadeTime))
        ApplyVolume(volume);
}

void ChannelGroup::Pause(float fadeTime)
{
    if (fades.Pause(fadeTime))
        ApplyPaused(true);
}

void ChannelGroup::Resume(float fadeTime)
{
    ApplyPaused(false);
    fades.Resume(fadeTime);
}

void ChannelGroup::Stop(float fadeTime)
{
    if (fades.Stop(fadeTime))
        StopChannels();
}

void ChannelGroup::Update(float dt)
{
    if (!group || IsPaused())
        return;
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
    // The applied volume is the base volume times the fade factor, e.g. 0.8 * 0.5 gives 0.4.
    if (changed)
        ApplyVolume(fades.volume * factor);
}
} // namespace Qel
