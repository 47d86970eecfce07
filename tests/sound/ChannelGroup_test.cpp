// Sound groups: the tree, volume and pause fades, the channel limit, reverb.
#include "tests/sound/SoundTestSupport.h"

using namespace Qel;
using SoundTest::Step;

namespace
{
// Adds nothing to the shared sound fixture, which supplies sound, Play, Level, Advance and debug.
class ChannelGroupTest : public SoundTest::SoundTest
{
};

TEST_F(ChannelGroupTest, ParentsVolumeAndPauseActOnTheSoundsOfTheirSubgroups)
{
    Play(SOUND_GROUP_SFX_SUB_0);
    const float full = Level();
    // A clear starting level, so halving it is measurable within the tolerance below.
    ASSERT_GT(full, 0.2f);

    // SFX is the parent of SFX_SUB_0, so its volume scales the sound's level.
    sound->SetGroupVolume(SOUND_GROUP_SFX, 0.5f, 0.0f);
    EXPECT_NEAR(Level(), full * 0.5f, 1e-3f);
    sound->SetGroupVolume(SOUND_GROUP_UI, 0.0f, 0.0f); // a sibling changes nothing
    EXPECT_NEAR(Level(), full * 0.5f, 1e-3f);

    // Pausing MASTER silences a sound two levels down, and resuming restores the halved level
    // rather than full volume.
    sound->PauseGroup(SOUND_GROUP_MASTER, 0.0f);
    EXPECT_TRUE(sound->IsGroupPaused(SOUND_GROUP_MASTER));
    EXPECT_EQ(Level(), 0.0f);
    sound->ResumeGroup(SOUND_GROUP_MASTER, 0.0f);
    EXPECT_NEAR(Level(), full * 0.5f, 1e-3f);

    // Stopping the parent ends sounds in its subgroups too.
    sound->StopGroup(SOUND_GROUP_SFX, 0.0f);
    EXPECT_EQ(Level(), 0.0f);
}

TEST_F(ChannelGroupTest, VolumeFadeMovesTheFractionDoneOfTheRemainingDistance)
{
    sound->SetGroupVolume(SOUND_GROUP_MUSIC, 0.5f, 0.0f);
    EXPECT_FLOAT_EQ(sound->GetGroupVolume(SOUND_GROUP_MUSIC), 0.5f);
    sound->SetGroupVolume(SOUND_GROUP_MUSIC, 1.0f, 0.0f);

    // Each Advance is half a second, so over 2 s the fraction done is 0.25, 0.5, 0.75 and 1, each
    // applied to the distance still left: 0.75, then 0.75 - 0.5*0.75 = 0.375, then 0.375 -
    // 0.75*0.375 = 0.09375, then 0.
    sound->SetGroupVolume(SOUND_GROUP_MUSIC, 0.0f, 2.0f);
    for (float expected : {0.75f, 0.375f, 0.09375f, 0.0f, 0.0f})
    {
        Advance();
        EXPECT_FLOAT_EQ(sound->GetGroupVolume(SOUND_GROUP_MUSIC), expected);
    }
}

TEST_F(ChannelGroupTest, AnImmediateVolumeDoesNotCancelARunningFade)
{
    sound->SetGroupVolume(SOUND_GROUP_AMBIENT, 0.2f, 2.0f);
    Advance();
    // A quarter of the way from 1.0 to 0.2.
    EXPECT_FLOAT_EQ(sound->GetGroupVolume(SOUND_GROUP_AMBIENT), 0.8f);
    // Sets the volume at once but leaves the fade toward 0.2 running.
    sound->SetGroupVolume(SOUND_GROUP_AMBIENT, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(sound->GetGroupVolume(SOUND_GROUP_AMBIENT), 1.0f);
    Advance(); // half way: from 1.0 half the distance to 0.2
    EXPECT_FLOAT_EQ(sound->GetGroupVolume(SOUND_GROUP_AMBIENT), 0.6f);
}

TEST_F(ChannelGroupTest, FadedPauseSilencesThenPausesAndLeavesTheVolumeAtZero)
{
    // Over 1 s the volume falls in two half-second steps.
    sound->PauseGroup(SOUND_GROUP_SFX, 1.0f);
    Advance();
    EXPECT_FLOAT_EQ(sound->GetGroupVolume(SOUND_GROUP_SFX), 0.5f);
    Advance();
    EXPECT_FLOAT_EQ(sound->GetGroupVolume(SOUND_GROUP_SFX), 0.0f);
    // The pause itself takes effect one step after the volume reaches zero.
    EXPECT_FALSE(sound->IsGroupPaused(SOUND_GROUP_SFX));
    Advance();
    EXPECT_TRUE(sound->IsGroupPaused(SOUND_GROUP_SFX));

    // An immediate resume unpauses but does not restore the volume.
    sound->ResumeGroup(SOUND_GROUP_SFX, 0.0f);
    EXPECT_FALSE(sound->IsGroupPaused(SOUND_GROUP_SFX));
    Advance();
    EXPECT_FLOAT_EQ(sound->GetGroupVolume(SOUND_GROUP_SFX), 0.0f);

    sound->ResumeGroup(SOUND_GROUP_SFX, 1.0f); // a faded resume rises from 0
    Advance();
    EXPECT_FLOAT_EQ(sound->GetGroupVolume(SOUND_GROUP_SFX), 0.5f);
}

TEST_F(ChannelGroupTest, ResumeDuringAPauseFadeStillEndsPaused)
{
    sound->PauseGroup(SOUND_GROUP_UI, 1.0f);
    Advance();
    // The resume cannot cut short the pause fade already running.
    sound->ResumeGroup(SOUND_GROUP_UI, 0.5f);
    EXPECT_FALSE(sound->IsGroupPaused(SOUND_GROUP_UI));
    Advance();
    EXPECT_FLOAT_EQ(sound->GetGroupVolume(SOUND_GROUP_UI), 0.0f);
    Advance();
    // The earlier pause fade still finishes and pauses the group.
    EXPECT_TRUE(sound->IsGroupPaused(SOUND_GROUP_UI));
}

TEST_F(ChannelGroupTest, FadesOfAPausedGroupWaitAndAStopFadeEndsItsSounds)
{
    // The fade is frozen while the group is paused, and after the resume its first step starts
    // from 1.0.
    sound->SetGroupVolume(SOUND_GROUP_MUSIC, 0.0f, 2.0f);
    sound->PauseGroup(SOUND_GROUP_MUSIC, 0.0f);
    Advance(3);
    EXPECT_FLOAT_EQ(sound->GetGroupVolume(SOUND_GROUP_MUSIC), 1.0f);
    sound->ResumeGroup(SOUND_GROUP_MUSIC, 0.0f);
    Advance();
    EXPECT_FLOAT_EQ(sound->GetGroupVolume(SOUND_GROUP_MUSIC), 0.75f);

    const uint32_t handle = Play(SOUND_GROUP_SFX_SUB_1);
    // A 1 s stop fade keeps the sound playing through its two steps and ends the handle on the
    // next.
    sound->StopGroup(SOUND_GROUP_SFX_SUB_1, 1.0f);
    Advance(2);
    EXPECT_TRUE(sound->IsSoundPlaying(handle));
    Advance();
    EXPECT_FALSE(sound->IsHandleValid(handle));
}

TEST_F(ChannelGroupTest, ChannelLimitRefusesNewSoundsOnceReached)
{
    // -1 means no limit.
    EXPECT_EQ(sound->GetMaxAudibleChannels(SOUND_GROUP_UI), -1);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(Play(SOUND_GROUP_UI), 0u);
    sound->StopGroup(SOUND_GROUP_UI, 0.0f);
    // Frees the three channels before the limit is set.
    Advance();

    sound->SetMaxAudibleChannels(SOUND_GROUP_UI, 2);
    EXPECT_NE(Play(SOUND_GROUP_UI), 0u);
    // A sound started with false as the second argument still takes one of the two channels, so
    // the next Play is refused.
    EXPECT_NE(Play(SOUND_GROUP_UI, false), 0u);
    EXPECT_EQ(Play(SOUND_GROUP_UI), 0u);
    EXPECT_NE(Play(SOUND_GROUP_UI_SUB_0), 0u); // a subgroup counts its own

    sound->SetMaxAudibleChannels(SOUND_GROUP_AMBIENT, 0);
    // A limit of 0 refuses every sound.
    EXPECT_EQ(Play(SOUND_GROUP_AMBIENT), 0u);
}

TEST_F(ChannelGroupTest, ReverbStartsOffAndTakesItsParameters)
{
    EXPECT_FALSE(sound->IsReverbEnabled(SOUND_GROUP_SFX));
    sound->SetReverbEnabled(SOUND_GROUP_SFX, true);
    EXPECT_TRUE(sound->IsReverbEnabled(SOUND_GROUP_SFX));

    sound->SetReverbRoomSize(SOUND_GROUP_SFX, 0.25f);
    sound->SetReverbDamp(SOUND_GROUP_SFX, 0.75f);
    sound->SetReverbWidth(SOUND_GROUP_SFX, 0.5f);
    EXPECT_FLOAT_EQ(sound->GetReverbRoomSize(SOUND_GROUP_SFX), 0.25f);
    EXPECT_FLOAT_EQ(sound->GetReverbDamp(SOUND_GROUP_SFX), 0.75f);
    EXPECT_FLOAT_EQ(sound->GetReverbWidth(SOUND_GROUP_SFX), 0.5f);

    // Dry is the rest of wet: all wet leaves no direct sound.
    Play(SOUND_GROUP_SFX);
    // The mix is clamped to [0, 1].
    sound->SetReverbWetDryMix(SOUND_GROUP_SFX, 1.5f);
    EXPECT_FLOAT_EQ(sound->GetReverbWetDryMix(SOUND_GROUP_SFX), 1.0f);
    sound->SetReverbWetDryMix(SOUND_GROUP_SFX, -1.0f);
    EXPECT_FLOAT_EQ(sound->GetReverbWetDryMix(SOUND_GROUP_SFX), 0.0f);
    const float dry = Level();
    sound->SetReverbWetDryMix(SOUND_GROUP_SFX, 0.25f);
    // At 0.25 wet the direct sound keeps 0.75 of its level.
    EXPECT_NEAR(Level(), dry * 0.75f, 0.05f);
}

TEST_F(ChannelGroupTest, GroupNumbersOutsideTheTreeDoNothing)
{
    // Below zero, one past the last group, and far past it.
    for (int group : {-1, int(SOUND_GROUP_MAX), 1000})
    {
        SCOPED_TRACE(group);
        sound->SetGroupVolume(group, 0.5f, 0.0f);
        sound->PauseGroup(group, 0.0f);
        sound->SetMaxAudibleChannels(group, 3);
        sound->SetReverbEnabled(group, true);
        // Getters of an unknown group report 0 or false and creation returns handle 0, whatever
        // the setters above asked.
        EXPECT_EQ(sound->GetGroupVolume(group), 0.0f);
        EXPECT_FALSE(sound->IsGroupPaused(group));
        EXPECT_EQ(sound->GetMaxAudibleChannels(group), 0);
        EXPECT_EQ(sound->CreateSuspendedSound(group, "tone.wav"), 0u);
        EXPECT_EQ(sound->CreateSuspendedMusic(group, "tone.wav"), 0u);
    }
    // None of these calls logs anything.
    EXPECT_EQ(debug.Text(), "");
}
} // namespace
