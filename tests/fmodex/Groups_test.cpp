// Channel groups: volume products down the tree, pause of an ancestor,
// stopping and counting, the reverb and its bypass, the master sound group.
#include "Platforms/Linux/FmodEx/FmodInternal.h"
#include "tests/fmodex/AudioFiles.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <random>

using QelTest::CaptureSystem;

namespace
{
class FmodExGroups : public ::testing::Test
{
protected:
    // Writes dc.wav at the output rate, so no resampling changes the levels that the tests compare
    // exactly.
    FmodExGroups() : directory("fmodex")
    {
        // A constant 0.5 for 0.1 s, then the same length of silence.
        std::vector<int16_t> samples = QelTest::Constant(1, 4800, 16384);
        samples.resize(9600, 0);
        path = directory.Path() + "/dc.wav";
        QelTest::WriteFile(path, QelTest::Wav(samples, FmodStandIn::kOutputRate, 1));
    }

    // Creates a group in the given system and, when a parent is given, attaches it beneath that
    // parent.
    FMOD_CHANNELGROUP* Group(CaptureSystem& owner, FMOD_CHANNELGROUP* parent = nullptr)
    {
        FMOD_CHANNELGROUP* group = nullptr;
        EXPECT_EQ(FMOD_OK, FMOD_System_CreateChannelGroup(*owner, nullptr, &group));
        if (parent)
        {
            EXPECT_EQ(FMOD_OK, FMOD_ChannelGroup_AddGroup(parent, group));
        }
        return group;
    }

    // Plays the sound paused so the channel is moved into the group before any frame is mixed,
    // then unpauses it; loop true repeats forever (-1), and false plays once.
    FMOD_CHANNEL* PlayIn(CaptureSystem& owner, FMOD_CHANNELGROUP* group, bool loop = true)
    {
        FMOD_SOUND* sound = owner.Load(path);
        FMOD_CHANNEL* channel = owner.Play(sound, true);
        FMOD_Channel_SetLoopCount(channel, loop ? -1 : 0);
        FMOD_Channel_SetChannelGroup(channel, group);
        FMOD_Channel_SetPaused(channel, 0);
        return channel;
    }

    QelTest::TemporaryDirectory directory;
    std::string path;
    CaptureSystem system;
};

TEST_F(FmodExGroups, AChannelHearsItsVolumeTimesEveryGroupUpTheTreeAndTheMasterSoundGroup)
{
    FMOD_CHANNELGROUP* outer = Group(system);
    FMOD_CHANNELGROUP* inner = Group(system, outer);
    FMOD_CHANNEL* channel = PlayIn(system, inner);
    FMOD_ChannelGroup_SetVolume(outer, 0.5f);
    FMOD_ChannelGroup_SetVolume(inner, 0.5f);
    // A 0.5 source times inner 0.5 times outer 0.5 gives 0.125 on the first left sample.
    EXPECT_FLOAT_EQ(0.25f * 0.5f, system.Mix(10)[0]) << "0.5 x 0.5 of the source";

    FMOD_Channel_SetVolume(channel, 0.5f);
    FMOD_SOUNDGROUP* master = nullptr;
    ASSERT_EQ(FMOD_OK, FMOD_System_GetMasterSoundGroup(*system, &master));
    FMOD_SoundGroup_SetVolume(master, 0.5f);
    float volume = 0.0f;
    FMOD_SoundGroup_GetVolume(master, &volume);
    EXPECT_EQ(0.5f, volume);
    // Adding a channel volume of 0.5 and a master sound group volume of 0.5 gives 0.5 × 0.5 × 0.5
    // × 0.5 × 0.5 = 0.03125.
    EXPECT_FLOAT_EQ(0.0625f * 0.5f, system.Mix(10)[0]);

    // Groups cannot go below themselves.
    EXPECT_EQ(FMOD_ERR_INVALID_PARAM, FMOD_ChannelGroup_AddGroup(inner, outer));
    // Adding a group to itself, or an ancestor beneath its own descendant, would make a loop, so
    // both are rejected.
    EXPECT_EQ(FMOD_ERR_INVALID_PARAM, FMOD_ChannelGroup_AddGroup(outer, outer));
    // A released group hands its channels to the master group.
    EXPECT_EQ(FMOD_OK, FMOD_ChannelGroup_Release(inner));
    // After the release the channel sits under the master group: source 0.5 × channel 0.5 × master
    // sound group 0.5 gives 0.125, and the outer group no longer counts.
    EXPECT_FLOAT_EQ(0.5f * 0.5f * 0.5f, system.Mix(10)[0]);
}

TEST_F(FmodExGroups, APausedAncestorFreezesItsChannels)
{
    FMOD_CHANNELGROUP* outer = Group(system);
    FMOD_CHANNELGROUP* inner = Group(system, outer);
    FMOD_CHANNEL* channel = PlayIn(system, inner, false);
    // 2400 frames in, halfway through the 4800-frame constant part.
    system.Mix(2400);
    FMOD_ChannelGroup_SetPaused(outer, 1);
    FMOD_BOOL paused = 0;
    FMOD_ChannelGroup_GetPaused(outer, &paused);
    EXPECT_TRUE(paused);
    // While the ancestor is paused, a whole second mixes to silence and the channel's position
    // stays at 2400.
    EXPECT_EQ(0.0f, QelTest::Peak(system.Mix(48000), 0, 0, 48000));
    unsigned position = 0;
    FMOD_Channel_GetPosition(channel, &position, FMOD_TIMEUNIT_PCM);
    EXPECT_EQ(2400u, position);
    EXPECT_TRUE(system.Playing(channel));
    FMOD_Channel_GetPaused(channel, &paused);
    EXPECT_FALSE(paused) << "the channel's own flag is untouched";
    FMOD_ChannelGroup_SetPaused(outer, 0);
    // Resuming plays frames 2400 to 4799, and the last left sample, at index 2 × 2399, is still in
    // the constant part.
    EXPECT_FLOAT_EQ(0.5f, system.Mix(2400)[2 * 2399]);
}

TEST_F(FmodExGroups, StopReachesTheWholeSubtreeAndCountsAreOfDirectChannels)
{
    FMOD_CHANNELGROUP* outer = Group(system);
    FMOD_CHANNELGROUP* inner = Group(system, outer);
    FMOD_CHANNEL* a = PlayIn(system, inner);
    FMOD_CHANNEL* b = PlayIn(system, inner);
    FMOD_CHANNEL* c = PlayIn(system, outer);
    FMOD_CHANNEL* elsewhere = PlayIn(system, nullptr);
    int count = -1;
    FMOD_ChannelGroup_GetNumChannels(inner, &count);
    // The count covers only a group's own channels: inner holds a and b, while outer holds only c,
    // even though a and b sit below it.
    EXPECT_EQ(2, count);
    FMOD_ChannelGroup_GetNumChannels(outer, &count);
    EXPECT_EQ(1, count);
    // Stopping outer also reaches inner's channels, but not the channel left in the master group.
    EXPECT_EQ(FMOD_OK, FMOD_ChannelGroup_Stop(outer));
    for (FMOD_CHANNEL* stopped : {a, b, c})
    {
        FMOD_BOOL playing = 1;
        EXPECT_EQ(FMOD_OK, FMOD_Channel_IsPlaying(stopped, &playing))
            << "a stopped channel answers until reused";
        EXPECT_FALSE(playing);
    }
    EXPECT_TRUE(system.Playing(elsewhere));
    FMOD_ChannelGroup_GetNumChannels(inner, &count);
    EXPECT_EQ(0, count);
}

// Leaves the reverb bypassed but active, so each test starts from bit-exact dry sound and switches
// the reverb on itself.
FMOD_DSP* AddReverb(FMOD_SYSTEM* system, FMOD_CHANNELGROUP* group)
{
    FMOD_DSP* dsp = nullptr;
    EXPECT_EQ(FMOD_OK, FMOD_System_CreateDSPByType(system, FMOD_DSP_TYPE_REVERB, &dsp));
    EXPECT_EQ(FMOD_OK, FMOD_ChannelGroup_AddDSP(group, dsp, nullptr));
    FMOD_DSP_SetBypass(dsp, 1);
    FMOD_DSP_SetActive(dsp, 1);
    return dsp;
}

TEST_F(FmodExGroups, ReverbLeavesATailAndBypassIsBitExact)
{
    CaptureSystem plain;
    FMOD_CHANNELGROUP* withReverb = Group(system);
    FMOD_CHANNELGROUP* without = Group(plain);
    FMOD_DSP* reverb = AddReverb(*system, withReverb);
    PlayIn(system, withReverb, false);
    PlayIn(plain, without, false);
    FMOD_BOOL bypass = 0;
    FMOD_DSP_GetBypass(reverb, &bypass);
    EXPECT_TRUE(bypass);
    // While bypassed, the group's output must match a system without reverb sample for sample.
    EXPECT_EQ(plain.Mix(9600), system.Mix(9600));

    FMOD_DSP_SetBypass(reverb, 0);
    // Parameters are set by index 0 to 4; index 5 is out of range and is rejected below.
    const float parameters[] = {0.8f, 0.2f, 0.5f, 0.5f, 1.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(FMOD_OK, FMOD_DSP_SetParameter(reverb, i, parameters[i]));
    PlayIn(system, withReverb, false);
    std::vector<float> out = system.Mix(48000);
    // Frame 100 lies inside the constant part, and with these settings the dry path gives half of
    // the 0.5 source.
    EXPECT_NEAR(0.25f, out[2 * 100], 0.01f) << "the dry half of the source";
    // Frames from 9600 onward come after the sound's 9600 frames have ended, so any level there is
    // reverb tail; both sides are checked.
    EXPECT_GT(QelTest::Peak(out, 0, 9600, 24000), 0.005f) << "a tail after the sound ended";
    EXPECT_GT(QelTest::Peak(out, 1, 9600, 24000), 0.005f);

    float value = 0.0f;
    char text[16] = "";
    EXPECT_EQ(FMOD_OK, FMOD_DSP_GetParameter(reverb, FMOD_DSP_REVERB_ROOMSIZE, &value, text, sizeof text));
    EXPECT_EQ(0.8f, value);
    // The text form of the value has two decimal places.
    EXPECT_STREQ("0.80", text);
    FMOD_DSP_SetParameter(reverb, FMOD_DSP_REVERB_WETMIX, 1.5f);
    FMOD_DSP_GetParameter(reverb, FMOD_DSP_REVERB_WETMIX, &value, nullptr, 0);
    // Values above the range are clamped, so 1.5 reads back as 1.0.
    EXPECT_EQ(1.0f, value);
    EXPECT_EQ(FMOD_ERR_INVALID_PARAM, FMOD_DSP_SetParameter(reverb, 5, 0.5f));
    FMOD_DSP* second = nullptr;
    FMOD_System_CreateDSPByType(*system, FMOD_DSP_TYPE_REVERB, &second);
    // A group takes only one reverb, so adding a second is rejected.
    EXPECT_EQ(FMOD_ERR_INVALID_PARAM, FMOD_ChannelGroup_AddDSP(withReverb, second, nullptr));
    EXPECT_EQ(FMOD_OK, FMOD_DSP_Release(second));

    // Removed, the group sounds as one without reverb again.
    EXPECT_EQ(FMOD_OK, FMOD_DSP_Remove(reverb));
    EXPECT_EQ(FMOD_OK, FMOD_DSP_Release(reverb));
    FMOD_ChannelGroup_Stop(withReverb);
    PlayIn(system, withReverb, false);
    plain.Mix(9600);
    PlayIn(plain, without, false);
    // After removal, a fresh play in the group must match the plain system bit for bit.
    EXPECT_EQ(plain.Mix(9600), system.Mix(9600));
}

TEST_F(FmodExGroups, FullWetReverbOnAFullScaleBurstStaysWithinFullScale)
{
    // A fixed seed makes the noise burst the same on every run.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-32768, 32767);
    const struct
    {
        const char* name;
        std::function<int16_t(int)> sample;
    } bursts[] = {
        {"noise", [&](int) { return static_cast<int16_t>(noise(random)); }},
        {"square 60 Hz", [](int i) { return static_cast<int16_t>((i / 400) % 2 ? -32768 : 32767); }},
        {"sine 110 Hz",
         [](int i) { return static_cast<int16_t>(32767 * std::sin(i * 2 * M_PI * 110 / 48000)); }},
        {"constant", [](int) { return int16_t(32767); }},
    };
    for (const auto& burst : bursts)
    {
        SCOPED_TRACE(burst.name);
        // 96000 interleaved samples make one second of stereo at the output rate.
        std::vector<int16_t> samples(48000 * 2);
        for (int i = 0; i < 48000 * 2; ++i)
            samples[i] = burst.sample(i);
        QelTest::WriteFile(path, QelTest::Wav(samples, FmodStandIn::kOutputRate, 2));
        // A fresh system for each burst means no tail from the previous burst carries over.
        CaptureSystem owner;
        FMOD_CHANNELGROUP* group = Group(owner);
        FMOD_DSP* reverb = nullptr;
        FMOD_System_CreateDSPByType(*owner, FMOD_DSP_TYPE_REVERB, &reverb);
        FMOD_ChannelGroup_AddDSP(group, reverb, nullptr);
        FMOD_DSP_SetBypass(reverb, 0);
        for (float room : {0.0f, 0.5f, 1.0f})
        {
            SCOPED_TRACE(room);
            // Each room size is tried with the same other settings, and each play is followed by
            // three seconds of mix that cover the burst and its tail.
            const float parameters[] = {room, 0.0f, 1.0f, 0.0f, 1.0f};
            for (int i = 0; i < 5; ++i)
                FMOD_DSP_SetParameter(reverb, i, parameters[i]);
            PlayIn(owner, group, false);
            std::vector<float> out = owner.Mix(48000 * 3);
            // The loudest sample on either side across every frame of the mix.
            const float peak =
                std::max(QelTest::Peak(out, 0, 0, out.size() / 2), QelTest::Peak(out, 1, 0, out.size() / 2));
            // Full-scale input through fully wet reverb must not exceed 1.0, yet it must still be
            // clearly heard.
            EXPECT_LE(peak, 1.0f);
            EXPECT_GT(peak, 0.1f) << "the reverb is heard";
        }
    }
}

TEST(FmodExOutput, TheDeviceClipsSoftly)
{
    // The first three values, up to magnitude 0.8, must come out unchanged, while the rest, from
    // 0.9 up to 1e6, are clipped.
    std::vector<float> samples = {0.0f, 0.5f, -0.8f, 0.9f, 1.0f, -1.5f, 4.0f, 1e6f};
    std::vector<float> clipped = samples;
    FmodEx::SoftClip(clipped.data(), static_cast<unsigned>(clipped.size()));
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(samples[i], clipped[i]) << "below the knee nothing changes";
    for (size_t i = 3; i < samples.size(); ++i)
    {
        // Above the knee the output stays within (0.8, 1.0] and keeps the input's sign.
        EXPECT_LE(std::fabs(clipped[i]), 1.0f) << samples[i];
        EXPECT_GT(std::fabs(clipped[i]), 0.8f) << samples[i];
        EXPECT_EQ(std::signbit(samples[i]), std::signbit(clipped[i]));
    }
    // Clipping keeps the order of the inputs, so 0.9 < 1.0 < 4.0 stays increasing.
    EXPECT_LT(clipped[3], clipped[4]);
    EXPECT_LT(clipped[4], clipped[6]);
}
} // namespace
