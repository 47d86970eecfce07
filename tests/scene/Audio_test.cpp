// Audio actors: their registration, and keys of "Action" on the parent's
// timeline starting and stopping sounds of a sound system on the sound
// stand-in's capture output.
#include "Common/AnimatablePropertyRegistry.h"
#include "Common/Audio.h"
#include "Common/SubSystemSingleton.h"
#include "tests/scene/SceneTestClasses.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/sound/SoundTestSupport.h"
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>

using Qel::Audio;
using Qel::SoundSystem;

namespace
{
using Singleton = Qel::SubSystemSingleton<SoundSystem, SoundSystem>;

// FMOD priorities of samples lie this far above those of streams.
const int SamplePriority = 128;

// The fixture's sound system is the one actors reach.
class AudioActor : public SoundTest::SoundTest
{
protected:
    AudioActor()
    {
        // Audio actors reach the sound system through this singleton, so they play through the
        // fixture's capture output.
        Singleton::instance = sound.get();
        scene.compound = true;
    }

    ~AudioActor() override
    {
        // Clearing the actors first destroys audio actors while the singleton still points at the
        // sound system, so their destructors can stop their sounds; the global switch is reset
        // because a test turns it off.
        scene.actors.Clear();
        Singleton::instance = nullptr;
        Audio::globalEnabled = true;
    }

    // An audio actor under `parent` playing "tone.wav", with keys of "Action".
    Audio* AddAudio(const std::vector<std::pair<int32_t, Audio::Action>>& keys, Qel::Actor* parent = nullptr)
    {
        Audio* audio = new Audio;
        audio->file = "tone.wav";
        (parent ? parent : &scene)->actors.Add(audio);
        // Keys of "Action" run Audio::ApplyAction through the key hook, checked in the
        // registration test, which starts or stops the sound at that frame.
        auto* animator = static_cast<Qel::TypedAnimator<Audio::Action>*>(audio->animators.Create("Action"));
        for (const auto& [frame, action] : keys)
            animator->GetKeys().SetKey(frame, action, 1);
        return audio;
    }

    // Scene time in steps of 25 ms.
    void Run(int milliseconds)
    {
        // At 20 frames per second each 25 ms step is half a frame, so a key at frame 4 is reached
        // after 200 ms.
        for (int t = 0; t < milliseconds; t += 25)
            scene.Update(25);
    }

    QelTest::Group scene;
};

TEST(AudioRegistration, PropertiesAnimatorsAndKeyHook)
{
    Qel::ClassInfo::PropertyList properties;
    // Properties come in declaration order, which the expected table pins; only "Action" has a key
    // hook.
    Audio::GetStaticClassInfo()->GetProperties(properties, false);
    const struct
    {
        const char* name;
        const char* animator;
    } expected[] = {
        {"Action", "Qel::TypedAnimator<Qel::Audio::Action>"},
        {"File", "Qel::TypedAnimator<std::basic_string<char,std::char_traits<char>,std::allocator<char>>>"},
        {"Flags", "Qel::TypedAnimator<unsigned int>"},
        {"Group", "Qel::TypedAnimator<Qel::SoundGroupType>"},
        {"Priority", "Qel::TypedAnimator<float>"},
        {"FadeTime", "Qel::TypedAnimator<float>"},
        {"Volume", "Qel::TypedAnimator<float>"},
        {"Pan", "Qel::TypedAnimator<float>"},
    };
    ASSERT_EQ(properties.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        EXPECT_EQ(properties[i]->GetName(), expected[i].name);
        const auto* record = Qel::AnimatablePropertyRegistry::GetInstance().Find(properties[i]);
        ASSERT_NE(record, nullptr) << expected[i].name;
        EXPECT_EQ(record->animatorClass->GetClassName(), expected[i].animator);
        EXPECT_EQ(record->keyHook, i == 0 ? &Audio::ApplyAction : nullptr) << expected[i].name;
    }
    EXPECT_NE(Audio::GetStaticClassInfo()->GetMetadata().find(
                  "'Metadata::EnumProperty' { Name 'Group' Group 4 Values 'MASTER,MUSIC,MUSIC_SUB_0,"),
              std::string::npos);

    QelTest::ThrowingReports reports;
    Audio audio;
    // The defaults are the sfx sub-group, volume 0.5 and priority 0.5, and properties left at
    // defaults are omitted from the written text.
    EXPECT_EQ(audio.group, Qel::SOUND_GROUP_SFX_SUB_0);
    EXPECT_EQ(audio.volume, 0.5f);
    EXPECT_EQ(audio.priority, 0.5f);
    EXPECT_EQ(QelTest::Write(audio).find("Volume"), std::string::npos); // defaults are not written
    audio.file = "Sfx/door.wav";
    audio.flags = Audio::FLAG_LOOPED | Audio::FLAG_STREAMED;
    audio.group = Qel::SOUND_GROUP_UI;
    audio.SetPan(-0.5f);
    audio.action = Audio::Stop;
    static_cast<Qel::TypedAnimator<Audio::Action>*>(audio.animators.Create("Action"))
        ->GetKeys()
        .SetKey(7, Audio::Play, 1);
    // Reading the text back and writing the copy again must give identical text, so every changed
    // field and the Action key survive.
    const std::string text = QelTest::Write(audio);
    std::unique_ptr<Audio> copy = QelTest::CreateAs<Audio>(text);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->group, Qel::SOUND_GROUP_UI);
    EXPECT_EQ(copy->pan, -0.5f);
    EXPECT_EQ(QelTest::Write(*copy), text);
}

TEST_F(AudioActor, PlaysIntoTheOutputAndStopsOnItsKey)
{
    Audio* audio = AddAudio({{0, Audio::Play}, {4, Audio::Stop}});
    audio->SetVolume(1.0f);
    audio->SetPan(-1.0f);
    audio->priority = 0.5f;
    EXPECT_EQ(audio->GetSoundHandle(), 0u);
    scene.PlayAnimation(0);
    const uint32_t handle = audio->GetSoundHandle();
    ASSERT_NE(handle, 0u);
    EXPECT_FALSE(sound->IsSoundPaused(handle));
    // Priority 0.5 × 127 = 63.5 is truncated to 63, then lifted by the sample offset to 191.
    EXPECT_EQ(sound->GetSoundPriority(handle), SamplePriority + 63);
    EXPECT_EQ(sound->GetLoopCount(handle), 0);
    EXPECT_FLOAT_EQ(sound->GetSoundVolume(handle), 1.0f);
    EXPECT_FLOAT_EQ(sound->GetSoundPan(handle), -1.0f);
    // Halving the volume halves the level to 0.25, and panning fully right drops it to 0.
    EXPECT_NEAR(Level(), 0.5f, 1e-3f);

    // The setters reach the playing sound at once.
    audio->SetVolume(0.5f);
    EXPECT_FLOAT_EQ(sound->GetSoundVolume(handle), 0.5f);
    EXPECT_NEAR(Level(), 0.25f, 1e-3f);
    audio->SetPan(1.0f);
    EXPECT_FLOAT_EQ(sound->GetSoundPan(handle), 1.0f);
    EXPECT_EQ(Level(), 0.0f); // all on the right

    // 175 ms is frame 3.5, still before the Stop key at frame 4, so the sound plays on.
    Run(175);
    EXPECT_TRUE(sound->IsSoundPlaying(handle));
    Run(25); // 200 ms: frame 4
    EXPECT_EQ(audio->GetSoundHandle(), 0u);
    EXPECT_FALSE(sound->IsSoundPlaying(handle));
    EXPECT_EQ(Level(), 0.0f);
    // With nothing held the setters only store.
    audio->SetVolume(0.75f);
    EXPECT_EQ(audio->volume, 0.75f);
}

TEST_F(AudioActor, ASecondPlayStopsTheFirstUnlessContinual)
{
    // Each flag combination runs in turn; plain and streamed cases must act alike on a second
    // Play.
    for (uint32_t flags : {0u, uint32_t(Audio::FLAG_CONTINUAL), uint32_t(Audio::FLAG_STREAMED),
                           uint32_t(Audio::FLAG_STREAMED | Audio::FLAG_CONTINUAL)})
    {
        SCOPED_TRACE(flags);
        const bool continual = flags & Audio::FLAG_CONTINUAL;
        Audio* audio = AddAudio({{0, Audio::Play}, {1, Audio::Play}, {2, Audio::Stop}});
        audio->fadeTime = 1.0f;
        audio->flags = flags;
        scene.PlayAnimation(0);
        const uint32_t first = audio->GetSoundHandle();
        // The Play key at frame 1 arrives after 50 ms and starts a new sound, so the handle
        // changes.
        Run(50);
        const uint32_t second = audio->GetSoundHandle();
        ASSERT_NE(second, 0u);
        ASSERT_NE(second, first);
        // A fade of FadeTime seconds, over two updates of half a second.
        Advance();
        EXPECT_TRUE(sound->IsSoundPlaying(first)) << continual;
        // After 1.5 s the 1 s fade has ended, so the first sound has stopped unless the actor is
        // continual, which lets it play on.
        Advance(2);
        EXPECT_EQ(sound->IsSoundPlaying(first), continual) << continual;
        // The Stop key at frame 2 stops only the sound the actor holds, the second one; a
        // continual first sound keeps playing.
        Run(50); // frame 2: stops only the one it holds
        EXPECT_EQ(audio->GetSoundHandle(), 0u);
        Advance(3);
        EXPECT_FALSE(sound->IsSoundPlaying(second)) << continual;
        EXPECT_EQ(sound->IsSoundPlaying(first), continual) << continual;
        // The first sound is stopped and resources released by hand, so the next case starts clean
        // and loads the file as a sample or stream, as its flags ask.
        sound->StopSound(first, 0.0f);
        scene.actors.Clear();
        sound->ReleaseAllSoundResources(); // the next case loads the file as it asks
    }
}

TEST_F(AudioActor, PriorityIsClampedAndScaled)
{
    const struct
    {
        float priority;
        int expected;
    } cases[] = {{2.0f, 127}, {1.0f, 127}, {0.5f, 63},
                 {0.0f, 0},   {-1.0f, 0},  {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& c : cases)
    {
        Audio* audio = AddAudio({{0, Audio::Play}});
        audio->priority = c.priority;
        scene.PlayAnimation(0);
        EXPECT_EQ(sound->GetSoundPriority(audio->GetSoundHandle()), SamplePriority + c.expected)
            << c.priority;
        scene.actors.Clear();
    }
}

TEST_F(AudioActor, FlagsGroupAttributeAndBasePathReachTheSound)
{
    std::filesystem::create_directory(Path("Sfx"));
    // The base-path case must find "Sfx/tone.wav"; the streamed case uses a file of its own
    // because the cache keeps "tone.wav" loaded as a sample.
    Write("Sfx/tone.wav", ::SoundTest::Tone(1.0f));
    Write("music.wav", ::SoundTest::Tone(1.0f)); // the cache keeps "tone.wav" as a sample
    const struct
    {
        const char* what;
        std::function<void(Audio&)> set;
        bool starts;
        int loops;
        int priority; // a stream's priority tells it from a sample
        int group;
    } cases[] = {
        {"plain", [](Audio&) {}, true, 0, SamplePriority + 63, Qel::SOUND_GROUP_SFX_SUB_0},
        {"looped", [](Audio& a) { a.flags = Audio::FLAG_LOOPED; }, true, -1, SamplePriority + 63,
         Qel::SOUND_GROUP_SFX_SUB_0},
        {"streamed",
         [](Audio& a)
         {
             a.flags = Audio::FLAG_STREAMED;
             a.file = "music.wav";
         },
         true, 0, 63, Qel::SOUND_GROUP_SFX_SUB_0},
        {"ui group", [](Audio& a) { a.group = Qel::SOUND_GROUP_UI_SUB_1; }, true, 0, SamplePriority + 63,
         Qel::SOUND_GROUP_UI_SUB_1},
        {"base path", [](Audio& a) { a.SetBasePath("Sfx"); }, true, 0, SamplePriority + 63,
         Qel::SOUND_GROUP_SFX_SUB_0},
        {"attribute bit 0", [](Audio& a) { a.attributes = 1; }, false, 0, 0, 0},
        {"no file", [](Audio& a) { a.file.clear(); }, false, 0, 0, 0},
        {"missing file", [](Audio& a) { a.file = "none.wav"; }, false, 0, 0, 0},
        {"unknown group", [](Audio& a) { a.group = Qel::SoundGroupType(40); }, false, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        Audio* audio = AddAudio({{0, Audio::Play}});
        c.set(*audio);
        scene.PlayAnimation(0);
        const uint32_t handle = audio->GetSoundHandle();
        EXPECT_EQ(handle != 0, c.starts) << c.what;
        if (handle)
        {
            EXPECT_TRUE(sound->IsSoundPlaying(handle)) << c.what;
            EXPECT_EQ(sound->GetLoopCount(handle), c.loops) << c.what;
            EXPECT_EQ(sound->GetSoundPriority(handle), c.priority) << c.what;
            // Stopping its group stops it.
            sound->StopGroup(c.group, 0.0f);
            Advance();
            EXPECT_FALSE(sound->IsSoundPlaying(handle)) << c.what;
        }
        scene.actors.Clear();
    }
}

TEST_F(AudioActor, HiddenAncestorsAndTheGlobalSwitchStartNothing)
{
    QelTest::Panel* panel = new QelTest::Panel;
    scene.actors.Add(panel);
    Audio* audio = AddAudio({{0, Audio::Play}, {1, Audio::Play}}, panel);
    scene.Update(0); // presents the panel
    panel->PlayAnimation(0);
    const uint32_t first = audio->GetSoundHandle();
    ASSERT_NE(first, 0u);

    const struct
    {
        const char* what;
        std::function<void(bool)> block;
    } ways[] = {
        {"hidden parent", [panel](bool on) { panel->visible = !on; }},
        {"switched off", [](bool on) { Audio::globalEnabled = !on; }},
    };
    for (const auto& way : ways)
    {
        // With the parent hidden or the global switch off, a Play key does nothing, so the sound
        // already playing keeps its handle.
        way.block(true);
        panel->PlayAnimation(1);
        // Not even the old sound is stopped.
        EXPECT_EQ(audio->GetSoundHandle(), first) << way.what;
        EXPECT_TRUE(sound->IsSoundPlaying(first)) << way.what;
        way.block(false);
    }
    // A stop still works while switched off.
    Audio::globalEnabled = false;
    audio->action = Audio::Stop;
    audio->RunAction();
    EXPECT_EQ(audio->GetSoundHandle(), 0u);
    EXPECT_FALSE(sound->IsSoundPlaying(first));
}

TEST_F(AudioActor, DestructionStopsTheSoundUnlessContinual)
{
    for (bool continual : {false, true})
    {
        Audio* audio = AddAudio({{0, Audio::Play}});
        audio->fadeTime = 1.0f;
        audio->flags = continual ? uint32_t(Audio::FLAG_CONTINUAL) : 0u;
        scene.PlayAnimation(0);
        const uint32_t handle = audio->GetSoundHandle();
        // Clearing the actors destroys the audio actor; a plain one fades its sound out over
        // FadeTime, a continual one leaves it playing, so it is stopped by hand.
        scene.actors.Clear();
        Advance();
        EXPECT_TRUE(sound->IsSoundPlaying(handle)) << continual; // fading out over 1 s
        Advance(2);
        EXPECT_EQ(sound->IsSoundPlaying(handle), continual) << continual;
        sound->StopSound(handle, 0.0f);
    }
}
} // namespace
