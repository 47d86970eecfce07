/*
 * Per-channel arithmetic on packed 0xAARRGGBB colours: expanding 16-bit texels, scaling,
 * modulation and two kinds of interpolation. Every loop visits the four bytes by shift 0, 8, 16,
 * 24 (blue, green, red, alpha) and reassembles the word, so alpha is treated like any other
 * channel.
 */
#include "Common/Color.h"
#include "Common/Math.h"

namespace Qel
{
namespace
{
uint32_t SaturateChannel(float v)
{
    // NaN and negatives go to 0; truncation toward zero otherwise.
    if (!(v > 0.0f))
        return 0;
    if (v >= 255.0f)
        return 255;
    return uint32_t(v);
}

uint32_t Channel(uint32_t packed, int shift)
{
    return (packed >> shift) & 0xFFu;
}
} // namespace

Color Color::FromTexel16(uint16_t texel)
{
    uint32_t a, r, g, b;
    if (texel & 0x8000)
    {
        a = 255;
        // Five bits widen to eight by multiplying by 33 and dropping two bits: 31 gives 1023 >> 2
        // = 255, and 0 gives 0.
        r = (((texel >> 10) & 0x1F) * 33) >> 2;
        g = (((texel >> 5) & 0x1F) * 33) >> 2;
        b = ((texel & 0x1F) * 33) >> 2;
    }
    else
    {
        a = ((texel >> 12) & 0x7) * 36;
        r = ((texel >> 8) & 0xF) * 17;
        g = ((texel >> 4) & 0xF) * 17;
        b = (texel & 0xF) * 17;
    }
    return Color((a << 24) | (r << 16) | (g << 8) | b);
}

Color Color::operator*(float factor) const
{
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8)
        result |= SaturateChannel(float(Channel(value, shift)) * factor) << shift;
    return Color(result);
}

Color Color::operator*(const Color& other) const
{
    if (value == 0xFFFFFFFFu)
        return other;
    if (other.value == 0xFFFFFFFFu)
        return *this;
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8)
        result |= ((Channel(value, shift) * Channel(other.value, shift) + 255) >> 8) << shift;
    return Color(result);
}

Color Lerp(const Color& a, const Color& b, float t)
{
    if (!(t > 0.0f))
        t = 0.0f;
    if (t > 1.0f)
        t = 1.0f;
    // t = 1 gives w = 256, so the result is exactly b; t = 0.5 gives w = 128, and 0 blended with
    // 255 gives 32640 >> 8 = 127.
    const uint32_t w = uint32_t(t * 256.0f);
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8)
        result |= ((Channel(a.value, shift) * (256 - w) + Channel(b.value, shift) * w) >> 8) << shift;
    return Color(result);
}

Color CatmullRom(const Color& c0, const Color& c1, const Color& c2, const Color& c3, float t)
{
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        const float v = CatmullRom(t, float(Channel(c0.value, shift)), float(Channel(c1.value, shift)),
                                   float(Channel(c2.value, shift)), float(Channel(c3.value, shift)));
        result |= SaturateChannel(v) << shift;
    }
    return Color(result);
}
} // namespace Qel
