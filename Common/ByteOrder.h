// Fixed-width integers in files and on the wire, independent of the host's
// byte order. Every function takes the bytes first, then the value.
#pragma once
#include <cstdint>

namespace Qel
{
// Little-endian: bytes[0] is the low byte, so {0x34, 0x12} reads as 0x1234.
inline uint16_t ReadLE16(const unsigned char* bytes)
{
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline uint32_t ReadLE32(const unsigned char* bytes)
{
    // Each byte is widened to uint32_t before its shift, so shifting bytes[3] by 24 stays unsigned
    // even when its top bit is set.
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) |
           (uint32_t(bytes[3]) << 24);
}

inline uint16_t ReadBE16(const unsigned char* bytes)
{
    // Big-endian: bytes[0] is the high byte, so {0x12, 0x34} reads as 0x1234.
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

inline uint32_t ReadBE32(const unsigned char* bytes)
{
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) |
           uint32_t(bytes[3]);
}

inline void WriteLE16(unsigned char* bytes, uint16_t value)
{
    // Each cast keeps only the low 8 bits of the shifted value.
    bytes[0] = static_cast<unsigned char>(value);
    bytes[1] = static_cast<unsigned char>(value >> 8);
}

inline void WriteLE32(unsigned char* bytes, uint32_t value)
{
    // Byte i takes bits 8*i and up, so 0x12345678 is written as 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

inline void WriteBE16(unsigned char* bytes, uint16_t value)
{
    bytes[0] = static_cast<unsigned char>(value >> 8);
    bytes[1] = static_cast<unsigned char>(value);
}

inline void WriteBE32(unsigned char* bytes, uint32_t value)
{
    // Byte i takes the shift 8*(3-i), high byte first, so 0x12345678 is written as 12 34 56 78.
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * (3 - i)));
}
} // namespace Qel
