// What a parent hands a child when drawing and hit-testing: the transform,
// the colour and the blend mode (0 inherits the parent's).
#pragma once
#include "Common/Color.h"
#include "Common/Math.h"
#include "Common/PropertyTypes.h"

namespace Qel
{
struct RenderContext
{
    Matrix32 transform;
    Color color;
    BlendMode blendMode;

    RenderContext() : color(0xFFFFFFFFu), blendMode(BLEND_DEFAULT) {}
};
} // namespace Qel
