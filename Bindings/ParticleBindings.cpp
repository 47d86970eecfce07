// What scripts see of particle emitters, particle templates and distortion
// meshes. Magnets have no script members: scripts reach their fields
// through reflection.
#include "Bindings/ActorAdapters.h"
#include "Bindings/BoundTypes.h"
#include "Bindings/QelModule.h"
#include "Bindings/SceneTypes.h"
#include "Common/DistortionMesh.h"
#include "Common/ParticleEmitter.h"
#include "Common/ParticleTemplate.h"

// Names the bound C++ types with the "Qel::" prefix that DeclareClass gives its tolua++ usertypes.
QEL_BINDING_TYPE(Qel::DistortionMesh, "Qel::DistortionMesh");
QEL_BINDING_TYPE(Qel::ParticleEmitter, "Qel::ParticleEmitter");
QEL_BINDING_TYPE(Qel::ParticleTemplate, "Qel::ParticleTemplate");

namespace Qel
{
namespace Binding
{
namespace
{
// Enumerated fields are plain ints to scripts; values outside the constants
// pass through and the emitter reads them as it reads a file's.
template <class E, E ParticleEmitter::*M> int32_t GetEnum(const ParticleEmitter& emitter)
{
    // The member pointer selects the field, so one template serves shape, emissionType and
    // particlesLinkage.
    return int32_t(emitter.*M);
}
template <class E, E ParticleEmitter::*M> void SetEnum(ParticleEmitter& emitter, int32_t value)
{
    // No range check: a script may store any int, as the file's own comment allows.
    emitter.*M = E(value);
}

// globalEnabled is a static of ParticleEmitter shared by every emitter, bound as a static
// property, not per instance.
bool GetEmitterGlobalEnabled()
{
    return ParticleEmitter::globalEnabled;
}
void SetEmitterGlobalEnabled(bool enabled)
{
    ParticleEmitter::globalEnabled = enabled;
}
// blendMode goes through the same int conversion as GetEnum; for example, a script writing 2
// stores BlendMode(2).
int32_t GetEmitterBlendMode(const ParticleEmitter& emitter)
{
    return int32_t(emitter.blendMode);
}
void SetEmitterBlendMode(ParticleEmitter& emitter, int32_t mode)
{
    emitter.blendMode = BlendMode(mode);
}
} // namespace

// DistortionMesh is registered with Graphic as its base; RegisterGraphics runs before this in
// block 7, so tolua++ can link the base.
void RegisterDistortionMesh(Registrar& reg)
{
    reg.Class<DistortionMesh, Graphic>("DistortionMesh")
        .Constructors<&Make<DistortionMesh>>()
        .Delete()
        .Property<&DistortionMesh::GetNumRows, &DistortionMesh::SetNumRows>("numRows")
        .Property<&DistortionMesh::GetNumCols, &DistortionMesh::SetNumCols>("numCols")
        .Property<&GetTexturePath<DistortionMesh>, &SetTexturePath<DistortionMesh>>("texturePath");
}

// E and T shorten the long Field lists; bound fields are read and written directly, with no setter
// running.
void RegisterParticles(Registrar& reg)
{
    using E = ParticleEmitter;
    // Emitter enums go through GetEnum/SetEnum so scripts use the EMITTER_, EMISSION_ and
    // PARTICLES_LINKAGE_ constants of block 7.
    reg.Class<E, Graphic>("ParticleEmitter")
        .Constructors<&Make<E>>()
        .Delete()
        .StaticProperty<&GetEmitterGlobalEnabled, &SetEmitterGlobalEnabled>("globalEnabled")
        .Property<&GetEnum<EmitterShape, &E::shape>, &SetEnum<EmitterShape, &E::shape>>("shape")
        .Property<&GetEnum<EmissionType, &E::emissionType>, &SetEnum<EmissionType, &E::emissionType>>(
            "emissionType")
        .Property<&GetEnum<ParticlesLinkage, &E::particlesLinkage>,
                  &SetEnum<ParticlesLinkage, &E::particlesLinkage>>("particlesLinkage")
        .Field<&E::number>("number")
        .Field<&E::speed>("speed")
        .Property<&GetEmitterBlendMode, &SetEmitterBlendMode>("blendMode")
        .Field<&E::windDirection>("windDirection")
        .Field<&E::windAmount>("windAmount")
        .Field<&E::gravityDirection>("gravityDirection")
        .Field<&E::gravityAmount>("gravityAmount")
        .Field<&E::orientation>("orientation")
        .Field<&E::direction>("direction")
        .Field<&E::life>("life")
        .Field<&E::velocity>("velocity")
        .Field<&E::zoom>("zoom")
        .Field<&E::aspectRatio>("aspectRatio")
        .Field<&E::spin>("spin")
        .Field<&E::angularVelocity>("angularVelocity")
        .Field<&E::randMotionRadius>("randMotionRadius")
        .Field<&E::randMotionSpeed>("randMotionSpeed");
    using T = ParticleTemplate;
    // ParticleTemplate derives from Actor, registered in block 6, before this block.
    reg.Class<T, Actor>("ParticleTemplate")
        .Constructors<&Make<T>>()
        .Delete()
        .Field<&T::scale>("scale")
        .Field<&T::aspectRatio>("aspectRatio")
        .Field<&T::velocity>("velocity")
        .Field<&T::spin>("spin")
        .Field<&T::angularVelocity>("angularVelocity")
        .Field<&T::randMotionRadius>("randMotionRadius")
        .Field<&T::randMotionSpeed>("randMotionSpeed")
        .Field<&T::windAmount>("windAmount")
        .Field<&T::gravityAmount>("gravityAmount")
        .Field<&T::color>("color")
        .Property<&GetTexturePath<T>, &SetTexturePath<T>>("texturePath");
}
} // namespace Binding
} // namespace Qel
