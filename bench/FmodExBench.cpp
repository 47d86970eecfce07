// Mixing cost: sixteen playing channels (eight samples, eight streams) in a
// group with reverb. Reports the share of one core that mixing in real time
// at the output rate takes, and the ratio to the peer: a plain sum of
// sixteen ready float sources into one buffer, the least any mixer does.
#include "Platforms/Win32/FmodApi.h"
#include "tests/support/TestSupport.h"
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
const unsigned kFrames = 4800; // 0.1 s per iteration

std::string WriteTone(int rate)
{
    static const QelTest::TemporaryDirectory directory("bench_fmodex_");
    std::string path = directory.Path() + "/tone_" + std::to_string(rate) + ".wav";
    std::vector<int16_t> samples(static_cast<size_t>(rate) * 2 * 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(8000 * std::sin(i * 0.01));
    uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    using QelTest::Le32;
    std::string header = "RIFF" + Le32(36 + bytes) + "WAVEfmt " + Le32(16) +
                         std::string("\x01\x00\x02\x00", 4) + Le32(rate) + Le32(rate * 4) +
                         std::string("\x04\x00\x10\x00", 4) + "data" + Le32(bytes);
    std::ofstream out(path, std::ios::binary);
    out << header;
    out.write(reinterpret_cast<const char*>(samples.data()), bytes);
    return path;
}

void PlainSum(std::vector<float>& out)
{
    static const std::vector<float> sources(16 * 2 * kFrames, 0.25f);
    std::memset(out.data(), 0, out.size() * sizeof(float));
    for (int s = 0; s < 16; ++s)
        for (size_t i = 0; i < out.size(); ++i)
            out[i] += sources[s * out.size() + i] * 0.05f;
    benchmark::DoNotOptimize(out.data());
}

void MixSixteenWithReverb(benchmark::State& state)
{
    FMOD_SYSTEM* system = nullptr;
    FMOD_System_Create(&system);
    FmodStandIn::SetOutput(system, FmodStandIn::Output::Capture);
    FMOD_System_Init(system, 16, FMOD_INIT_NORMAL, nullptr);
    FMOD_CHANNELGROUP* group = nullptr;
    FMOD_System_CreateChannelGroup(system, nullptr, &group);
    FMOD_DSP* reverb = nullptr;
    FMOD_System_CreateDSPByType(system, FMOD_DSP_TYPE_REVERB, &reverb);
    FMOD_ChannelGroup_AddDSP(group, reverb, nullptr);
    FMOD_DSP_SetBypass(reverb, 0);
    std::string path = WriteTone(44100);
    std::vector<FMOD_SOUND*> sounds;
    for (int i = 0; i < 16; ++i)
    {
        FMOD_SOUND* sound = nullptr;
        FMOD_MODE mode = FMOD_LOOP_NORMAL | FMOD_2D | FMOD_SOFTWARE;
        if (i < 8)
            FMOD_System_CreateSound(system, path.c_str(), mode, nullptr, &sound);
        else
            FMOD_System_CreateStream(system, path.c_str(), mode, nullptr, &sound);
        FMOD_CHANNEL* channel = nullptr;
        FMOD_System_PlaySound(system, FMOD_CHANNEL_FREE, sound, 1, &channel);
        FMOD_Channel_SetChannelGroup(channel, group);
        FMOD_Channel_SetLoopCount(channel, -1);
        FMOD_Channel_SetVolume(channel, 0.05f);
        FMOD_Channel_SetPaused(channel, 0);
        sounds.push_back(sound);
    }
    std::vector<float> out(2 * kFrames);
    double mixSeconds = 0.0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        FmodStandIn::Mix(system, out.data(), kFrames);
        mixSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(out.data());
    }
    double soundSeconds = static_cast<double>(state.iterations()) * kFrames / FmodStandIn::kOutputRate;
    auto start = std::chrono::steady_clock::now();
    for (int64_t i = 0; i < state.iterations(); ++i)
        PlainSum(out);
    double peerSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["core_percent_at_48kHz"] = 100.0 * mixSeconds / soundSeconds;
    state.counters["x_plain_sum"] = mixSeconds / peerSeconds;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFrames);
    FMOD_System_Release(system);
    unlink(path.c_str());
}
BENCHMARK(MixSixteenWithReverb)->Unit(benchmark::kMicrosecond);

void PlainSixteenSourceSum(benchmark::State& state)
{
    std::vector<float> out(2 * kFrames);
    for (auto _ : state)
        PlainSum(out);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFrames);
}
BENCHMARK(PlainSixteenSourceSum)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
