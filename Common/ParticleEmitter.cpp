/*
 * Runs a particle emitter graphic. Update turns elapsed time into a debt of particles, pays it
 * through Emit and CreateParticle, then advances every live particle with the magnet records that
 * GatherMagnets builds from the sibling magnets, and drops particles whose template is gone or
 * whose life is over. RenderInContext draws the particles as textured rectangles, either in the
 * parent's drawing space or, for root linkage, in the space captured at their birth. Register
 * exposes the fields and their animators to the class system.
 */
#include "Common/ParticleEmitter.h"
#include "Common/AnimatablePropertyRegistry.h"
#include "Common/Animator.h"
#include "Common/FrameTimer.h"
#include "Common/ParticleTemplate.h"
#include "Common/ParticlesMagnet.h"
#include "Common/PropertyInfo.h"
#include "Common/RandomStream.h"
#include "Common/TextureManager.h"
#include "TeskSources/Common/PlatformRenderer.h"
#include <algorithm>
#include <cmath>
#include <new>

QEL_IMPLEMENT_CLASS(Qel::ParticleEmitter, Qel::Graphic, &Qel::ParticleEmitter::Register);

namespace Qel
{
bool ParticleEmitter::globalEnabled = true;

namespace
{
// Below this many frames per second emitters make fewer particles.
const uint32_t ThrottleRate = 45;
// Scales the particles owed in an update to 40% while throttled.
const float ThrottleFactor = 0.4f;
// Bounds the random draws spent looking for a usable template for one particle.
const int TemplateDraws = 100;

Vector2 EmitterHeading(float degrees)
{
    Vector2 result;
    result.y = FastSinCos(float(double(degrees) * 0.017453292519943295), &result.x, false);
    return result;
}

bool IsThrottled()
{
    const FrameTimer* timer = FrameTimer::GetApplicationTimer();
    // With no application timer registered, emission is never throttled.
    return timer && timer->GetFPS() < ThrottleRate;
}
} // namespace

// The accumulator starts at 1, so owing 1.6 in the first update gives 2.6, which pays 2 particles
// and keeps 0.6.
ParticleEmitter::ParticleEmitter()
    : shape(EMITTER_POINT), emissionType(EMISSION_OUTER), particlesLinkage(PARTICLES_LINKAGE_PARENT),
      number(100.0f), speed(1.0f), windDirection(0, 0), windAmount(0, 0), gravityDirection(90, 0),
      gravityAmount(0, 0), orientation(0, 360), direction(0, 360), life(1, 0), zoom(1, 0), aspectRatio(1, 0),
      velocity(100, 0), spin(0, 0), magnetAmount(0, 0), angularVelocity(0, 0), randMotionRadius(20, 0),
      randMotionSpeed(0, 0), accumulator(1.0f)
{
    compound = true;
}

ParticleEmitter::~ParticleEmitter()
{
    particles.clear();
}

void ParticleEmitter::TransformRenderContext(RenderContext& out, const RenderContext& parentContext)
{
    Graphic::TransformRenderContext(out, parentContext);
    // The parent's blend mode is replaced by the emitter's own.
    out.blendMode = GetBlendMode();
}

void ParticleEmitter::Update(int32_t timeDelta)
{
    Graphic::Update(timeDelta);
    // Milliseconds become seconds scaled by speed: 16 ms at speed 1 with Number 100 owes 1.6
    // particles, or 0.64 while throttled.
    const float s = float(timeDelta) * speed * 0.001f;
    float owed = number * s;
    if (IsThrottled())
        owed *= ThrottleFactor;
    Emit(owed);

    // Room for the records, each made as it is filled: made up front, the
    // hundred cost every update 6 KB of stores, magnets or none.
    alignas(MagnetRecord) unsigned char room[sizeof(MagnetRecord) * MaxMagnets];
    // The storage is left uninitialised; only the first magnetCount records are constructed and
    // read.
    MagnetRecord* magnets = reinterpret_cast<MagnetRecord*>(room);
    const int magnetCount = parent ? GatherMagnets(magnets) : 0;
    for (auto it = particles.begin(); it != particles.end();)
    {
        // This check runs before Advance, because Advance reads the template.
        if (!it->HasTemplate())
        {
            it = particles.erase(it);
            continue;
        }
        it->Advance(s, magnets, magnetCount);
        // Age grows inside Advance, so a particle is dropped on the step that takes it past its
        // life.
        if (it->age > it->life)
            it = particles.erase(it);
        else
            ++it;
    }
}

void ParticleEmitter::Emit(float owed)
{
    accumulator += owed;
    // An infinite or undefined debt would never be paid.
    if (!std::isfinite(accumulator))
        accumulator = 0.0f;
    // The debt is paid only when it exceeds 1, so afterwards it always lies in (0, 1].
    if (!(accumulator > 1.0f))
        return;
    // What repeated subtraction of 1 would leave, computed at once: from 2^24
    // on a float no longer changes by 1.
    const double count = std::ceil(double(accumulator) - 1.0);
    accumulator = float(double(accumulator) - count);
    // The debt is paid whether or not particles may be made.
    if (!globalEnabled)
        return;
    // The room left under the live cap, which is 0 when the list is at or over the cap.
    const size_t room = MaxLiveParticles - std::min(particles.size(), size_t(MaxLiveParticles));
    const int made = int(std::min({count, double(MaxEmittedPerUpdate), double(room)}));
    for (int i = 0; i < made; ++i)
    {
        Particle particle;
        // A failed creation still uses up one particle of the count.
        if (!CreateParticle(particle))
            continue;
        // A zero step fills the current values from the look at age 0 without moving the particle.
        particle.Advance(0.0f, nullptr, 0);
        particles.push_back(std::move(particle));
    }
}

bool ParticleEmitter::CreateParticle(Particle& p)
{
    const uint32_t childCount = actors.GetCount();
    if (childCount == 0)
        return false;

    Matrix32 space;
    Color base = color;
    // Under root linkage, positions and colour are fixed in the full render space at birth.
    // Otherwise the identity space and the emitter's own colour are used.
    if (particlesLinkage == PARTICLES_LINKAGE_ROOT)
    {
        const RenderContext full = CalcFullRenderContext();
        space = full.transform;
        base = full.color;
    }

    p.velocity = SampleNormal(velocity);
    p.zoom = p.currentZoom = SampleNormal(zoom);
    // A negative variation counts as 0. Both factors are at least 1 and drawn the same way, so the
    // ratio is as likely above the median as below it, and with variation 0 it equals the median.
    const float v = aspectRatio.variation > 0.0f ? aspectRatio.variation : 0.0f;
    const float numerator = 1.0f + std::fabs(SampleNormal(RandomPair(0.0f, v)));
    const float denominator = 1.0f + std::fabs(SampleNormal(RandomPair(0.0f, v)));
    p.aspectRatio = aspectRatio.median * numerator / denominator;
    p.currentAspectRatio = std::max(p.aspectRatio, 0.001f);
    p.windDirection = SampleUniform(windDirection);
    p.windAmount = SampleNormal(windAmount);
    p.gravitySpeed = p.gravityDisplacement = 0.0f;
    p.gravityAmount = SampleNormal(gravityAmount);
    p.gravityDirection = SampleNormal(gravityDirection);
    p.magnetAmount = SampleNormal(magnetAmount);
    p.life = std::max(SampleNormal(life), 0.1f);
    p.age = 0.0f;
    p.angularVelocity = SampleNormal(angularVelocity);
    p.orientation = SampleUniform(orientation);
    p.spin = SampleNormal(spin);
    p.color = p.currentColor = base;
    p.controlPoints[0] = RandomMotionPoint();
    p.controlPoints[1] = Vector2(0.0f, 0.0f);
    p.controlPoints[2] = RandomMotionPoint();
    p.controlPoints[3] = RandomMotionPoint();
    p.randMotionRadius = SampleNormal(randMotionRadius);
    p.randMotionSpeed = SampleNormal(randMotionSpeed);
    p.phase = 0.0f;
    p.offset = Vector2(0.0f, 0.0f);

    // Direction 0 points up the placement space; angles grow clockwise.
    const Vector2 a = space.TransformVector(Vector2(0.0f, 0.0f));
    const Vector2 b = space.TransformVector(Vector2(0.0f, -1.0f));
    // The angle of the space's up vector, converted to degrees. For the identity it is -90, so a
    // direction of 0 gives the heading (0, -1).
    const float baseAngle = std::atan2(b.y - a.y, b.x - a.x) * 57.29577951308232f;

    const Vector2 extent = GetSize();
    // Point shapes, and any unknown shape, are born at the centre of the size.
    Vector2 birth(extent.x * 0.5f, extent.y * 0.5f);
    float heading;
    switch (shape)
    {
    case EMITTER_LINE:
        // A line spans the width at mid-height.
        birth.x = RandFloat(0) * extent.x;
        heading = SampleUniform(direction);
        break;
    case EMITTER_ELLIPSE:
    {
        // A random angle places the birth on the ellipse inscribed in the size, and that angle is
        // added to the heading.
        const float t = RandFloat(0) * 360.0f;
        const Vector2 around = EmitterHeading(t);
        birth = Vector2(extent.x * (around.x + 1.0f) * 0.5f, extent.y * (around.y + 1.0f) * 0.5f);
        heading = SampleUniform(direction) + t;
        break;
    }
    case EMITTER_AREA:
        birth.x = RandFloat(0) * extent.x;
        birth.y = RandFloat(0) * extent.y;
        heading = SampleUniform(direction);
        break;
    default:
        // Unknown shapes are points.
        heading = SampleUniform(direction);
        break;
    }
    p.direction = heading + baseAngle;
    p.position = space.TransformVector(birth);

    ParticleTemplate* chosen = nullptr;
    for (int i = 0; i < TemplateDraws && !chosen; ++i)
    {
        // From 65535 children on a draw is the whole 16-bit value.
        const uint32_t index = uint32_t(Rand(int(std::min<uint32_t>(childCount, 0x7FFFFFFF)), 0));
        if (index >= childCount)
            continue;
        ParticleTemplate* candidate = DynamicCast<ParticleTemplate>(actors[index]);
        // Children that are not templates, or that have attribute 1 set, are skipped.
        if (candidate && !candidate->GetAttribute(1))
            chosen = candidate;
    }
    // After 100 misses the particle is refused, but every random draw above has already advanced
    // stream 0.
    if (!chosen)
        return false;
    p.SetTemplate(chosen);

    // Only the low two bits count: neither bit makes no particle, inner alone reverses the
    // heading, both reverse it on a coin flip, and outer alone keeps it.
    switch (emissionType & 3)
    {
    case 0:
        return false;
    case EMISSION_INNER:
        p.direction += 180.0f;
        break;
    case EMISSION_INNER | EMISSION_OUTER:
        if (Rand(2, 0) == 0)
            p.direction += 180.0f;
        break;
    default:
        break;
    }
    return true;
}

int ParticleEmitter::GatherMagnets(MagnetRecord magnets[MaxMagnets])
{
    if (!parent)
        return 0;
    // The cached walk is reused while the parent pointer, its stamp and its child-list version all
    // stay the same.
    if (magnetWalk.parent != parent || magnetWalk.parentStamp != parent->GetStamp() ||
        magnetWalk.version != parent->actors.GetVersion())
    {
        // Every magnet, not just the first 100, each asked again below: a
        // script may since have made one report a base class (never the
        // other way round), which makes it no magnet.
        magnetWalk.magnets.clear();
        for (uint32_t i = 0; i < parent->actors.GetCount(); ++i)
            if (DynamicCast<ParticlesMagnet>(parent->actors[i]))
                magnetWalk.magnets.push_back(parent->actors[i]);
        magnetWalk.parent = parent;
        magnetWalk.parentStamp = parent->GetStamp();
        magnetWalk.version = parent->actors.GetVersion();
    }
    // Without a magnet among the siblings (the usual case) the emitter's own
    // transform is not needed.
    if (magnetWalk.magnets.empty())
        return 0;
    int count = 0;
    const bool root = particlesLinkage == PARTICLES_LINKAGE_ROOT;
    // Root linkage pairs the identity with the magnet's full transform; parent linkage pairs the
    // emitter's and the magnet's local transforms, so both records map between particle space and
    // magnet space.
    const Matrix32 own = root ? Matrix32() : CalcTransformMatrix();
    // The cap of 100 counts only actors that still cast to a magnet.
    for (size_t i = 0; i < magnetWalk.magnets.size() && count < MaxMagnets; ++i)
    {
        ParticlesMagnet* magnet = DynamicCast<ParticlesMagnet>(magnetWalk.magnets[i]);
        if (!magnet)
            continue;
        // Placement new constructs each record in the raw storage given by Update.
        MagnetRecord& record = *new (&magnets[count++]) MagnetRecord;
        const Matrix32 place = root ? magnet->CalcFullTransformMatrix() : magnet->CalcTransformMatrix();
        record.toMagnet = own * place.CalcInversed();
        record.fromMagnet = place * own.CalcInversed();
        record.size = magnet->GetSize();
        record.attenuation = magnet->attenuation;
        record.strength = magnet->strength;
    }
    return count;
}

void ParticleEmitter::RenderInContext(const RenderContext& context)
{
    if (!IsPresented())
        return;
    const bool root = particlesLinkage == PARTICLES_LINKAGE_ROOT;
    // Root-linked particles already hold positions in full render space, so only the blend mode is
    // applied; otherwise drawing happens inside the emitter's own BeginDraw and EndDraw.
    if (root)
        ApplyBlendMode(context.blendMode);
    else
        BeginDraw(context);
    PlatformRenderer* renderer = RendererSubsystem.GetInstance();
    const bool silhouette = IsSilhouette(context.blendMode);
    for (const Particle& p : particles)
    {
        if (!p.HasTemplate())
            continue;
        const ImageTexture& texture = p.particleTemplate->GetImageTexture();
        ManagedTexture* held = texture.GetHeld();
        if (!held)
            continue;
        // Root-linked colour was taken from the full context at birth, so it is not multiplied by
        // the context colour again.
        const Color colour = root ? p.currentColor : p.currentColor * context.color;
        // Particles with alpha below 4 are skipped without a draw call.
        if (colour.a < 4)
            continue;
        const Aabb2& uv = texture.GetUVRect();
        const Vector2 size(float(held->width) * uv.width(), float(held->height) * uv.height());
        // Zoom 2 with aspect ratio 4 gives a scaling of (8, 0.5).
        const Vector2 scaling(p.currentZoom * p.currentAspectRatio, p.currentZoom / p.currentAspectRatio);
        renderer->DrawTexturedRectCentered(held, p.position + p.offset, size, uv.mins, uv.maxs, p.orientation,
                                           scaling, colour, silhouette ? 1 : 0);
    }
    if (!root)
        EndDraw();
}

void ParticleEmitter::Register()
{
    ClassInfo* info = GetStaticClassInfo();
    ClassInfo* pairs = TypedAnimator<RandomPair>::GetStaticClassInfo();
    ClassInfo* floats = TypedAnimator<float>::GetStaticClassInfo();
    RegisterClassField<ParticleEmitter>("Shape", &ParticleEmitter::shape);
    RegisterAnimatableProperty(info, "Shape", TypedAnimator<EmitterShape>::GetStaticClassInfo());
    RegisterClassField<ParticleEmitter>("EmissionType", &ParticleEmitter::emissionType);
    RegisterAnimatableProperty(info, "EmissionType", TypedAnimator<EmissionType>::GetStaticClassInfo());
    // ParticlesLinkage is registered as a field only, with no animator.
    RegisterClassField<ParticleEmitter>("ParticlesLinkage", &ParticleEmitter::particlesLinkage);
    RegisterClassField<ParticleEmitter>("Number", &ParticleEmitter::number);
    RegisterAnimatableProperty(info, "Number", floats);
    RegisterClassField<ParticleEmitter>("Speed", &ParticleEmitter::speed);
    RegisterAnimatableProperty(info, "Speed", floats);
    const std::pair<const char*, RandomPair ParticleEmitter::*> randomPairs[] = {
        {"Life", &ParticleEmitter::life},
        {"Velocity", &ParticleEmitter::velocity},
        {"Zoom", &ParticleEmitter::zoom},
        {"AspectRatio", &ParticleEmitter::aspectRatio},
        {"Spin", &ParticleEmitter::spin},
        {"AngularVelocity", &ParticleEmitter::angularVelocity},
        {"Orientation", &ParticleEmitter::orientation},
        {"Direction", &ParticleEmitter::direction},
        {"WindDirection", &ParticleEmitter::windDirection},
        {"WindAmount", &ParticleEmitter::windAmount},
        {"GravityDirection", &ParticleEmitter::gravityDirection},
        {"GravityAmount", &ParticleEmitter::gravityAmount},
        {"MagnetAmount", &ParticleEmitter::magnetAmount},
        {"RandMotionRadius", &ParticleEmitter::randMotionRadius},
        {"RandMotionSpeed", &ParticleEmitter::randMotionSpeed},
    };
    // Every random pair is registered both as a field and as an animatable property with the
    // shared RandomPair animator.
    for (const auto& pair : randomPairs)
    {
        RegisterClassField<ParticleEmitter>(pair.first, pair.second);
        RegisterAnimatableProperty(info, pair.first, pairs);
    }
    SetMetadata(
        "'Metadata::Class' {\tName '$CLASS_NAME$'\tProperties [\t\t'Metadata::EnumProperty' { Name 'Shape' "
        "Values 'Point,Line,Ellipse,Area' }\t\t'Metadata::EnumProperty' { Name 'ParticlesLinkage' Values "
        "'Root,Parent' }\t\t'Metadata::FloatProperty' { Name 'Number' }\t\t'Metadata::FloatProperty' { Name "
        "'Speed' Step 0.1 }\t\t'Metadata::BitMaskProperty' { Name 'EmissionType' BitNames 'Inner,Outer' "
        "}\t\t'Metadata::RandomPairProperty' { Name 'Direction' Step[ 1 1 ] "
        "}\t\t'Metadata::RandomPairProperty' { Name 'Orientation' Step[ 1 1 ] "
        "}\t\t'Metadata::RandomPairProperty' { Name 'WindDirection' Step[ 1 1 ] "
        "}\t\t'Metadata::RandomPairProperty' { Name 'WindAmount' Step[ 1 1 ] "
        "}\t\t'Metadata::RandomPairProperty' { Name 'GravityDirection' Step[ 1 1 ] "
        "}\t\t'Metadata::RandomPairProperty' { Name 'GravityAmount' Step[ 1 1 ] "
        "}\t\t'Metadata::RandomPairProperty' { Name 'MagnetAmount' Step[ 1 1 ] "
        "}\t\t'Metadata::RandomPairProperty' { Name 'Life' Step[ 0.1 0.1 ] "
        "}\t\t'Metadata::RandomPairProperty' { Name 'Zoom' Step[ 0.01 0.01 ] "
        "}\t\t'Metadata::RandomPairProperty' { Name 'AspectRatio' Step[ 0.01 0.01 ] "
        "}\t\t'Metadata::RandomPairProperty' { Name 'Velocity' Step[ 1 1 ] "
        "}\t\t'Metadata::RandomPairProperty' { Name 'Spin' Step[ 1 1 ] }\t\t'Metadata::RandomPairProperty' { "
        "Name 'AngularVelocity' Step[ 1 1 ] }\t\t'Metadata::RandomPairProperty' { Name 'RandMotionRadius' "
        "Step[ 0.1 0.1 ] }\t\t'Metadata::RandomPairProperty' { Name 'RandMotionSpeed' Step[ 0.1 0.1 ] }\t]}");
}

void ParticleEmitter::SetMetadata(std::string text)
{
    GetStaticClassInfo()->SetMetadata(std::move(text));
}
} // namespace Qel
