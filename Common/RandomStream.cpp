/*
 * Eight linear congruential streams share one static state array; every draw function advances one
 * state and returns its top 16 bits. SetRand reseeds a stream, and Random makes a seed without
 * touching any stream.
 */
#include "Common/RandomStream.h"
#include "Common/Crc32.h"
#include "Common/PlatformServices.h"

namespace Qel
{
namespace
{
unsigned int states[8];

// One step: the state's high 16 bits are the draw.
int Step(int stream)
{
    // The stream is converted to unsigned before masking, so -1 selects state 7 and 9 selects
    // state 1.
    unsigned int& state = states[static_cast<unsigned int>(stream) & 7];
    // Unsigned arithmetic wraps modulo 2^32, so the step cannot overflow.
    state = state * 214013u + 2531011u;
    return static_cast<int>(state >> 16);
}
} // namespace

int Rand()
{
    return Step(0);
}

int Rand(int n, int stream)
{
    int draw = Step(stream);
    if (n < 1)
        return 0;
    if (n >= 65535)
        return draw;
    // The draw is at most 65535 and n is below 65535, so the product fits in 32 bits. For a draw
    // of 32768 and n 10, the result is 327680 >> 16 = 5.
    return static_cast<int>((static_cast<unsigned int>(draw) * static_cast<unsigned int>(n)) >> 16);
}

float RandFloat(int stream)
{
    // A draw of 65535 gives exactly 1.0.
    return static_cast<float>(Step(stream)) / 65535.0f;
}

void SetRand(unsigned int seed, int stream)
{
    states[static_cast<unsigned int>(stream) & 7] = seed;
}

unsigned int Random()
{
    const std::uint32_t ticks = Detail::GetTickCount32();
    // The bytes are laid out low to high, so the checksum does not depend on the host's byte
    // order.
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(ticks),
        static_cast<unsigned char>(ticks >> 8),
        static_cast<unsigned char>(ticks >> 16),
        static_cast<unsigned char>(ticks >> 24),
    };
    return CalcCrc32(Detail::GetCurrentThreadSystemId(), bytes, sizeof(bytes));
}
} // namespace Qel
