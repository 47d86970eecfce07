/*
 * Computes a CRC-32 byte by byte from a 256-entry lookup table that the first call builds and
 * every later call reuses.
 */
#include "Common/Crc32.h"
#include <array>

namespace Qel
{
namespace
{
std::array<unsigned int, 256> BuildTable()
{
    std::array<unsigned int, 256> table{};
    for (unsigned int i = 0; i < 256; ++i)
    {
        // Entry i is the CRC of the single byte i, found by eight shift-and-xor steps.
        unsigned int crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        table[i] = crc;
    }
    return table;
}
} // namespace

unsigned int CalcCrc32(unsigned int initial, const void* data, unsigned int length)
{
    // Built on first use; the static's initialisation is thread-safe.
    static const std::array<unsigned int, 256> table = BuildTable();
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    // Complementing on the way in and out lets a previous result resume the running state; an
    // initial value of 0 starts the state at all ones.
    unsigned int crc = ~initial;
    for (unsigned int i = 0; i < length; ++i)
        crc = (crc >> 8) ^ table[(crc ^ bytes[i]) & 0xFF];
    return ~crc;
}
} // namespace Qel
