/*
 * Implements the point actors. A PointObject sits at its position plus, when its parent is a
 * Graphic, its anchor scaled by that graphic's size. That place feeds both the render transform
 * and the container position. The Register functions make each field reflective and animatable,
 * and attach editor metadata to the class descriptor.
 */
#include "Common/PointObject.h"
#include "Common/AnimatablePropertyRegistry.h"
#include "Common/Animator.h"
#include "Common/Graphic.h"
#include "Common/PropertyInfo.h"

QEL_IMPLEMENT_CLASS(Qel::PointObject, Qel::Actor, &Qel::PointObject::Register);
QEL_IMPLEMENT_CLASS(Qel::MeshPoint, Qel::PointObject, &Qel::MeshPoint::Register);

namespace Qel
{
PointObject::PointObject() : position(0.0f, 0.0f), anchor(0.0f, 0.0f) {}

PointObject::~PointObject() = default;

bool PointObject::HitTestInContext(const RenderContext&, const Vector2&)
{
    return false;
}

void PointObject::TransformRenderContext(RenderContext& out, const RenderContext& parentContext)
{
    // Copies every other setting of the parent context, then combines a translation by the point's
    // place with the parent's transform, with the point's matrix on the left of the product.
    out = parentContext;
    out.transform = CalcTransformMatrix() * parentContext.transform;
}

Matrix32 PointObject::CalcTransformMatrix()
{
    // Unlike CalcPositionInContainer, a tiny anchor still counts here.
    const Vector2 place = position + AnchorOffset();
    // Scale and rotation stay at identity, and only the translation is set. Example: position (10,
    // 10) and anchor (0.5, 0.5) in a 200 by 100 graphic give the place (110, 60).
    return Matrix32(1.0f, 0.0f, 0.0f, 1.0f, place.x, place.y);
}

Vector2 PointObject::CalcPositionInContainer()
{
    if (anchor == Vector2(0.0f, 0.0f))
        return position;
    return position + AnchorOffset();
}

Vector2 PointObject::AnchorOffset()
{
    // If there is no parent, or the parent is not a Graphic, the anchor adds nothing.
    Graphic* owner = DynamicCast<Graphic>(parent);
    return owner ? anchor * owner->GetSize() : Vector2(0.0f, 0.0f);
}

void PointObject::Register()
{
    ClassInfo* info = GetStaticClassInfo();
    // Each field is registered twice: once as a reflective class field and once as an animatable
    // property driven by a Vector2 animator.
    RegisterClassField<PointObject>("Position", &PointObject::position);
    RegisterAnimatableProperty(info, "Position", TypedAnimator<Vector2>::GetStaticClassInfo());
    RegisterClassField<PointObject>("Anchor", &PointObject::anchor);
    RegisterAnimatableProperty(info, "Anchor", TypedAnimator<Vector2>::GetStaticClassInfo());
    SetMetadata(
        "'Metadata::Class' {\tName '$CLASS_NAME$'\tProperties [\t\t'Metadata::Vector2Property' { Name "
        "'Position' Group 5 }\t\t'Metadata::Vector2Property' { Name 'Anchor' Group 6 Step [ 0.5 0.5 ] "
        "}\t]}");
}

void PointObject::SetMetadata(std::string text)
{
    GetStaticClassInfo()->SetMetadata(std::move(text));
}

MeshPoint::MeshPoint() : color(0xFFFFFFFFu), uv(0.0f, 0.0f) {}

void MeshPoint::Register()
{
    ClassInfo* info = GetStaticClassInfo();
    RegisterClassField<MeshPoint>("Color", &MeshPoint::color);
    RegisterAnimatableProperty(info, "Color", TypedAnimator<Color>::GetStaticClassInfo());
    RegisterClassField<MeshPoint>("UV", &MeshPoint::uv);
    RegisterAnimatableProperty(info, "UV", TypedAnimator<Vector2>::GetStaticClassInfo());
    SetMetadata("'Metadata::Class' {\tName '$CLASS_NAME$'\tProperties [\t\t'Metadata::ColorProperty' { Name "
                "'Color' }\t\t'Metadata::Vector2Property' { Name 'UV' Step [0.1 0.1] }\t]}");
}

void MeshPoint::SetMetadata(std::string text)
{
    GetStaticClassInfo()->SetMetadata(std::move(text));
}
} // namespace Qel
