// The FMOD side of loaded sounds and of the channel slots.
#include "Common/FileBeingRead.h"
#include "Common/SoundChannel.h"
#include "Common/SoundInstance.h"
#include "Platforms/Win32/FmodResult.h"

namespace Qel
{
namespace
{
// Samples are decoded into memory; both kinds loop when asked to.
const FMOD_MODE SampleMode =
    FMOD_LOWMEM | FMOD_CREATECOMPRESSEDSAMPLE | FMOD_SOFTWARE | FMOD_2D | FMOD_LOOP_NORMAL;
// Streams differ from samples only in lacking the compressed-sample flag, since they are read as
// they play.
const FMOD_MODE StreamMode = FMOD_LOWMEM | FMOD_SOFTWARE | FMOD_2D | FMOD_LOOP_NORMAL;
const int PriorityMask = 127;
// Samples get this added to their priority level; FMOD ranks lower numbers higher, so every stream
// outranks every sample.
const int SamplePriorityOffset = 128;
} // namespace

SoundInstance* SoundInstance::Create(FMOD_SYSTEM* system, const std::string& path, bool isStream)
{
    FMOD_SOUND* sound = nullptr;
    FileBeingRead reading(path);
    const bool made =
        isStream ? QEL_FMOD_CHECK(FMOD_System_CreateStream(system, path.c_str(), StreamMode, nullptr, &sound))
                 : QEL_FMOD_CHECK(FMOD_System_CreateSound(system, path.c_str(), SampleMode, nullptr, &sound));
    // A failed create gives null, and no instance is made.
    return made ? new SoundInstance(sound) : nullptr;
}

SoundInstance::~SoundInstance()
{
    QEL_FMOD_CHECK(FMOD_Sound_Release(sound));
}

FMOD_CHANNEL* SoundInstance::Play(FMOD_SYSTEM* system)
{
    FMOD_CHANNEL* channel = nullptr;
    // The sound starts paused, so its settings can be applied before it is heard.
    if (!QEL_FMOD_CHECK(FMOD_System_PlaySound(system, static_cast<FMOD_CHANNELINDEX>(FMOD_CHANNEL_FREE),
                                              sound, true, &channel)))
        return nullptr;
    return channel;
}

bool SoundChannel::CheckPlaying()
{
    // With no handle nothing is playing, and FMOD is not asked.
    if (!handle)
        return false;
    if (IsPlaying())
        return true;
    // A channel found stopped is reset before false is returned.
    Reset();
    return false;
}

bool SoundChannel::IsPlaying()
{
    FMOD_BOOL playing = false;
    QEL_FMOD_CHECK(FMOD_Channel_IsPlaying(channel, &playing));
    return playing != 0;
}

float SoundChannel::GetVolume()
{
    float applied = 0.0f;
    QEL_FMOD_CHECK(FMOD_Channel_GetVolume(channel, &applied));
    return applied;
}

float SoundChannel::GetPan()
{
    float applied = 0.0f;
    QEL_FMOD_CHECK(FMOD_Channel_GetPan(channel, &applied));
    return applied;
}

bool SoundChannel::IsPaused()
{
    FMOD_BOOL paused = false;
    QEL_FMOD_CHECK(FMOD_Channel_GetPaused(channel, &paused));
    return paused != 0;
}

// The count goes to FMOD unchanged; FMOD takes -1 as looping for ever.
void SoundChannel::SetLoopCount(int count)
{
    QEL_FMOD_CHECK(FMOD_Channel_SetLoopCount(channel, count));
}

int SoundChannel::GetLoopCount()
{
    int count = 0;
    QEL_FMOD_CHECK(FMOD_Channel_GetLoopCount(channel, &count));
    return count;
}

void SoundChannel::SetPriority(int priority)
{
    FMOD_MODE mode = 0;
    // Without the mode, whether this is a stream or a sample is unknown, so the priority is left
    // as it was.
    if (!QEL_FMOD_CHECK(FMOD_Channel_GetMode(channel, &mode)))
        return;
    // Only the low seven bits count: priority 200 gives level 72, set as 72 for a stream and 200
    // for a sample.
    const int level = priority & PriorityMask;
    QEL_FMOD_CHECK(
        FMOD_Channel_SetPriority(channel, mode & FMOD_CREATESTREAM ? level : level + SamplePriorityOffset));
}

int SoundChannel::GetPriority()
{
    int priority = 0;
    QEL_FMOD_CHECK(FMOD_Channel_GetPriority(channel, &priority));
    // The value is FMOD's own, sample offset included, so it can differ from what SetPriority was
    // given.
    return priority;
}

void SoundChannel::SetChannelGroup(FMOD_CHANNELGROUP* group)
{
    QEL_FMOD_CHECK(FMOD_Channel_SetChannelGroup(channel, group));
}

float SoundChannel::GetDuration()
{
    FMOD_SOUND* sound = nullptr;
    unsigned int length = 0;
    // If either the current sound or its length cannot be obtained, the duration is 0.
    if (!QEL_FMOD_CHECK(FMOD_Channel_GetCurrentSound(channel, &sound)) ||
        !QEL_FMOD_CHECK(FMOD_Sound_GetLength(sound, &length, FMOD_TIMEUNIT_MS)))
        return 0.0f;
    // FMOD reports milliseconds, so 2500 ms becomes 2.5 seconds.
    return static_cast<float>(length) * 0.001f;
}

float SoundChannel::GetPosition()
{
    unsigned int position = 0;
    QEL_FMOD_CHECK(FMOD_Channel_GetPosition(channel, &position, FMOD_TIMEUNIT_MS));
    // The position is likewise converted to seconds.
    return static_cast<float>(position) * 0.001f;
}

void SoundChannel::ApplyVolume(float applied)
{
    QEL_FMOD_CHECK(FMOD_Channel_SetVolume(channel, applied));
}

void SoundChannel::ApplyPan(float applied)
{
    QEL_FMOD_CHECK(FMOD_Channel_SetPan(channel, applied));
}

void SoundChannel::ApplyPaused(bool paused)
{
    QEL_FMOD_CHECK(FMOD_Channel_SetPaused(channel, paused));
}

void SoundChannel::StopChannel()
{
    QEL_FMOD_CHECK(FMOD_Channel_Stop(channel));
}
} // namespace Qel
