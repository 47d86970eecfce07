// Channel slots: priorities, fades by handle, stops, the ending fade-out.
#include "Common/SoundFade.h"
#include "tests/sound/SoundTestSupport.h"

using namespace Qel;

namespace
{
// Uses the shared sound fixture unchanged.
class SoundChannelTest : public SoundTest::SoundTest
{
};

// Each case pairs the requested priority with the value read back: samples start at 128 and
// streams at 0, and in each case a stream reads back lower than a sample given the same request.
TEST_F(SoundChannelTest, EveryStreamOutranksEverySample)
{
    const struct
    {
        bool stream;
        int priority;
        int fmodPriority;
    } cases[] = {{false, 0, 128}, {true, 0, 0}, {false, 200, 200}, {true, 200, 72}, {false, 127, 255}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.stream ? "stream " : "sample ") << c.priority);
        // Released between cases so each one starts from a new handle.
        sound->ReleaseAllSoundResources();
        const uint32_t handle = c.stream ? sound->CreateSuspendedMusic(SOUND_GROUP_MUSIC, "tone.wav")
                                         : sound->CreateSuspendedSound(SOUND_GROUP_SFX, "tone.wav");
        ASSERT_NE(handle, 0u);
        EXPECT_EQ(sound->GetSoundPriority(handle), c.stream ? 0 : 128);
        sound->SetSoundPriority(handle, c.priority);
        EXPECT_EQ(sound->GetSoundPriority(handle), c.fmodPriority);
    }
}

TEST_F(SoundChannelTest, VolumeAndPanFadeAndAnImmediateChangeKeepsTheFadeGoing)
{
    const uint32_t handle = Play();
    // Volume falls over 2 s and pan rises over 1 s; after one half-second step they are a quarter
    // and half of the way there.
    sound->SetSoundVolume(handle, 0.0f, 2.0f);
    sound->SetSoundPan(handle, 1.0f, 1.0f);
    Advance();
    EXPECT_FLOAT_EQ(sound->GetSoundVolume(handle), 0.75f);
    EXPECT_FLOAT_EQ(sound->GetSoundPan(handle), 0.5f);
    // Immediate changes that leave both fades running.
    sound->SetSoundVolume(handle, 1.0f, 0.0f);
    sound->SetSoundPan(handle, -1.0f, 0.0f);
    EXPECT_FLOAT_EQ(sound->GetSoundVolume(handle), 1.0f);
    Advance();
    // Half of the 2 s fade is done, applied from 1.0 toward 0 that gives 0.5; the 1 s pan fade is
    // complete at 1.0 despite the set to -1.
    EXPECT_FLOAT_EQ(sound->GetSoundVolume(handle), 0.5f);
    EXPECT_FLOAT_EQ(sound->GetSoundPan(handle), 1.0f);
    Advance(3);
    EXPECT_FLOAT_EQ(sound->GetSoundVolume(handle), 0.0f);
    EXPECT_FLOAT_EQ(sound->GetSoundPan(handle), 1.0f);
}

TEST_F(SoundChannelTest, APausedSoundKeepsItsFadesFrozen)
{
    // false starts the sound paused.
    const uint32_t handle = Play(SOUND_GROUP_SFX, false);
    sound->SetSoundVolume(handle, 0.0f, 2.0f);
    Advance(3);
    EXPECT_TRUE(sound->IsSoundPaused(handle));
    // After three steps the paused sound's fade has not moved.
    EXPECT_FLOAT_EQ(sound->GetSoundVolume(handle), 1.0f);
    sound->ResumeSound(handle, 0.0f);
    Advance();
    EXPECT_FLOAT_EQ(sound->GetSoundVolume(handle), 0.75f);
}

TEST_F(SoundChannelTest, FadedPauseAndResume)
{
    const uint32_t handle = Play();
    sound->PauseSound(handle, 1.0f);
    Advance(2);
    // The fade reaches zero a step before the pause takes effect, and the handle stays valid while
    // paused.
    EXPECT_FLOAT_EQ(sound->GetSoundVolume(handle), 0.0f);
    EXPECT_FALSE(sound->IsSoundPaused(handle));
    Advance();
    EXPECT_TRUE(sound->IsSoundPaused(handle));
    EXPECT_TRUE(sound->IsHandleValid(handle));

    sound->ResumeSound(handle, 1.0f);
    EXPECT_FALSE(sound->IsSoundPaused(handle));
    Advance();
    EXPECT_FLOAT_EQ(sound->GetSoundVolume(handle), 0.5f);
    Advance();
    EXPECT_FLOAT_EQ(sound->GetSoundVolume(handle), 1.0f);
}

TEST_F(SoundChannelTest, StopAtOnceEndsTheHandleAFadedStopAfterItsTime)
{
    const uint32_t now = Play();
    sound->StopSound(now, 0.0f);
    EXPECT_FALSE(sound->IsHandleValid(now));

    const uint32_t faded = Play();
    // The stop fade falls in equal quarter steps from 1.0, unlike the volume fade above, and the
    // handle lasts one step past zero.
    sound->StopSound(faded, 2.0f);
    for (float expected : {0.75f, 0.5f, 0.25f, 0.0f})
    {
        Advance();
        ASSERT_TRUE(sound->IsHandleValid(faded));
        EXPECT_FLOAT_EQ(sound->GetSoundVolume(faded), expected);
    }
    Advance();
    EXPECT_FALSE(sound->IsHandleValid(faded));
    EXPECT_EQ(Level(), 0.0f);
}

TEST_F(SoundChannelTest, EndingFadeOutAttenuatesTheLastSecondsOfASoundThatDoesNotLoop)
{
    const uint32_t once = Play();
    sound->SetEndingFadeOut(once, 2.0f);
    Advance(15); // 7.5 s: more than the fade-out remains
    EXPECT_FLOAT_EQ(sound->GetSoundVolume(once), 1.0f);
    Advance(3); // 9 s
    // At 9 s the sound has 1 s left, with a 2 s fade-out: 1 / 2 = 0.5.
    EXPECT_FLOAT_EQ(sound->GetPlayPosition(once), 9.0f);
    EXPECT_FLOAT_EQ(sound->GetSoundVolume(once), 0.5f);
    sound->StopSound(once, 0.0f);

    const uint32_t looping = Play();
    // Looping, the sound is still at full volume at 9 s, where the one-shot sound was at half.
    sound->LoopSound(looping, -1);
    EXPECT_EQ(sound->GetLoopCount(looping), -1);
    sound->SetEndingFadeOut(looping, 2.0f);
    Advance(18);
    EXPECT_FLOAT_EQ(sound->GetSoundVolume(looping), 1.0f);

    const uint32_t removed = Play();
    sound->SetEndingFadeOut(removed, 2.0f);
    // Removed before it starts, so the sound keeps full volume at 9 s.
    sound->RemoveEndingFadeOut(removed);
    Advance(18);
    EXPECT_FLOAT_EQ(sound->GetSoundVolume(removed), 1.0f);
}

// The factor is remaining over length, clamped to [0, 1]: 1 / 2 = 0.5, a time past the end gives
// 0, and more time left than the length gives 1.
TEST(SoundFade, EndingFadeFactorStaysBetweenSilenceAndFullVolume)
{
    const struct
    {
        float remaining, length, factor;
    } cases[] = {{1.0f, 2.0f, 0.5f}, {0.0f, 2.0f, 0.0f}, {-3.0f, 2.0f, 0.0f}, {5.0f, 2.0f, 1.0f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(Detail::CalcEndingFadeFactor(c.remaining, c.length), c.factor) << c.remaining;
}
} // namespace
