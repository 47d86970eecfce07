// One frame of a scene of 10,000 actors with two animators each (a float and
// a Vector2 track of five keys), against its peer: the same key search and
// blend over plain arrays, without actors, reflection or virtual calls.
#include "Common/Actor.h"
#include "tests/scene/SceneTestClasses.h"
#include <algorithm>
#include "bench/RatioReporter.h"
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Keys are animation frames. The plain loop maps 1000 ms to 20 frames, so the last key, 40, falls
// at 2000 ms.
const int ActorCount = 10000;
const int FrameMs = 16;
const int Keys[] = {0, 10, 20, 30, 40};

std::unique_ptr<QelTest::Group> MakeScene()
{
    // Each sprite's keys are shifted by its index `i`, so no two actors share values. Alpha blends
    // linearly and Offset by spline, so both interpolation paths are exercised.
    auto root = std::make_unique<QelTest::Group>();
    for (int i = 0; i < ActorCount; ++i)
    {
        auto* sprite = new QelTest::Sprite;
        root->actors.Add(sprite);
        // The casts rely on Create returning an animator whose value type matches the named
        // property.
        auto* alpha = static_cast<Qel::TypedAnimator<float>*>(sprite->animators.Create("Alpha"));
        auto* offset = static_cast<Qel::TypedAnimator<Qel::Vector2>*>(sprite->animators.Create("Offset"));
        for (int frame : Keys)
        {
            alpha->GetKeys().SetKey(frame, float(frame + i), Qel::INTERPOLATION_LINEAR);
            offset->GetKeys().SetKey(frame, Qel::Vector2(float(frame), float(i)), Qel::INTERPOLATION_SPLINE);
        }
    }
    root->PlayAnimation(0);
    return root;
}

void SceneFrame(benchmark::State& state)
{
    std::unique_ptr<QelTest::Group> root = MakeScene();
    for (auto _ : state)
    {
        // Loops inside the keyed range: 40 frames = 2000 ms.
        if (root->GetCurrentTime() >= 2000)
            root->SetCurrentTime(0);
        root->SafeUpdate(FrameMs);
        root->Sweep();
    }
    state.SetItemsProcessed(state.iterations() * ActorCount);
}

// One actor's tracks as parallel arrays indexed by key. The two Value fields keep each frame's
// result, as the animators would.
struct PlainTrack
{
    std::vector<int> frames;
    std::vector<float> alpha;
    std::vector<Qel::Vector2> offset;
    float alphaValue = 0;
    Qel::Vector2 offsetValue;
};

void PlainFrame(benchmark::State& state)
{
    std::vector<PlainTrack> tracks(ActorCount);
    for (int i = 0; i < ActorCount; ++i)
        for (int frame : Keys)
        {
            tracks[i].frames.push_back(frame);
            tracks[i].alpha.push_back(float(frame + i));
            tracks[i].offset.push_back(Qel::Vector2(float(frame), float(i)));
        }
    int time = 0;
    for (auto _ : state)
    {
        // Steps of 16 ms reach 2000 exactly after 125 frames and then wrap to 0, matching the
        // scene's reset.
        time = time >= 2000 ? 0 : time + FrameMs;
        // For example, 1000 ms gives frame 20.
        const float frame = float(time * 20) * 0.001f;
        for (PlainTrack& track : tracks)
        {
            // `k` is the last key at or before `frame`, clamped to 0. At frame 25, upper_bound
            // points at key 30 (index 3), so `k` is 2 (key 20).
            const auto it = std::upper_bound(track.frames.begin(), track.frames.end(), int(frame));
            const size_t k = size_t(std::max<std::ptrdiff_t>(it - track.frames.begin() - 1, 0));
            // At or past the last key (frame 40), both values hold the last key's.
            if (k + 1 >= track.frames.size())
            {
                track.alphaValue = track.alpha[k];
                track.offsetValue = track.offset[k];
                continue;
            }
            // The position inside the segment: frame 25 gives (25 - 20) / 10 = 0.5.
            const float t = (frame - float(track.frames[k])) / float(track.frames[k + 1] - track.frames[k]);
            track.alphaValue = track.alpha[k] * (1 - t) + track.alpha[k + 1] * t;
            const size_t last = track.frames.size() - 1;
            // Catmull-Rom needs a neighbour on each side, so indices clamp at the ends; with `k`
            // 0, key 0 serves as both the first and second point.
            track.offsetValue = Qel::CatmullRom(t, track.offset[k ? k - 1 : 0], track.offset[k],
                                                track.offset[k + 1], track.offset[std::min(k + 2, last)]);
        }
        // Keeps the blended values from being optimised away, since nothing reads them.
        benchmark::DoNotOptimize(tracks.data());
    }
    state.SetItemsProcessed(state.iterations() * ActorCount);
}

BENCHMARK(SceneFrame)->Name("Frame/Scene")->Unit(benchmark::kMillisecond);
BENCHMARK(PlainFrame)->Name("Frame/PlainArrays")->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    // The line is printed only when both benchmarks ran; a filter can leave one out.
    return RunBenchmarksWithRatio(
        argc, argv, "Frame/Scene", "Frame/PlainArrays",
        [](double time, double ratio)
        {
            std::printf("Scene of %d actors: %.3f ms per frame, %.2f x the time of plain arrays\n",
                        ActorCount, time, ratio);
        });
}
