// Channels: sixteen voices addressed through handles that carry the
// system's slot, the channel index and a generation, so that a handle to a
// channel that was since reused is told apart from the new sound.
#include "Platforms/Linux/FmodEx/FmodInternal.h"
#include <algorithm>

namespace
{
// PickChannel takes over a busy channel only when its priority number is at least this value.
const int kDefaultPriority = 128;

// Find's result. Once the lock is taken it stays held for as long as the caller keeps the Access,
// so the whole API call runs under it. It carries system and channel only on a match, with result
// FMOD_OK; otherwise result stays FMOD_ERR_INVALID_HANDLE.
struct Access
{
    std::unique_lock<std::mutex> lock;
    FMOD_SYSTEM* system = nullptr;
    FmodEx::Channel* channel = nullptr;
    FMOD_RESULT result = FMOD_ERR_INVALID_HANDLE;
};

// `ended` admits a channel that ended by itself and was not reused yet.
Access Find(FMOD_CHANNEL* handle, bool ended = false)
{
    Access access;
    uint64_t value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
    // Reverses ChannelHandle. The 32-bit cast drops the slot bits from the generation: slot 0,
    // generation 3 and index 5 encode as 0x10000000305, which decodes back to slot 0, index 5 and
    // generation 3.
    int slot = static_cast<int>(value >> 40) - 1;
    int index = static_cast<int>(value & 0xFF);
    uint32_t generation = static_cast<uint32_t>(value >> 8);
    FMOD_SYSTEM* system = FmodEx::SystemInSlot(slot);
    if (!handle || !system)
        return access;
    // The lock is taken before the index and generation checks, so the channel cannot be reused
    // between the check and the caller's use of it.
    access.lock = std::unique_lock<std::mutex>(system->lock);
    if (index >= system->numChannels)
        return access;
    FmodEx::Channel& channel = system->channels[index];
    bool live = channel.state == FmodEx::ChannelState::Playing ||
                (ended && channel.state == FmodEx::ChannelState::Ended);
    // A differing generation means the index now plays a newer sound, so the old handle fails. An
    // ended channel counts only when ended was passed.
    if (channel.generation != generation || !live)
        return access;
    access.system = system;
    access.channel = &channel;
    access.result = FMOD_OK;
    return access;
}

// Free first, then ended without a pending callback, then ended with one
// (the callback is dropped); else the busy channel with the highest
// priority number, stolen only when that number is at least the new one's.
int PickChannel(FMOD_SYSTEM* system)
{
    // Scans run in this order: free channels with no pending end callback, then any free channel,
    // then ended channels without a pending callback, then any ended channel.
    for (FmodEx::ChannelState wanted : {FmodEx::ChannelState::Free, FmodEx::ChannelState::Ended})
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < system->numChannels; ++i)
            {
                const FmodEx::Channel& channel = system->channels[i];
                if (channel.state == wanted && (pass == 1 || !channel.endPending))
                    return i;
            }
    // Among equals the one that has played longest goes: a burst of new
    // sounds then replaces old ones instead of cutting itself off.
    int victim = -1;
    for (int i = 0; i < system->numChannels; ++i)
    {
        const FmodEx::Channel& channel = system->channels[i];
        // Ties go to the smallest started value, the oldest play. For example, priority 150
        // started at 4 beats priority 150 started at 2? No: started 2 wins over started 4, and
        // priority 200 would beat both.
        if (victim < 0 || channel.priority > system->channels[victim].priority ||
            (channel.priority == system->channels[victim].priority &&
             channel.started < system->channels[victim].started))
            victim = i;
    }
    // With no channels, or a victim number below kDefaultPriority, the result is -1, which
    // PlaySound reports as FMOD_ERR_CHANNEL_ALLOC.
    return victim >= 0 && system->channels[victim].priority >= kDefaultPriority ? victim : -1;
}

// Any other unit clears valid. Bytes are divided by channels times 2: 4000 bytes of stereo make
// 1000 frames. 500 ms at rate 44100 make 22050 frames, computed in 64 bits so the product does not
// wrap.
uint64_t ToFrames(const FMOD_SOUND* sound, unsigned position, FMOD_TIMEUNIT unit, bool& valid)
{
    valid = true;
    switch (unit)
    {
    case FMOD_TIMEUNIT_MS:
        return uint64_t(position) * static_cast<uint64_t>(sound->rate) / 1000;
    case FMOD_TIMEUNIT_PCM:
        return position;
    case FMOD_TIMEUNIT_PCMBYTES:
        return position / (sound->channels * 2u);
    }
    valid = false;
    return 0;
}
} // namespace

namespace FmodEx
{
// Slot plus one sits at bit 40, so no handle from a valid slot is null. The generation sits at bit
// 8 and the index in the low 8 bits.
FMOD_CHANNEL* ChannelHandle(FMOD_SYSTEM* system, const Channel& channel)
{
    uint64_t value = uint64_t(system->slot + 1) << 40 | uint64_t(channel.generation) << 8 |
                     static_cast<uint64_t>(channel.index);
    return reinterpret_cast<FMOD_CHANNEL*>(static_cast<uintptr_t>(value));
}
} // namespace FmodEx

extern "C" FMOD_RESULT FMOD_System_PlaySound(FMOD_SYSTEM* system, FMOD_CHANNELINDEX channelid,
                                             FMOD_SOUND* sound, FMOD_BOOL paused, FMOD_CHANNEL** channel)
{
    if (!system || !sound || sound->system != system)
        return FMOD_ERR_INVALID_PARAM;
    // A voice opens its file and decodes its start before the lock is taken,
    // so a slow file holds up this call only.
    FmodEx::Voice* voice = nullptr;
    if (sound->voiced)
    {
        // exchange hands the spare voice to one caller only. Without a spare a new voice is
        // opened, and a failed open returns its error.
        voice = sound->spare.exchange(nullptr);
        FMOD_RESULT opened = FMOD_OK;
        if (!voice)
            voice = FmodEx::OpenVoice(sound, &opened);
        if (!voice)
            return opened;
        FmodEx::FillVoice(voice, FmodEx::kBlockFrames * 4);
    }
    std::unique_lock<std::mutex> guard(system->lock);
    int index = -1;
    FMOD_RESULT result = FMOD_OK;
    if (!system->initialized)
        result = FMOD_ERR_UNINITIALIZED;
    else
    {
        // FMOD_CHANNEL_FREE lets PickChannel choose. Any other value is the index itself and must
        // lie in 0 to numChannels - 1.
        index = channelid == FMOD_CHANNEL_FREE ? PickChannel(system) : channelid;
        if (channelid == FMOD_CHANNEL_FREE && index < 0)
            result = FMOD_ERR_CHANNEL_ALLOC;
        else if (index < 0 || index >= system->numChannels)
            result = FMOD_ERR_INVALID_PARAM;
    }
    if (result != FMOD_OK)
    {
        // The prepared voice never reached a channel, so it is discarded once the lock is
        // released.
        guard.unlock();
        FmodEx::DeleteVoice(voice);
        return result;
    }
    FmodEx::Channel& chosen = system->channels[index];
    // A chosen or stolen channel may still be in use, so it is stopped before its fields are
    // overwritten.
    if (chosen.state != FmodEx::ChannelState::Free)
        FmodEx::StopChannelLocked(system, chosen);
    // The generation is read before the reset and stored one higher, so every handle issued for
    // the previous sound on this index now fails in Find.
    uint32_t generation = chosen.generation + 1;
    chosen = FmodEx::Channel{};
    chosen.index = index;
    chosen.generation = generation;
    chosen.state = FmodEx::ChannelState::Playing;
    chosen.sound = sound;
    chosen.group = system->master;
    chosen.paused = paused != 0;
    chosen.mode = sound->mode;
    chosen.voice = voice;
    // started takes the next value of a per-system counter, which PickChannel uses to find the
    // longest-playing channel.
    chosen.started = ++system->plays;
    if (voice)
    {
        {
            // voicesLock is taken while system->lock is held, and the voice goes to the list head
            // before CallRefiller.
            std::lock_guard<std::mutex> voices(system->voicesLock);
            voice->next = system->voices;
            system->voices = voice;
        }
        FmodEx::CallRefiller(system);
    }
    if (channel)
        *channel = FmodEx::ChannelHandle(system, chosen);
    return FMOD_OK;
}

extern "C" FMOD_RESULT FMOD_Channel_Stop(FMOD_CHANNEL* channel)
{
    // ended is passed so a channel that finished on its own but was not reused can still be
    // stopped. Calls below that omit it reject ended channels.
    Access access = Find(channel, true);
    if (access.channel)
        FmodEx::StopChannelLocked(access.system, *access.channel);
    return access.result;
}

extern "C" FMOD_RESULT FMOD_Channel_IsPlaying(FMOD_CHANNEL* channel, FMOD_BOOL* isplaying)
{
    if (!isplaying)
        return FMOD_ERR_INVALID_PARAM;
    // An ended channel gives false with FMOD_OK; a stale handle gives false with
    // FMOD_ERR_INVALID_HANDLE.
    Access access = Find(channel, true);
    *isplaying = access.channel && access.channel->state == FmodEx::ChannelState::Playing;
    return access.result;
}

extern "C" FMOD_RESULT FMOD_Channel_GetIndex(FMOD_CHANNEL* channel, int* index)
{
    if (!index)
        return FMOD_ERR_INVALID_PARAM;
    Access access = Find(channel, true);
    if (access.channel)
        *index = access.channel->index;
    return access.result;
}

extern "C" FMOD_RESULT FMOD_Channel_GetCurrentSound(FMOD_CHANNEL* channel, FMOD_SOUND** sound)
{
    if (!sound)
        return FMOD_ERR_INVALID_PARAM;
    // Getters write null or zero on a failed handle, so the output is defined alongside the error.
    Access access = Find(channel);
    *sound = access.channel ? access.channel->sound : nullptr;
    return access.result;
}

extern "C" FMOD_RESULT FMOD_Channel_SetCallback(FMOD_CHANNEL* channel, FMOD_CHANNEL_CALLBACK callback)
{
    Access access = Find(channel);
    if (access.channel)
        access.channel->callback = callback;
    return access.result;
}

extern "C" FMOD_RESULT FMOD_Channel_SetChannelGroup(FMOD_CHANNEL* channel, FMOD_CHANNELGROUP* channelgroup)
{
    Access access = Find(channel);
    if (access.channel)
    {
        // A group from another system is refused; a null group returns the channel to the master
        // group.
        if (channelgroup && channelgroup->system != access.system)
            return FMOD_ERR_INVALID_PARAM;
        access.channel->group = channelgroup ? channelgroup : access.system->master;
    }
    return access.result;
}

extern "C" FMOD_RESULT FMOD_Channel_GetChannelGroup(FMOD_CHANNEL* channel, FMOD_CHANNELGROUP** channelgroup)
{
    if (!channelgroup)
        return FMOD_ERR_INVALID_PARAM;
    Access access = Find(channel);
    *channelgroup = access.channel ? access.channel->group : nullptr;
    return access.result;
}

extern "C" FMOD_RESULT FMOD_Channel_SetPaused(FMOD_CHANNEL* channel, FMOD_BOOL paused)
{
    Access access = Find(channel);
    if (access.channel)
        access.channel->paused = paused != 0;
    return access.result;
}

extern "C" FMOD_RESULT FMOD_Channel_GetPaused(FMOD_CHANNEL* channel, FMOD_BOOL* paused)
{
    if (!paused)
        return FMOD_ERR_INVALID_PARAM;
    Access access = Find(channel);
    *paused = access.channel && access.channel->paused;
    return access.result;
}

extern "C" FMOD_RESULT FMOD_Channel_SetVolume(FMOD_CHANNEL* channel, float volume)
{
    if (!FmodEx::ValidVolume(volume))
        return FMOD_ERR_INVALID_PARAM;
    Access access = Find(channel);
    // Values that pass ValidVolume are clamped into 0 to 1 rather than refused.
    if (access.channel)
        access.channel->volume = std::clamp(volume, 0.0f, 1.0f);
    return access.result;
}

extern "C" FMOD_RESULT FMOD_Channel_GetVolume(FMOD_CHANNEL* channel, float* volume)
{
    if (!volume)
        return FMOD_ERR_INVALID_PARAM;
    Access access = Find(channel);
    *volume = access.channel ? access.channel->volume : 0.0f;
    return access.result;
}

extern "C" FMOD_RESULT FMOD_Channel_SetPan(FMOD_CHANNEL* channel, float pan)
{
    // Pan reuses the volume check, then clamps to -1 to 1.
    if (!FmodEx::ValidVolume(pan))
        return FMOD_ERR_INVALID_PARAM;
    Access access = Find(channel);
    if (access.channel)
        access.channel->pan = std::clamp(pan, -1.0f, 1.0f);
    return access.result;
}

extern "C" FMOD_RESULT FMOD_Channel_GetPan(FMOD_CHANNEL* channel, float* pan)
{
    if (!pan)
        return FMOD_ERR_INVALID_PARAM;
    Access access = Find(channel);
    *pan = access.channel ? access.channel->pan : 0.0f;
    return access.result;
}

extern "C" FMOD_RESULT FMOD_Channel_SetPriority(FMOD_CHANNEL* channel, int priority)
{
    // The accepted range is 0 to 256 inclusive. The value decides which busy channel PickChannel
    // steals.
    if (priority < 0 || priority > 256)
        return FMOD_ERR_INVALID_PARAM;
    Access access = Find(channel);
    if (access.channel)
        access.channel->priority = priority;
    return access.result;
}

extern "C" FMOD_RESULT FMOD_Channel_GetPriority(FMOD_CHANNEL* channel, int* priority)
{
    if (!priority)
        return FMOD_ERR_INVALID_PARAM;
    Access access = Find(channel);
    *priority = access.channel ? access.channel->priority : 0;
    return access.result;
}

extern "C" FMOD_RESULT FMOD_Channel_SetLoopCount(FMOD_CHANNEL* channel, int loopcount)
{
    // Counts from -1 upward are accepted; GetPosition treats any count other than 0 in a loop mode
    // as looping.
    if (loopcount < -1)
        return FMOD_ERR_INVALID_PARAM;
    Access access = Find(channel);
    if (access.channel)
        access.channel->loopCount = loopcount;
    return access.result;
}

extern "C" FMOD_RESULT FMOD_Channel_GetLoopCount(FMOD_CHANNEL* channel, int* loopcount)
{
    if (!loopcount)
        return FMOD_ERR_INVALID_PARAM;
    Access access = Find(channel);
    *loopcount = access.channel ? access.channel->loopCount : 0;
    return access.result;
}

extern "C" FMOD_RESULT FMOD_Channel_SetMode(FMOD_CHANNEL* channel, FMOD_MODE mode)
{
    const FMOD_MODE loops = FMOD_LOOP_OFF | FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI;
    Access access = Find(channel);
    // Only the loop flags can change once a sound plays.
    if (access.channel && (mode & loops))
        access.channel->mode = (access.channel->mode & ~loops) | (mode & loops);
    return access.result;
}

extern "C" FMOD_RESULT FMOD_Channel_GetMode(FMOD_CHANNEL* channel, FMOD_MODE* mode)
{
    if (!mode)
        return FMOD_ERR_INVALID_PARAM;
    Access access = Find(channel);
    *mode = access.channel ? access.channel->mode : 0;
    return access.result;
}

extern "C" FMOD_RESULT FMOD_Channel_SetPosition(FMOD_CHANNEL* channel, unsigned int position,
                                                FMOD_TIMEUNIT postype)
{
    Access access = Find(channel);
    if (!access.channel)
        return access.result;
    FMOD_SOUND* sound = access.channel->sound;
    bool valid;
    uint64_t frame = ToFrames(sound, position, postype, valid);
    if (!valid)
        return FMOD_ERR_INVALID_PARAM;
    FmodEx::Voice* voice = access.channel->voice;
    // A frame at or past length is refused, except on a voiced sound of length 0, which accepts
    // any frame.
    if (frame >= sound->length && !(voice && sound->length == 0))
        return FMOD_ERR_INVALID_POSITION;
    // position is fixed point, with the frame in the upper 32 bits. A voiced channel counts output
    // frames, so the frame first goes through OutputFrame.
    access.channel->position = (voice ? FmodEx::OutputFrame(frame, sound->rate) : frame) << 32;
    if (voice)
    {
        // The refiller seeks; the channel waits for it in silence.
        access.channel->passStart = 0;
        // seekTarget is written before the release store raises seekAsked. Any thread that reads
        // the new seekAsked with acquire therefore also sees the target. The channel keeps the
        // count it asked for.
        voice->seekTarget.store(frame, std::memory_order_relaxed);
        access.channel->seekAsked = voice->seekAsked.load(std::memory_order_relaxed) + 1;
        voice->seekAsked.store(access.channel->seekAsked, std::memory_order_release);
        FmodEx::CallRefiller(access.system);
    }
    return FMOD_OK;
}

extern "C" FMOD_RESULT FMOD_Channel_GetPosition(FMOD_CHANNEL* channel, unsigned int* position,
                                                FMOD_TIMEUNIT postype)
{
    if (!position)
        return FMOD_ERR_INVALID_PARAM;
    Access access = Find(channel);
    if (!access.channel)
        return access.result;
    const FMOD_SOUND* sound = access.channel->sound;
    uint64_t frame = access.channel->position >> 32;
    // A channel that stands exactly at the end of a pass reports the start
    // of the next one when it loops.
    bool loops =
        (access.channel->mode & (FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI)) && access.channel->loopCount != 0;
    // A voiced channel is measured from its current pass start. A plain sound past its end wraps
    // when it loops and has length above 0, and is held at length otherwise. With length 1000,
    // frame 1000 reports 0 when looping and 1000 when not.
    if (const FmodEx::Voice* voice = access.channel->voice)
    {
        // Output frames since the pass began, back in the source's frames.
        uint64_t mark = voice->loopMark.load(std::memory_order_acquire);
        // loopMark is used once the frame has reached it, passStart before that; std::min keeps
        // the result from dropping below zero.
        frame -= std::min(frame, frame >= mark ? mark : access.channel->passStart);
        // If the output rate were twice the sound's rate, 2000 output frames would give 1000
        // source frames.
        frame = frame * static_cast<uint64_t>(sound->rate) / FmodStandIn::kOutputRate;
    }
    else if (frame >= sound->length)
        frame = loops && sound->length > 0 ? frame % sound->length : sound->length;
    uint64_t value;
    switch (postype)
    {
    case FMOD_TIMEUNIT_MS:
        value = frame * 1000 / static_cast<uint64_t>(sound->rate);
        break;
    case FMOD_TIMEUNIT_PCM:
        value = frame;
        break;
    case FMOD_TIMEUNIT_PCMBYTES:
        value = frame * sound->channels * 2;
        break;
    // An unknown unit fails here, and a known one is capped at 0xFFFFFFFF below.
    default:
        return FMOD_ERR_INVALID_PARAM;
    }
    *position = static_cast<unsigned>(std::min<uint64_t>(value, 0xFFFFFFFFu));
    return FMOD_OK;
}
