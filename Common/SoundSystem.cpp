/*
 * Maps sound handles to the sixteen SoundChannel slots, group indices to the ChannelGroup array,
 * and paths to cached SoundInstance objects. CreateSound checks the group, gets or loads the sound
 * through GetSoundResource (which may release least recently used sounds no slot plays), and asks
 * the FMOD side for a paused channel before building a handle. Every operation by handle or group
 * goes through FindChannel or FindGroup, which both answer null while FMOD is off.
 */
#include "Common/SoundSystem.h"
#include "Common/Diagnostics.h"
#include "Common/PlatformServices.h"
#include "Common/SubSystemSingleton.h"
#include "Common/VarManager.h"
#include <cmath>

#include "TeskSources/Common/TeskCommon.h"

namespace Qel
{
namespace
{
// With ChannelCount a power of two, handle & 15 gives the slot index kept in a handle's low 4
// bits.
const uint32_t SlotMask = SoundSystem::ChannelCount - 1;
// A new sound makes room once FMOD holds this share of the limit.
const float TrimThreshold = 0.85f;
// Ticks of Detail::GetTickCount32 that must pass before the memory figure is published again.
const uint32_t PublishInterval = 250;

// Zero at start and shared by every SoundSystem instance.
uint32_t lastPublication;

// Parents of the group tree, linked in this order.
const struct
{
    int parent;
    int child;
} GroupTree[] = {
    {SOUND_GROUP_MASTER, SOUND_GROUP_MUSIC},
    {SOUND_GROUP_MASTER, SOUND_GROUP_AMBIENT},
    {SOUND_GROUP_MASTER, SOUND_GROUP_SFX},
    {SOUND_GROUP_MASTER, SOUND_GROUP_UI},
    {SOUND_GROUP_MUSIC, SOUND_GROUP_MUSIC_SUB_0},
    {SOUND_GROUP_MUSIC, SOUND_GROUP_MUSIC_SUB_1},
    {SOUND_GROUP_AMBIENT, SOUND_GROUP_AMBIENT_SUB_0},
    {SOUND_GROUP_AMBIENT, SOUND_GROUP_AMBIENT_SUB_1},
    {SOUND_GROUP_SFX, SOUND_GROUP_SFX_SUB_0},
    {SOUND_GROUP_SFX, SOUND_GROUP_SFX_SUB_1},
    {SOUND_GROUP_SFX, SOUND_GROUP_SFX_SUB_2},
    {SOUND_GROUP_SFX, SOUND_GROUP_SFX_SUB_3},
    {SOUND_GROUP_SFX, SOUND_GROUP_SFX_SUB_4},
    {SOUND_GROUP_SFX, SOUND_GROUP_SFX_SUB_5},
    {SOUND_GROUP_UI, SOUND_GROUP_UI_SUB_0},
    {SOUND_GROUP_UI, SOUND_GROUP_UI_SUB_1},
};
} // namespace

SoundSystem* SoundSystem::GetInstance()
{
    return SubSystemSingleton<SoundSystem, SoundSystem>::GetInstance();
}

// memoryLimit is set in the initializer list, before Initialize runs; Initialize's result is not
// kept, so IsInitialized is the way to learn whether FMOD started.
SoundSystem::SoundSystem() : memoryLimit(GetDefaultMemoryLimit(GetPlatformId()))
{
    Initialize();
}

SoundSystem::~SoundSystem()
{
    Shutdown();
}

uint32_t SoundSystem::GetDefaultMemoryLimit(int platformId)
{
    switch (platformId)
    {
    case 1:
    case 2:
        return 0x2000000;
    case 4:
        return 0x400000;
    case 8:
        return 0x600000;
    default:
        // A limit of 0 turns off cache trimming in GetSoundResource.
        Warning("No sound memory limit specified for this platform\n");
        return 0;
    }
}

void SoundSystem::LinkGroups()
{
    // Requires every entry of groups to exist; each child is added to its parent in table order,
    // so the four top groups join the master before their own children join them.
    for (const auto& link : GroupTree)
        groups[link.parent]->AddGroup(groups[link.child]);
}

uint32_t SoundSystem::CreateSuspendedSound(int group, const std::string& path)
{
    return CreateSound(path, group, false);
}

uint32_t SoundSystem::CreateSuspendedMusic(int group, const std::string& path)
{
    return CreateSound(path, group, true);
}

uint32_t SoundSystem::CreateSound(const std::string& path, int group, bool isStream)
{
    // The group is checked before anything loads, so an unknown or full group caches no sound.
    ChannelGroup* target = FindGroup(group);
    if (!target || target->IsFull())
        return 0;
    // A sound loaded here stays cached even when the play below fails.
    SoundInstance* resource = GetSoundResource(path, isStream);
    if (!resource)
        return 0;
    FMOD_CHANNEL* channel = nullptr;
    const int index = PlayPaused(resource, channel);
    if (index < 0)
        return 0;
    // Skips counter values whose low 28 bits, the only bits the shift keeps, are 0, so no handle
    // is 0 even in slot 0: from 0x0FFFFFFF the counter skips 0x10000000 and lands on 0x10000001,
    // giving 0x13 for slot 3.
    do
        ++handleCounter;
    while ((handleCounter & 0x0FFFFFFF) == 0);
    const uint32_t handle = handleCounter << 4 | static_cast<uint32_t>(index);
    SoundChannel& slot = channels[index];
    // Assign clears the slot's old fades and pan; the sound then plays once, at priority 0, in the
    // group's FMOD channel group.
    slot.Assign(resource, handle, channel);
    slot.SetPriority(0);
    slot.SetLoopCount(0);
    slot.SetChannelGroup(target->GetFmodGroup());
    return handle;
}

SoundInstance* SoundSystem::GetSoundResource(const std::string& path, bool isStream)
{
    auto found = resources.find(path);
    if (found != resources.end())
    {
        // A hit moves the path to the back of resourceUsage, the most recently used end; the
        // search is linear in the number of cached paths.
        for (auto entry = resourceUsage.begin(); entry != resourceUsage.end(); ++entry)
            if (*entry == path)
            {
                resourceUsage.splice(resourceUsage.end(), resourceUsage, entry);
                break;
            }
        return found->second.get();
    }
    // A failed load caches nothing.
    SoundInstance* resource = SoundInstance::Create(system, path, isStream);
    if (!resource)
        return nullptr;
    resources[path].reset(resource);
    // The new sound is not listed yet, so the trimming never takes it.
    const long threshold = std::lround(TrimThreshold * static_cast<float>(memoryLimit));
    // Each pass releases the least recently used sound that no slot plays, so the loop ends once
    // usage falls below the threshold or every listed sound is playing.
    while (memoryLimit != 0 && GetMemoryUsage() >= threshold)
    {
        auto unused = resourceUsage.begin();
        while (unused != resourceUsage.end() && FindFirstHandle(*unused) != 0)
            ++unused;
        if (unused == resourceUsage.end())
            break;
        // The path is copied because ReleaseSoundResource erases the list entry that unused refers
        // to.
        ReleaseSoundResource(std::string(*unused));
    }
    resourceUsage.push_back(path);
    return resource;
}

uint32_t SoundSystem::FindFirstHandle(const std::string& path)
{
    return FindNextHandle(path, 0);
}

uint32_t SoundSystem::FindNextHandle(const std::string& path, uint32_t after)
{
    auto found = resources.find(path);
    if (!system || found == resources.end())
        return 0;
    // With after 0 the first match is returned; otherwise matches count only past the slot holding
    // after, and a stale after finds nothing. Example: with the path in slots 2 and 5, slot 2's
    // handle gives slot 5's, and slot 5's gives 0.
    bool passed = after == 0;
    for (const SoundChannel& slot : channels)
    {
        if (slot.GetHandle() == 0 || slot.GetResource() != found->second.get())
            continue;
        if (passed)
            return slot.GetHandle();
        passed = slot.GetHandle() == after;
    }
    return 0;
}

bool SoundSystem::IsHandleValid(uint32_t handle)
{
    return FindChannel(handle) != nullptr;
}

void SoundSystem::ReleaseSoundResource(const std::string& path)
{
    if (!system)
        return;
    resources.erase(path);
    bool listed = false;
    for (auto entry = resourceUsage.begin(); entry != resourceUsage.end(); ++entry)
        if (*entry == path)
        {
            resourceUsage.erase(entry);
            listed = true;
            break;
        }
    // resources and resourceUsage hold the same paths; this checks that the path was listed.
    QEL_ASSERT(listed);
    // Releasing the sound ended its channels.
    for (SoundChannel& slot : channels)
        if (slot.GetHandle() != 0)
            slot.CheckPlaying();
}

void SoundSystem::ReleaseAllSoundResources()
{
    // Slots are stopped and emptied at once before the sounds are destroyed, so none is left
    // holding a freed SoundInstance.
    for (SoundChannel& slot : channels)
        if (slot.GetHandle() != 0)
            slot.Stop(0.0f);
    resources.clear();
    resourceUsage.clear();
}

SoundChannel* SoundSystem::FindChannel(uint32_t handle)
{
    if (!system || handle == 0)
        return nullptr;
    // The low 4 bits pick the slot and the full comparison rejects an older generation: handle
    // 0x25 names slot 5, and is stale once slot 5 holds 0x35.
    SoundChannel& slot = channels[handle & SlotMask];
    return slot.GetHandle() == handle ? &slot : nullptr;
}

ChannelGroup* SoundSystem::FindGroup(int group)
{
    // The unsigned cast turns a negative index into a huge one, so one comparison rejects both
    // ends; -1 fails like SOUND_GROUP_MAX.
    if (!system || static_cast<unsigned>(group) >= SOUND_GROUP_MAX)
        return nullptr;
    return groups[group];
}

void SoundSystem::OnChannelEnded(int index, FMOD_CHANNEL* channel)
{
    // A late notice must not end a newer sound that took the same channel.
    if (index >= 0 && index < ChannelCount && static_cast<size_t>(index) < channels.size() &&
        channels[index].GetChannel() == channel)
        channels[index].Reset();
}

void SoundSystem::Update(float dtSeconds)
{
    if (!system)
        return;
    // UpdateFmod comes first so end notices empty their slots before the slots' fades run this
    // frame.
    UpdateFmod();
    PublishMemoryUsage();
    for (ChannelGroup* group : groups)
        group->Update(dtSeconds);
    for (SoundChannel& slot : channels)
        slot.Update(dtSeconds);
}

void SoundSystem::PublishMemoryUsage()
{
    const uint32_t now = Detail::GetTickCount32();
    // Unsigned subtraction keeps the interval right across a wrap of the tick count.
    if (now - lastPublication <= PublishInterval)
        return;
    lastPublication = now;
    // The figure counted by the memory callbacks, in MiB: 3145728 bytes publish as 3.0.
    VarManager::GetInstance()->SetFloat("FModMemoryUsage",
                                        static_cast<float>(GetCountedMemoryUsage()) / (1024.0f * 1024.0f));
}

// Operations by handle.

#define QEL_SLOT_OR(handle, fallback)                                                                        \
    SoundChannel* slot = FindChannel(handle);                                                                \
    if (!slot)                                                                                               \
    return fallback

void SoundSystem::SetSoundVolume(uint32_t handle, float volume, float fadeTime)
{
    // QEL_SLOT_OR declares slot and returns its second argument when the handle is stale or FMOD
    // is off; an empty argument makes a plain return.
    QEL_SLOT_OR(handle, );
    slot->SetVolume(volume, fadeTime);
}

float SoundSystem::GetSoundVolume(uint32_t handle)
{
    QEL_SLOT_OR(handle, 0.0f);
    return slot->GetVolume();
}

void SoundSystem::SetSoundPan(uint32_t handle, float pan, float fadeTime)
{
    QEL_SLOT_OR(handle, );
    slot->SetPan(pan, fadeTime);
}

float SoundSystem::GetSoundPan(uint32_t handle)
{
    QEL_SLOT_OR(handle, 0.0f);
    return slot->GetPan();
}

void SoundSystem::PauseSound(uint32_t handle, float fadeTime)
{
    QEL_SLOT_OR(handle, );
    slot->Pause(fadeTime);
}

void SoundSystem::ResumeSound(uint32_t handle, float fadeTime)
{
    QEL_SLOT_OR(handle, );
    slot->Resume(fadeTime);
}

bool SoundSystem::IsSoundPaused(uint32_t handle)
{
    QEL_SLOT_OR(handle, false);
    return slot->IsPaused();
}

void SoundSystem::StopSound(uint32_t handle, float fadeTime)
{
    QEL_SLOT_OR(handle, );
    slot->Stop(fadeTime);
}

bool SoundSystem::IsSoundPlaying(uint32_t handle)
{
    QEL_SLOT_OR(handle, false);
    return slot->IsPlaying();
}

void SoundSystem::LoopSound(uint32_t handle, int count)
{
    QEL_SLOT_OR(handle, );
    slot->SetLoopCount(count);
}

int SoundSystem::GetLoopCount(uint32_t handle)
{
    QEL_SLOT_OR(handle, 0);
    return slot->GetLoopCount();
}

void SoundSystem::SetSoundPriority(uint32_t handle, int priority)
{
    QEL_SLOT_OR(handle, );
    slot->SetPriority(priority);
}

int SoundSystem::GetSoundPriority(uint32_t handle)
{
    QEL_SLOT_OR(handle, 0);
    return slot->GetPriority();
}

float SoundSystem::GetSoundDuration(uint32_t handle)
{
    QEL_SLOT_OR(handle, 0.0f);
    return slot->GetDuration();
}

float SoundSystem::GetPlayPosition(uint32_t handle)
{
    QEL_SLOT_OR(handle, 0.0f);
    return slot->GetPosition();
}

void SoundSystem::SetEndingFadeOut(uint32_t handle, float seconds)
{
    QEL_SLOT_OR(handle, );
    slot->SetEndingFadeOut(seconds);
}

void SoundSystem::RemoveEndingFadeOut(uint32_t handle)
{
    QEL_SLOT_OR(handle, );
    // An ending fade-out of 0 is never applied, since SoundChannel::Update only fades when it is
    // above 0.
    slot->SetEndingFadeOut(0.0f);
}

#undef QEL_SLOT_OR

// Operations by group.

#define QEL_GROUP_OR(index, fallback)                                                                        \
    ChannelGroup* target = FindGroup(index);                                                                 \
    if (!target)                                                                                             \
    return fallback

void SoundSystem::SetGroupVolume(int group, float volume, float fadeTime)
{
    // QEL_GROUP_OR declares target and returns its second argument for an unknown group or while
    // FMOD is off.
    QEL_GROUP_OR(group, );
    target->SetVolume(volume, fadeTime);
}

float SoundSystem::GetGroupVolume(int group)
{
    QEL_GROUP_OR(group, 0.0f);
    return target->GetVolume();
}

void SoundSystem::PauseGroup(int group, float fadeTime)
{
    QEL_GROUP_OR(group, );
    target->Pause(fadeTime);
}

void SoundSystem::ResumeGroup(int group, float fadeTime)
{
    QEL_GROUP_OR(group, );
    target->Resume(fadeTime);
}

bool SoundSystem::IsGroupPaused(int group)
{
    QEL_GROUP_OR(group, false);
    return target->IsPaused();
}

void SoundSystem::StopGroup(int group, float fadeTime)
{
    QEL_GROUP_OR(group, );
    target->Stop(fadeTime);
}

void SoundSystem::SetMaxAudibleChannels(int group, int count)
{
    QEL_GROUP_OR(group, );
    target->SetMaxAudibleChannels(count);
}

int SoundSystem::GetMaxAudibleChannels(int group)
{
    QEL_GROUP_OR(group, 0);
    return target->GetMaxAudibleChannels();
}

void SoundSystem::SetReverbEnabled(int group, bool enabled)
{
    QEL_GROUP_OR(group, );
    target->SetReverbEnabled(enabled);
}

bool SoundSystem::IsReverbEnabled(int group)
{
    QEL_GROUP_OR(group, false);
    return target->IsReverbEnabled();
}

void SoundSystem::SetReverbRoomSize(int group, float value)
{
    QEL_GROUP_OR(group, );
    target->SetReverbRoomSize(value);
}

float SoundSystem::GetReverbRoomSize(int group)
{
    QEL_GROUP_OR(group, 0.0f);
    return target->GetReverbRoomSize();
}

void SoundSystem::SetReverbDamp(int group, float value)
{
    QEL_GROUP_OR(group, );
    target->SetReverbDamp(value);
}

float SoundSystem::GetReverbDamp(int group)
{
    QEL_GROUP_OR(group, 0.0f);
    return target->GetReverbDamp();
}

void SoundSystem::SetReverbWetDryMix(int group, float mix)
{
    QEL_GROUP_OR(group, );
    target->SetReverbWetDryMix(mix);
}

float SoundSystem::GetReverbWetDryMix(int group)
{
    QEL_GROUP_OR(group, 0.0f);
    return target->GetReverbWetDryMix();
}

void SoundSystem::SetReverbWidth(int group, float value)
{
    QEL_GROUP_OR(group, );
    target->SetReverbWidth(value);
}

float SoundSystem::GetReverbWidth(int group)
{
    QEL_GROUP_OR(group, 0.0f);
    return target->GetReverbWidth();
}

#undef QEL_GROUP_OR
} // namespace Qel
