// Mixing cost: sixteen looping streams of one format (WAV, Ogg Vorbis or
// MP3) at 48 or 44.1 kHz in a group with reverb, played in real time on the
// silent device at 48 kHz.
// Reports the share of one core that the mixing thread and the decoding
// thread used (their CPU time, not wall time), and the mixer's time as a
// multiple of the peer: a plain sum of sixteen ready float sources into one
// buffer, for the same frames, the least any mixer does.
#include "Platforms/Win32/FmodApi.h"
#include "tests/fmodex/AudioFiles.h"
#include "tests/support/TestSupport.h"
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace
{
const unsigned kPeerFrames = 4800;

double ThreadCpuSeconds()
{
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return double(used.tv_sec) + double(used.tv_nsec) * 1e-9;
}

void PlainSum(std::vector<float>& out)
{
    static const std::vector<float> sources(16 * 2 * kPeerFrames, 0.25f);
    std::memset(out.data(), 0, out.size() * sizeof(float));
    for (int s = 0; s < 16; ++s)
        for (size_t i = 0; i < out.size(); ++i)
            out[i] += sources[s * out.size() + i] * 0.05f;
    benchmark::DoNotOptimize(out.data());
}

// CPU seconds the peer takes for `frames` frames: warmed up, then the
// best of five rounds, so that a page fault or a preemption does not count.
double PeerSeconds(double frames)
{
    std::vector<float> out(2 * kPeerFrames);
    PlainSum(out);
    double best = 1e9;
    for (int round = 0; round < 5; ++round)
    {
        const double start = ThreadCpuSeconds();
        for (double done = 0; done < frames; done += kPeerFrames)
            PlainSum(out);
        best = std::min(best, ThreadCpuSeconds() - start);
    }
    return best;
}

// Ten seconds of a stereo tone at the given rate; at 44.1 kHz rates are
// converted too.
std::string WriteTone(const QelTest::TemporaryDirectory& directory, int format, int rate)
{
    const std::vector<int16_t> tone = QelTest::Sine(rate, 2, rate * 10, 0.5f);
    static const char* const names[] = {"/tone.wav", "/tone.ogg", "/tone.mp3"};
    const std::string path = directory.Path() + names[format];
    QelTest::WriteFile(path, format == 0   ? QelTest::Wav(tone, rate, 2)
                             : format == 1 ? QelTest::Ogg(tone, rate, 2)
                                           : QelTest::Mp3(tone, rate, 2));
    return path;
}

void MixerShareOfSixteenStreamsWithReverb(benchmark::State& state)
{
    const QelTest::TemporaryDirectory directory("bench_fmodex_");
    const std::string path =
        WriteTone(directory, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    FMOD_SYSTEM* system = nullptr;
    FMOD_System_Create(&system);
    FmodStandIn::SetOutput(system, FmodStandIn::Output::Silent);
    FMOD_System_Init(system, 16, FMOD_INIT_NORMAL, nullptr);
    FMOD_CHANNELGROUP* group = nullptr;
    FMOD_System_CreateChannelGroup(system, nullptr, &group);
    FMOD_DSP* reverb = nullptr;
    FMOD_System_CreateDSPByType(system, FMOD_DSP_TYPE_REVERB, &reverb);
    FMOD_ChannelGroup_AddDSP(group, reverb, nullptr);
    FMOD_DSP_SetBypass(reverb, 0);
    std::vector<FMOD_SOUND*> sounds;
    for (int i = 0; i < 16; ++i)
    {
        FMOD_SOUND* sound = nullptr;
        if (FMOD_System_CreateStream(system, path.c_str(), FMOD_LOOP_NORMAL | FMOD_2D | FMOD_SOFTWARE,
                                     nullptr, &sound) != FMOD_OK)
        {
            state.SkipWithError("the stream did not open");
            FMOD_System_Release(system);
            return;
        }
        FMOD_CHANNEL* channel = nullptr;
        FMOD_System_PlaySound(system, FMOD_CHANNEL_FREE, sound, 1, &channel);
        FMOD_Channel_SetChannelGroup(channel, group);
        FMOD_Channel_SetLoopCount(channel, -1);
        FMOD_Channel_SetVolume(channel, 0.05f);
        FMOD_Channel_SetPaused(channel, 0);
        sounds.push_back(sound);
    }
    double mixer = 0, decoder = 0, wall = 0;
    unsigned long long frames = 0;
    for (auto _ : state)
    {
        double mixerStart = 0, decoderStart = 0;
        unsigned long long framesStart = 0;
        FmodStandIn::GetThreadTimes(system, &mixerStart, &decoderStart);
        FmodStandIn::GetDeliveredFrames(system, &framesStart);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        double mixerEnd = 0, decoderEnd = 0;
        unsigned long long framesEnd = 0;
        FmodStandIn::GetThreadTimes(system, &mixerEnd, &decoderEnd);
        FmodStandIn::GetDeliveredFrames(system, &framesEnd);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        mixer += mixerEnd - mixerStart;
        decoder += decoderEnd - decoderStart;
        frames += framesEnd - framesStart;
    }
    FMOD_System_Release(system);
    state.counters["mixer_core_percent"] = 100.0 * mixer / wall;
    state.counters["decoder_core_percent"] = 100.0 * decoder / wall;
    state.counters["x_plain_sum"] = mixer / PeerSeconds(static_cast<double>(frames));
}
BENCHMARK(MixerShareOfSixteenStreamsWithReverb)
    ->ArgNames({"wav_ogg_mp3", "source_rate"})
    ->ArgsProduct({{0, 1, 2}, {48000, 44100}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void PlainSixteenSourceSum(benchmark::State& state)
{
    std::vector<float> out(2 * kPeerFrames);
    for (auto _ : state)
        PlainSum(out);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPeerFrames);
}
BENCHMARK(PlainSixteenSourceSum)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
