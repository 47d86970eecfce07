#include "tests/sound/SoundTestSupport.h"
#include "Common/BundleSystem.h"
#include "Common/MemoryManager.h"
#include "tests/fmodex/AudioFiles.h"
#include <vector>

namespace SoundTest
{
namespace
{
const int Rate = FmodStandIn::kOutputRate;

// FMOD's memory comes from the current heap, as in the program.
void EnsureCommonHeap()
{
    Qel::MemoryManager::Initialize();
    if (Qel::MemoryManager::GetCurrentHeap() == Qel::MemoryManager::GetSafeHeap())
        Qel::MemoryManager::CreateHeap(3, 128 << 20, "Common", 4, 11, 20);
}
} // namespace

std::string Tone(float seconds)
{
    // The constant 16384 out of a 16-bit full scale of 32768 is a level of 0.5, the peak the tests
    // expect from Level at full volume.
    return QelTest::Wav(QelTest::Constant(1, static_cast<int>(seconds * Rate), 16384), Rate, 1);
}

SoundTest::SoundTest()
{
    EnsureCommonHeap();
    FmodStandIn::SetDefaultOutput(FmodStandIn::Output::Capture);
    FmodStandIn::SetDefaultUpdateFrames(StepFrames);
    Qel::BundleSystem::GetInstance()->MountDirectory(directory.Path());
    Write("tone.wav", Tone(10.0f));
    sound = std::make_unique<Qel::SoundSystem>();
}

SoundTest::~SoundTest()
{
    sound.reset();
    Qel::BundleSystem::GetInstance()->Unmount(directory.Path());
}

void SoundTest::Write(const std::string& name, const std::string& bytes) const
{
    QelTest::WriteFile(Path(name), bytes);
}

void SoundTest::Advance(int count)
{
    for (int i = 0; i < count; ++i)
        sound->Update(Step);
}

float SoundTest::Level()
{
    // 480 frames of interleaved stereo take 960 floats; at 48 kHz they last 10 ms.
    std::vector<float> mixed(2 * 480);
    FmodStandIn::Mix(sound->GetFmodSystem(), mixed.data(), 480);
    return QelTest::Peak(mixed, 0, 0, 480);
}

uint32_t SoundTest::Play(int group, bool resume)
{
    uint32_t handle = sound->CreateSuspendedSound(group, "tone.wav");
    if (resume)
        sound->ResumeSound(handle, 0.0f);
    return handle;
}
} // namespace SoundTest
