/*
 * Samples random pairs from stream 0 and steps one particle through its life. Advance reads the
 * template's look at the particle's life fraction and integrates heading, wind, gravity and spin
 * over the step. It then fills the current zoom, aspect, colour and magnet amount, lets each
 * magnet record pull the particle through Pull, and moves the wander along a Catmull-Rom curve
 * through four random control points.
 */
#include "Common/Particle.h"
#include "Common/ParticleTemplate.h"
#include "Common/RandomStream.h"
#include <cmath>

namespace Qel
{
namespace
{
float Radians(float degrees)
{
    // The product is taken in double precision and only then rounded to float.
    return float(double(degrees) * 0.017453292519943295);
}

Vector2 Heading(float degrees)
{
    Vector2 result;
    result.y = FastSinCos(Radians(degrees), &result.x, false);
    return result;
}

float SumOfTwelve()
{
    // If RandFloat(0) is uniform over [0, 1), twelve draws sum to mean 6 and variance 1, so
    // subtracting 6 gives a roughly standard normal value bounded by -6 and 6.
    float sum = 0.0f;
    for (int i = 0; i < 12; ++i)
        sum += RandFloat(0);
    return sum - 6.0f;
}
} // namespace

float SampleUniform(const RandomPair& pair)
{
    // The variation is the full width here: with a draw in [0, 1), median 10 and variation 4 give
    // a value in [8, 12).
    return pair.median + (RandFloat(0) - 0.5f) * pair.variation;
}

float SampleNormal(const RandomPair& pair)
{
    // The variation acts as a standard deviation here, so median 10 and variation 4 give mostly
    // values from 6 to 14.
    return pair.median + SumOfTwelve() * pair.variation;
}

Vector2 RandomMotionPoint()
{
    const float angle = 6.2831855f * RandFloat(0);
    Vector2 point;
    point.y = FastSinCos(angle, &point.x, false);
    return point * std::fabs(2.0f * SumOfTwelve());
}

Particle::Particle()
    : particleTemplate(nullptr), direction(0), velocity(0), angularVelocity(0), windDirection(0),
      windAmount(0), gravityDirection(0), gravityAmount(0), gravitySpeed(0), gravityDisplacement(0),
      magnetAmount(0), currentMagnetAmount(0), zoom(1), currentZoom(1), aspectRatio(1), currentAspectRatio(1),
      orientation(0), spin(0), age(0), life(0.1f), randMotionRadius(0), randMotionSpeed(0), phase(0)
{
}

void Particle::SetTemplate(ParticleTemplate* value)
{
    particleTemplate = value;
    templateLife = value->GetLifeToken();
}

void Particle::Advance(float s, const MagnetRecord* magnets, int magnetCount)
{
    // The look is read at the life fraction reached before this step, so a new particle's first
    // step reads the look at 0.
    const ParticleLook look = particleTemplate->CalcLook(age / life);
    age += s;

    // The headings are computed from the angles before this step changes direction, so the
    // particle moves along its old direction.
    const Vector2 wind = Heading(windDirection);
    const Vector2 gravity = Heading(gravityDirection);
    const Vector2 heading = Heading(direction);

    direction += angularVelocity * look.angularVelocity * s;
    // Gravity accelerates gravitySpeed, which grows gravityDisplacement; the position then moves
    // by that displacement times s along the gravity heading.
    gravitySpeed += gravityAmount * look.gravityAmount * s;
    gravityDisplacement += gravitySpeed * s;
    position += heading * (velocity * look.velocity * s);
    position += wind * (windAmount * look.windAmount * s);
    position += gravity * (gravityDisplacement * s);
    orientation += spin * look.spin * s;

    currentZoom = zoom * look.scale;
    // Kept above zero because drawing divides the zoom by this ratio.
    currentAspectRatio = std::max(aspectRatio * look.aspectRatio, 0.001f);
    currentColor = color * look.color;
    currentMagnetAmount = magnetAmount * look.magnetAmount;

    for (int i = 0; i < magnetCount; ++i)
        Pull(magnets[i], s);

    const float speed = randMotionSpeed * look.randMotionSpeed;
    if (speed > 0.001f)
    {
        // At speed 0.5 and s 0.1 the phase grows by 0.05 per step, so a curve segment lasts 20
        // steps. On reaching 1 the points shift down, a new last point is drawn and any excess
        // over 1 is dropped.
        phase += speed * s;
        if (phase >= 1.0f)
        {
            controlPoints[0] = controlPoints[1];
            controlPoints[1] = controlPoints[2];
            controlPoints[2] = controlPoints[3];
            controlPoints[3] = RandomMotionPoint();
            phase = 0.0f;
        }
        const float radius = randMotionRadius * look.randMotionRadius;
        // Below this radius the offset keeps its last value.
        if (radius > 0.001f)
            offset =
                CatmullRom(phase, controlPoints[0], controlPoints[1], controlPoints[2], controlPoints[3]) *
                radius;
    }
}

void Particle::Pull(const MagnetRecord& magnet, float s)
{
    // In the magnet's space its rectangle spans from 0 to its size on each axis.
    Vector2 p = magnet.toMagnet.TransformVector(position);
    const float w = magnet.size.x, h = magnet.size.y;
    if (p.x > 0 && p.x < w && p.y > 0 && p.y < h)
    {
        // Strictly inside: to the nearest edge, ties left, top, right, bottom.
        if (p.y > p.x && w - p.x > p.x && h - p.y > p.x)
            p.x = 0;
        else if (p.x > p.y && w - p.x > p.y && h - p.y > p.y)
            p.y = 0;
        else if (p.x > w - p.x && p.y > w - p.x && h - p.y > w - p.x)
            p.x = w;
        else
            p.y = h;
    }
    else
    {
        // On or outside the boundary the point is clamped to the nearest point of the rectangle.
        p.x = p.x < 0 ? 0 : (p.x > w ? w : p.x);
        p.y = p.y < 0 ? 0 : (p.y > h ? h : p.y);
    }

    Vector2 d = magnet.fromMagnet.TransformVector(p) - position;
    const float d2 = d.x * d.x + d.y * d.y;
    // On the target there is no direction to go, and the attenuation would
    // divide by zero.
    if (!(d2 > 0.0f))
        return;
    d.Normalize();
    float strength = magnet.strength;
    if (magnet.attenuation > 0.0001f)
        strength = magnet.strength / std::pow(d2, magnet.attenuation * 0.5f);
    float step = currentMagnetAmount * strength * s;
    // The step is capped at the distance, so the particle lands on the target instead of passing
    // it.
    if (step * step > d2)
        step = std::sqrt(d2);
    position += d * step;
}
} // namespace Qel
