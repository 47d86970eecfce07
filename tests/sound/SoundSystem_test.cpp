// The sound system: start-up, handles, loading through the bundles, the
// sound cache under its memory limit, FMOD's memory and the shut-down.
#include "Common/BundleSystem.h"
#include "Common/Exception.h"
#include "Common/MemoryManager.h"
#include "Common/PackedBundle.h"
#include "Common/VarManager.h"
#include "Platforms/Win32/FmodResult.h"
#include "tests/fmodex/AudioFiles.h"
#include "tests/sound/SoundTestSupport.h"
#include <cstring>
#include <unistd.h>

using namespace Qel;
using ::SoundTest::Tone;

namespace
{
class SoundSystemTest : public SoundTest::SoundTest
{
};

// 33554432 is 0x2000000, the limit the ByPlatform table lists for platforms 1 and 2.
TEST_F(SoundSystemTest, StartsWithTheLimitOfThisPlatformAndEveryGroupAtFullVolume)
{
    EXPECT_TRUE(sound->IsInitialized());
    EXPECT_EQ(sound->GetMemoryLimit(), 33554432u);
    for (int group = 0; group < SOUND_GROUP_MAX; ++group)
        EXPECT_FLOAT_EQ(sound->GetGroupVolume(group), 1.0f) << group;
    sound->SetMasterVolume(0.25f);
    EXPECT_FLOAT_EQ(sound->GetMasterVolume(), 0.25f);
    // Start-up and the volume calls write nothing to the debugger output.
    EXPECT_EQ(debug.Text(), "");
}

// GetDefaultMemoryLimit is static, so this test needs no fixture, only a DebugCapture.
TEST(SoundMemoryLimit, ByPlatform)
{
    QelTest::DebugCapture debug;
    const struct
    {
        int platform;
        uint32_t limit;
    } cases[] = {{1, 0x2000000}, {2, 0x2000000}, {4, 0x400000}, {8, 0x600000}};
    for (const auto& c : cases)
        EXPECT_EQ(SoundSystem::GetDefaultMemoryLimit(c.platform), c.limit) << c.platform;
    // Checking for empty output here ties the warning compared below to the call with 3 alone, the
    // one value outside the table.
    EXPECT_EQ(debug.Text(), "");
    EXPECT_EQ(SoundSystem::GetDefaultMemoryLimit(3), 0u);
    EXPECT_EQ(debug.Text(), "Warning: No sound memory limit specified for this platform\n");
}

TEST_F(SoundSystemTest, ASuspendedSoundIsSilentUntilResumed)
{
    // CreateSuspendedSound answers 0 on failure, so the handle is asserted before it is used.
    const uint32_t handle = sound->CreateSuspendedSound(SOUND_GROUP_SFX, "tone.wav");
    ASSERT_NE(handle, 0u);
    EXPECT_TRUE(sound->IsSoundPaused(handle));
    EXPECT_EQ(sound->GetLoopCount(handle), 0);
    EXPECT_EQ(Level(), 0.0f);
    sound->ResumeSound(handle, 0.0f);
    // Tone's constant 16384 is half of 16-bit full scale, so a resumed tone at full volume peaks
    // at 0.5.
    EXPECT_NEAR(Level(), 0.5f, 1e-3f);
    EXPECT_TRUE(sound->IsSoundPlaying(handle));
}

TEST_F(SoundSystemTest, HandlesOfOneChannelDifferByGenerationAndAnEndedOneDoesNothing)
{
    // At 48 kHz, 0.25 s is 12000 frames, under the 24000 frames one Step moves the clock, so a
    // single Advance ends it.
    Write("short.wav", Tone(0.25f));
    const uint32_t first = sound->CreateSuspendedSound(SOUND_GROUP_SFX, "short.wav");
    ASSERT_NE(first, 0u);
    sound->ResumeSound(first, 0.0f);
    // With every other channel holding a suspended ten-second tone, the slot freed by the ended
    // sound is the only one left for the next sound.
    for (int i = 1; i < SoundSystem::ChannelCount; ++i) // every other channel busy
        ASSERT_NE(Play(SOUND_GROUP_SFX, false), 0u);
    Advance(); // the sound ends inside this update
    EXPECT_FALSE(sound->IsHandleValid(first));

    const uint32_t second = sound->CreateSuspendedSound(SOUND_GROUP_SFX, "short.wav");
    ASSERT_NE(second, 0u);
    // The low four bits hold the slot and the bits above hold a generation, so the stale handle no
    // longer matches the sound now on its slot.
    EXPECT_EQ(second & 15, first & 15);
    EXPECT_NE(second >> 4, first >> 4);

    // Calls through the stale handle change nothing, and its getters answer 0 or false, while the
    // newer sound keeps volume 1 and stays paused.
    sound->SetSoundVolume(first, 0.5f, 0.0f);
    sound->StopSound(first, 0.0f);
    sound->ResumeSound(first, 0.0f);
    EXPECT_EQ(sound->GetSoundVolume(first), 0.0f);
    EXPECT_FALSE(sound->IsSoundPaused(first));
    EXPECT_FALSE(sound->IsSoundPlaying(first));
    EXPECT_EQ(sound->GetSoundDuration(first), 0.0f);
    EXPECT_EQ(sound->GetSoundPriority(first), 0);
    EXPECT_TRUE(sound->IsHandleValid(second));
    EXPECT_FLOAT_EQ(sound->GetSoundVolume(second), 1.0f);
    EXPECT_TRUE(sound->IsSoundPaused(second));
    EXPECT_FALSE(sound->IsHandleValid(0));
}

TEST_F(SoundSystemTest, ALateEndNoticeLeavesANewerSoundOnTheChannel)
{
    const uint32_t handle = Play();
    // An end notice carrying only the slot bits without the generation, and one for slot 99, both
    // leave the playing handle valid.
    sound->OnChannelEnded(handle & 15, nullptr);
    EXPECT_TRUE(sound->IsHandleValid(handle));
    sound->OnChannelEnded(99, nullptr);
    EXPECT_TRUE(sound->IsHandleValid(handle));
}

TEST_F(SoundSystemTest, FindsTheHandlesPlayingAPathInSlotOrder)
{
    const uint32_t a = Play();
    Write("other.wav", Tone(1.0f));
    const uint32_t other = sound->CreateSuspendedSound(SOUND_GROUP_SFX, "other.wav");
    const uint32_t b = Play();
    ASSERT_NE(other, 0u);
    // The handles playing a path come back a first, then b, then 0.
    EXPECT_EQ(sound->FindFirstHandle("tone.wav"), a);
    EXPECT_EQ(sound->FindNextHandle("tone.wav", a), b);
    EXPECT_EQ(sound->FindNextHandle("tone.wav", b), 0u);
    // Searching for "tone.wav" from a handle that plays another path answers 0, not b.
    EXPECT_EQ(sound->FindNextHandle("tone.wav", other), 0u);
    EXPECT_EQ(sound->FindFirstHandle("other.wav"), other);
    EXPECT_EQ(sound->FindFirstHandle("never.wav"), 0u);
}

TEST_F(SoundSystemTest, AMissingFileIsReportedWithFmodsCodeAndText)
{
    EXPECT_EQ(sound->CreateSuspendedSound(SOUND_GROUP_SFX, "missing.wav"), 0u);
    const std::string text = debug.Text();
    // The report follows a line naming the sound's file.
    EXPECT_EQ(text.rfind("Warning: While reading \"missing.wav\":\n"
                         "Error: FMOD Error (23) at file \"Platforms/Win32/Win32SoundChannel.cpp\", line ",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find(": File not found. \n"), std::string::npos) << text;
}

TEST_F(SoundSystemTest, AFileBeyondFourGibibytesIsRefused)
{
    const std::string path = Path("huge.wav");
    Write("huge.wav", Tone(0.1f));
    // truncate extends the short WAV to 2^32 + 44 bytes, a size beyond 32 bits.
    ASSERT_EQ(truncate(path.c_str(), (int64_t(1) << 32) + 44), 0);
    EXPECT_EQ(sound->CreateSuspendedMusic(SOUND_GROUP_MUSIC, "huge.wav"), 0u);
    EXPECT_NE(debug.Text().find("FMOD Error (19)"), std::string::npos) << debug.Text();
}

TEST_F(SoundSystemTest, DurationsOfSamplesAndStreamsFromADirectoryAndAPackage)
{
    Write("clip.wav", Tone(1.5f));
    {
        PackedBundle package(Path("sounds.dat"), OPEN_TRUNCATE);
        const std::string bytes = Tone(2.0f);
        FileHandle* file = package.OpenFile("Sounds/Packed.wav", OPEN_TRUNCATE | OPEN_CREATE_PATH);
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(package.WriteFile(file, bytes.data(), int(bytes.size())), int(bytes.size()));
        package.CloseFile(file);
    }
    // clip.wav comes from the mounted directory, Sounds/Packed.wav from the package.
    BundleSystem::GetInstance()->MountPackage(Path("sounds.dat"), OPEN_READ);
    for (const char* path : {"clip.wav", "Sounds/Packed.wav"})
        for (bool stream : {false, true})
        {
            SCOPED_TRACE(testing::Message() << path << (stream ? " stream" : " sample"));
            // Releasing the cache first makes each case load its file again instead of reusing the
            // previous case's load.
            sound->ReleaseAllSoundResources();
            const uint32_t handle = stream ? sound->CreateSuspendedMusic(SOUND_GROUP_MUSIC, path)
                                           : sound->CreateSuspendedSound(SOUND_GROUP_SFX, path);
            ASSERT_NE(handle, 0u);
            // The paths differ in their first letter: 'c' is the 1.5 s file, the other the 2 s
            // one.
            EXPECT_FLOAT_EQ(sound->GetSoundDuration(handle), path[0] == 'c' ? 1.5f : 2.0f);
            sound->ResumeSound(handle, 0.0f);
            EXPECT_NEAR(Level(), 0.5f, 1e-3f);
        }
    sound->ReleaseAllSoundResources();
    EXPECT_TRUE(BundleSystem::GetInstance()->Unmount(Path("sounds.dat")));
}

TEST_F(SoundSystemTest, TheCacheIsKeyedByPathAlone)
{
    const uint32_t sample = sound->CreateSuspendedSound(SOUND_GROUP_SFX, "tone.wav");
    const uint32_t asMusic = sound->CreateSuspendedMusic(SOUND_GROUP_MUSIC, "tone.wav");
    // Priority 128 marks a sample load and 0 a stream load here; the music request got the cached
    // sample because the cache is looked up by path alone.
    EXPECT_EQ(sound->GetSoundPriority(sample), 128);
    EXPECT_EQ(sound->GetSoundPriority(asMusic), 128);

    sound->ReleaseAllSoundResources();
    EXPECT_FALSE(sound->IsHandleValid(sample));
    const uint32_t stream = sound->CreateSuspendedMusic(SOUND_GROUP_MUSIC, "tone.wav");
    // Once the path is cached as a stream, a sample request for it is answered by a stream too.
    EXPECT_EQ(sound->GetSoundPriority(stream), 0);
    // Each play of a stream reads the file on its own.
    const uint32_t asSound = sound->CreateSuspendedSound(SOUND_GROUP_SFX, "tone.wav");
    EXPECT_EQ(sound->GetSoundPriority(asSound), 0);
    Advance();
    EXPECT_TRUE(sound->IsHandleValid(stream));
    EXPECT_TRUE(sound->IsHandleValid(asSound));
}

TEST_F(SoundSystemTest, NewSoundsReleaseTheLeastRecentlyUsedUnplayedOnesAboveTheThreshold)
{
    for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"})
        Write(name, Tone(1.0f));
    // Limit 0 releases nothing: each load below raises the usage by one sound, which `each`
    // measures.
    sound->SetMemoryLimit(0);
    auto load = [&](const char* path)
    {
        const uint32_t handle = sound->CreateSuspendedSound(SOUND_GROUP_SFX, path);
        EXPECT_NE(handle, 0u) << path;
        // Stopping at once leaves the sound in the cache but in no slot, so it may be released.
        sound->StopSound(handle, 0.0f);
    };
    load("a.wav");
    load("b.wav");
    const int two = sound->GetMemoryUsage();
    load("c.wav");
    const int three = sound->GetMemoryUsage();
    const int each = three - two;
    // One second of mono 16-bit frames at 48 kHz is 96000 bytes, so a cached sound takes more than
    // that.
    ASSERT_GT(each, 96000);
    sound->ReleaseSoundResource("c.wav");

    // One release brings the usage under the threshold: "b.wav" stays.
    load("a.wav"); // now used after "b.wav"
    // The limit is chosen so that 85% of it falls half a sound below `three`: loading c
    // overshoots, and releasing b alone leaves a and c, about `two`, under it.
    sound->SetMemoryLimit(static_cast<uint32_t>((three - each / 2) / 0.85f));
    load("c.wav");
    EXPECT_LT(sound->GetMemoryUsage(), three);
    // Releasing a path that is no longer cached throws Exception::Assertion under the fixture's
    // ThrowingReports, which proves b was released.
    EXPECT_THROW(sound->ReleaseSoundResource("b.wav"), Exception::Assertion);
    sound->ReleaseSoundResource("a.wav");

    // A sound that a slot holds is skipped; the new one loads in any case.
    const uint32_t held = sound->CreateSuspendedSound(SOUND_GROUP_SFX, "a.wav");
    // With a limit of 1 every load is above the threshold; the cache holds c, unheld, and a, held
    // by a slot.
    sound->SetMemoryLimit(1);
    load("d.wav");
    EXPECT_TRUE(sound->IsHandleValid(held));
    EXPECT_EQ(sound->FindFirstHandle("a.wav"), held);
    EXPECT_NE(sound->CreateSuspendedSound(SOUND_GROUP_SFX, "d.wav"), 0u);
    // c was the one unheld sound, so loading d released it.
    EXPECT_THROW(sound->ReleaseSoundResource("c.wav"), Exception::Assertion);
}

TEST_F(SoundSystemTest, ACompressedSampleCountsItsFileAgainstTheLimit)
{
    // A 20 s mono sine at 48 kHz, a quarter of full scale, packed as Ogg.
    const std::string ogg = QelTest::Ogg(QelTest::Sine(48000, 1, 48000 * 20, 0.25f), 48000, 1);
    Write("long.ogg", ogg);
    const int before = sound->GetMemoryUsage();
    const uint32_t handle = sound->CreateSuspendedSound(SOUND_GROUP_SFX, "long.ogg");
    ASSERT_NE(handle, 0u);
    sound->StopSound(handle, 0.0f);
    Advance();
    // Its frames would take 1.9 MB.
    EXPECT_LT(sound->GetMemoryUsage() - before, int(ogg.size()) + 64 * 1024);
}

TEST_F(SoundSystemTest, FmodMemoryIsCountedAndPublishedByTheUpdate)
{
    const int before = SoundSystem::GetCountedMemoryUsage();
    // FMOD's own allocations during start-up already count.
    EXPECT_GT(before, 0);
    void* block = Detail::AllocateForFmod(100, 0, nullptr);
    ASSERT_NE(block, nullptr);
    const int withBlock = SoundSystem::GetCountedMemoryUsage();
    // The count grows by the heap's block size, not by the 100 bytes requested.
    EXPECT_EQ(withBlock - before, int(MemoryManager::GetBlockSize(block)));
    std::memset(block, 7, 100);
    block = Detail::ReallocateForFmod(block, 40000, 0, nullptr); // leaves the small heap
    ASSERT_NE(block, nullptr);
    // The byte written before the move is still in place after the reallocation.
    EXPECT_EQ(static_cast<unsigned char*>(block)[99], 7);
    EXPECT_EQ(SoundSystem::GetCountedMemoryUsage() - before, int(MemoryManager::GetBlockSize(block)));
    // Resizing to nothing frees.
    EXPECT_EQ(Detail::ReallocateForFmod(block, 0, 0, nullptr), nullptr);
    EXPECT_EQ(SoundSystem::GetCountedMemoryUsage(), before);
    // Reallocating a null block to size 0 still allocates a block, which FreeForFmod then
    // releases; freeing null changes nothing.
    block = Detail::ReallocateForFmod(nullptr, 0, 0, nullptr);
    ASSERT_NE(block, nullptr);
    Detail::FreeForFmod(block, 0, nullptr);
    Detail::FreeForFmod(nullptr, 0, nullptr);
    EXPECT_EQ(SoundSystem::GetCountedMemoryUsage(), before);

    // 0x40000000 is 1073741824 bytes; the failed allocation answers null and writes one error
    // line.
    EXPECT_EQ(Detail::AllocateForFmod(0x40000000, 0, nullptr), nullptr);
    EXPECT_EQ(debug.Text(), "Error: Failed to allocate memory for FMod: 1073741824 bytes\n");

    // Published at most every 250 ms: wait for the next publication.
    VarManager* vars = VarManager::GetInstance();
    bool published = false;
    // Up to 500 tries 10 ms apart, about five seconds; the -1 written before each update shows
    // whether that update published.
    for (int i = 0; i < 500 && !published; ++i)
    {
        vars->SetFloat("FModMemoryUsage", -1.0f);
        sound->Update(0.0f);
        published = vars->GetAsFloat("FModMemoryUsage") != -1.0f;
        if (!published)
            usleep(10000);
    }
    ASSERT_TRUE(published);
    // The published value is the counted bytes in mebibytes, 2^20 bytes each.
    EXPECT_FLOAT_EQ(vars->GetAsFloat("FModMemoryUsage"),
                    float(SoundSystem::GetCountedMemoryUsage()) / float(1 << 20));
}

TEST_F(SoundSystemTest, AfterShutdownEveryOperationAnswersItsDefault)
{
    const uint32_t handle = Play();
    // Shutdown answers true while a sound still plays.
    EXPECT_TRUE(sound->Shutdown());
    EXPECT_FALSE(sound->IsInitialized());
    EXPECT_FALSE(sound->IsHandleValid(handle));
    EXPECT_EQ(sound->CreateSuspendedSound(SOUND_GROUP_SFX, "tone.wav"), 0u);
    EXPECT_EQ(sound->GetGroupVolume(SOUND_GROUP_MASTER), 0.0f);
    EXPECT_EQ(sound->GetMasterVolume(), 0.0f);
    EXPECT_EQ(sound->GetMemoryUsage(), 0);
    sound->Update(0.5f);
    sound->ReleaseSoundResource("tone.wav");
    EXPECT_EQ(sound->FindFirstHandle("tone.wav"), 0u);
    // None of the calls after Shutdown writes to the debugger output or throws under
    // ThrowingReports.
    EXPECT_EQ(debug.Text(), "");

    // Initialize brings the same object back to a working state.
    ASSERT_TRUE(sound->Initialize());
    EXPECT_NE(Play(), 0u);
}
} // namespace
