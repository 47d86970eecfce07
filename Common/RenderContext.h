// What a parent hands a child when drawing and hit-testing: the transform,
// the colour and the blend mode.
#pragma once
#include "Common/Color.h"
#include "Common/Math.h"
#include "Common/PropertyTypes.h"
#include <cstdint>

namespace Qel
{
struct RenderContext
{
    Matrix32 transform;
    Color color{0xFFFFFFFFu};
    // A BLEND_ value; BLEND_DEFAULT inherits the parent's.
    int32_t blendMode = BLEND_DEFAULT;
};
} // namespace Qel
