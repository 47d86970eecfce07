// Pixel formats: storage sizes and exact conversions to and from 0xAARRGGBB.
// Narrow channels widen by bit replication and narrow by rounding.
#include "Platforms/Linux/D3D8/Internal.h"
#include "Common/DxtBlock.h"
#include <cstring>

namespace D3D8Detail
{
namespace
{
// Replicates the top bits into the freed low bits so the ends map exactly: 31 becomes 248|7 = 255,
// 0 stays 0, 16 becomes 132.
inline uint32_t Widen5(uint32_t v)
{
    return (v << 3) | (v >> 2);
}
// Same replication for six bits: 63 becomes 252|3 = 255.
inline uint32_t Widen6(uint32_t v)
{
    return (v << 2) | (v >> 4);
}
inline uint32_t Widen4(uint32_t v)
{
    return (v << 4) | v;
}
// Scales 0..255 to 0..maximum, rounding to nearest; it inverts the widening: 132 with maximum 31
// gives (4092+127)/255 = 16.
inline uint32_t Narrow(uint32_t v, uint32_t maximum)
{
    return (v * maximum + 127) / 255;
}
// Channels must already be at most 255; nothing is masked, so a larger value would spill into the
// next channel.
inline uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return (a << 24) | (r << 16) | (g << 8) | b;
}
// Little-endian regardless of the host's byte order.
inline uint32_t Read16(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

} // namespace

// Compressed, palettized and any unlisted format report 0 bytes per pixel.
UINT BytesPerPixel(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_D32:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
        return 4;
    case D3DFMT_R8G8B8:
        return 3;
    case D3DFMT_R5G6B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
        return 2;
    default:
        return 0;
    }
}

bool IsStorableFormat(D3DFORMAT format)
{
    return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5 ||
           format == D3DFMT_A4R4G4B4;
}

bool IsTargetFormat(D3DFORMAT format)
{
    return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
}

bool IsDepthFormat(D3DFORMAT format)
{
    return format == D3DFMT_D16 || format == D3DFMT_D16_LOCKABLE || format == D3DFMT_D32 ||
           format == D3DFMT_D24S8 || format == D3DFMT_D24X8;
}

// Formats with no case here decode to 0, transparent black.
uint32_t DecodePixel(D3DFORMAT format, const uint8_t* p)
{
    switch (format)
    {
    // The 32-bit formats are copied in host byte order as one 0xAARRGGBB word.
    case D3DFMT_A8R8G8B8:
    {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    case D3DFMT_X8R8G8B8:
    {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v | 0xFF000000u;
    }
    case D3DFMT_R8G8B8:
        // Three-byte pixels lie in memory as blue, green, red.
        return Argb(255, p[2], p[1], p[0]);
    case D3DFMT_R5G6B5:
    {
        uint32_t v = Read16(p);
        // Bits 15-11 are red, 10-5 green and 4-0 blue.
        return Argb(255, Widen5(v >> 11), Widen6((v >> 5) & 63), Widen5(v & 31));
    }
    case D3DFMT_A4R4G4B4:
    {
        uint32_t v = Read16(p);
        return Argb(Widen4(v >> 12), Widen4((v >> 8) & 15), Widen4((v >> 4) & 15), Widen4(v & 15));
    }
    default:
        return 0;
    }
}

// Formats with no case here leave the destination untouched.
void EncodePixel(D3DFORMAT format, uint32_t argb, uint8_t* p)
{
    uint32_t a = argb >> 24, r = (argb >> 16) & 255, g = (argb >> 8) & 255, b = argb & 255;
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
        std::memcpy(p, &argb, 4);
        break;
    // Alpha is stored as 255 whatever the input carries.
    case D3DFMT_X8R8G8B8:
    {
        uint32_t v = argb | 0xFF000000u;
        std::memcpy(p, &v, 4);
        break;
    }
    case D3DFMT_R8G8B8:
        p[0] = uint8_t(b);
        p[1] = uint8_t(g);
        p[2] = uint8_t(r);
        break;
    case D3DFMT_R5G6B5:
    {
        uint32_t v = Narrow(r, 31) << 11 | Narrow(g, 63) << 5 | Narrow(b, 31);
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        break;
    }
    case D3DFMT_A4R4G4B4:
    {
        uint32_t v = Narrow(a, 15) << 12 | Narrow(r, 15) << 8 | Narrow(g, 15) << 4 | Narrow(b, 15);
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        break;
    }
    default:
        break;
    }
}

uint32_t DecodeDxtPixel(D3DFORMAT format, const uint8_t* data, UINT pitch, UINT x, UINT y)
{
    using Qel::Dxt::Kind;
    const Kind kind = format == D3DFMT_DXT1 ? Kind::Dxt1 : format == D3DFMT_DXT3 ? Kind::Dxt3 : Kind::Dxt5;
    // Pitch counts bytes per row of 4x4 blocks: x=9, y=6 selects block row 1, block column 2, and
    // texel (1,2) inside it. Any format other than DXT1 and DXT3 is read as DXT5.
    const uint8_t* block = data + size_t(y / 4) * pitch + size_t(x / 4) * Qel::Dxt::BlockBytes(kind);
    return Qel::Dxt::DecodePixel(kind, block, x % 4, y % 4);
}

PixelBuffer::PixelBuffer(D3DFORMAT format_, UINT width_, UINT height_)
    : format(format_), width(width_), height(height_)
{
    // Depth buffers keep one float per pixel, cleared to 1.0, with a pitch of 4 bytes per pixel,
    // and leave bits empty.
    if (IsDepthFormat(format))
    {
        pitch = width * 4;
        depth.assign(size_t(width) * height, 1.0f);
        return;
    }
    // Formats of size 0 get pitch 0 and no storage.
    pitch = width * BytesPerPixel(format);
    bits.assign(size_t(pitch) * height, 0);
}

const uint32_t* PixelBuffer::Argb()
{
    // A8R8G8B8 hands out its own storage without a decoded copy.
    if (format == D3DFMT_A8R8G8B8)
        return Pixels32();
    // The decoded copy is rebuilt only while argbStale is set; otherwise the earlier result is
    // returned as is.
    if (argbStale)
    {
        argb.resize(size_t(width) * height);
        UINT bytes = BytesPerPixel(format);
        for (UINT y = 0; y < height; ++y)
        {
            const uint8_t* row = bits.data() + size_t(y) * pitch;
            for (UINT x = 0; x < width; ++x)
                argb[size_t(y) * width + x] = DecodePixel(format, row + size_t(x) * bytes);
        }
        argbStale = false;
    }
    return argb.data();
}

// For each row, counts the leading texels with alpha 255, stopping at the first other one: alphas
// 255,255,128,255 give 2.
const std::vector<int>& PixelBuffer::OpaqueRuns()
{
    if (runsStale)
    {
        const uint32_t* texels = Argb();
        opaqueRuns.assign(height, 0);
        for (UINT y = 0; y < height; ++y)
        {
            const uint32_t* row = texels + size_t(y) * width;
            UINT n = 0;
            while (n < width && row[n] >> 24 == 255)
                ++n;
            opaqueRuns[y] = int(n);
        }
        runsStale = false;
    }
    return opaqueRuns;
}

// Counts mip levels down to 1x1, halving each side separately with a floor of 1: 8x2 gives 8x2,
// 4x1, 2x1, 1x1 = 4, and 5x3 gives 3. 0x0 gives 1.
UINT FullChainLength(UINT width, UINT height)
{
    UINT levels = 1;
    while (width > 1 || height > 1)
    {
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        ++levels;
    }
    return levels;
}
} // namespace D3D8Detail
