// Qel::PointObject: an invisible actor that marks a point inside its owner
// graphic, absolutely or as a fraction of the owner's size. Qel::MeshPoint
// adds the colour and texture coordinate a distortion mesh draws its
// corners with.
#pragma once
#include "Common/Actor.h"
#include <string>

namespace Qel
{
class PointObject : public AnimableClass<PointObject, Actor>
{
public:
    PointObject();
    ~PointObject() override;

    // Points are never hit: they stand for a place, not an area.
    bool HitTestInContext(const RenderContext& context, const Vector2& point) override;
    void TransformRenderContext(RenderContext& out, const RenderContext& parentContext) override;
    Matrix32 CalcTransformMatrix() override;

    // Where the point lies in its owner; an anchor within 0.001 of zero on
    // both axes counts as none.
    Vector2 CalcPositionInContainer();

    Vector2 position;
    // A fraction of the owner's size, used when the owner is a graphic.
    Vector2 anchor;

    static void Register();
    static void SetMetadata(std::string text);

private:
    Vector2 AnchorOffset();
};

class MeshPoint : public AnimableClass<MeshPoint, PointObject>
{
public:
    MeshPoint();

    Color color;
    Vector2 uv;

    static void Register();
    static void SetMetadata(std::string text);
};
} // namespace Qel

QEL_DECLARE_CLASS(Qel::PointObject, Qel::Actor);
QEL_DECLARE_CLASS(Qel::MeshPoint, Qel::PointObject);
