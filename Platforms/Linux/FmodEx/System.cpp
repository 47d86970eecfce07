// The system object: creation, initialisation with its output, the file
// callbacks, updates (end callbacks, the non-real-time clock), release.
#include "Platforms/Linux/FmodEx/FmodInternal.h"
#include <cmath>
#include <cstring>

namespace
{
// Guards the registry and the two defaults below.
std::mutex registryLock;
// One entry per live system; FMOD_System_Create takes the lowest free slot.
FMOD_SYSTEM* registry[FmodEx::kMaxSystems];
// Copied into each system at creation, so a later change affects only systems made afterwards.
FmodStandIn::Output defaultOutput = FmodStandIn::Output::Automatic;
unsigned defaultUpdateFrames = 0;

// Builds the master group with a stereo mix buffer of kBlockFrames frames and pushes it on the
// group list, where FreeEverything finds and frees it.
FMOD_CHANNELGROUP* CreateMaster(FMOD_SYSTEM* system)
{
    FMOD_CHANNELGROUP* master = FmodEx::New<FMOD_CHANNELGROUP>();
    if (!master)
        return nullptr;
    master->system = system;
    master->mix = static_cast<float*>(FmodEx::Allocate(sizeof(float) * 2 * FmodEx::kBlockFrames));
    if (!master->mix)
    {
        FmodEx::Delete(master);
        return nullptr;
    }
    master->next = system->groups;
    system->groups = master;
    return master;
}

// The caller holds system->lock. Voices are retired and collected before the sounds they read from
// are freed, and the channels are reset last, so no channel keeps a pointer into freed memory; a
// failed Init therefore leaves a system that can be initialised again.
void FreeEverything(FMOD_SYSTEM* system)
{
    for (FmodEx::Channel& channel : system->channels)
        FmodEx::RetireVoice(system, channel);
    // Voices whose refill is still under way stay until a later collection.
    FmodEx::CollectVoices(system);
    while (FMOD_SOUND* sound = system->sounds)
    {
        system->sounds = sound->next;
        FmodEx::FreeSound(sound);
    }
    while (FMOD_DSP* dsp = system->dsps)
    {
        system->dsps = dsp->next;
        FmodEx::Delete(dsp->reverb);
        FmodEx::Delete(dsp);
    }
    while (FMOD_CHANNELGROUP* group = system->groups)
    {
        system->groups = group->next;
        FmodEx::Free(group->mix);
        FmodEx::Delete(group);
    }
    // The master was one of the groups just freed.
    system->master = nullptr;
    FmodEx::Free(system->scratch);
    system->scratch = nullptr;
    for (FmodEx::Channel& channel : system->channels)
        channel = FmodEx::Channel{};
}
} // namespace

namespace FmodEx
{
bool AnySystemExists()
{
    std::lock_guard<std::mutex> guard(registryLock);
    for (FMOD_SYSTEM* system : registry)
        if (system)
            return true;
    return false;
}

// A slot out of range gives nullptr.
FMOD_SYSTEM* SystemInSlot(int slot)
{
    std::lock_guard<std::mutex> guard(registryLock);
    return slot >= 0 && slot < kMaxSystems ? registry[slot] : nullptr;
}

// Rejects only NaN and infinities; clamping to a range is left to each caller.
bool ValidVolume(float volume)
{
    return std::isfinite(volume);
}

// Mixes in blocks of at most kBlockFrames: the voices are refilled without the system lock, then
// the block is mixed under it. With a null out the mixer still runs, moving playback on without
// writing anything.
void Advance(FMOD_SYSTEM* system, float* out, unsigned frames)
{
    while (frames > 0)
    {
        unsigned block = frames < kBlockFrames ? frames : kBlockFrames;
        RefillVoices(system);
        {
            std::lock_guard<std::mutex> guard(system->lock);
            MixLocked(system, out, block);
        }
        if (out)
            out += 2 * block;
        frames -= block;
    }
}
} // namespace FmodEx

extern "C" FMOD_RESULT FMOD_System_Create(FMOD_SYSTEM** system)
{
    if (!system)
        return FMOD_ERR_INVALID_PARAM;
    *system = nullptr;
    FMOD_SYSTEM* created = FmodEx::New<FMOD_SYSTEM>();
    if (!created)
        return FMOD_ERR_MEMORY;
    {
        std::lock_guard<std::mutex> guard(registryLock);
        // The loop ends once a slot is taken, so a system holds only the first free one.
        for (int slot = 0; slot < FmodEx::kMaxSystems && created->slot < 0; ++slot)
            if (!registry[slot])
            {
                registry[slot] = created;
                created->slot = slot;
            }
        created->output = defaultOutput;
        created->updateFrames = defaultUpdateFrames;
    }
    // When every slot is taken, creation fails with FMOD_ERR_INITIALIZATION.
    if (created->slot < 0)
    {
        FmodEx::Delete(created);
        return FMOD_ERR_INITIALIZATION;
    }
    created->masterSoundGroup.system = created;
    // Default file callbacks, with a block alignment of 2048.
    created->files = {FmodEx::DefaultOpen, FmodEx::DefaultClose, FmodEx::DefaultRead, FmodEx::DefaultSeek,
                      2048};
    *system = created;
    return FMOD_OK;
}

// The output is closed first so its threads stop before the sounds, voices and groups they use are
// freed; the slot is given up only after that.
extern "C" FMOD_RESULT FMOD_System_Release(FMOD_SYSTEM* system)
{
    if (!system)
        return FMOD_ERR_INVALID_PARAM;
    FmodEx::CloseOutput(system);
    {
        std::lock_guard<std::mutex> guard(system->lock);
        FreeEverything(system);
    }
    {
        std::lock_guard<std::mutex> guard(registryLock);
        registry[system->slot] = nullptr;
    }
    FmodEx::Delete(system);
    return FMOD_OK;
}

extern "C" FMOD_RESULT FMOD_System_GetVersion(FMOD_SYSTEM* system, unsigned int* version)
{
    if (!system || !version)
        return FMOD_ERR_INVALID_PARAM;
    *version = FMOD_VERSION;
    return FMOD_OK;
}

// Init flags and extra driver data are ignored.
extern "C" FMOD_RESULT FMOD_System_Init(FMOD_SYSTEM* system, int maxchannels, FMOD_INITFLAGS, void*)
{
    if (!system || maxchannels < 1)
        return FMOD_ERR_INVALID_PARAM;
    {
        std::lock_guard<std::mutex> guard(system->lock);
        if (system->initialized)
            return FMOD_ERR_INITIALIZED;
        // Values above kMaxChannels are clamped: asking for 4096 gives kMaxChannels.
        system->numChannels = maxchannels < FmodEx::kMaxChannels ? maxchannels : FmodEx::kMaxChannels;
        // All slots get an index, including those beyond numChannels.
        for (int i = 0; i < FmodEx::kMaxChannels; ++i)
            system->channels[i].index = i;
        system->scratch = static_cast<float*>(FmodEx::Allocate(sizeof(float) * 2 * FmodEx::kBlockFrames));
        system->master = system->scratch ? CreateMaster(system) : nullptr;
        if (!system->master)
        {
            FreeEverything(system);
            return FMOD_ERR_MEMORY;
        }
        // The output's threads take the lock: they start once the system is whole.
        system->initialized = true;
    }
    // Opened outside the lock, which the output's threads take.
    FMOD_RESULT result = FmodEx::OpenOutput(system);
    if (result != FMOD_OK)
    {
        std::lock_guard<std::mutex> guard(system->lock);
        // On failure the system goes back to uninitialised, with everything it allocated freed.
        system->initialized = false;
        FreeEverything(system);
    }
    return result;
}

// All four callbacks or none: none restores the defaults, a partial set is rejected, and a
// blockalign of zero or less gives 2048.
extern "C" FMOD_RESULT FMOD_System_SetFileSystem(FMOD_SYSTEM* system, FMOD_FILE_OPENCALLBACK useropen,
                                                 FMOD_FILE_CLOSECALLBACK userclose,
                                                 FMOD_FILE_READCALLBACK userread,
                                                 FMOD_FILE_SEEKCALLBACK userseek, int blockalign)
{
    if (!system)
        return FMOD_ERR_INVALID_PARAM;
    bool all = useropen && userclose && userread && userseek;
    bool none = !useropen && !userclose && !userread && !userseek;
    if (!all && !none)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(system->lock);
    unsigned block = blockalign > 0 ? static_cast<unsigned>(blockalign) : 2048;
    if (none)
        system->files = {FmodEx::DefaultOpen, FmodEx::DefaultClose, FmodEx::DefaultRead, FmodEx::DefaultSeek,
                         block};
    else
        system->files = {useropen, userclose, userread, userseek, block};
    return FMOD_OK;
}

// With Capture output, first advances the mix by updateFrames, so time passes without a real
// device. Then it collects the channels flagged as ended, clears each flag under the lock, and
// calls their end callbacks after releasing it.
extern "C" FMOD_RESULT FMOD_System_Update(FMOD_SYSTEM* system)
{
    if (!system)
        return FMOD_ERR_INVALID_PARAM;
    FMOD_CHANNEL* ended[FmodEx::kMaxChannels];
    FMOD_CHANNEL_CALLBACK callbacks[FmodEx::kMaxChannels];
    int count = 0;
    unsigned advance = 0;
    {
        std::lock_guard<std::mutex> guard(system->lock);
        if (!system->initialized)
            return FMOD_ERR_UNINITIALIZED;
        if (system->output == FmodStandIn::Output::Capture)
            advance = system->updateFrames;
    }
    if (advance)
        FmodEx::Advance(system, nullptr, advance);
    {
        std::lock_guard<std::mutex> guard(system->lock);
        // Only the channels Init enabled are checked.
        for (int i = 0; i < system->numChannels; ++i)
        {
            FmodEx::Channel& channel = system->channels[i];
            if (!channel.endPending)
                continue;
            channel.endPending = false;
            ended[count] = FmodEx::ChannelHandle(system, channel);
            callbacks[count++] = channel.callback;
        }
    }
    // Outside the lock: the callback calls back into the channel.
    for (int i = 0; i < count; ++i)
        callbacks[i](ended[i], FMOD_CHANNEL_CALLBACKTYPE_END, nullptr, nullptr);
    return FMOD_OK;
}

extern "C" FMOD_RESULT FMOD_System_GetMasterSoundGroup(FMOD_SYSTEM* system, FMOD_SOUNDGROUP** soundgroup)
{
    if (!system || !soundgroup)
        return FMOD_ERR_INVALID_PARAM;
    *soundgroup = &system->masterSoundGroup;
    return FMOD_OK;
}

extern "C" FMOD_RESULT FMOD_SoundGroup_SetVolume(FMOD_SOUNDGROUP* soundgroup, float volume)
{
    if (!soundgroup || !FmodEx::ValidVolume(volume))
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(soundgroup->system->lock);
    soundgroup->volume = volume < 0.0f ? 0.0f : volume > 1.0f ? 1.0f : volume;
    return FMOD_OK;
}

extern "C" FMOD_RESULT FMOD_SoundGroup_GetVolume(FMOD_SOUNDGROUP* soundgroup, float* volume)
{
    if (!soundgroup || !volume)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(soundgroup->system->lock);
    *volume = soundgroup->volume;
    return FMOD_OK;
}

namespace FmodStandIn
{
void SetDefaultOutput(Output output)
{
    std::lock_guard<std::mutex> guard(registryLock);
    defaultOutput = output;
}

// Only before Init, since Init opens the output chosen here.
FMOD_RESULT SetOutput(FMOD_SYSTEM* system, Output output)
{
    if (!system)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(system->lock);
    if (system->initialized)
        return FMOD_ERR_INITIALIZED;
    system->output = output;
    return FMOD_OK;
}

const char* GetOutputName(FMOD_SYSTEM* system)
{
    return system ? system->outputName : "";
}

void SetDefaultUpdateFrames(unsigned int frames)
{
    std::lock_guard<std::mutex> guard(registryLock);
    defaultUpdateFrames = frames;
}

// Takes effect on the next Update; 0 stops Update from advancing the mix.
FMOD_RESULT SetUpdateFrames(FMOD_SYSTEM* system, unsigned int frames)
{
    if (!system)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(system->lock);
    system->updateFrames = frames;
    return FMOD_OK;
}

// With Capture output, the caller pulls the mix: buffer receives frames stereo frames, two floats
// each.
FMOD_RESULT Mix(FMOD_SYSTEM* system, float* buffer, unsigned int frames)
{
    if (!system)
        return FMOD_ERR_INVALID_PARAM;
    {
        std::lock_guard<std::mutex> guard(system->lock);
        if (!system->initialized)
            return FMOD_ERR_UNINITIALIZED;
        if (system->output != Output::Capture)
            return FMOD_ERR_UNSUPPORTED;
    }
    FmodEx::Advance(system, buffer, frames);
    return FMOD_OK;
}
} // namespace FmodStandIn
