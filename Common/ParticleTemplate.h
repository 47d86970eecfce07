// Qel::ParticleTemplate: a child of a particle emitter that gives the
// particles it is picked for their texture and, through its own key-frame
// animation, multipliers and a colour over their life. It draws nothing.
#pragma once
#include "Common/Actor.h"
#include "Common/ImageTexture.h"
#include <memory>
#include <string>
#include <vector>

namespace Qel
{
// What a template lends a particle at one moment of its life.
struct ParticleLook
{
    // Milliseconds on the template's own timeline.
    int32_t time;
    float scale;
    float aspectRatio;
    float velocity;
    float spin;
    float angularVelocity;
    float randMotionRadius;
    float randMotionSpeed;
    float gravityAmount;
    float windAmount;
    float magnetAmount;
    Color color;
};

class ParticleTemplate : public AnimableClass<ParticleTemplate, Actor>
{
public:
    ParticleTemplate();
    ~ParticleTemplate() override;

    void AcquireResources() override;
    void ReleaseResources() override;
    void OnBasePathChanged() override;

    const std::string& GetTexturePath() const { return texture.GetPath(); }
    void SetTexturePath(const std::string& path);
    const ImageTexture& GetImageTexture() const { return texture; }

    // The look at `t`, the particle's age over its life. The table of looks
    // is made from the animators' keys on first use and kept: later changes
    // to the animation do not reach it. Before the first key the first key
    // holds, from the last key on the last.
    ParticleLook CalcLook(float t);
    const std::vector<ParticleLook>& GetLookTable();

    // Expires when the template is destroyed: particles outlive their
    // template only as long as their emitter notices.
    std::weak_ptr<const void> GetLifeToken() const { return life; }

    float scale;
    float aspectRatio;
    float velocity;
    float spin;
    float angularVelocity;
    float randMotionRadius;
    float randMotionSpeed;
    float gravityAmount;
    float windAmount;
    float magnetAmount;
    Color color;

    static void Register();
    static void SetMetadata(std::string text);

private:
    ParticleLook CurrentLook() const;
    void BuildLookTable();

    std::vector<ParticleLook> looks;
    bool looksBuilt;
    ImageTexture texture;
    std::shared_ptr<const void> life;
};
} // namespace Qel

QEL_DECLARE_CLASS(Qel::ParticleTemplate, Qel::Actor);
