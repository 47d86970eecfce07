// Channel groups form a tree under the master group; a group's volume and
// pause reach every channel and group below it. A group may carry one
// effect, the reverb.
#include "Platforms/Linux/FmodEx/FmodInternal.h"
#include <cstdio>

namespace
{
using Guard = std::lock_guard<std::mutex>;

// Walks a pointer to each link of the parent's singly linked child list. A parentless group is
// left alone, and one not found in the list only has its own links cleared.
void Detach(FMOD_CHANNELGROUP* group)
{
    FMOD_CHANNELGROUP* parent = group->parent;
    if (!parent)
        return;
    FMOD_CHANNELGROUP** link = &parent->firstChild;
    while (*link && *link != group)
        link = &(*link)->nextSibling;
    if (*link)
        *link = group->nextSibling;
    group->parent = nullptr;
    group->nextSibling = nullptr;
}

// Appends as the last child, so children keep the order they were added. group's nextSibling is
// kept as it is, so group must arrive detached.
void Attach(FMOD_CHANNELGROUP* parent, FMOD_CHANNELGROUP* group)
{
    FMOD_CHANNELGROUP** link = &parent->firstChild;
    while (*link)
        link = &(*link)->nextSibling;
    *link = group;
    group->parent = parent;
}

// Returns true when ancestor is group itself or any group above it; a null group gives false.
bool IsWithin(FMOD_CHANNELGROUP* group, FMOD_CHANNELGROUP* ancestor)
{
    for (; group; group = group->parent)
        if (group == ancestor)
            return true;
    return false;
}

// Scans every channel rather than the tree and stops each playing channel whose group lies in the
// subtree. Ended channels are untouched.
void StopTree(FMOD_SYSTEM* system, FMOD_CHANNELGROUP* group)
{
    for (int i = 0; i < system->numChannels; ++i)
    {
        FmodEx::Channel& channel = system->channels[i];
        if (channel.state == FmodEx::ChannelState::Playing && IsWithin(channel.group, group))
            FmodEx::StopChannelLocked(system, channel);
    }
}

float Clamp01(float value)
{
    return value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
}
} // namespace

extern "C" FMOD_RESULT FMOD_System_CreateChannelGroup(FMOD_SYSTEM* system, const char*,
                                                      FMOD_CHANNELGROUP** channelgroup)
{
    if (!system || !channelgroup)
        return FMOD_ERR_INVALID_PARAM;
    *channelgroup = nullptr;
    // The buffer holds two floats per frame of one block. Both allocations happen before the lock
    // and are undone if either fails or the system is not initialized.
    float* mix = static_cast<float*>(FmodEx::Allocate(sizeof(float) * 2 * FmodEx::kBlockFrames));
    FMOD_CHANNELGROUP* group = mix ? FmodEx::New<FMOD_CHANNELGROUP>() : nullptr;
    if (!group)
    {
        FmodEx::Free(mix);
        return FMOD_ERR_MEMORY;
    }
    group->system = system;
    group->mix = mix;
    Guard guard(system->lock);
    if (!system->initialized)
    {
        FmodEx::Free(mix);
        FmodEx::Delete(group);
        return FMOD_ERR_UNINITIALIZED;
    }
    // system->groups lists every group for Release, while the tree link places the new group as
    // the master's last child.
    group->next = system->groups;
    system->groups = group;
    Attach(system->master, group);
    *channelgroup = group;
    return FMOD_OK;
}

extern "C" FMOD_RESULT FMOD_System_GetMasterChannelGroup(FMOD_SYSTEM* system,
                                                         FMOD_CHANNELGROUP** channelgroup)
{
    if (!system || !channelgroup)
        return FMOD_ERR_INVALID_PARAM;
    Guard guard(system->lock);
    *channelgroup = system->master;
    // The master pointer is written even when null, and a null master reports
    // FMOD_ERR_UNINITIALIZED.
    return system->master ? FMOD_OK : FMOD_ERR_UNINITIALIZED;
}

extern "C" FMOD_RESULT FMOD_ChannelGroup_Release(FMOD_CHANNELGROUP* group)
{
    if (!group)
        return FMOD_ERR_INVALID_PARAM;
    FMOD_SYSTEM* system = group->system;
    {
        Guard guard(system->lock);
        // The master group is the root and cannot be released.
        if (group == system->master)
            return FMOD_ERR_INVALID_PARAM;
        // What the group held moves up to the master group.
        for (int i = 0; i < FmodEx::kMaxChannels; ++i)
            if (system->channels[i].group == group)
                system->channels[i].group = system->master;
        // Children move to the master group, not to the released group's parent, and land at the
        // end of its child list.
        while (FMOD_CHANNELGROUP* child = group->firstChild)
        {
            Detach(child);
            Attach(system->master, child);
        }
        Detach(group);
        // An attached DSP survives with no group and can be added to another group.
        if (group->dsp)
            group->dsp->group = nullptr;
        // The walk stops only on finding the group, which must be on system->groups.
        FMOD_CHANNELGROUP** link = &system->groups;
        while (*link != group)
            link = &(*link)->next;
        *link = group->next;
    }
    FmodEx::Free(group->mix);
    FmodEx::Delete(group);
    return FMOD_OK;
}

extern "C" FMOD_RESULT FMOD_ChannelGroup_AddGroup(FMOD_CHANNELGROUP* channelgroup, FMOD_CHANNELGROUP* group)
{
    if (!channelgroup || !group || channelgroup->system != group->system)
        return FMOD_ERR_INVALID_PARAM;
    Guard guard(group->system->lock);
    // A group cannot go below itself, and the master group stays the root.
    if (group == group->system->master || IsWithin(channelgroup, group))
        return FMOD_ERR_INVALID_PARAM;
    // Re-adding under the present parent moves the group to the end of the child list. With B
    // under A, AddGroup(B, A) is refused because IsWithin(B, A) holds.
    Detach(group);
    Attach(channelgroup, group);
    return FMOD_OK;
}

extern "C" FMOD_RESULT FMOD_ChannelGroup_AddDSP(FMOD_CHANNELGROUP* channelgroup, FMOD_DSP* dsp,
                                                FMOD_DSPCONNECTION** connection)
{
    if (!channelgroup || !dsp || dsp->system != channelgroup->system)
        return FMOD_ERR_INVALID_PARAM;
    Guard guard(channelgroup->system->lock);
    // A group holds one DSP and a DSP sits on one group. Adding also activates it, and the
    // connection returned is the DSP pointer itself.
    if (channelgroup->dsp || dsp->group)
        return FMOD_ERR_INVALID_PARAM;
    channelgroup->dsp = dsp;
    dsp->group = channelgroup;
    dsp->active = true;
    if (connection)
        *connection = reinterpret_cast<FMOD_DSPCONNECTION*>(dsp);
    return FMOD_OK;
}

extern "C" FMOD_RESULT FMOD_ChannelGroup_SetVolume(FMOD_CHANNELGROUP* channelgroup, float volume)
{
    if (!channelgroup || !FmodEx::ValidVolume(volume))
        return FMOD_ERR_INVALID_PARAM;
    Guard guard(channelgroup->system->lock);
    // Values that pass ValidVolume are clamped to 0 to 1 rather than refused.
    channelgroup->volume = Clamp01(volume);
    return FMOD_OK;
}

extern "C" FMOD_RESULT FMOD_ChannelGroup_GetVolume(FMOD_CHANNELGROUP* channelgroup, float* volume)
{
    if (!channelgroup || !volume)
        return FMOD_ERR_INVALID_PARAM;
    Guard guard(channelgroup->system->lock);
    *volume = channelgroup->volume;
    return FMOD_OK;
}

extern "C" FMOD_RESULT FMOD_ChannelGroup_SetPaused(FMOD_CHANNELGROUP* channelgroup, FMOD_BOOL paused)
{
    if (!channelgroup)
        return FMOD_ERR_INVALID_PARAM;
    Guard guard(channelgroup->system->lock);
    channelgroup->paused = paused != 0;
    return FMOD_OK;
}

extern "C" FMOD_RESULT FMOD_ChannelGroup_GetPaused(FMOD_CHANNELGROUP* channelgroup, FMOD_BOOL* paused)
{
    if (!channelgroup || !paused)
        return FMOD_ERR_INVALID_PARAM;
    Guard guard(channelgroup->system->lock);
    *paused = channelgroup->paused;
    return FMOD_OK;
}

extern "C" FMOD_RESULT FMOD_ChannelGroup_Stop(FMOD_CHANNELGROUP* channelgroup)
{
    if (!channelgroup)
        return FMOD_ERR_INVALID_PARAM;
    Guard guard(channelgroup->system->lock);
    // Channels in every group below are stopped too, all under one hold of the lock.
    StopTree(channelgroup->system, channelgroup);
    return FMOD_OK;
}

extern "C" FMOD_RESULT FMOD_ChannelGroup_GetNumChannels(FMOD_CHANNELGROUP* channelgroup, int* numchannels)
{
    if (!channelgroup || !numchannels)
        return FMOD_ERR_INVALID_PARAM;
    FMOD_SYSTEM* system = channelgroup->system;
    Guard guard(system->lock);
    int count = 0;
    // Counts only playing channels placed directly in this group, not those in groups below it.
    for (int i = 0; i < system->numChannels; ++i)
        if (system->channels[i].state == FmodEx::ChannelState::Playing &&
            system->channels[i].group == channelgroup)
            ++count;
    *numchannels = count;
    return FMOD_OK;
}

extern "C" FMOD_RESULT FMOD_System_CreateDSPByType(FMOD_SYSTEM* system, FMOD_DSP_TYPE type, FMOD_DSP** dsp)
{
    if (!system || !dsp)
        return FMOD_ERR_INVALID_PARAM;
    *dsp = nullptr;
    // Only the reverb type is built. The new DSP sits on system->dsps but belongs to no group
    // until AddDSP.
    if (type != FMOD_DSP_TYPE_REVERB)
        return FMOD_ERR_UNSUPPORTED;
    FmodEx::Reverb* reverb = FmodEx::Reverb::Create();
    FMOD_DSP* created = reverb ? FmodEx::New<FMOD_DSP>() : nullptr;
    if (!created)
    {
        FmodEx::Delete(reverb);
        return FMOD_ERR_MEMORY;
    }
    created->system = system;
    created->reverb = reverb;
    Guard guard(system->lock);
    created->next = system->dsps;
    system->dsps = created;
    *dsp = created;
    return FMOD_OK;
}

extern "C" FMOD_RESULT FMOD_DSP_Remove(FMOD_DSP* dsp)
{
    if (!dsp)
        return FMOD_ERR_INVALID_PARAM;
    Guard guard(dsp->system->lock);
    // Remove only unhooks the DSP from its group; it stays on system->dsps and can be added again.
    // Release also unlinks it and frees the reverb after the lock is dropped.
    if (dsp->group)
        dsp->group->dsp = nullptr;
    dsp->group = nullptr;
    return FMOD_OK;
}

extern "C" FMOD_RESULT FMOD_DSP_Release(FMOD_DSP* dsp)
{
    if (!dsp)
        return FMOD_ERR_INVALID_PARAM;
    {
        FMOD_SYSTEM* system = dsp->system;
        Guard guard(system->lock);
        if (dsp->group)
            dsp->group->dsp = nullptr;
        FMOD_DSP** link = &system->dsps;
        while (*link != dsp)
            link = &(*link)->next;
        *link = dsp->next;
    }
    FmodEx::Delete(dsp->reverb);
    FmodEx::Delete(dsp);
    return FMOD_OK;
}

extern "C" FMOD_RESULT FMOD_DSP_SetActive(FMOD_DSP* dsp, FMOD_BOOL active)
{
    if (!dsp)
        return FMOD_ERR_INVALID_PARAM;
    Guard guard(dsp->system->lock);
    dsp->active = active != 0;
    return FMOD_OK;
}

extern "C" FMOD_RESULT FMOD_DSP_GetActive(FMOD_DSP* dsp, FMOD_BOOL* active)
{
    if (!dsp || !active)
        return FMOD_ERR_INVALID_PARAM;
    Guard guard(dsp->system->lock);
    *active = dsp->active;
    return FMOD_OK;
}

extern "C" FMOD_RESULT FMOD_DSP_SetBypass(FMOD_DSP* dsp, FMOD_BOOL bypass)
{
    if (!dsp)
        return FMOD_ERR_INVALID_PARAM;
    Guard guard(dsp->system->lock);
    // A reverb switched back on starts from silence, not from an old tail.
    if (dsp->bypass && !bypass)
        dsp->reverb->Clear();
    dsp->bypass = bypass != 0;
    return FMOD_OK;
}

extern "C" FMOD_RESULT FMOD_DSP_GetBypass(FMOD_DSP* dsp, FMOD_BOOL* bypass)
{
    if (!dsp || !bypass)
        return FMOD_ERR_INVALID_PARAM;
    Guard guard(dsp->system->lock);
    *bypass = dsp->bypass;
    return FMOD_OK;
}

extern "C" FMOD_RESULT FMOD_DSP_SetParameter(FMOD_DSP* dsp, int index, float value)
{
    // Indices run from 0 to FMOD_DSP_REVERB_WIDTH inclusive. Each value is clamped to 0 to 1 after
    // the ValidVolume check.
    if (!dsp || index < 0 || index > FMOD_DSP_REVERB_WIDTH || !FmodEx::ValidVolume(value))
        return FMOD_ERR_INVALID_PARAM;
    Guard guard(dsp->system->lock);
    dsp->parameters[index] = Clamp01(value);
    return FMOD_OK;
}

extern "C" FMOD_RESULT FMOD_DSP_GetParameter(FMOD_DSP* dsp, int index, float* value, char* valuestr,
                                             int valuestrlen)
{
    if (!dsp || index < 0 || index > FMOD_DSP_REVERB_WIDTH)
        return FMOD_ERR_INVALID_PARAM;
    Guard guard(dsp->system->lock);
    // Both outputs are optional. snprintf cuts the text to valuestrlen - 1 characters plus the
    // terminator, so 0.5 becomes 0.50.
    if (value)
        *value = dsp->parameters[index];
    if (valuestr && valuestrlen > 0)
        std::snprintf(valuestr, static_cast<size_t>(valuestrlen), "%.2f", dsp->parameters[index]);
    return FMOD_OK;
}
