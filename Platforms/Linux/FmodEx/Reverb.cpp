// The reverb effect: the classic Schroeder-Moorer layout (eight damped
// combs in parallel, four all-passes in series, per side), with line lengths
// scaled from 44.1 kHz to the output rate and the right side spread apart.
#include "Platforms/Linux/FmodEx/FmodInternal.h"
#include <algorithm>
#include <cmath>
#include <cstring>

namespace FmodEx
{
namespace
{
const int kCombLengths[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
const int kAllpassLengths[4] = {556, 441, 341, 225};
const int kSpread = 23;
// The combs' input is scaled by the square root of (1 - feedback), which
// keeps the tail's energy about the same at every room size; the wet path
// is scaled so that a full-scale burst at full wet mix stays within full
// scale (low, loud sounds in a mid-sized room come closest).
const float kWetScale = 0.03f;

int Scaled(int length)
{
    return (length * FmodStandIn::kOutputRate + 22050) / 44100;
}

// Keeps values that decayed below the float's normal range at exactly 0:
// denormals would slow the mixer down by orders of magnitude.
inline float Flush(float value)
{
    return (value + 1e-20f) - 1e-20f;
}
} // namespace

Reverb* Reverb::Create()
{
    int total = 0;
    for (int side = 0; side < 2; ++side)
    {
        for (int length : kCombLengths)
            total += Scaled(length + side * kSpread);
        for (int length : kAllpassLengths)
            total += Scaled(length + side * kSpread);
    }
    float* memory = static_cast<float*>(Allocate(sizeof(float) * total));
    if (!memory)
        return nullptr;
    Reverb* reverb = New<Reverb>();
    if (!reverb)
    {
        FmodEx::Free(memory);
        return nullptr;
    }
    reverb->memory = memory;
    float* next = memory;
    for (int side = 0; side < 2; ++side)
    {
        for (int i = 0; i < 8; ++i)
        {
            reverb->combs[side][i] = {next, Scaled(kCombLengths[i] + side * kSpread), 0, 0.0f};
            next += reverb->combs[side][i].size;
        }
        for (int i = 0; i < 4; ++i)
        {
            reverb->allpasses[side][i] = {next, Scaled(kAllpassLengths[i] + side * kSpread), 0, 0.0f};
            next += reverb->allpasses[side][i].size;
        }
    }
    // Cleared when it first runs: every sound group has a reverb, most are
    // never switched on, and clearing would touch every page of the lines.
    reverb->dirty = true;
    return reverb;
}

Reverb::~Reverb()
{
    FmodEx::Free(memory);
}

void Reverb::Clear()
{
    dirty = false;
    for (int side = 0; side < 2; ++side)
    {
        for (Line& line : combs[side])
        {
            std::fill(line.buffer, line.buffer + line.size, 0.0f);
            line.index = 0;
            line.store = 0.0f;
        }
        for (Line& line : allpasses[side])
        {
            std::fill(line.buffer, line.buffer + line.size, 0.0f);
            line.index = 0;
        }
    }
}

void Reverb::Process(float* frames, unsigned count, const float* parameters)
{
    if (dirty)
        Clear();
    float feedback = std::clamp(parameters[FMOD_DSP_REVERB_ROOMSIZE], 0.0f, 1.0f) * 0.28f + 0.7f;
    float damp = std::clamp(parameters[FMOD_DSP_REVERB_DAMP], 0.0f, 1.0f) * 0.4f;
    float wet = std::clamp(parameters[FMOD_DSP_REVERB_WETMIX], 0.0f, 1.0f) * kWetScale;
    float inputGain = 0.5f * std::sqrt(1.0f - feedback);
    float dry = std::clamp(parameters[FMOD_DSP_REVERB_DRYMIX], 0.0f, 1.0f);
    float width = std::clamp(parameters[FMOD_DSP_REVERB_WIDTH], 0.0f, 1.0f);
    float wetSame = wet * (width * 0.5f + 0.5f);
    float wetCross = wet * ((1.0f - width) * 0.5f);
    for (unsigned i = 0; i < count; ++i)
    {
        float left = frames[2 * i], right = frames[2 * i + 1];
        float input = (left + right) * inputGain;
        float out[2];
        for (int side = 0; side < 2; ++side)
        {
            float sum = 0.0f;
            for (Line& comb : combs[side])
            {
                float delayed = comb.buffer[comb.index];
                comb.store = Flush(delayed * (1.0f - damp) + comb.store * damp);
                comb.buffer[comb.index] = input + comb.store * feedback;
                if (++comb.index == comb.size)
                    comb.index = 0;
                sum += delayed;
            }
            for (Line& allpass : allpasses[side])
            {
                float delayed = allpass.buffer[allpass.index];
                allpass.buffer[allpass.index] = Flush(sum + delayed * 0.5f);
                if (++allpass.index == allpass.size)
                    allpass.index = 0;
                sum = delayed - sum;
            }
            out[side] = sum;
        }
        frames[2 * i] = out[0] * wetSame + out[1] * wetCross + left * dry;
        frames[2 * i + 1] = out[1] * wetSame + out[0] * wetCross + right * dry;
    }
}
} // namespace FmodEx
