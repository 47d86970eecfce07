// The software mixer. Channels mix into their group's submix; each group
// adds its children, runs its effect and scales by its volume on the way to
// its parent. It runs under the system's lock and never allocates or reads
// files: streams are decoded ahead by RefillStreams.
#include "Platforms/Linux/FmodEx/FmodInternal.h"
#include <algorithm>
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

void EndChannel(FmodEx::Channel& channel)
{
    channel.state = FmodEx::ChannelState::Ended;
    channel.endPending = channel.callback != nullptr;
    if (channel.sound->streamChannel == channel.index)
        channel.sound->streamChannel = -1;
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
                EndChannel(channel);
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

void MixStream(FMOD_SYSTEM* system, FmodEx::Channel& channel, float* out, unsigned frames)
{
    FMOD_SOUND* sound = channel.sound;
    uint64_t step = (uint64_t(sound->rate) << 32) / FmodStandIn::kOutputRate;
    float left, right;
    Gains(system, channel, left, right);
    int n = sound->channels;
    for (unsigned i = 0; i < frames; ++i)
    {
        uint64_t index = channel.position >> 32;
        if (index >= sound->loopMark)
        {
            if (!Looping(channel))
            {
                EndChannel(channel);
                break;
            }
            if (channel.loopCount > 0)
                --channel.loopCount;
            sound->passStart = sound->loopMark;
            sound->loopMark = UINT64_MAX;
        }
        if (index >= sound->ringWrite)
        {
            if (sound->endOfStream)
                EndChannel(channel);
            break; // starved: the stream thread is behind; wait without moving
        }
        uint64_t following = index + 1 < sound->ringWrite ? index + 1 : index;
        float frac = static_cast<float>(channel.position & (kOne - 1)) / static_cast<float>(kOne);
        Add(out + 2 * i, sound->ring + (index % FmodEx::kStreamRingFrames) * n,
            sound->ring + (following % FmodEx::kStreamRingFrames) * n, n, frac, left, right);
        channel.position += step;
    }
    sound->ringRead = std::min(channel.position >> 32, sound->ringWrite);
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
            if (channel.sound->decoder)
                MixStream(system, channel, channel.group->mix, block);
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

void RefillStreams(FMOD_SYSTEM* system)
{
    for (FMOD_SOUND* sound = system->sounds; sound; sound = sound->next)
    {
        if (!sound->decoder || sound->streamChannel < 0 || sound->endOfStream)
            continue;
        int n = sound->channels;
        for (int rounds = 0; rounds < 64; ++rounds)
        {
            uint64_t room = kStreamRingFrames - (sound->ringWrite - sound->ringRead);
            uint64_t at = sound->ringWrite % kStreamRingFrames;
            if (room < 256)
                break;
            long want = static_cast<long>(std::min<uint64_t>({room, kStreamRingFrames - at, 4096}));
            long got = sound->decoder->Read(sound->ring + at * n, want);
            if (got > 0)
            {
                sound->ringWrite += static_cast<uint64_t>(got);
                continue;
            }
            // The end of the file. One mark at a time: the next end waits
            // until the mixer has passed the last.
            if (got == 0 && sound->loopMark != UINT64_MAX)
                break;
            if (got == 0 && sound->ringWrite > sound->passStart && sound->decoder->Seek(0))
            {
                sound->loopMark = sound->ringWrite;
                continue;
            }
            sound->endOfStream = true;
            break;
        }
    }
}

void RewindStream(FMOD_SOUND* sound, uint64_t frame)
{
    sound->endOfStream = !sound->decoder->Seek(frame);
    sound->ringRead = sound->ringWrite = frame;
    sound->loopMark = UINT64_MAX;
    sound->passStart = 0;
}

void StopChannelLocked(FMOD_SYSTEM*, Channel& channel)
{
    if (channel.sound && channel.sound->streamChannel == channel.index)
        channel.sound->streamChannel = -1;
    channel.state = ChannelState::Ended;
    channel.sound = nullptr;
    channel.endPending = false;
}
} // namespace FmodEx

bool FmodStandIn::OnMixerThread()
{
    return mixing;
}
