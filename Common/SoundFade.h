// The timed fades that sound groups and sound channels share: a base volume
// with its own fade, and fades on resume, pause and stop that scale it. A
// fade is an elapsed time and a length; length 0 means none.
#pragma once

namespace Qel
{
namespace Detail
{
// 0 without a fade, 1 once it has run its length, else the fraction run.
inline float CalcFadeProgress(float elapsed, float time)
{
    if (!(time > 0.0f))
        return 0.0f;
    if (elapsed >= time)
        return 1.0f;
    return elapsed / time;
}

// One frame of a running fade. A fade that had already reached its length
// is cleared and gives false, so its final value is applied one frame
// before it ends; otherwise the time advances and `progress` is set.
bool StepFade(float& elapsed, float& time, float dt, float& progress);

// Attenuation over the last `length` seconds of a sound: linear to 0 at its
// end. A position past an unknown (0) length never goes below silence.
inline float CalcEndingFadeFactor(float remaining, float length)
{
    const float factor = remaining / length;
    return factor < 0.0f ? 0.0f : factor > 1.0f ? 1.0f : factor;
}

struct SoundFades
{
    enum Outcome
    {
        FADES_RUN,   // apply volume × factor when changed
        FADES_PAUSE, // a pause fade ran out: pause now, nothing else this frame
        FADES_STOP,  // a stop fade ran out: stop now, nothing else this frame
    };

    // Starts a fade toward `target`, or takes it at once (true: apply it now).
    // A change at once leaves a running fade going from the new volume.
    bool SetVolume(float target, float fadeTime);
    // True: pause (or stop) at once; otherwise a fade-out has started.
    bool Pause(float fadeTime);
    bool Stop(float fadeTime);
    // After unpausing: a fade-in of fadeTime (0: none).
    void Resume(float fadeTime);

    // One frame: each fade moves by dt; the volume fade moves the fraction
    // done of the remaining distance. `factor` only ever falls.
    Outcome Step(float dt, float& factor, bool& changed);

    float volume = 1.0f;
    float volumeTarget = 0.0f;
    float volumeFadeElapsed = 0.0f;
    float volumeFadeTime = 0.0f;
    float stopFadeElapsed = 0.0f;
    float stopFadeTime = 0.0f;
    float resumeFadeElapsed = 0.0f;
    float resumeFadeTime = 0.0f;
    float pauseFadeElapsed = 0.0f;
    float pauseFadeTime = 0.0f;
};
} // namespace Detail
} // namespace Qel
