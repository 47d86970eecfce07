/*
 * Declares the magnet's two tunable values to the class system: attenuation starts at 0 and
 * strength at 1000. Register makes each of them a class field and a property that float animators
 * can drive, then attaches editor metadata giving both a 0.01 step.
 */
#include "Common/ParticlesMagnet.h"
#include "Common/AnimatablePropertyRegistry.h"
#include "Common/Animator.h"
#include "Common/PropertyInfo.h"

QEL_IMPLEMENT_CLASS(Qel::ParticlesMagnet, Qel::Graphic, &Qel::ParticlesMagnet::Register);

namespace Qel
{
ParticlesMagnet::ParticlesMagnet() : attenuation(0.0f), strength(1000.0f) {}

ParticlesMagnet::~ParticlesMagnet() = default;

void ParticlesMagnet::Register()
{
    ClassInfo* info = GetStaticClassInfo();
    ClassInfo* floats = TypedAnimator<float>::GetStaticClassInfo();
    RegisterClassField<ParticlesMagnet>("Attenuation", &ParticlesMagnet::attenuation);
    RegisterAnimatableProperty(info, "Attenuation", floats);
    RegisterClassField<ParticlesMagnet>("Strength", &ParticlesMagnet::strength);
    RegisterAnimatableProperty(info, "Strength", floats);
    SetMetadata("'Metadata::Class' {\tName '$CLASS_NAME$'\tProperties [\t\t'Metadata::FloatProperty' { Name "
                "'Strength' Step 0.01 }\t\t'Metadata::FloatProperty' { Name 'Attenuation' Step 0.01 }\t]}");
}

void ParticlesMagnet::SetMetadata(std::string text)
{
    // Replaces the metadata held by the class info for every magnet.
    GetStaticClassInfo()->SetMetadata(std::move(text));
}
} // namespace Qel
