/*
 * Turns a template's key-frame animation into a table of sampled looks, and gives a particle of a
 * given age the look blended between the two keys around it. BuildLookTable gathers every
 * animator's key times in milliseconds, sorts them and drops duplicates. It then applies the
 * animators at each time and snapshots the multiplier fields. GetLookTable builds that table once
 * and keeps it, and CalcLook scales the age by the last key's time to find a segment. Register
 * exposes the multipliers and colour as fields that float and colour animators can drive, with
 * editor metadata.
 */
#include "Common/ParticleTemplate.h"
#include "Common/AnimatablePropertyRegistry.h"
#include "Common/Animator.h"
#include "Common/PropertyInfo.h"
#include <algorithm>
#include <cmath>
#include <limits>

QEL_IMPLEMENT_CLASS(Qel::ParticleTemplate, Qel::Actor, &Qel::ParticleTemplate::Register);

namespace Qel
{
namespace
{
// Key frames of files can be anywhere in 32 bits; their times saturate.
int32_t KeyTime(int32_t frame)
{
    // Widened to 64 bits before multiplying so that a large frame number cannot overflow; each
    // frame is 50 ms, so frame 3 gives 150, and a result beyond the 32-bit range is clamped to its
    // end.
    const int64_t ms = int64_t(frame) * 1000 / 20;
    return int32_t(
        std::clamp<int64_t>(ms, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

float Blend(float a, float b, float u)
{
    return a * (1.0f - u) + b * u;
}

// Every property mixes linearly, u = 0 giving a and u = 1 giving b; the time stays a's, the start
// of the segment, and colour goes through Lerp.
ParticleLook Blend(const ParticleLook& a, const ParticleLook& b, float u)
{
    ParticleLook look;
    look.time = a.time;
    look.scale = Blend(a.scale, b.scale, u);
    look.aspectRatio = Blend(a.aspectRatio, b.aspectRatio, u);
    look.velocity = Blend(a.velocity, b.velocity, u);
    look.spin = Blend(a.spin, b.spin, u);
    look.angularVelocity = Blend(a.angularVelocity, b.angularVelocity, u);
    look.randMotionRadius = Blend(a.randMotionRadius, b.randMotionRadius, u);
    look.randMotionSpeed = Blend(a.randMotionSpeed, b.randMotionSpeed, u);
    look.gravityAmount = Blend(a.gravityAmount, b.gravityAmount, u);
    look.windAmount = Blend(a.windAmount, b.windAmount, u);
    look.magnetAmount = Blend(a.magnetAmount, b.magnetAmount, u);
    look.color = Lerp(a.color, b.color, u);
    return look;
}
} // namespace

// Every multiplier starts at 1 and colour has all bits set; life owns a throwaway char only so
// that weak tokens taken from it expire with this object.
ParticleTemplate::ParticleTemplate()
    : scale(1.0f), aspectRatio(1.0f), velocity(1.0f), spin(1.0f), angularVelocity(1.0f),
      randMotionRadius(1.0f), randMotionSpeed(1.0f), gravityAmount(1.0f), windAmount(1.0f),
      magnetAmount(1.0f), color(0xFFFFFFFFu), looksBuilt(false), life(std::make_shared<char>())
{
}

ParticleTemplate::~ParticleTemplate() = default;

void ParticleTemplate::SetTexturePath(const std::string& path)
{
    texture.SetPath(path, *this);
}

void ParticleTemplate::OnBasePathChanged()
{
    // The texture re-resolves its path against the new base before the base class reacts to the
    // change.
    texture.Resolve(*this);
    Actor::OnBasePathChanged();
}

void ParticleTemplate::AcquireResources()
{
    // A template that is not presented keeps its texture unacquired, while release below runs
    // unconditionally.
    if (IsPresented())
        texture.Acquire();
}

void ParticleTemplate::ReleaseResources()
{
    texture.Release();
}

ParticleLook ParticleTemplate::CurrentLook() const
{
    ParticleLook look;
    look.time = 0;
    look.scale = scale;
    look.aspectRatio = aspectRatio;
    look.velocity = velocity;
    look.spin = spin;
    look.angularVelocity = angularVelocity;
    look.randMotionRadius = randMotionRadius;
    look.randMotionSpeed = randMotionSpeed;
    look.gravityAmount = gravityAmount;
    look.windAmount = windAmount;
    look.magnetAmount = magnetAmount;
    look.color = color;
    return look;
}

void ParticleTemplate::BuildLookTable()
{
    // Collects the key times of every non-null animator; keys that several animators share become
    // one row after the sort and unique below.
    std::vector<int32_t> times;
    for (uint32_t i = 0; i < animators.GetCount(); ++i)
        if (const Animator* animator = animators[i])
            for (uint32_t k = 0; k < animator->GetKeyCount(); ++k)
                times.push_back(KeyTime(animator->GetFrameNumber(k)));
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());

    looks.clear();
    for (int32_t time : times)
    {
        // Relies on ApplyAnimators writing the animated fields for this time, so that CurrentLook
        // reads what the animation gives there.
        ApplyAnimators(time);
        ParticleLook look = CurrentLook();
        look.time = time;
        looks.push_back(look);
    }
    // Set even when the table is empty, so a template without keys is not rebuilt on every call.
    looksBuilt = true;
}

const std::vector<ParticleLook>& ParticleTemplate::GetLookTable()
{
    if (!looksBuilt)
        BuildLookTable();
    return looks;
}

ParticleLook ParticleTemplate::CalcLook(float t)
{
    const std::vector<ParticleLook>& table = GetLookTable();
    // With no key or only one there is nothing to blend, so the template's present field values
    // are returned.
    if (table.size() < 2)
        return CurrentLook();
    // The age is taken as a fraction of the last key's time: with keys at 0, 500 and 1000 ms, t =
    // 0.3 gives 300.
    const double scaled = double(table.back().time) * double(t);
    // Also catches NaN: the last key.
    if (!(scaled < double(table.back().time)))
        return table.back();
    // Saturates instead of converting an out-of-range double, which is undefined behaviour; values
    // above the range were already sent to the last key.
    const int32_t f = scaled <= double(std::numeric_limits<int32_t>::min())
                          ? std::numeric_limits<int32_t>::min()
                          : int32_t(scaled);
    // A negative age, or one that falls before a first key later than 0, holds the first key.
    if (f < table.front().time)
        return table.front();
    for (size_t k = 0; k + 1 < table.size(); ++k)
    {
        const ParticleLook& a = table[k];
        const ParticleLook& b = table[k + 1];
        if (a.time <= f && f < b.time)
        {
            // The differences are taken in 64 bits so that keys at both ends of the int32 range
            // cannot overflow; 300 between keys at 0 and 500 gives u = 0.6.
            const float u = float(double(int64_t(f) - a.time) / double(int64_t(b.time) - a.time));
            return Blend(a, b, u);
        }
    }
    // Reached when truncation toward zero lifts a negative scaled value onto the last key's time:
    // keys at -1000 and -500 with t = 1.001 give -500.5, which becomes -500.
    return table.back();
}

void ParticleTemplate::Register()
{
    ClassInfo* info = GetStaticClassInfo();
    ClassInfo* floats = TypedAnimator<float>::GetStaticClassInfo();
    RegisterClassProperty<std::string, ParticleTemplate>("TexturePath", &ParticleTemplate::GetTexturePath,
                                                         [](ParticleTemplate& t, std::string path)
                                                         { t.SetTexturePath(path); });
    // Each name is paired with its member pointer, and the loop below registers it both as a plain
    // field and as a property that float animators can drive.
    const std::pair<const char*, float ParticleTemplate::*> multipliers[] = {
        {"Scale", &ParticleTemplate::scale},
        {"AspectRatio", &ParticleTemplate::aspectRatio},
        {"Velocity", &ParticleTemplate::velocity},
        {"WindAmount", &ParticleTemplate::windAmount},
        {"GravityAmount", &ParticleTemplate::gravityAmount},
        {"MagnetAmount", &ParticleTemplate::magnetAmount},
        {"Spin", &ParticleTemplate::spin},
        {"AngularVelocity", &ParticleTemplate::angularVelocity},
        {"RandMotionRadius", &ParticleTemplate::randMotionRadius},
        {"RandMotionSpeed", &ParticleTemplate::randMotionSpeed},
    };
    for (const auto& multiplier : multipliers)
    {
        RegisterClassField<ParticleTemplate>(multiplier.first, multiplier.second);
        RegisterAnimatableProperty(info, multiplier.first, floats);
    }
    RegisterClassField<ParticleTemplate>("Color", &ParticleTemplate::color);
    // Colour is registered with the colour animator type instead of the float one.
    RegisterAnimatableProperty(info, "Color", TypedAnimator<Color>::GetStaticClassInfo());
    // Editor description: a file wildcard for the texture path, a 0.01 step for each multiplier,
    // and display groups, with RandMotionRadius and RandMotionSpeed sharing one group.
    SetMetadata(
        "'Metadata::Class' {\tName '$CLASS_NAME$'\tProperties [\t\t'Metadata::PathProperty' { Name "
        "'TexturePath' Wildcard 'Image files (*.png, *.dds)|*.*;*.png;*.dds' }\t\t'Metadata::FloatProperty' "
        "{ Name 'Scale' Step 0.01 Group 1 }\t\t'Metadata::FloatProperty' { Name 'AspectRatio' Step 0.01 "
        "Group 2 }\t\t'Metadata::FloatProperty' { Name 'Velocity' Step 0.01 Group 3 "
        "}\t\t'Metadata::FloatProperty' { Name 'WindAmount' Step 0.01 Group 4 }\t\t'Metadata::FloatProperty' "
        "{ Name 'GravityAmount' Step 0.01 Group 5 }\t\t'Metadata::FloatProperty' { Name 'MagnetAmount' Step "
        "0.01 Group 6 }\t\t'Metadata::FloatProperty' { Name 'Spin' Step 0.01 Group 7 "
        "}\t\t'Metadata::FloatProperty' { Name 'AngularVelocity' Step 0.01 Group 8 "
        "}\t\t'Metadata::FloatProperty' { Name 'RandMotionRadius' Step 0.01 Group 9 "
        "}\t\t'Metadata::FloatProperty' { Name 'RandMotionSpeed' Step 0.01 Group 9 "
        "}\t\t'Metadata::ColorProperty' { Name 'Color' Group 10 }\t]}");
}

void ParticleTemplate::SetMetadata(std::string text)
{
    // Stored on the class info, so it applies to every instance.
    GetStaticClassInfo()->SetMetadata(std::move(text));
}
} // namespace Qel
