// The software mixer. Channels mix into their group's submix; each group
// adds its children, runs its effect and scales by its volume on the way to
// its parent. It runs under the system's lock and never allocates or reads
// files: voices are decoded ahead by the refiller.
#include "Platforms/Linux/FmodEx/FmodInternal.h"
#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
thread_local bool mixing = false;

const uint64_t kOne = uint64_t(1) << 32;

bool Looping(const FmodEx::Channel& channel)
{
    return (channel.mode & (FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI)) && channel.loopCount != 0;
}

bool EffectivelyPaused(const FmodEx::Channel& channel)
{
    if (channel.paused)
        return true;
    for (FMOD_CHANNELGROUP* group = channel.group; group; group = group->parent)
        if (group->paused)
            return true;
    return false;
}

void EndChannel(FMOD_SYSTEM* system, FmodEx::Channel& channel)
{
    channel.state = FmodEx::ChannelState::Ended;
    channel.endPending = channel.callback != nullptr;
    FmodEx::RetireVoice(system, channel);
}

// Left and right gains: volume times the master sound group, pan as balance.
void Gains(const FMOD_SYSTEM* system, const FmodEx::Channel& channel, float& left, float& right)
{
    float volume = channel.volume * system->masterSoundGroup.volume;
    float pan = std::clamp(channel.pan, -1.0f, 1.0f);
    left = volume * std::min(1.0f, 1.0f - pan);
    right = volume * std::min(1.0f, 1.0f + pan);
}

inline void Add(float* out, const int16_t* a, const int16_t* b, int channels, float frac, float left,
                float right)
{
    const float scale = 1.0f / 32768.0f;
    float l = (a[0] + (b[0] - a[0]) * frac) * scale;
    float r = channels == 2 ? (a[1] + (b[1] - a[1]) * frac) * scale : l;
    out[0] += l * left;
    out[1] += r * right;
}

void MixSample(FMOD_SYSTEM* system, FmodEx::Channel& channel, float* out, unsigned frames)
{
    FMOD_SOUND* sound = channel.sound;
    uint64_t step = (uint64_t(sound->rate) << 32) / FmodStandIn::kOutputRate;
    float left, right;
    Gains(system, channel, left, right);
    int n = sound->channels;
    for (unsigned i = 0; i < frames; ++i)
    {
        uint64_t index = channel.position >> 32;
        if (index >= sound->length)
        {
            if (!Looping(channel) || sound->length == 0)
            {
                EndChannel(system, channel);
                return;
            }
            channel.position -= sound->length << 32;
            if (channel.loopCount > 0)
                --channel.loopCount;
            index = channel.position >> 32;
        }
        uint64_t following = index + 1 < sound->length ? index + 1 : Looping(channel) ? 0 : index;
        float frac = static_cast<float>(channel.position & (kOne - 1)) / static_cast<float>(kOne);
        Add(out + 2 * i, sound->pcm + index * n, sound->pcm + following * n, n, frac, left, right);
        channel.position += step;
    }
}

void MixVoice(FMOD_SYSTEM* system, FmodEx::Channel& channel, float* out, unsigned frames)
{
    FmodEx::Voice* voice = channel.voice;
    // Until the refiller took up a seek, the ring holds the old place.
    if (voice->seekDone.load(std::memory_order_acquire) != channel.seekAsked)
        return;
    // A voice's ring holds frames at the output rate.
    float left, right;
    Gains(system, channel, left, right);
    int n = voice->channels;
    const unsigned ring = voice->ringFrames;
    uint64_t written = voice->write.load(std::memory_order_acquire);
    const uint64_t heldBefore = written - std::min(channel.position >> 32, written);
    bool passedMark = false, starved = false;
    for (unsigned i = 0; i < frames; ++i)
    {
        uint64_t index = channel.position >> 32;
        uint64_t mark = voice->loopMark.load(std::memory_order_acquire);
        if (index >= mark)
        {
            if (!Looping(channel))
            {
                EndChannel(system, channel);
                return;
            }
            if (channel.loopCount > 0)
                --channel.loopCount;
            channel.passStart = mark;
            voice->loopMark.store(UINT64_MAX, std::memory_order_release);
            passedMark = true;
        }
        if (index >= written)
        {
            // Exhausted is published after the last frames: read it, then the count.
            if (voice->exhausted.load(std::memory_order_acquire) &&
                index >= voice->write.load(std::memory_order_acquire))
            {
                EndChannel(system, channel);
                return;
            }
            starved = true; // the refiller is behind; wait without moving
            break;
        }
        const int16_t* frame = voice->ring + (index % ring) * n;
        Add(out + 2 * i, frame, frame, n, 0.0f, left, right);
        channel.position += kOne;
    }
    const uint64_t read = std::min(channel.position >> 32, written);
    voice->read.store(read, std::memory_order_release);
    // The refiller is called when the ring falls below half, not at every
    // mix; and when a pass mark it may be waiting at goes by.
    const uint64_t half = ring / 2;
    if (passedMark || starved || (heldBefore >= half && written - read < half))
        FmodEx::CallRefiller(system);
}

void MixGroup(FMOD_CHANNELGROUP* group, unsigned frames)
{
    for (FMOD_CHANNELGROUP* child = group->firstChild; child; child = child->nextSibling)
    {
        if (child->paused)
            continue;
        MixGroup(child, frames);
        float volume = child->volume;
        for (unsigned i = 0; i < 2 * frames; ++i)
            group->mix[i] += child->mix[i] * volume;
    }
    FMOD_DSP* dsp = group->dsp;
    if (dsp && dsp->active && !dsp->bypass)
        dsp->reverb->Process(group->mix, frames, dsp->parameters);
}
} // namespace

namespace FmodEx
{
void MixLocked(FMOD_SYSTEM* system, float* out, unsigned frames)
{
    mixing = true;
    while (frames > 0)
    {
        unsigned block = std::min(frames, kBlockFrames);
        for (FMOD_CHANNELGROUP* group = system->groups; group; group = group->next)
            std::memset(group->mix, 0, sizeof(float) * 2 * block);
        for (int i = 0; i < system->numChannels; ++i)
        {
            Channel& channel = system->channels[i];
            if (channel.state != ChannelState::Playing || EffectivelyPaused(channel))
                continue;
            if (channel.voice)
                MixVoice(system, channel, channel.group->mix, block);
            else
                MixSample(system, channel, channel.group->mix, block);
        }
        FMOD_CHANNELGROUP* master = system->master;
        if (out)
        {
            if (master->paused)
                std::memset(out, 0, sizeof(float) * 2 * block);
            else
            {
                MixGroup(master, block);
                for (unsigned i = 0; i < 2 * block; ++i)
                    out[i] = master->mix[i] * master->volume;
            }
            out += 2 * block;
        }
        else if (!master->paused)
            MixGroup(master, block);
        frames -= block;
    }
    mixing = false;
}

void SoftClip(float* samples, unsigned count)
{
    // Linear below the knee, then a curve that meets it with the same slope
    // and only approaches full scale: loud sums saturate instead of cracking.
    const float knee = 0.8f;
    const float room = 1.0f - knee;
    for (unsigned i = 0; i < count; ++i)
    {
        float magnitude = std::fabs(samples[i]);
        if (magnitude > knee)
            samples[i] = std::copysign(knee + room * std::tanh((magnitude - knee) / room), samples[i]);
    }
}

void RetireVoice(FMOD_SYSTEM* system, Channel& channel)
{
    if (!channel.voice)
        return;
    channel.voice->retired.store(true, std::memory_order_release);
    channel.voice = nullptr;
    CallRefiller(system);
}

void StopChannelLocked(FMOD_SYSTEM* system, Channel& channel)
{
    RetireVoice(system, channel);
    channel.state = ChannelState::Ended;
    channel.sound = nullptr;
    channel.endPending = false;
}
} // namespace FmodEx

bool FmodStandIn::OnMixerThread()
{
    return mixing;
}
