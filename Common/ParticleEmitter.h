// Qel::ParticleEmitter: turns time into particles at a set rate, samples
// each from its random pairs, gives it one of its Qel::ParticleTemplate
// children, moves the particles every update (pulled by the
// Qel::ParticlesMagnet graphics beside it) and draws them as textured quads.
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
