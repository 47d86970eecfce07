// Qel::ParticlesMagnet: a graphic beside particle emitters whose rectangle
// pulls their particles with a strength that may fall off with distance.
#pragma once
#include "Common/Graphic.h"
#include <string>

namespace Qel
{
class ParticlesMagnet : public AnimableClass<ParticlesMagnet, Graphic>
{
public:
    ParticlesMagnet();
    ~ParticlesMagnet() override;

    // The power of the distance the pull falls off with; 0 pulls evenly.
    float attenuation;
    float strength;

    static void Register();
    static void SetMetadata(std::string text);
};
} // namespace Qel

QEL_DECLARE_CLASS(Qel::ParticlesMagnet, Qel::Graphic);
