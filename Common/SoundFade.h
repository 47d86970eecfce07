// The timed fades shared by sound groups and sound channels. A fade is an
// elapsed time and a length; length 0 means none.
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
inline bool StepFade(float& elapsed, float& time, float dt, float& progress)
{
    if (elapsed >= time)
    {
        elapsed = 0.0f;
        time = 0.0f;
        return false;
    }
    elapsed += dt;
    progress = CalcFadeProgress(elapsed, time);
    return true;
}

// Attenuation over the last `length` seconds of a sound: linear to 0 at its
// end. A position past an unknown (0) length never goes below silence.
inline float CalcEndingFadeFactor(float remaining, float length)
{
    const float factor = remaining / length;
    return factor < 0.0f ? 0.0f : factor > 1.0f ? 1.0f : factor;
}

// Starts a fade of `time` seconds from now (0: none).
inline void StartFade(float& elapsed, float& time, float length)
{
    elapsed = 0.0f;
    time = length;
}
} // namespace Detail
} // namespace Qel
