// Decoding one pixel of a DXT1, DXT3 or DXT5 block to 0xAARRGGBB. Header-only
// and free of engine types, so that the engine's pixel queries and the
// Direct3D stand-in's textures decode every block alike.
#pragma once
#include <cstdint>

namespace Qel
{
namespace Dxt
{
// Which of the three block layouts: DXT1 (8 bytes, colour only), DXT3 and
// DXT5 (16 bytes, alpha half first).
enum class Kind
{
    Dxt1,
    Dxt3,
    Dxt5,
};

inline uint32_t BlockBytes(Kind kind)
{
    return kind == Kind::Dxt1 ? 8 : 16;
}

namespace Detail
{
inline uint32_t Read16(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

// A 5- or 6-bit channel widened by bit replication.
inline uint32_t Widen5(uint32_t v)
{
    return (v << 3) | (v >> 2);
}
inline uint32_t Widen6(uint32_t v)
{
    return (v << 2) | (v >> 4);
}

// The colour half (8 bytes): the pixel's colour, alpha 255, or 0 for the
// transparent index of a DXT1 block in three-colour mode (c0 <= c1).
inline uint32_t Colour(const uint8_t* block, uint32_t px, uint32_t py, bool threeColourMode)
{
    const uint32_t c0 = Read16(block), c1 = Read16(block + 2);
    const uint32_t a[3] = {Widen5(c0 >> 11), Widen6((c0 >> 5) & 63), Widen5(c0 & 31)};
    const uint32_t b[3] = {Widen5(c1 >> 11), Widen6((c1 >> 5) & 63), Widen5(c1 & 31)};
    const uint32_t index = (block[4 + py] >> (2 * px)) & 3;
    uint32_t rgb[3];
    for (int i = 0; i < 3; ++i)
    {
        if (index == 0)
            rgb[i] = a[i];
        else if (index == 1)
            rgb[i] = b[i];
        else if (threeColourMode && c0 <= c1)
        {
            if (index == 3)
                return 0;
            rgb[i] = (a[i] + b[i]) >> 1;
        }
        else if (index == 2)
            rgb[i] = (2 * a[i] + b[i]) / 3;
        else
            rgb[i] = (a[i] + 2 * b[i]) / 3;
    }
    return 0xFF000000u | rgb[0] << 16 | rgb[1] << 8 | rgb[2];
}

// DXT5's alpha half: two end points and eight interpolated levels (six, and
// 0 and 255, when the first end point is not above the second).
inline uint32_t Dxt5Alpha(const uint8_t* block, uint32_t px, uint32_t py)
{
    uint32_t a[8];
    a[0] = block[0];
    a[1] = block[1];
    if (a[0] > a[1])
        for (uint32_t i = 1; i <= 6; ++i)
            a[i + 1] = ((7 - i) * a[0] + i * a[1] + 3) / 7;
    else
    {
        for (uint32_t i = 1; i <= 4; ++i)
            a[i + 1] = ((5 - i) * a[0] + i * a[1] + 2) / 5;
        a[6] = 0;
        a[7] = 255;
    }
    const uint8_t* bits = block + 2 + (py / 2) * 3;
    const uint32_t row = uint32_t(bits[0]) | uint32_t(bits[1]) << 8 | uint32_t(bits[2]) << 16;
    return a[(row >> (12 * (py % 2) + 3 * px)) & 7];
}
} // namespace Detail

// Pixel (px, py), each 0 to 3, of the block at `block`.
inline uint32_t DecodePixel(Kind kind, const uint8_t* block, uint32_t px, uint32_t py)
{
    if (kind == Kind::Dxt1)
        return Detail::Colour(block, px, py, true);
    const uint32_t colour = Detail::Colour(block + 8, px, py, false) & 0x00FFFFFFu;
    const uint32_t alpha = kind == Kind::Dxt3 ? ((Detail::Read16(block + 2 * py) >> (4 * px)) & 15) * 255 / 15
                                              : Detail::Dxt5Alpha(block, px, py);
    return colour | alpha << 24;
}
} // namespace Dxt
} // namespace Qel
