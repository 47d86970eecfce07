// 32-bit colour 0xAARRGGBB with byte views of its channels.
#pragma once
#include <cstdint>

namespace Qel
{
struct Color
{
    // The packed word; in memory its bytes are b, g, r, a (little endian).
    union
    {
        uint32_t value;
        struct
        {
            uint8_t b;
            uint8_t g;
            uint8_t r;
            uint8_t a;
        };
    };

    Color() : value(0xFFFFFFFFu) {}
    Color(uint32_t packed) : value(packed) {}
    Color(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
        : value((uint32_t(alpha) << 24) | (uint32_t(red) << 16) | (uint32_t(green) << 8) | blue)
    {
    }

    // A texel of a 16-bit texture: A1R5G5B5 when bit 15 is set, else A3R4G4B4
    // with alpha in steps of 36.
    static Color FromTexel16(uint16_t texel);

    bool operator==(const Color& other) const { return value == other.value; }
    bool operator!=(const Color& other) const { return value != other.value; }

    // Every channel, alpha included, scaled and saturated to 0..255.
    Color operator*(float factor) const;
    // Modulation; opaque white is the identity on either side.
    Color operator*(const Color& other) const;
};

static_assert(sizeof(Color) == 4, "Color is one packed word");

// t is clamped to 0..1 and taken in steps of 1/256.
Color Lerp(const Color& a, const Color& b, float t);
Color CatmullRom(const Color& c0, const Color& c1, const Color& c2, const Color& c3, float t);
} // namespace Qel
