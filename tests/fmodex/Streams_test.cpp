// Streams and compressed samples: every play decodes on its own, and a file
// that reads slowly holds up neither the caller nor the other channels.
#include "tests/fmodex/AudioFiles.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>

using QelTest::CaptureSystem;

namespace
{
using Clock = std::chrono::steady_clock;

// Plain files whose next read, once the test arms them, blocks until the
// test opens the gate: the stall lasts exactly as long as the test needs.
std::atomic<bool> armed{false};
std::atomic<bool> stalling{false};
std::mutex gateLock;
std::condition_variable gateOpened;
bool gateOpen = false;

void OpenGate()
{
    {
        std::lock_guard<std::mutex> guard(gateLock);
        gateOpen = true;
    }
    gateOpened.notify_all();
}

// Disarms and opens the gate however the test leaves, so that no thread
// stays blocked in a read.
struct GateOpener
{
    ~GateOpener()
    {
        armed = false;
        OpenGate();
    }
};

FMOD_RESULT Open(const char* name, int, unsigned int* size, void** handle, void**)
{
    FILE* file = std::fopen(name, "rb");
    if (!file)
        return FMOD_ERR_FILE_NOTFOUND;
    std::fseek(file, 0, SEEK_END);
    *size = static_cast<unsigned>(std::ftell(file));
    std::fseek(file, 0, SEEK_SET);
    *handle = file;
    return FMOD_OK;
}

FMOD_RESULT Close(void* handle, void*)
{
    std::fclose(static_cast<FILE*>(handle));
    return FMOD_OK;
}

FMOD_RESULT Read(void* handle, void* buffer, unsigned int size, unsigned int* done, void*)
{
    if (armed.exchange(false))
    {
        stalling = true;
        std::unique_lock<std::mutex> guard(gateLock);
        gateOpened.wait(guard, [] { return gateOpen; });
        stalling = false;
    }
    *done = static_cast<unsigned>(std::fread(buffer, 1, size, static_cast<FILE*>(handle)));
    return *done < size ? FMOD_ERR_FILE_EOF : FMOD_OK;
}

FMOD_RESULT Seek(void* handle, unsigned int position, void*)
{
    return std::fseek(static_cast<FILE*>(handle), position, SEEK_SET) == 0 ? FMOD_OK
                                                                           : FMOD_ERR_FILE_COULDNOTSEEK;
}

unsigned long long DeliveredFrames(FMOD_SYSTEM* system)
{
    unsigned long long frames = 0;
    EXPECT_EQ(FMOD_OK, FmodStandIn::GetDeliveredFrames(system, &frames));
    return frames;
}

unsigned Position(FMOD_CHANNEL* channel)
{
    unsigned position = 0;
    EXPECT_EQ(FMOD_OK, FMOD_Channel_GetPosition(channel, &position, FMOD_TIMEUNIT_PCM));
    return position;
}

TEST(FmodExStreams, ASlowReadHoldsUpNeitherCallsNorOtherChannels)
{
    QelTest::TemporaryDirectory directory("fmodex_stall");
    const std::string tone = directory.Path() + "/tone.wav";
    QelTest::WriteFile(tone, QelTest::Wav(QelTest::Sine(48000, 2, 48000 * 10, 0.5f), 48000, 2));
    FMOD_SYSTEM* system = nullptr;
    ASSERT_EQ(FMOD_OK, FMOD_System_Create(&system));
    ASSERT_EQ(FMOD_OK, FmodStandIn::SetOutput(system, FmodStandIn::Output::Silent));
    ASSERT_EQ(FMOD_OK, FMOD_System_Init(system, 16, FMOD_INIT_NORMAL, nullptr));
    ASSERT_EQ(FMOD_OK, FMOD_System_SetFileSystem(system, Open, Close, Read, Seek, 2048));
    FMOD_SOUND* sample = nullptr;
    FMOD_SOUND* stream = nullptr;
    ASSERT_EQ(FMOD_OK, FMOD_System_CreateSound(system, tone.c_str(), FMOD_LOOP_NORMAL, nullptr, &sample));
    ASSERT_EQ(FMOD_OK, FMOD_System_CreateStream(system, tone.c_str(), FMOD_LOOP_NORMAL, nullptr, &stream));
    FMOD_CHANNEL* music = nullptr;
    FMOD_CHANNEL* effect = nullptr;
    ASSERT_EQ(FMOD_OK, FMOD_System_PlaySound(system, FMOD_CHANNEL_FREE, stream, 0, &music));
    ASSERT_EQ(FMOD_OK, FMOD_System_PlaySound(system, FMOD_CHANNEL_FREE, sample, 0, &effect));

    std::future<void> calls;
    gateOpen = false;
    const GateOpener opener;
    armed = true;
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    while (!stalling && Clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_TRUE(stalling) << "the stream never read again";

    // The read stays blocked until the gate opens: calls that return before
    // then did not wait for it. The bound only keeps a fault from hanging.
    calls = std::async(std::launch::async,
                       [&]
                       {
                           FMOD_BOOL playing = 0;
                           EXPECT_EQ(FMOD_OK, FMOD_Channel_IsPlaying(music, &playing));
                           EXPECT_EQ(FMOD_OK, FMOD_Channel_SetVolume(effect, 0.5f));
                       });
    EXPECT_EQ(std::future_status::ready, calls.wait_for(std::chrono::seconds(5)))
        << "a call waited for the read";

    // The effect moves exactly as far as the device takes frames: whatever the
    // machine's load, a tenth of a second taken must show on it.
    const unsigned before = Position(effect);
    const unsigned long long taken = DeliveredFrames(system);
    deadline = Clock::now() + std::chrono::seconds(5);
    while (DeliveredFrames(system) < taken + 48000 / 10 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(stalling);
    EXPECT_GE(Position(effect), before + 48000 / 10) << "the other channel stood still";
    OpenGate();
    calls.wait();
    EXPECT_EQ(FMOD_OK, FMOD_System_Release(system));
}

unsigned long long RefillPasses(FMOD_SYSTEM* system)
{
    unsigned long long passes = 0;
    EXPECT_EQ(FMOD_OK, FmodStandIn::GetRefillPasses(system, &passes));
    return passes;
}

// Waits (bounded) until the passes pass `count`; returns them.
unsigned long long PassesAbove(FMOD_SYSTEM* system, unsigned long long count)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    while (RefillPasses(system) <= count && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return RefillPasses(system);
}

// The passes over an idle stretch: the thread has done what it was given.
unsigned long long PassesWhileIdle(FMOD_SYSTEM* system)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const unsigned long long before = RefillPasses(system);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return RefillPasses(system) - before;
}

// The decoding thread sleeps while no voice wants it: nothing playing, or a
// stream whose channel is paused, so its ring stays full. Playing, stopping
// and seeking wake it.
TEST(FmodExStreams, TheDecodingThreadSleepsUntilAVoiceWantsIt)
{
    QelTest::TemporaryDirectory directory("fmodex_idle");
    const std::string tone = directory.Path() + "/tone.wav";
    QelTest::WriteFile(tone, QelTest::Wav(QelTest::Sine(48000, 2, 48000 * 10, 0.5f), 48000, 2));
    FMOD_SYSTEM* system = nullptr;
    ASSERT_EQ(FMOD_OK, FMOD_System_Create(&system));
    ASSERT_EQ(FMOD_OK, FmodStandIn::SetOutput(system, FmodStandIn::Output::Silent));
    ASSERT_EQ(FMOD_OK, FMOD_System_Init(system, 16, FMOD_INIT_NORMAL, nullptr));
    FMOD_SOUND* stream = nullptr;
    ASSERT_EQ(FMOD_OK, FMOD_System_CreateStream(system, tone.c_str(), FMOD_LOOP_NORMAL, nullptr, &stream));
    EXPECT_EQ(0u, PassesWhileIdle(system)) << "nothing plays";

    unsigned long long passes = RefillPasses(system);
    FMOD_CHANNEL* music = nullptr;
    ASSERT_EQ(FMOD_OK, FMOD_System_PlaySound(system, FMOD_CHANNEL_FREE, stream, 1, &music));
    passes = PassesAbove(system, passes);
    EXPECT_EQ(0u, PassesWhileIdle(system)) << "paused, its ring full";

    ASSERT_EQ(FMOD_OK, FMOD_Channel_SetPaused(music, 0));
    // Half a ring is drawn in about a third of a second.
    passes = PassesAbove(system, passes);
    EXPECT_GT(Position(music), 0u);
    ASSERT_EQ(FMOD_OK, FMOD_Channel_SetPaused(music, 1));
    passes = RefillPasses(system);
    ASSERT_EQ(FMOD_OK, FMOD_Channel_SetPosition(music, 48000 * 5, FMOD_TIMEUNIT_PCM));
    passes = PassesAbove(system, passes);
    EXPECT_EQ(0u, PassesWhileIdle(system)) << "paused after a seek";

    ASSERT_EQ(FMOD_OK, FMOD_Channel_Stop(music));
    EXPECT_GT(PassesAbove(system, passes), passes) << "the retired voice is freed";
    EXPECT_EQ(0u, PassesWhileIdle(system)) << "stopped";
    EXPECT_EQ(FMOD_OK, FMOD_System_Release(system));
}

TEST(FmodExStreams, EveryPlayOfAStreamOrCompressedSampleDecodesOnItsOwn)
{
    QelTest::TemporaryDirectory directory("fmodex_plays");
    const std::vector<int16_t> level = QelTest::Constant(1, 48000, 8192);
    const struct
    {
        const char* name;
        std::string bytes;
        bool stream;
    } cases[] = {
        {"/a.wav", QelTest::Wav(level, 48000, 1), true},
        {"/a.ogg", QelTest::Ogg(QelTest::Sine(48000, 1, 48000, 0.25f), 48000, 1), true},
        {"/a.ogg", QelTest::Ogg(QelTest::Sine(48000, 1, 48000, 0.25f), 48000, 1), false},
        {"/a.mp3", QelTest::Mp3(QelTest::Sine(48000, 1, 48000, 0.25f), 48000, 1), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + (c.stream ? " stream" : " sample"));
        QelTest::WriteFile(directory.Path() + c.name, c.bytes);
        CaptureSystem system;
        FMOD_SOUND* sound = system.Load(directory.Path() + c.name, c.stream);
        FMOD_CHANNEL* first = system.Play(sound);
        FMOD_Channel_SetLoopCount(first, 0);
        const std::vector<float> alone = system.Mix(4800);
        FMOD_CHANNEL* second = system.Play(sound);
        FMOD_Channel_SetLoopCount(second, 0);
        EXPECT_TRUE(system.Playing(first));
        EXPECT_TRUE(system.Playing(second));
        EXPECT_EQ(4800u, Position(first) - Position(second));
        // Both sound: the second from its own start.
        FMOD_Channel_SetVolume(first, 0.0f);
        const std::vector<float> second_alone = system.Mix(4800);
        for (size_t i = 0; i < alone.size(); i += 97)
            ASSERT_EQ(alone[i], second_alone[i]) << i;
        system.Mix(48000 - 9600 + 16);
        EXPECT_FALSE(system.Playing(first)) << "the first ends after one pass";
        EXPECT_TRUE(system.Playing(second));
    }
}

TEST(FmodExStreams, ACompressedSampleHoldsItsFileNotItsFrames)
{
    QelTest::TemporaryDirectory directory("fmodex_compressed");
    const std::string path = directory.Path() + "/long.ogg";
    const std::string bytes = QelTest::Ogg(QelTest::Sine(48000, 1, 48000 * 20, 0.25f), 48000, 1);
    QelTest::WriteFile(path, bytes);
    CaptureSystem system;
    int before = 0, after = 0;
    FMOD_Memory_GetStats(&before, nullptr, 0);
    FMOD_SOUND* sound = system.Load(path);
    FMOD_Memory_GetStats(&after, nullptr, 0);
    // Twenty seconds of frames would take 1.9 MB.
    EXPECT_LT(after - before, static_cast<int>(bytes.size()) + 64 * 1024);
    unsigned length = 0;
    FMOD_Sound_GetLength(sound, &length, FMOD_TIMEUNIT_PCM);
    EXPECT_EQ(48000u * 20, length);
    FMOD_MODE mode = 0;
    FMOD_CHANNEL* channel = system.Play(sound);
    FMOD_Channel_GetMode(channel, &mode);
    EXPECT_TRUE(mode & FMOD_CREATECOMPRESSEDSAMPLE);
    EXPECT_FALSE(mode & FMOD_CREATESTREAM);
    system.Mix(4800);
    EXPECT_EQ(4800u, Position(channel));
}
} // namespace
