// The system: memory through the callbacks, outputs, the update clock,
// result texts.
#include "tests/fmodex/AudioFiles.h"
#include "tests/support/TestSupport.h"
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

using QelTest::CaptureSystem;

namespace
{
// Blocks handed out through the callbacks and not yet freed; it must be back at zero once every
// system is gone.
std::atomic<int> liveBlocks{0};
// Callback calls made while FmodStandIn::OnMixerThread() is true; the test requires none during
// mixing.
std::atomic<int> mixerAllocations{0};

void* Allocate(unsigned int size, FMOD_MEMORY_TYPE, const char*)
{
    // Adding the bool counts 1 for a call on the mixer thread and 0 elsewhere, with no branch.
    mixerAllocations += FmodStandIn::OnMixerThread();
    ++liveBlocks;
    return std::malloc(size);
}

void* Reallocate(void* block, unsigned int size, FMOD_MEMORY_TYPE, const char*)
{
    mixerAllocations += FmodStandIn::OnMixerThread();
    // realloc of a null block acts as malloc, so only that case opens a new block; resizing an
    // existing block leaves the count as it is.
    liveBlocks += block == nullptr;
    return std::realloc(block, size);
}

void Release(void* block, FMOD_MEMORY_TYPE, const char*)
{
    mixerAllocations += FmodStandIn::OnMixerThread();
    // free accepts null, and freeing null closes no block, so it is not counted.
    liveBlocks -= block != nullptr;
    std::free(block);
}

// The memory callbacks stay for the rest of the process: later tests then
// run on them too.
TEST(FmodExSystem, EveryAllocationGoesThroughTheCallbacksNoneWhileMixingAndStatisticsReturnToZero)
{
    // Must run before any system exists: while one lives, the same call returns
    // FMOD_ERR_INITIALIZED, as checked inside the block.
    ASSERT_EQ(FMOD_OK, FMOD_Memory_Initialize(nullptr, 0, Allocate, Reallocate, Release, 0));
    int current = -1, peak = -1;
    // This baseline is taken before any system is created, and at the end it must equal both the
    // final figure and zero.
    FMOD_Memory_GetStats(&current, &peak, 0);
    int before = current;
    QelTest::TemporaryDirectory directory("fmodex");
    {
        CaptureSystem system;
        EXPECT_EQ(FMOD_ERR_INITIALIZED, FMOD_Memory_Initialize(nullptr, 0, Allocate, Reallocate, Release, 0));
        FMOD_CHANNELGROUP* group = nullptr;
        // A group with a reverb DSP puts an effect in the mix, so the no-allocation check also
        // covers DSP processing.
        FMOD_System_CreateChannelGroup(*system, nullptr, &group);
        FMOD_DSP* reverb = nullptr;
        FMOD_System_CreateDSPByType(*system, FMOD_DSP_TYPE_REVERB, &reverb);
        FMOD_ChannelGroup_AddDSP(group, reverb, nullptr);
        std::vector<int16_t> tone = QelTest::Sine(44100, 2, 88200, 0.5f);
        QelTest::WriteFile(directory.Path() + "/a.ogg", QelTest::Ogg(tone, 44100, 2));
        QelTest::WriteFile(directory.Path() + "/a.mp3", QelTest::Mp3(tone, 44100, 2));
        QelTest::WriteFile(directory.Path() + "/a.wav", QelTest::Wav(tone, 44100, 2));
        // Each of the three formats is loaded once whole and once as a stream, which gives six
        // channels, all routed through the reverb group.
        for (const char* name : {"/a.ogg", "/a.mp3", "/a.wav"})
            for (bool stream : {false, true})
            {
                FMOD_CHANNEL* channel = system.Play(system.Load(directory.Path() + name, stream));
                FMOD_Channel_SetChannelGroup(channel, group);
            }
        FMOD_Memory_GetStats(&current, &peak, 0);
        // 44100 * 4 bytes is one second of 16-bit stereo (44100 frames × 2 channels × 2 bytes),
        // half of one copy of the two-second tone.
        EXPECT_GT(current, before + 44100 * 4) << "two seconds of stereo samples";
        EXPECT_GE(peak, current);
        EXPECT_GT(liveBlocks.load(), 0);
        // Every callback call made during this mix lands in mixerAllocations, so the count must
        // still be zero afterwards.
        system.Mix(3 * 48000);
        EXPECT_EQ(0, mixerAllocations.load());
    }
    // The CaptureSystem scope has closed, so the system and everything it loaded have been
    // released before the stats are read.
    FMOD_Memory_GetStats(&current, &peak, 0);
    EXPECT_EQ(before, current);
    EXPECT_EQ(0, before);
    EXPECT_EQ(0, liveBlocks.load());
}

// Each caller resets this to zero before playing and reads it after updates.
int endings = 0;
// Counts every callback it receives without checking the type; the tests read one call as one
// ended sound.
FMOD_RESULT CountEnd(FMOD_CHANNEL*, FMOD_CHANNEL_CALLBACKTYPE, void*, void*)
{
    ++endings;
    return FMOD_OK;
}

// Plays a short sound and updates until it ended; false after ten seconds.
bool PlaysToTheEnd(FMOD_SYSTEM* system, const std::string& path)
{
    FMOD_SOUND* sound = nullptr;
    if (FMOD_System_CreateSound(system, path.c_str(), FMOD_DEFAULT, nullptr, &sound) != FMOD_OK)
        return false;
    FMOD_CHANNEL* channel = nullptr;
    // FMOD_CHANNEL_FREE lets the system pick any free channel, and a paused flag of 0 starts
    // playback at once.
    FMOD_System_PlaySound(system, FMOD_CHANNEL_FREE, sound, 0, &channel);
    FMOD_Channel_SetCallback(channel, CountEnd);
    endings = 0;
    // At most 1000 rounds 10 ms apart, about ten seconds, and it stops at the first callback.
    for (int i = 0; i < 1000 && endings == 0; ++i)
    {
        usleep(10000);
        FMOD_System_Update(system);
    }
    FMOD_Sound_Release(sound);
    // Exactly one end is expected; a second call would mean the end was reported twice.
    return endings == 1;
}

// Sets an environment variable while it lives.
class ScopedEnvironment
{
public:
    // The pointer from std::getenv can be invalidated by the next setenv, so the old value is
    // copied into previous before the new one is set.
    ScopedEnvironment(const char* name, const char* value) : name(name)
    {
        if (const char* old = std::getenv(name))
            previous = old, hadValue = true;
        setenv(name, value, 1);
    }
    ~ScopedEnvironment()
    {
        // Puts back the earlier value, or removes the variable if it had none, so one case's
        // driver does not carry into the next.
        if (hadValue)
            setenv(name, previous.c_str(), 1);
        else
            unsetenv(name);
    }

private:
    // The pointer is kept, not copied, so the caller's string must outlive this object; the test
    // passes a literal.
    const char* name;
    std::string previous;
    // Separates a variable that was unset from one that was set to an empty string.
    bool hadValue = false;
};

TEST(FmodExSystem, OutputIsSdlAudioElseASilentClockSoTheGameRunsOn)
{
    QelTest::TemporaryDirectory directory("fmodex");
    std::string path = directory.Path() + "/short.wav";
    QelTest::WriteFile(path, QelTest::Wav(QelTest::Sine(22050, 1, 2205, 0.5f), 22050, 1));
    struct Case
    {
        const char* driver;
        FmodStandIn::Output output;
        FMOD_RESULT init;
        const char* opened;
    };
    // If a driver is already set in the environment it is used; otherwise SDL's dummy driver,
    // which opens without any sound hardware.
    const char* dummy = std::getenv("SDL_AUDIODRIVER") ? std::getenv("SDL_AUDIODRIVER") : "dummy";
    // Automatic falls back to the silent clock when SDL cannot open the driver. An explicit Sdl
    // request fails Init with FMOD_ERR_OUTPUT_INIT and reports an empty output name. Silent is
    // used even when the driver works.
    const Case cases[] = {
        {dummy, FmodStandIn::Output::Automatic, FMOD_OK, "sdl"},
        {"no-such-driver", FmodStandIn::Output::Automatic, FMOD_OK, "silent"},
        {"no-such-driver", FmodStandIn::Output::Sdl, FMOD_ERR_OUTPUT_INIT, ""},
        {dummy, FmodStandIn::Output::Silent, FMOD_OK, "silent"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.driver) + " " + c.opened);
        // Set before Create and Init within each iteration, and restored when the iteration ends.
        ScopedEnvironment driver("SDL_AUDIODRIVER", c.driver);
        FMOD_SYSTEM* system = nullptr;
        ASSERT_EQ(FMOD_OK, FMOD_System_Create(&system));
        FmodStandIn::SetOutput(system, c.output);
        EXPECT_EQ(c.init, FMOD_System_Init(system, 16, FMOD_INIT_NORMAL, nullptr));
        EXPECT_STREQ(c.opened, FmodStandIn::GetOutputName(system));
        // A null new action only reads the current SIGINT disposition, which must still be the
        // default after Init.
        struct sigaction interrupt = {};
        sigaction(SIGINT, nullptr, &interrupt);
        EXPECT_EQ(SIG_DFL, interrupt.sa_handler) << "Ctrl+C must still end the game";
        // Only an initialised system can play, so the failing case goes straight to Release.
        if (c.init == FMOD_OK)
        {
            EXPECT_TRUE(PlaysToTheEnd(system, path));
            EXPECT_EQ(FMOD_ERR_UNSUPPORTED, FmodStandIn::Mix(system, nullptr, 1)) << "real time only";
        }
        // Release must succeed even after a failed Init.
        EXPECT_EQ(FMOD_OK, FMOD_System_Release(system));
    }
}

TEST(FmodExSystem, UpdatesAdvanceTheCaptureClockBeforeTheyCallBack)
{
    QelTest::TemporaryDirectory directory("fmodex");
    std::string path = directory.Path() + "/dc.wav";
    // Written at FmodStandIn::kOutputRate, so channel positions count the same frames the update
    // clock advances.
    QelTest::WriteFile(path, QelTest::Wav(QelTest::Constant(1, 4800, 100), FmodStandIn::kOutputRate, 1));
    CaptureSystem system;
    // From here on, each FMOD_System_Update advances the capture output by 2400 frames.
    ASSERT_EQ(FMOD_OK, FmodStandIn::SetUpdateFrames(*system, 2400));
    FMOD_CHANNEL* channel = system.Play(system.Load(path));
    // A loop count of 0 plays the sound once, so it reaches an end that raises the callback.
    FMOD_Channel_SetLoopCount(channel, 0);
    FMOD_Channel_SetCallback(channel, CountEnd);
    endings = 0;
    FMOD_System_Update(*system);
    unsigned position = 0;
    FMOD_Channel_GetPosition(channel, &position, FMOD_TIMEUNIT_PCM);
    // After one update the position already shows the 2400 frames that update mixed, and no end
    // has been reported yet.
    EXPECT_EQ(2400u, position);
    EXPECT_EQ(0, endings);
    FMOD_System_Update(*system);
    FMOD_System_Update(*system);
    // Two more updates carry the sound past its end, which is reported exactly once.
    EXPECT_EQ(1, endings);
}

// An open callback that fails every file.
FMOD_RESULT OpenNothing(const char*, int, unsigned int*, void**, void**)
{
    return FMOD_ERR_FILE_NOTFOUND;
}

TEST(FmodExSystem, CallsOutOfOrderAndResultTexts)
{
    FMOD_SYSTEM* system = nullptr;
    ASSERT_EQ(FMOD_OK, FMOD_System_Create(&system));
    unsigned version = 0;
    EXPECT_EQ(FMOD_OK, FMOD_System_GetVersion(system, &version));
    // The reported version must equal FMOD_VERSION from the header in use.
    EXPECT_EQ(unsigned(FMOD_VERSION), version);
    FMOD_SOUND* sound = nullptr;
    // Before Init, both creating a sound and updating return FMOD_ERR_UNINITIALIZED.
    EXPECT_EQ(FMOD_ERR_UNINITIALIZED,
              FMOD_System_CreateSound(system, "a.wav", FMOD_DEFAULT, nullptr, &sound));
    EXPECT_EQ(FMOD_ERR_UNINITIALIZED, FMOD_System_Update(system));
    // The output is chosen before Init; once Init has run, a second Init and a change of output
    // are both refused with FMOD_ERR_INITIALIZED.
    FmodStandIn::SetOutput(system, FmodStandIn::Output::Capture);
    EXPECT_EQ(FMOD_OK, FMOD_System_Init(system, 64, FMOD_INIT_NORMAL, nullptr));
    EXPECT_EQ(FMOD_ERR_INITIALIZED, FMOD_System_Init(system, 16, FMOD_INIT_NORMAL, nullptr));
    EXPECT_EQ(FMOD_ERR_INITIALIZED, FmodStandIn::SetOutput(system, FmodStandIn::Output::Silent));
    EXPECT_EQ(FMOD_ERR_FILE_NOTFOUND,
              FMOD_System_CreateSound(system, "/nonexistent/a.wav", FMOD_DEFAULT, nullptr, &sound));
    FMOD_DSP* dsp = nullptr;
    // A DSP type the system does not build yields FMOD_ERR_UNSUPPORTED and no DSP.
    EXPECT_EQ(FMOD_ERR_UNSUPPORTED, FMOD_System_CreateDSPByType(system, static_cast<FMOD_DSP_TYPE>(6), &dsp));
    // An open callback given without close, read and seek is rejected as an invalid parameter.
    EXPECT_EQ(FMOD_ERR_INVALID_PARAM,
              FMOD_System_SetFileSystem(system, OpenNothing, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(FMOD_OK, FMOD_System_Release(system));

    // Texts are compared exactly, trailing space included; unknown results, whether large or
    // negative, both give "Unknown error."
    EXPECT_STREQ("File not found. ", FMOD_ErrorString(FMOD_ERR_FILE_NOTFOUND));
    EXPECT_STREQ("Unknown error.", FMOD_ErrorString(static_cast<FMOD_RESULT>(9999)));
    EXPECT_STREQ("Unknown error.", FMOD_ErrorString(static_cast<FMOD_RESULT>(-1)));
}
} // namespace
