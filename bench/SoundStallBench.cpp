// Sound while files load: music streams from a WAV file on the silent device
// while another thread reads a 256 MiB file through the bundle system, which
// holds its lock for the whole read; the control does the same reads outside
// the bundle system. Over six seconds each, the main thread calls the sound
// system every millisecond. Reports the worst wait of one such call and the
// seconds of audio the device took, each beside the control's and as a
// ratio to it. A short unmeasured run comes first.
#include "Common/BundleSystem.h"
#include "Common/FileSystem.h"
#include "Common/MemoryManager.h"
#include "Common/SoundSystem.h"
#include "Platforms/Win32/FmodApi.h"
#include "tests/fmodex/AudioFiles.h"
#include "tests/support/TestSupport.h"
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

const int kBigBytes = 256 << 20;
const auto kRun = std::chrono::seconds(6);
const auto kWarmUp = std::chrono::seconds(2);

struct Measure
{
    double worstWaitSeconds = 0;
    double deliveredSeconds = 0;
};

void ReadThroughBundles(const std::string& name, std::vector<char>& buffer)
{
    Qel::BundleSystem* bundles = Qel::BundleSystem::GetInstance();
    if (Qel::FileHandle* file = bundles->OpenFile(name, Qel::OPEN_READ | Qel::OPEN_SHARE_READ))
    {
        bundles->ReadFile(file, buffer.data(), kBigBytes);
        bundles->CloseFile(file);
    }
}

void ReadDirectly(const std::string& path, std::vector<char>& buffer)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    size_t done = 0;
    while (done < buffer.size())
    {
        ssize_t got = read(fd, buffer.data() + done, buffer.size() - done);
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    close(fd);
}

Measure Run(Qel::SoundSystem& sound, const std::string& directory, bool throughBundles,
            Clock::duration length = kRun)
{
    const uint32_t music = sound.CreateSuspendedMusic(Qel::SOUND_GROUP_MUSIC, "music.wav");
    sound.LoopSound(music, -1);
    sound.ResumeSound(music, 0.0f);
    const uint32_t effect = sound.CreateSuspendedSound(Qel::SOUND_GROUP_SFX, "effect.wav");
    sound.LoopSound(effect, -1);
    sound.ResumeSound(effect, 0.0f);

    std::atomic<bool> stop{false};
    std::thread reader(
        [&]
        {
            std::vector<char> buffer(kBigBytes);
            while (!stop)
                if (throughBundles)
                    ReadThroughBundles("big.bin", buffer);
                else
                    ReadDirectly(directory + "/big.bin", buffer);
        });
    unsigned long long framesBefore = 0, framesAfter = 0;
    FmodStandIn::GetDeliveredFrames(sound.GetFmodSystem(), &framesBefore);
    Measure measure;
    const Clock::time_point end = Clock::now() + length;
    while (Clock::now() < end)
    {
        const Clock::time_point start = Clock::now();
        sound.Update(0.001f);
        sound.SetSoundVolume(effect, 0.5f, 0.0f);
        benchmark::DoNotOptimize(sound.IsSoundPlaying(music));
        measure.worstWaitSeconds =
            std::max(measure.worstWaitSeconds, std::chrono::duration<double>(Clock::now() - start).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FmodStandIn::GetDeliveredFrames(sound.GetFmodSystem(), &framesAfter);
    stop = true;
    reader.join();
    measure.deliveredSeconds = double(framesAfter - framesBefore) / FmodStandIn::kOutputRate;
    sound.StopSound(music, 0.0f);
    sound.StopSound(effect, 0.0f);
    return measure;
}

void SoundWhileABundleReadHoldsItsLock(benchmark::State& state)
{
    Qel::MemoryManager::Initialize();
    if (Qel::MemoryManager::GetCurrentHeap() == Qel::MemoryManager::GetSafeHeap())
        Qel::MemoryManager::CreateHeap(3, 128 << 20, "Common", 4, 11, 20);
    const QelTest::TemporaryDirectory directory("bench_sound_stall_");
    QelTest::WriteFile(directory.Path() + "/music.wav",
                       QelTest::Wav(QelTest::Sine(44100, 2, 44100 * 20, 0.5f), 44100, 2));
    QelTest::WriteFile(directory.Path() + "/effect.wav",
                       QelTest::Wav(QelTest::Sine(48000, 1, 48000, 0.5f), 48000, 1));
    QelTest::WriteFile(directory.Path() + "/big.bin", std::string(kBigBytes, '\x5a'));
    Qel::BundleSystem::GetInstance()->MountDirectory(directory.Path());
    FmodStandIn::SetDefaultOutput(FmodStandIn::Output::Silent);
    Measure stalled, control;
    for (auto _ : state)
    {
        auto sound = std::make_unique<Qel::SoundSystem>();
        // The first seconds fault in pages and caches: not measured.
        Run(*sound, directory.Path(), false, kWarmUp);
        stalled = Run(*sound, directory.Path(), true);
        control = Run(*sound, directory.Path(), false);
    }
    Qel::BundleSystem::GetInstance()->Unmount(directory.Path());
    state.counters["worst_wait_ms"] = 1000 * stalled.worstWaitSeconds;
    state.counters["control_worst_wait_ms"] = 1000 * control.worstWaitSeconds;
    state.counters["wait_x_control"] = stalled.worstWaitSeconds / control.worstWaitSeconds;
    state.counters["delivered_s"] = stalled.deliveredSeconds;
    state.counters["control_delivered_s"] = control.deliveredSeconds;
    state.counters["delivered_of_control_percent"] =
        100 * stalled.deliveredSeconds / control.deliveredSeconds;
}
BENCHMARK(SoundWhileABundleReadHoldsItsLock)->Iterations(1)->Unit(benchmark::kSecond);
} // namespace

BENCHMARK_MAIN();
