// A big scene at full speed: one frame (update, then drawing by the Direct3D
// renderer over the stand-in into an 800x600 window) of 5,000 animated
// images and 100 particle emitters under one parent, against the same scene
// with the emitters taken out. The difference is the emitters' share of the
// frame: their particles, and each update's walk over their siblings for
// magnets. The two kinds of frame are drawn in turn, each timed on its own,
// so that a slow spell of a shared machine falls on both alike.
// In the same run, DynamicCast against a plain dynamic_cast over the
// scene's images: to a class they are not (the magnet walk's case) and to
// one they are.
#include "Common/Image.h"
#include "Common/MemoryManager.h"
#include "Common/ParticleEmitter.h"
#include "Common/ParticleTemplate.h"
#include "Common/ParticlesMagnet.h"
#include "Common/RandomStream.h"
#include "Platforms/Linux/D3D8/D3D8.h"
#include "Common/Animator.h"
#include "bench/DotFolder.h"
#include "bench/SceneFrame.h"
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
const int Width = 800;
const int Height = 600;
const int Images = 5000;
const int Emitters = 100;
const int FrameMs = 16;
const int LoopMs = 2000; // the images' keys run over 40 frames

// 16x16 images on a grid, each gliding 40 pixels right and back; emitters
// spread between them, two 8x8 sparks a second each, living a second.
std::unique_ptr<Qel::Graphic> MakeScene()
{
    Qel::SetRand(7, 0);
    auto root = std::make_unique<Qel::Graphic>();
    root->compound = true;
    root->size = Qel::Vector2(float(Width), float(Height));
    for (int i = 0; i < Images; ++i)
    {
        auto* image = new Qel::Image;
        image->SetTexturePath("dot.png");
        image->size = Qel::Vector2(16, 16);
        const Qel::Vector2 place(float(i % 100 * 8), float(i / 100 * 12));
        image->position = place;
        root->actors.Add(image);
        auto* glide = static_cast<Qel::TypedAnimator<Qel::Vector2>*>(image->animators.Create("Position"));
        glide->GetKeys().SetKey(0, place, Qel::INTERPOLATION_LINEAR);
        glide->GetKeys().SetKey(20, place + Qel::Vector2(40, 0), Qel::INTERPOLATION_LINEAR);
        glide->GetKeys().SetKey(40, place, Qel::INTERPOLATION_LINEAR);
    }
    for (int i = 0; i < Emitters; ++i)
    {
        auto* emitter = new Qel::ParticleEmitter;
        emitter->position = Qel::Vector2(float(40 + i % 10 * 76), float(30 + i / 10 * 60));
        emitter->size = Qel::Vector2(0, 0);
        emitter->number = 2;
        emitter->life = Qel::RandomPair(1, 0);
        emitter->velocity = Qel::RandomPair(30, 10);
        root->actors.Add(emitter);
        auto* look = new Qel::ParticleTemplate;
        look->SetTexturePath("dot.png");
        emitter->actors.Add(look);
    }
    root->PlayAnimation(0);
    // A second of updates: the emitters hold as many sparks as they make.
    for (int i = 0; i < 1000 / FrameMs; ++i)
        root->SafeUpdate(FrameMs);
    return root;
}

double ProcessSeconds()
{
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// One frame of the scene; its process CPU time (a drawing thread draws it).
double Frame(Qel::Graphic& root)
{
    const double start = ProcessSeconds();
    if (root.GetCurrentTime() >= LoopMs)
        root.SetCurrentTime(0);
    SceneFrame(root, FrameMs, Width, Height);
    return ProcessSeconds() - start;
}

// A few frames of the scene with its emitters and without them per
// iteration, which first taking turns: each kind of frame follows its own as
// in a game, and each run of them is near the other's in time. The emitters
// are taken out of the tree between runs and put back: both kinds draw the
// very same images from the same memory (two scenes built apart differ by
// about 2 % of a frame, the one built second the faster). The first frame
// after each change is not timed: putting 100 emitters back costs it a
// millisecond, which no frame of a game without such changes pays.
void Frames(benchmark::State& state)
{
    const int run = 20;
    std::unique_ptr<Qel::Graphic> scene = MakeScene();
    std::vector<Qel::Actor*> out; // the emitters, while taken out, last first
    const auto takeOut = [&]
    {
        while (scene->actors.GetCount() > uint32_t(Images))
            out.push_back(scene->actors.Extract(scene->actors.GetCount() - 1));
    };
    const auto putBack = [&]
    {
        for (; !out.empty(); out.pop_back())
            scene->actors.Add(out.back());
    };
    double without = 0, with = 0;
    bool emittingFirst = false;
    for (auto _ : state)
    {
        for (int turn = 0; turn < 2; ++turn)
        {
            const bool emitting = (turn == 0) == emittingFirst;
            if (emitting)
                putBack();
            else
                takeOut();
            Frame(*scene);
            for (int i = 0; i < run; ++i)
                (emitting ? with : without) += Frame(*scene);
        }
        emittingFirst = !emittingFirst;
    }
    putBack();
    const double frames = double(state.iterations()) * run;
    state.counters["without_ms"] = without / frames * 1e3;
    state.counters["with_ms"] = with / frames * 1e3;
    state.counters["share_%"] = with > 0 ? 100.0 * (with - without) / with : 0.0;
}

// The scene's images as the walk meets them.
std::vector<Qel::Object*>& Siblings()
{
    static std::vector<Qel::Object*> siblings;
    static std::vector<std::unique_ptr<Qel::Image>> owned;
    if (owned.empty())
        for (int i = 0; i < Images; ++i)
        {
            owned.emplace_back(new Qel::Image);
            siblings.push_back(owned.back().get());
        }
    return siblings;
}

template <class T, class Cast> void Casts(benchmark::State& state, Cast cast)
{
    const std::vector<Qel::Object*>& siblings = Siblings();
    for (auto _ : state)
    {
        int found = 0;
        for (Qel::Object* object : siblings)
            found += cast(object) != nullptr;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(siblings.size()));
}

void DynamicCastMiss(benchmark::State& state)
{
    Casts<Qel::ParticlesMagnet>(state,
                                [](Qel::Object* o) { return Qel::DynamicCast<Qel::ParticlesMagnet>(o); });
}

void PlainCastMiss(benchmark::State& state)
{
    Casts<Qel::ParticlesMagnet>(state, [](Qel::Object* o) { return dynamic_cast<Qel::ParticlesMagnet*>(o); });
}

void DynamicCastHit(benchmark::State& state)
{
    Casts<Qel::Graphic>(state, [](Qel::Object* o) { return Qel::DynamicCast<Qel::Graphic>(o); });
}

void PlainCastHit(benchmark::State& state)
{
    Casts<Qel::Graphic>(state, [](Qel::Object* o) { return dynamic_cast<Qel::Graphic*>(o); });
}

// Process CPU time: a drawing thread draws the frames. Repeated: the
// median of the repetitions counts.
BENCHMARK(Frames)
    ->Name("Frame/ImagesAndEmittersInTurn")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->MinTime(2.0)
    ->Repetitions(10);
BENCHMARK(PlainCastMiss)->Name("Cast/dynamic_cast/ToMagnet");
BENCHMARK(DynamicCastMiss)->Name("Cast/DynamicCast/ToMagnet");
BENCHMARK(PlainCastHit)->Name("Cast/dynamic_cast/ToGraphic");
BENCHMARK(DynamicCastHit)->Name("Cast/DynamicCast/ToGraphic");
// Keeps the least CPU time of each benchmark's runs, and the frames' counters
// of each repetition.
class Reporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
            {
                const double time = run.GetAdjustedCPUTime();
                auto found = least.find(run.run_name.function_name);
                if (found == least.end() || time < found->second)
                    least[run.run_name.function_name] = time;
                for (const auto& counter : run.counters)
                    counters[counter.first].push_back(counter.second.value);
            }
    }

    bool Times(const std::string& name, const std::string& peer, double& time, double& peerTime) const
    {
        const auto own = least.find(name);
        const auto other = least.find(peer);
        if (own == least.end() || other == least.end() || other->second <= 0)
            return false;
        time = own->second;
        peerTime = other->second;
        return true;
    }

    // The median of a counter over the repetitions; false when none ran.
    bool Median(const std::string& name, double& median) const
    {
        const auto found = counters.find(name);
        if (found == counters.end() || found->second.empty())
            return false;
        std::vector<double> values = found->second;
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
        return true;
    }

private:
    std::map<std::string, double> least;
    std::map<std::string, std::vector<double>> counters;
};
// Runs every benchmark, then prints the emitters' share and the casts' ratios.
void RunAll(int argc, char** argv)
{
    std::vector<char*> arguments(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave.data());
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double with = 0, without = 0, share = 0;
    if (reporter.Median("with_ms", with) && reporter.Median("without_ms", without) &&
        reporter.Median("share_%", share))
        std::printf("%d images and %d emitters: %.2f ms of CPU a frame, %.2f ms without the emitters: the "
                    "emitters take %.1f %% of the frame (medians of the repetitions)\n",
                    Images, Emitters, with, without, share);
    for (const char* target : {"ToMagnet", "ToGraphic"})
    {
        double own = 0, plain = 0;
        if (reporter.Times(std::string("Cast/DynamicCast/") + target,
                           std::string("Cast/dynamic_cast/") + target, own, plain))
            std::printf("DynamicCast %s: %.2f x the time of dynamic_cast\n", target, own / plain);
    }
    benchmark::Shutdown();
}
} // namespace

int main(int argc, char** argv)
{
    Qel::MemoryManager::CreateHeap(3, 314572800, "Common", 4, 11, 20);
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    {
        // A soft 8x8 dot for the images and the sparks.
        DotFolder data("bench_big_scene", "dot.png", 8, 255, 220, 160, Width, Height);
        // One drawing thread: the frame's CPU is then its work, not the
        // waits of many threads on a busy machine.
        D3D8StandIn::SetThreadCount(1);
        RunAll(argc, argv);
    }
    std::fflush(nullptr);
    std::_Exit(0);
}
