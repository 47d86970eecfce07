// Channels: the sixteen voices, stealing, stale handles, loop passes, end
// callbacks, volume, pan, pause and position.
#include "tests/fmodex/AudioFiles.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>
#include <thread>

using QelTest::CaptureSystem;

namespace
{
// A tenth of a second of 0.5 at the output rate, so frames count one to one.
class FmodExChannels : public ::testing::Test
{
protected:
    // Each test gets a fresh directory with dc.wav and a fresh system. dc.wav is 4800 mono frames
    // of 16384, which is 0.1 s of 0.5, and since it is written at the output rate, 480 frames are
    // 10 ms.
    FmodExChannels() : directory("fmodex")
    {
        QelTest::WriteFile(directory.Path() + "/dc.wav",
                           QelTest::Wav(QelTest::Constant(1, 4800, 16384), FmodStandIn::kOutputRate, 1));
    }
    FMOD_SOUND* Load(bool stream = false) { return system.Load(directory.Path() + "/dc.wav", stream); }

    QelTest::TemporaryDirectory directory;
    CaptureSystem system;
};

// Answers -1 when the index cannot be read.
int Index(FMOD_CHANNEL* channel)
{
    int index = -1;
    EXPECT_EQ(FMOD_OK, FMOD_Channel_GetIndex(channel, &index));
    return index;
}

// Sixteen paused channels with priorities 0 to 15 fill every slot, so a seventeenth fails. Raising
// channel 5 to 200 makes it the one taken, and after it drops to 0, channel 7 at 128 is the
// highest number left.
TEST_F(FmodExChannels, SixteenChannelsThenTheLowestPriorityIsStolenWhenItsNumberIsAtLeastTheNewOnes)
{
    FMOD_SOUND* sound = Load();
    FMOD_CHANNEL* channels[16];
    for (int i = 0; i < 16; ++i)
    {
        channels[i] = system.Play(sound, true);
        EXPECT_EQ(i, Index(channels[i]));
        FMOD_Channel_SetPriority(channels[i], i);
    }
    FMOD_CHANNEL* extra = nullptr;
    EXPECT_EQ(FMOD_ERR_CHANNEL_ALLOC, FMOD_System_PlaySound(*system, FMOD_CHANNEL_FREE, sound, true, &extra));

    FMOD_Channel_SetPriority(channels[5], 200);
    FMOD_Channel_SetPriority(channels[7], 128);
    extra = system.Play(sound, true);
    EXPECT_EQ(5, Index(extra));
    EXPECT_NE(channels[5], extra);
    FMOD_BOOL playing = 1;
    // The handle to the stolen channel is now stale: calls on it fail, and IsPlaying writes false.
    EXPECT_EQ(FMOD_ERR_INVALID_HANDLE, FMOD_Channel_IsPlaying(channels[5], &playing));
    EXPECT_FALSE(playing);
    EXPECT_EQ(FMOD_ERR_INVALID_HANDLE, FMOD_Channel_SetVolume(channels[5], 0.5f));

    FMOD_Channel_SetPriority(extra, 0);
    EXPECT_EQ(7, Index(system.Play(sound, true))) << "equal priority numbers may be stolen";
}

// All sixteen channels play at equal priority, so each new sound takes the oldest: 0, 1, 2, 3,
// then 4. Once that newest channel is raised to 200, it is taken next despite being the youngest.
TEST_F(FmodExChannels, AmongEqualPrioritiesTheChannelPlayingLongestIsStolen)
{
    FMOD_SOUND* sound = Load();
    for (int i = 0; i < 16; ++i)
        system.Play(sound);
    // A burst replaces the oldest sounds, one after the other, and never itself.
    for (int expected : {0, 1, 2, 3})
        EXPECT_EQ(expected, Index(system.Play(sound)));
    FMOD_CHANNEL* newest = system.Play(sound);
    EXPECT_EQ(4, Index(newest));
    FMOD_Channel_SetPriority(newest, 200);
    EXPECT_EQ(4, Index(system.Play(sound))) << "a higher number goes first";
}

// With n loops, the channel plays n + 1 passes of 4800 frames. Mixing 4810 frames first checks
// that the count has dropped by one, and the second mix stops 10 frames before the end. For n = 2,
// that is 4810, then 14400 - 10 - 4810 = 9580, after which the 20 more frames end the channel.
TEST_F(FmodExChannels, LoopCountsGiveThatManyPassesMoreAndCountDown)
{
    for (bool stream : {false, true})
        for (int loops : {0, 1, 2})
        {
            SCOPED_TRACE(std::to_string(loops) + (stream ? " stream" : " sample"));
            FMOD_SOUND* sound = Load(stream);
            FMOD_CHANNEL* channel = system.Play(sound);
            FMOD_Channel_SetLoopCount(channel, loops);
            int left = -2;
            unsigned mixed = 0;
            if (loops > 0)
            {
                system.Mix(mixed = 4810);
                FMOD_Channel_GetLoopCount(channel, &left);
                EXPECT_EQ(loops - 1, left);
            }
            std::vector<float> out = system.Mix(4800 * (loops + 1) - 10 - mixed);
            EXPECT_TRUE(system.Playing(channel));
            EXPECT_FLOAT_EQ(0.5f, out.back());
            FMOD_Channel_GetLoopCount(channel, &left);
            EXPECT_EQ(0, left);
            system.Mix(20);
            EXPECT_FALSE(system.Playing(channel));
            FMOD_Sound_Release(sound);
        }
    // Without a loop count, the sound loops forever, and 20 whole passes bring the position back
    // to exactly 0.
    FMOD_SOUND* sound = Load(true);
    FMOD_CHANNEL* forever = system.Play(sound);
    system.Mix(4800 * 20);
    EXPECT_TRUE(system.Playing(forever));
    unsigned position = 0;
    FMOD_Channel_GetPosition(forever, &position, FMOD_TIMEUNIT_PCM);
    EXPECT_EQ(0u, position);
    // Loop flags off: one pass whatever the count says.
    FMOD_Channel_SetMode(forever, FMOD_LOOP_OFF);
    system.Mix(4810);
    EXPECT_FALSE(system.Playing(forever));
}

struct Ended
{
    int index;
    std::thread::id thread;
    FMOD_BOOL playing;
};
std::vector<Ended> ended;

// Records the index and whether the channel still plays at the moment of the callback, and the
// thread it runs on.
FMOD_RESULT OnEnd(FMOD_CHANNEL* channel, FMOD_CHANNEL_CALLBACKTYPE type, void*, void*)
{
    EXPECT_EQ(FMOD_CHANNEL_CALLBACKTYPE_END, type);
    Ended record{-1, std::this_thread::get_id(), 1};
    EXPECT_EQ(FMOD_OK, FMOD_Channel_GetIndex(channel, &record.index));
    EXPECT_EQ(FMOD_OK, FMOD_Channel_IsPlaying(channel, &record.playing));
    ended.push_back(record);
    return FMOD_OK;
}

// 4900 frames end both the first and second channels, while the stopped channel yields no record,
// as only the first is reported.
TEST_F(FmodExChannels, EndCallbacksComeFromUpdateOnTheCallingThreadAndNeverAfterReuse)
{
    ended.clear();
    FMOD_SOUND* sound = Load();
    FMOD_CHANNEL* first = system.Play(sound);
    FMOD_CHANNEL* second = system.Play(sound);
    FMOD_CHANNEL* stopped = system.Play(sound);
    for (FMOD_CHANNEL* channel : {first, second, stopped})
    {
        FMOD_Channel_SetLoopCount(channel, 0);
        FMOD_Channel_SetCallback(channel, OnEnd);
    }
    FMOD_Channel_Stop(stopped);
    system.Mix(4900);
    EXPECT_TRUE(ended.empty()) << "mixing never calls back";

    // The second channel is taken again before the update: its end is dropped.
    FMOD_CHANNEL* reused = nullptr;
    // Playing on the second channel's index takes over its slot before the update can report the
    // end.
    ASSERT_EQ(FMOD_OK, FMOD_System_PlaySound(*system, Index(second), sound, true, &reused));
    FMOD_Channel_SetCallback(reused, OnEnd);
    EXPECT_EQ(FMOD_OK, FMOD_System_Update(*system));
    ASSERT_EQ(1u, ended.size());
    EXPECT_EQ(Index(first), ended[0].index);
    EXPECT_EQ(std::this_thread::get_id(), ended[0].thread);
    EXPECT_FALSE(ended[0].playing);
    // A second update reports nothing again.
    FMOD_System_Update(*system);
    EXPECT_EQ(1u, ended.size());
    EXPECT_TRUE(system.Playing(reused));
}

TEST_F(FmodExChannels, VolumeAndPanScaleTheSidesAndPauseFreezes)
{
    struct Case
    {
        float volume, pan, left, right;
    };
    // The source is 0.5 on both sides. Volume 0.5 halves both sides, volume 2.0 plays no louder
    // than 1.0, and a pan of -1 or 1 silences one side. A pan of 0.5 halves the left side only.
    const Case cases[] = {
        {1.0f, 0.0f, 0.5f, 0.5f},  {0.5f, 0.0f, 0.25f, 0.25f}, {1.0f, -1.0f, 0.5f, 0.0f},
        {1.0f, 0.5f, 0.25f, 0.5f}, {1.0f, 1.0f, 0.0f, 0.5f},   {2.0f, 0.0f, 0.5f, 0.5f},
    };
    FMOD_SOUND* sound = Load();
    for (const Case& c : cases)
    {
        FMOD_CHANNEL* channel = system.Play(sound);
        FMOD_Channel_SetVolume(channel, c.volume);
        FMOD_Channel_SetPan(channel, c.pan);
        std::vector<float> out = system.Mix(100);
        EXPECT_FLOAT_EQ(c.left, out[100]) << c.volume << " " << c.pan;
        EXPECT_FLOAT_EQ(c.right, out[101]) << c.volume << " " << c.pan;
        FMOD_Channel_Stop(channel);
    }
    FMOD_CHANNEL* channel = system.Play(sound);
    // 480 frames is 10 ms. After the pause, 9600 more frames are silent and the position stays at
    // 10 ms.
    system.Mix(480);
    FMOD_Channel_SetPaused(channel, 1);
    EXPECT_EQ(0.0f, QelTest::Peak(system.Mix(9600), 0, 0, 9600));
    unsigned ms = 0;
    FMOD_Channel_GetPosition(channel, &ms, FMOD_TIMEUNIT_MS);
    EXPECT_EQ(10u, ms);
}

TEST_F(FmodExChannels, PositionsAndModes)
{
    for (bool stream : {false, true})
    {
        SCOPED_TRACE(stream ? "stream" : "sample");
        FMOD_SOUND* sound = Load(stream);
        FMOD_CHANNEL* channel = system.Play(sound);
        // Starting at 50 ms and mixing 10 ms reaches 60 ms, which is 2880 frames. 100 ms is the
        // sound's full length and is refused as a position.
        EXPECT_EQ(FMOD_OK, FMOD_Channel_SetPosition(channel, 50, FMOD_TIMEUNIT_MS));
        system.Mix(480);
        unsigned ms = 0, frames = 0;
        FMOD_Channel_GetPosition(channel, &ms, FMOD_TIMEUNIT_MS);
        FMOD_Channel_GetPosition(channel, &frames, FMOD_TIMEUNIT_PCM);
        EXPECT_EQ(60u, ms);
        EXPECT_EQ(2880u, frames);
        EXPECT_EQ(FMOD_ERR_INVALID_POSITION, FMOD_Channel_SetPosition(channel, 100, FMOD_TIMEUNIT_MS));
        FMOD_MODE mode = 0;
        FMOD_Channel_GetMode(channel, &mode);
        EXPECT_EQ(stream, (mode & FMOD_CREATESTREAM) != 0);
        EXPECT_TRUE(mode & FMOD_LOOP_NORMAL);
        FMOD_SOUND* current = nullptr;
        FMOD_Channel_GetCurrentSound(channel, &current);
        EXPECT_EQ(sound, current);
        FMOD_Sound_Release(sound);
        EXPECT_FALSE(system.Playing(channel)) << "releasing a sound ends its channels";
    }
}
} // namespace
