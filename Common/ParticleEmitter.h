// Qel::ParticleEmitter: turns time into particles at a set rate, samples
// each from its random pairs, gives it one of its Qel::ParticleTemplate
// children, moves the particles every update (pulled by the
// Qel::ParticlesMagnet graphics beside it) and draws them as textured quads.
//
// In qel_scene (fragment 59-particles), with ParticleTemplate (the texture through ImageTexture, the
// multipliers and colour, the look table made once from its animators' keys), ParticlesMagnet and Particle
// (the particle record, its step, magnet pull and random wander; random pairs drawn from random stream 0).
// - Particles draw as centred textured rectangles. The walk over the siblings for magnets is kept until the
//   parent's child list changes, which ActorCollection::GetVersion tells; an update's hundred magnet
//   records are made only as they are filled, and the emitter's own transform is worked out only when there
//   is a magnet.
// - The frame rate comes from the application's frame timer (FrameTimer::SetApplicationTimer); with none
//   registered the rate counts as 45 or more.
// - Hostile data: the particles owed in one update are counted at once and capped at 65,536 (a non-finite
//   debt is dropped), and so are the live particles of one emitter (none are made while it has that many);
//   a particle on its magnet target does not move; look-table times saturate at 32 bits; particles hold an
//   expiring token of their template, so those of a destroyed template are dropped without touching it.
//
// Tests: test_particles (tests/scene/ParticleRegistration_test.cpp, ParticleEmitter_test.cpp,
// ParticleSimulation_test.cpp; ParticleTestSupport.h seeds the stream and pins the frame rate through a
// fake counter; ParticleRender_test.cpp against tests/scene/reference/particles.png;
// RegistrationTestSupport.h checks a class's registration row); test_particles_e2e
// (tests/e2e/ParticleScene_test.cpp: a seeded scene with an emitter, a magnet and a mesh the script bends,
// run by the real brisko on the frame-driven clock; three captured frames against
// tests/e2e/reference/particle_scene_*.png). Fuzz: seeds particles, particles_extreme (huge speed and life,
// odd shapes and linkage, magnets without area), particles_flood (a keyed Number of 1e30 for one update:
// the cap), particles_live_cap (a Number of 1e9 every update: the cap on live particles) of
// fuzz_scene_archive. Benchmarks: bench_particles (bench/ParticleBench.cpp): one frame (update, drawing
// into an 800x600 window over the Direct3D stand-in) of an emitter with a steady 2,000 particles of a 32x32
// texture, and how many would fit a 60 fps frame, against the same count of plain records moved and drawn
// through the same renderer call. bench_big_scene (bench/BigSceneBench.cpp): the CPU of a frame of 5,000
// animated images and 100 emitters under one parent against the same scene with the emitters taken out of
// the tree (so both draw the same images from the same memory: two scenes built apart differ by about 2 %),
// runs of 20 frames of each in turn, each frame timed and the first after a change left out (the emitters'
// share, the median of 10 repetitions), and Qel::DynamicCast against dynamic_cast over the images. Both
// draw a generated soft dot from a temporary folder (bench/DotFolder.h, which also starts the rendering
// layer headless) and draw a scene's frame the same way (bench/SceneFrame.h).
#pragma once
#include "Common/Graphic.h"
#include "Common/Particle.h"
#include <list>
#include <string>
#include <vector>

namespace Qel
{
class ParticleEmitter : public AnimableClass<ParticleEmitter, Graphic>
{
public:
    // At most this many magnets act on one emitter.
    static const int MaxMagnets = 100;
    // At most this many particles are made in one update; the rest owed is
    // dropped.
    static const int MaxEmittedPerUpdate = 65536;
    // At most this many particles live at once; none are made while there
    // are, and what is owed meanwhile is dropped.
    static const int MaxLiveParticles = 65536;

    ParticleEmitter();
    ~ParticleEmitter() override;

    void Update(int32_t timeDelta) override;
    void RenderInContext(const RenderContext& context) override;
    // The emitter's own blend mode, also BLEND_DEFAULT: never the parent's.
    void TransformRenderContext(RenderContext& out, const RenderContext& parentContext) override;

    // One new particle, born and given its first look; false when none can be
    // made (no usable template, no emission type).
    bool CreateParticle(Particle& particle);
    // The magnets beside the emitter, in its parent's child order, each
    // record made in `magnets` as it is filled (the rest is left as it is).
    int GatherMagnets(MagnetRecord magnets[MaxMagnets]);

    const std::list<Particle>& GetParticles() const { return particles; }
    float GetAccumulator() const { return accumulator; }

    EmitterShape shape;
    EmissionType emissionType;
    ParticlesLinkage particlesLinkage;
    float number;
    float speed;
    RandomPair windDirection;
    RandomPair windAmount;
    RandomPair gravityDirection;
    RandomPair gravityAmount;
    RandomPair orientation;
    RandomPair direction;
    RandomPair life;
    RandomPair zoom;
    RandomPair aspectRatio;
    RandomPair velocity;
    RandomPair spin;
    RandomPair magnetAmount;
    RandomPair angularVelocity;
    RandomPair randMotionRadius;
    RandomPair randMotionSpeed;

    // When false, emitters make no particles; the live ones run on.
    static bool globalEnabled;

    static void Register();
    static void SetMetadata(std::string text);

private:
    void Emit(float owed);

    std::list<Particle> particles;
    // Particles owed, fractions included.
    float accumulator;
    // The magnets among the parent's children, in child order, as the last
    // walk over them found them: walked again only when the parent or its
    // list of children changes, not by every emitter in every update.
    struct MagnetWalk
    {
        const Actor* parent = nullptr;
        uint32_t parentStamp = 0;
        uint64_t version = 0;
        std::vector<Actor*> magnets;
    };
    MagnetWalk magnetWalk;
};
} // namespace Qel

QEL_DECLARE_CLASS(Qel::ParticleEmitter, Qel::Graphic);
