// Single-pixel decoding of DXT and PVRTC images, for pixel queries.
#pragma once
#include "Common/Color.h"
#include <cstdint>

namespace Qel
{
Color GetPixelFromDXT1Image(int x, int y, const uint8_t* data, int width, int height);
Color GetPixelFromDXT3Image(int x, int y, const uint8_t* data, int width, int height);
Color GetPixelFromDXT5Image(int x, int y, const uint8_t* data, int width, int height);
Color GetPixelFromPVRTC2Image(int x, int y, const uint8_t* data, int width, int height);
Color GetPixelFromPVRTC4Image(int x, int y, const uint8_t* data, int width, int height);
} // namespace Qel
