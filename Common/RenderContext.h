// What a parent hands a child when drawing and hit-testing.
#pragma once
#include "Common/Color.h"
#include "Common/Math.h"
#include <cstdint>

namespace Qel
{
struct RenderContext
{
    Matrix32 transform;
    Color color;
    // A BLEND_ value; 0 inherits the parent's.
    int32_t blendMode = 0;
};
} // namespace Qel
