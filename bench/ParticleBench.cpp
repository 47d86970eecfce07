// How many particles of one emitter fit in a frame at 60 frames per second:
// one frame (update, then drawing by the Direct3D renderer over the stand-in
// into an 800x600 window) of an emitter holding a steady 2,000 particles of
// a 32x32 texture. Its peer moves as many plain records by their velocity
// and spin and draws them through the same renderer call.
#include "Common/MemoryManager.h"
#include "Common/ParticleEmitter.h"
#include "Common/ParticleTemplate.h"
#include "Common/RandomStream.h"
#include "bench/DotFolder.h"
#include "bench/RatioReporter.h"
#include "bench/SceneFrame.h"
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
const int Width = 800;
const int Height = 600;
const int Particles = 2000;
const int FrameMs = 16;

void EmitterFrame(benchmark::State& state)
{
    Qel::SetRand(7, 0);
    Qel::Graphic root;
    root.compound = true;
    root.size = Qel::Vector2(float(Width), float(Height));
    auto* emitter = new Qel::ParticleEmitter;
    emitter->position = Qel::Vector2(400, 300);
    emitter->size = Qel::Vector2(0, 0);
    emitter->number = float(Particles);
    emitter->life = Qel::RandomPair(1, 0);
    emitter->velocity = Qel::RandomPair(150, 50);
    emitter->spin = Qel::RandomPair(90, 45);
    emitter->randMotionSpeed = Qel::RandomPair(1, 0.5f);
    root.actors.Add(emitter);
    auto* look = new Qel::ParticleTemplate;
    look->SetTexturePath("spark.png");
    emitter->actors.Add(look);
    // A second of updates: as many are born as die.
    for (int i = 0; i < 1000 / FrameMs; ++i)
        root.SafeUpdate(FrameMs);
    for (auto _ : state)
        SceneFrame(root, FrameMs, Width, Height);
    state.counters["particles"] = double(emitter->GetParticles().size());
}

struct PlainParticle
{
    Qel::Vector2 position;
    Qel::Vector2 velocity;
    float orientation;
    float spin;
    float age;
};

void PlainFrame(benchmark::State& state)
{
    Qel::ManagedTexture* texture = Qel::TextureManager::GetInstance()->GetTexture("spark");
    std::vector<PlainParticle> particles(Particles);
    for (size_t i = 0; i < particles.size(); ++i)
    {
        const float angle = float(i) * 0.618f * 6.2831855f;
        particles[i] = {
            {400, 300}, {150 * std::cos(angle), 150 * std::sin(angle)}, 0, 90, float(i) / Particles};
    }
    const float s = FrameMs * 0.001f;
    PlatformRenderer* renderer = RendererSubsystem.GetInstance();
    for (auto _ : state)
    {
        for (PlainParticle& p : particles)
        {
            p.age += s;
            if (p.age > 1)
            {
                p.age = 0;
                p.position = Qel::Vector2(400, 300);
            }
            p.position += p.velocity * s;
            p.orientation += p.spin * s;
        }
        BeginBenchFrame(Width, Height);
        renderer->SetBlendFunc(4, 5);
        for (const PlainParticle& p : particles)
            renderer->DrawTexturedRectCentered(texture, p.position, Qel::Vector2(32, 32), Qel::Vector2(0, 0),
                                               Qel::Vector2(1, 1), p.orientation, Qel::Vector2(1, 1),
                                               Qel::Color(0xFFFFFFFFu), 0);
        renderer->EndFrame();
    }
    texture->Release();
    state.counters["particles"] = double(particles.size());
}

// The peer first, so that each run of the emitter has its peer's time.
BENCHMARK(PlainFrame)->Name("Frame/PlainArray")->Unit(benchmark::kMillisecond);
BENCHMARK(EmitterFrame)->Name("Frame/Emitter")->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    Qel::MemoryManager::CreateHeap(3, 314572800, "Common", 4, 11, 20);
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    int result = 0;
    {
        // A soft round spark.
        DotFolder data("bench_particles", "spark.png", 32, 255, 200, 120, Width, Height);
        result = RunBenchmarksWithRatio(
            argc, argv, "Frame/Emitter", "Frame/PlainArray",
            [](double time, double ratio)
            {
                std::printf(
                    "emitter of %d particles (32x32, %dx%d): %.2f ms per frame, %.0f particles within a "
                    "60 fps frame, %.2f x the time of a plain array\n",
                    Particles, Width, Height, time, Particles * (1000.0 / 60.0) / time, ratio);
            });
    }
    std::fflush(nullptr);
    std::_Exit(result);
}
