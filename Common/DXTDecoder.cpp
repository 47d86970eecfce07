/*
 * Decodes one pixel of a block-compressed image. The DXT entry points find the pixel's 4x4 block
 * and leave its decoding to the Dxt helpers. PVRTC is decoded here: the four blocks around the
 * pixel are fetched in twiddled order, their two end colours are blended bilinearly, and the
 * pixel's modulation value mixes the two results. Nothing is cached between calls.
 */
#include "Common/DXTDecoder.h"
#include "Common/DxtBlock.h"
#include "Common/Diagnostics.h"
#include <algorithm>

namespace Qel
{
namespace
{
struct Rgba
{
    int r, g, b, a;
};

uint32_t Pack(const Rgba& c)
{
    // Channels must already lie in 0 to 255; they are laid out as alpha, red, green, blue from the
    // top byte down.
    return uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
}

uint32_t Read32(const uint8_t* p)
{
    // Little-endian read.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

Color GetPixelFromDXTImageHelper(int x, int y, const uint8_t* data, int width, int height, int kind)
{
    if (width % 4 != 0 || height % 4 != 0)
        QEL_PANIC_AT(371, "GetPixelFromDXTImageHelper(): DXT image width and height must be divisible by 4");
    if (x < 0 || y < 0 || x >= width || y >= height)
        QEL_PANIC_AT(376, "GetPixelFromDXTImageHelper(): Pixel coordinate out of image bounds");
    // Any kind other than 1 or 3 decodes as DXT5.
    const Dxt::Kind blockKind = kind == 1 ? Dxt::Kind::Dxt1 : kind == 3 ? Dxt::Kind::Dxt3 : Dxt::Kind::Dxt5;
    // Blocks are row-major, width/4 to a row. For example x=9, y=5, width 16 gives block 1*4+2=6,
    // and pixel (1,1) inside it.
    const uint8_t* block =
        data + (size_t(y / 4) * size_t(width / 4) + size_t(x / 4)) * Dxt::BlockBytes(blockKind);
    return Color(Dxt::DecodePixel(blockKind, block, uint32_t(x % 4), uint32_t(y % 4)));
}

// --- PVRTC

struct PvrColours
{
    Rgba a, b;
};

// Colour A is the low half with bit 0, the mode flag, masked off; colour B is the high half. With
// bit 15 set a colour is 5-5-5 with alpha 15. Otherwise it has a 3-bit alpha and 4-4-4 colour
// widened to 5 bits by repeating the top bits into the low ones. A's blue has one bit fewer in
// each case, and the extra |= fills that bit.
PvrColours UnpackPvrColours(uint32_t word)
{
    PvrColours out;
    for (int which = 0; which < 2; ++which)
    {
        unsigned v = which == 0 ? (word & 0xFFFEu) : (word >> 16);
        Rgba c;
        if (v & 0x8000)
        {
            c = Rgba{int((v >> 10) & 31), int((v >> 5) & 31), int(v & 31), 15};
            if (which == 0)
                c.b |= c.b >> 4;
        }
        else
        {
            int r = int((v >> 8) & 15) << 1, g = int((v >> 4) & 15) << 1;
            c = Rgba{r | r >> 4, g | g >> 4, int(v & 15) << 1, int((v >> 12) & 7) << 1};
            if (which == 0)
                c.b |= c.b >> 3;
        }
        (which == 0 ? out.a : out.b) = c;
    }
    return out;
}

// The low bits interleave by (even positions) and bx (odd positions) up to the smaller dimension's
// size. The rest of the longer side's coordinate goes above them. For example, 4x2 blocks with
// bx=3, by=1: bits=1, low part 3, high 1<<2, index 7.
unsigned TwiddleIndex(int bx, int by, int blocksX, int blocksY)
{
    int small = std::min(blocksX, blocksY);
    int bits = 0;
    while ((1 << bits) < small)
        ++bits;
    unsigned index = 0;
    for (int i = 0; i < bits; ++i)
        index |= unsigned((by >> i) & 1) << (2 * i) | unsigned((bx >> i) & 1) << (2 * i + 1);
    int high = blocksX > blocksY ? (bx >> bits) : (by >> bits);
    return index | unsigned(high) << (2 * bits);
}

Color DecodePVRTC(int x, int y, const uint8_t* data, int width, int height, bool twoBit)
{
    const int bw = twoBit ? 8 : 4;
    int blocksX = std::max(width / bw, 2), blocksY = std::max(height / 4, 2);
    // Shifting by half a block makes (bx,by) the top-left of the four blocks whose centres
    // surround the pixel. Example, 4bpp: x=5 gives x0=3, blocks 0 and 1, and u=3, so the pixel
    // lies three quarters of the way from block 0's centre at 2 to block 1's at 6.
    int x0 = std::clamp(x - bw / 2, 0, width - 1), y0 = std::clamp(y - 2, 0, height - 1);
    int bx = x0 / bw, by = y0 / 4;
    int bx1 = std::min(bx + 1, blocksX - 1), by1 = std::min(by + 1, blocksY - 1);
    const uint8_t* blocks[4] = {
        data + 8 * size_t(TwiddleIndex(bx, by, blocksX, blocksY)),
        data + 8 * size_t(TwiddleIndex(bx1, by, blocksX, blocksY)),
        data + 8 * size_t(TwiddleIndex(bx, by1, blocksX, blocksY)),
        data + 8 * size_t(TwiddleIndex(bx1, by1, blocksX, blocksY)),
    };

    // Rows by columns: the four blocks' modulation data side by side. Block k sits bw columns
    // right if k&1 and 4 rows down if k&2.
    int values[8][16] = {};
    int modes[8][16] = {};
    PvrColours colours[4];
    for (int k = 0; k < 4; ++k)
    {
        uint32_t modulation = Read32(blocks[k]);
        uint32_t colourWord = Read32(blocks[k] + 4);
        colours[k] = UnpackPvrColours(colourWord);
        int flag = int(colourWord & 1);
        int gx0 = (k & 1) ? bw : 0, gy0 = (k & 2) ? 4 : 0;
        int bit = 0;
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < bw; ++col)
            {
                int& value = values[gy0 + row][gx0 + col];
                int& mode = modes[gy0 + row][gx0 + col];
                // 4bpp stores 2 bits per pixel and takes the flag as its mode. 2bpp with flag 0
                // stores one bit, read as 0 or 3. With flag 1, only pixels whose column and row
                // parity match store 2 bits; the rest stay 0 and are averaged later.
                if (!twoBit)
                {
                    value = int((modulation >> bit) & 3);
                    bit += 2;
                    mode = flag;
                }
                else if (!flag)
                {
                    value = (modulation >> bit) & 1 ? 3 : 0;
                    bit += 1;
                    mode = 0;
                }
                else
                {
                    mode = 1;
                    if ((col & 1) == (row & 1))
                    {
                        value = int((modulation >> bit) & 3);
                        bit += 2;
                    }
                }
            }
    }

    // u and v are the pixel's offsets from the top-left block's centre and serve as bilinear
    // weights. Each blend therefore sums to bw*4 times a channel.
    int u = (x + bw / 2) % bw, v = (y + 2) % 4;
    auto blend = [&](int Rgba::*channel, bool colourB)
    {
        auto get = [&](int k) { return (colourB ? colours[k].b : colours[k].a).*channel; };
        int top = get(0) * (bw - u) + get(1) * u;
        int bottom = get(2) * (bw - u) + get(3) * u;
        return top * (4 - v) + bottom * v;
    };
    Rgba ends[2];
    for (int which = 0; which < 2; ++which)
    {
        Rgba c{blend(&Rgba::r, which), blend(&Rgba::g, which), blend(&Rgba::b, which),
               blend(&Rgba::a, which)};
        // The shifts and top-bit additions bring the weighted sums to 8 bits. For example, 4bpp
        // red 31 gives 31*16=496, >>1 is 248, plus 248>>5 is 255. Alpha 15 gives 240, plus 240>>4
        // is 255. In 2bpp the weight is twice as large, so there is one more shift.
        if (twoBit)
        {
            c.r >>= 2;
            c.g >>= 2;
            c.b >>= 2;
            c.a >>= 1;
        }
        else
        {
            c.r >>= 1;
            c.g >>= 1;
            c.b >>= 1;
        }
        c.r += c.r >> 5;
        c.g += c.g >> 5;
        c.b += c.b >> 5;
        c.a += c.a >> 4;
        ends[which] = c;
    }

    // Weights out of 8 toward colour B. In punch-through mode, value 2 gives half and zero alpha.
    static const int standard[4] = {0, 3, 5, 8};
    static const int punchThrough[4] = {0, 4, 4, 8};
    // For example, 4bpp u=3, v=1 gives gx=5, gy=3, inside block 1's area. gx and gy always lie at
    // least one cell inside the grid, so the four neighbours read below stay in bounds.
    int gx = u + bw / 2, gy = v + 2;
    int value = values[gy][gx];
    int m;
    bool transparent = false;
    if (modes[gy][gx] == 0)
        m = standard[value];
    else if (!twoBit)
    {
        m = punchThrough[value];
        transparent = value == 2;
    }
    else if ((x & 1) == (y & 1))
        m = standard[value];
    else
        m = (standard[values[gy - 1][gx]] + standard[values[gy + 1][gx]] + standard[values[gy][gx - 1]] +
             standard[values[gy][gx + 1]] + 2) /
            4;

    // Linear mix of the two end colours, m/8 of the way toward colour B.
    auto mix = [&](int a, int b) { return (a * (8 - m) + b * m) >> 3; };
    Rgba out{mix(ends[0].r, ends[1].r), mix(ends[0].g, ends[1].g), mix(ends[0].b, ends[1].b),
             transparent ? 0 : mix(ends[0].a, ends[1].a)};
    return Color(Pack(out));
}
} // namespace

Color GetPixelFromDXT1Image(int x, int y, const uint8_t* data, int width, int height)
{
    return GetPixelFromDXTImageHelper(x, y, data, width, height, 1);
}

Color GetPixelFromDXT3Image(int x, int y, const uint8_t* data, int width, int height)
{
    return GetPixelFromDXTImageHelper(x, y, data, width, height, 3);
}

Color GetPixelFromDXT5Image(int x, int y, const uint8_t* data, int width, int height)
{
    return GetPixelFromDXTImageHelper(x, y, data, width, height, 5);
}

// 2bpp PVRTC uses blocks 8 pixels wide and 4 high.
Color GetPixelFromPVRTC2Image(int x, int y, const uint8_t* data, int width, int height)
{
    return DecodePVRTC(x, y, data, width, height, true);
}

Color GetPixelFromPVRTC4Image(int x, int y, const uint8_t* data, int width, int height)
{
    return DecodePVRTC(x, y, data, width, height, false);
}
} // namespace Qel
