// A sound group's FMOD side: its channel group and reverb.
#include "Common/ChannelGroup.h"
#include "Platforms/Win32/FmodResult.h"
#include <algorithm>

namespace Qel
{
// Each group owns one channel group and one reverb DSP attached to it; the reverb is left bypassed
// but active, so SetReverbEnabled only toggles the bypass.
ChannelGroup::ChannelGroup(FMOD_SYSTEM* system)
{
    QEL_FMOD_CHECK(FMOD_System_CreateChannelGroup(system, nullptr, &group));
    QEL_FMOD_CHECK(FMOD_System_CreateDSPByType(system, FMOD_DSP_TYPE_REVERB, &reverb));
    QEL_FMOD_CHECK(FMOD_ChannelGroup_AddDSP(group, reverb, nullptr));
    // The reverb is there from the start, but off.
    QEL_FMOD_CHECK(FMOD_DSP_SetBypass(reverb, true));
    QEL_FMOD_CHECK(FMOD_DSP_SetActive(reverb, true));
}

ChannelGroup::~ChannelGroup()
{
    if (reverb)
    {
        // Taken out of the group's chain before it is released.
        QEL_FMOD_CHECK(FMOD_DSP_Remove(reverb));
        QEL_FMOD_CHECK(FMOD_DSP_Release(reverb));
    }
    if (group)
        QEL_FMOD_CHECK(FMOD_ChannelGroup_Release(group));
}

void ChannelGroup::AddGroup(ChannelGroup* child)
{
    // The child's channels are then mixed through this group, so this group's volume, pause and
    // reverb act on them too.
    QEL_FMOD_CHECK(FMOD_ChannelGroup_AddGroup(group, child->group));
}

float ChannelGroup::GetVolume()
{
    float applied = 0.0f;
    QEL_FMOD_CHECK(FMOD_ChannelGroup_GetVolume(group, &applied));
    return applied;
}

bool ChannelGroup::IsPaused()
{
    FMOD_BOOL paused = false;
    QEL_FMOD_CHECK(FMOD_ChannelGroup_GetPaused(group, &paused));
    return paused != 0;
}

bool ChannelGroup::IsFull()
{
    // A negative limit means no limit: the group is never full.
    if (maxAudibleChannels < 0)
        return false;
    int count = 0;
    // When the count cannot be read, the group counts as not full.
    if (!QEL_FMOD_CHECK(FMOD_ChannelGroup_GetNumChannels(group, &count)))
        return false;
    return count >= maxAudibleChannels;
}

void ChannelGroup::ApplyVolume(float applied)
{
    QEL_FMOD_CHECK(FMOD_ChannelGroup_SetVolume(group, applied));
}

void ChannelGroup::ApplyPaused(bool paused)
{
    QEL_FMOD_CHECK(FMOD_ChannelGroup_SetPaused(group, paused));
}

void ChannelGroup::StopChannels()
{
    QEL_FMOD_CHECK(FMOD_ChannelGroup_Stop(group));
}

void ChannelGroup::SetReverbEnabled(bool enabled)
{
    // Enabling clears the bypass; the DSP itself stays active all along.
    QEL_FMOD_CHECK(FMOD_DSP_SetBypass(reverb, !enabled));
}

bool ChannelGroup::IsReverbEnabled()
{
    FMOD_BOOL bypass = false;
    QEL_FMOD_CHECK(FMOD_DSP_GetBypass(reverb, &bypass));
    return !bypass;
}

void ChannelGroup::SetReverbParameter(int index, float value)
{
    QEL_FMOD_CHECK(FMOD_DSP_SetParameter(reverb, index, value));
}

float ChannelGroup::GetReverbParameter(int index)
{
    float value = 0.0f;
    // A failed read returns 0, not whatever FMOD left in value.
    if (!QEL_FMOD_CHECK(FMOD_DSP_GetParameter(reverb, index, &value, nullptr, 0)))
        return 0.0f;
    return value;
}

void ChannelGroup::SetReverbRoomSize(float value)
{
    SetReverbParameter(FMOD_DSP_REVERB_ROOMSIZE, value);
}

float ChannelGroup::GetReverbRoomSize()
{
    return GetReverbParameter(FMOD_DSP_REVERB_ROOMSIZE);
}

void ChannelGroup::SetReverbDamp(float value)
{
    SetReverbParameter(FMOD_DSP_REVERB_DAMP, value);
}

float ChannelGroup::GetReverbDamp()
{
    return GetReverbParameter(FMOD_DSP_REVERB_DAMP);
}

void ChannelGroup::SetReverbWetDryMix(float mix)
{
    // Wet and dry always add up to one: 0.3 gives wet 0.3 and dry 0.7, and 1.5 is clamped to wet 1
    // and dry 0.
    mix = std::clamp(mix, 0.0f, 1.0f);
    SetReverbParameter(FMOD_DSP_REVERB_WETMIX, mix);
    SetReverbParameter(FMOD_DSP_REVERB_DRYMIX, 1.0f - mix);
}

float ChannelGroup::GetReverbWetDryMix()
{
    // Only the wet level is read, which equals the mix last set.
    return GetReverbParameter(FMOD_DSP_REVERB_WETMIX);
}

void ChannelGroup::SetReverbWidth(float value)
{
    SetReverbParameter(FMOD_DSP_REVERB_WIDTH, value);
}

float ChannelGroup::GetReverbWidth()
{
    return GetReverbParameter(FMOD_DSP_REVERB_WIDTH);
}
} // namespace Qel
