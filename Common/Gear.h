// Qel::Gear: drives a sibling along a sibling spline. Each update it puts the
// sibling named `widgetName` at `splineOffset` (a fraction of the chord
// length) along the sibling spline named `splineName`; animating the offset
// moves the widget. Draws nothing.
#pragma once
#include "Common/Actor.h"
#include <string>

namespace Qel
{
class Gear : public AnimableClass<Gear, Actor>
{
public:
    Gear();

    void Update(int32_t timeDelta) override;

    std::string widgetName;
    std::string splineName;
    float splineOffset;

    static void Register();
    static void SetMetadata(std::string text);
};
} // namespace Qel

QEL_DECLARE_CLASS(Qel::Gear, Qel::Actor);
