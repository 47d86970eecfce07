// Particle effects for tests: an emitter with one template under a root
// graphic, random stream 0 seeded, and the application's frame rate pinned.
#pragma once
#include "Common/FrameTimer.h"
#include "Common/Graphic.h"
#include "Common/ParticleEmitter.h"
#include "Common/ParticleTemplate.h"
#include "Common/RandomStream.h"
#include <memory>

namespace QelTest
{
// An application frame timer that has ticked steadily at `fps` for two
// seconds (it then reports fps - 1); made the application's while it lives.
class PinnedFrameRate
{
public:
    explicit PinnedFrameRate(int fps) : timer(&Counter, &Frequency)
    {
        for (int i = 0; i <= 2 * fps + 1; ++i)
        {
            now += Frequency() / fps;
            timer.Update();
        }
        Qel::FrameTimer::SetApplicationTimer(&timer);
    }
    ~PinnedFrameRate() { Qel::FrameTimer::SetApplicationTimer(nullptr); }

    PinnedFrameRate(const PinnedFrameRate&) = delete;
    PinnedFrameRate& operator=(const PinnedFrameRate&) = delete;

private:
    static int64_t Counter() { return now; }
    static int64_t Frequency() { return 1200000; }

    static inline int64_t now = 1;
    Qel::FrameTimer timer;
};

struct Effect
{
    explicit Effect(unsigned seed = 1234)
    {
        root.reset(new Qel::Graphic);
        root->compound = true;
        root->size = Qel::Vector2(200, 200);
        emitter = new Qel::ParticleEmitter;
        root->actors.Add(emitter);
        look = new Qel::ParticleTemplate;
        emitter->actors.Add(look);
        Qel::SetRand(seed, 0);
    }

    void Run(int updates, int ms)
    {
        for (int i = 0; i < updates; ++i)
            root->Update(ms);
    }

    size_t Count() const { return emitter->GetParticles().size(); }
    const Qel::Particle& First() const { return emitter->GetParticles().front(); }

    std::unique_ptr<Qel::Graphic> root;
    Qel::ParticleEmitter* emitter;
    Qel::ParticleTemplate* look;
};
} // namespace QelTest
