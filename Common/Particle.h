// One particle of an emitter: a plain record that its template's look, its
// velocity, wind, gravity, nearby magnets, spin and a smooth random wander
// move over its life. All rates are per second.
#pragma once
#include "Common/Math.h"
#include <memory>

namespace Qel
{
class ParticleTemplate;

// A magnet as the particles of one update see it: the transforms between
// particle space and the magnet's own space, its size and its pull.
struct MagnetRecord
{
    Matrix32 toMagnet;
    Matrix32 fromMagnet;
    Vector2 size;
    float attenuation;
    float strength;
};

// Random pairs drawn from random stream 0.
float SampleUniform(const RandomPair& pair);
float SampleNormal(const RandomPair& pair);
// A random direction times |2 × a normal draw|: the wander's control points.
Vector2 RandomMotionPoint();

struct Particle
{
    Particle();

    // Whether the template still exists: particles of a destroyed template
    // are dropped without touching it.
    bool HasTemplate() const { return !templateLife.expired(); }
    void SetTemplate(ParticleTemplate* value);

    // Ages the particle by `s` seconds and moves it; `s` 0 and no magnets
    // only fill the current values from the look.
    void Advance(float s, const MagnetRecord* magnets, int magnetCount);
    // Towards the magnet's rectangle; a particle on its target stays.
    void Pull(const MagnetRecord& magnet, float s);

    ParticleTemplate* particleTemplate;
    std::weak_ptr<const void> templateLife;
    Vector2 position;
    float direction;
    float velocity;
    float angularVelocity;
    float windDirection;
    float windAmount;
    float gravityDirection;
    float gravityAmount;
    float gravitySpeed;
    float gravityDisplacement;
    float magnetAmount;
    float currentMagnetAmount;
    float zoom;
    float currentZoom;
    float aspectRatio;
    float currentAspectRatio;
    float orientation;
    float spin;
    float age;
    float life;
    Color color;
    Color currentColor;
    float randMotionRadius;
    float randMotionSpeed;
    Vector2 controlPoints[4];
    // 0 to 1 between the middle two control points.
    float phase;
    // Added to the position when drawing only.
    Vector2 offset;
};
} // namespace Qel
