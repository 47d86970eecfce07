/*
 * Each update, after the base actor update, looks up two siblings by name among the parent's
 * actors: a Spline named splineName and an actor named widgetName. The widget is placed at
 * splineOffset times the spline's computed length along the curve. That point is mapped through
 * the spline's own transform into the parent's space. Register exposes all three fields as
 * animatable properties and attaches editor metadata.
 */
#include "Common/Gear.h"
#include "Common/AnimatablePropertyRegistry.h"
#include "Common/Animator.h"
#include "Common/Graphic.h"
#include "Common/PointObject.h"
#include "Common/PropertyInfo.h"
#include "Common/Spline.h"

QEL_IMPLEMENT_CLASS(Qel::Gear, Qel::Actor, &Qel::Gear::Register);

namespace Qel
{
Gear::Gear() : splineOffset(0.0f) {}

void Gear::Update(int32_t timeDelta)
{
    Actor::Update(timeDelta);
    // Without a parent, or when no sibling of that name is a Spline, nothing moves.
    if (!parent)
        return;
    Spline* spline = DynamicCast<Spline>(parent->actors.FindByName(splineName));
    if (!spline)
        return;
    // The offset is scaled to a distance: 0.5 on a spline of length 300 asks CalcPoint for the
    // point 150 along it.
    const Vector2 place =
        spline->CalcTransformMatrix().TransformVector(spline->CalcPoint(splineOffset * spline->CalcLength()));
    Actor* widget = parent->actors.FindByName(widgetName);
    // A Graphic is moved through its virtual SetPosition, so overrides see the change. A
    // PointObject has its position written directly. Any other actor, or no actor of that name, is
    // left alone.
    if (Graphic* graphic = DynamicCast<Graphic>(widget))
        graphic->SetPosition(place.x, place.y);
    else if (PointObject* point = DynamicCast<PointObject>(widget))
        point->position = place;
}

void Gear::Register()
{
    ClassInfo* info = GetStaticClassInfo();
    RegisterClassField<Gear>("WidgetName", &Gear::widgetName);
    RegisterAnimatableProperty(info, "WidgetName", TypedAnimator<std::string>::GetStaticClassInfo());
    RegisterClassField<Gear>("SplineName", &Gear::splineName);
    RegisterAnimatableProperty(info, "SplineName", TypedAnimator<std::string>::GetStaticClassInfo());
    RegisterClassField<Gear>("SplineOffset", &Gear::splineOffset);
    RegisterAnimatableProperty(info, "SplineOffset", TypedAnimator<float>::GetStaticClassInfo());
    SetMetadata(
        "'Metadata::Class' {\tName '$CLASS_NAME$'\tProperties [\t\t'Metadata::StringProperty' { Name "
        "'WidgetName' }\t\t'Metadata::StringProperty' { Name 'SplineName' }\t\t'Metadata::FloatProperty' "
        "{ Name 'SplineOffset' Step 0.001 }\t]}");
}

void Gear::SetMetadata(std::string text)
{
    GetStaticClassInfo()->SetMetadata(std::move(text));
}
} // namespace Qel
