// The D3DX utility functions the renderer uses: texture creation with a
// format the device takes, mip filtering, surface loading with format
// conversion, and the matrix builders. Conversions go through 0xAARRGGBB and
// never dither, so results are exact and repeatable.
#include "Platforms/Linux/D3D8/Internal.h"
#include <algorithm>
#include <cmath>
#include <cstring>

using namespace D3D8Detail;

namespace
{
// Each requested dimension is clamped to this bound in D3DXCreateTexture, so a larger request
// still yields a texture rather than failing on size.
constexpr UINT maxTextureSize = 16384;

// These are the only source formats D3DXLoadSurfaceFromMemory accepts; any other format is refused
// with D3DERR_INVALIDCALL before Load runs.
bool IsLoadableSource(D3DFORMAT format)
{
    return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_R8G8B8 ||
           format == D3DFMT_R5G6B5 || format == D3DFMT_A4R4G4B4 || format == D3DFMT_DXT1 ||
           format == D3DFMT_DXT3 || format == D3DFMT_DXT5;
}

// DXT images are stored in compressed blocks, so Source::At cannot address one of their pixels by
// pitch and bytes per pixel and hands it to the block decoder instead.
bool IsDxt(D3DFORMAT format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT3 || format == D3DFMT_DXT5;
}

// Reads pixels of a source image in any loadable format.
struct Source
{
    // Points at pixel (0, 0) of the whole image, not of the rectangle being loaded; Load adds the
    // rectangle's offset through its fetch lambda.
    const uint8_t* data;
    D3DFORMAT format;
    // Byte distance from one row to the next; for DXT it is passed to the block decoder unchanged.
    UINT pitch;

    // Returns pixel (x, y) as 0xAARRGGBB with no bounds check, so the caller keeps x and y inside
    // the image.
    uint32_t At(UINT x, UINT y) const
    {
        if (IsDxt(format))
            return DecodeDxtPixel(format, data, pitch, x, y);
        return DecodePixel(format, data + size_t(y) * pitch + size_t(x) * BytesPerPixel(format));
    }
};

// Rounded mean of each byte channel: the four values are summed, 2 is added, and the total is
// shifted right by 2. Example: 1, 2, 2, 2 sum to 7, plus 2 is 9, and 9 >> 2 is 2. A channel's sum
// is at most 1022, so it never spills into the next channel.
uint32_t Average4(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    uint32_t out = 0;
    for (int s = 0; s < 32; s += 8)
        out |= ((((a >> s) & 255) + ((b >> s) & 255) + ((c >> s) & 255) + ((d >> s) & 255) + 2) >> 2) << s;
    return out;
}

// Weights fx and fy are in 256ths. Each of top and bottom carries a scale of 256 and the final
// product carries 65536, so +32768 rounds to nearest and >> 16 removes the scale. The largest
// value, 255*256*256, fits in 32 bits. Example: channel 0 blended with 255 at fx = 128, fy = 0
// gives top 32640, and (32640*256 + 32768) >> 16 = 128.
uint32_t Bilerp(uint32_t c00, uint32_t c10, uint32_t c01, uint32_t c11, uint32_t fx, uint32_t fy)
{
    uint32_t out = 0;
    for (int s = 0; s < 32; s += 8)
    {
        uint32_t top = ((c00 >> s) & 255) * (256 - fx) + ((c10 >> s) & 255) * fx;
        uint32_t bottom = ((c01 >> s) & 255) * (256 - fx) + ((c11 >> s) & 255) * fx;
        out |= ((top * (256 - fy) + bottom * fy + 32768) >> 16) << s;
    }
    return out;
}

// Source position for destination index i when n destination pixels cover m
// source pixels: the source pixel under the destination pixel's centre.
UINT PointIndex(UINT i, UINT n, UINT m)
{
    // Computes floor((i + 0.5) * m / n) using integers, with a 64-bit product. Example: n = 2 and
    // m = 5 give 5/4 = 1 for i = 0 and 15/4 = 3 for i = 1.
    return UINT((uint64_t(2 * i + 1) * m) / (uint64_t(2) * n));
}

// Bilinear tap in 256ths with pixel centres aligned.
void LinearIndex(UINT i, UINT n, UINT m, UINT& i0, UINT& i1, uint32_t& f)
{
    // The destination centre in source 256ths, less half a pixel so that it is measured from
    // source pixel centres. Example: n = 2, m = 4, i = 0 gives 1024/4 - 128 = 128, so i0 = 0 and f
    // = 128, an even mix of source pixels 0 and 1.
    int64_t t = (int64_t(2 * i + 1) * m * 256) / (int64_t(2) * n) - 128;
    // Near the left or top edge the centre falls before source pixel 0's centre; clamping to zero
    // repeats the edge pixel.
    if (t < 0)
        t = 0;
    i0 = UINT(t >> 8);
    f = uint32_t(t & 255);
    // Past the last source centre, the last pixel is used on its own with zero weight; this also
    // covers m == 1, where every index lands here.
    if (i0 >= m - 1)
    {
        i0 = m - 1;
        f = 0;
    }
    // i1 is i0 + 1, or i0 itself at the last pixel where f is 0, so fetch never reads past the
    // rectangle's width or height.
    i1 = std::min(i0 + 1, m - 1);
}

// Shared body of both surface loaders. It checks the destination rectangle against the surface,
// but checks only the source rectangle's near edges and emptiness. For each destination pixel it
// picks an unscaled, nearest or bilinear fetch, applies the colour key and encodes the result in
// the destination's format.
HRESULT Load(Surface* dest, const RECT* pDestRect, const Source& src, const RECT& srcRect, DWORD filter,
             D3DCOLOR colorKey)
{
    PixelBuffer& buffer = *dest->Buffer();
    // R8G8B8 is accepted as a destination besides the storable formats, matching the image
    // surfaces CreateImageSurface can make.
    if (!IsStorableFormat(buffer.format) && buffer.format != D3DFMT_R8G8B8)
        return D3DERR_INVALIDCALL;
    RECT whole{0, 0, LONG(buffer.width), LONG(buffer.height)};
    RECT dr = pDestRect ? *pDestRect : whole;
    if (dr.left < 0 || dr.top < 0 || dr.left >= dr.right || dr.top >= dr.bottom || dr.right > whole.right ||
        dr.bottom > whole.bottom)
        return D3DERR_INVALIDCALL;
    if (srcRect.left < 0 || srcRect.top < 0 || srcRect.left >= srcRect.right || srcRect.top >= srcRect.bottom)
        return D3DERR_INVALIDCALL;
    // Pending device work is flushed first, as Present does before reading the back buffer, so
    // earlier queued drawing reaches the surface before the load overwrites it.
    if (dest->Core())
        dest->Core()->Flush();
    UINT dw = UINT(dr.right - dr.left), dh = UINT(dr.bottom - dr.top);
    UINT sw = UINT(srcRect.right - srcRect.left), sh = UINT(srcRect.bottom - srcRect.top);
    // Equal sizes mean a 1:1 copy, and the filter is then ignored.
    bool same = dw == sw && dh == sh;
    // D3DX_DEFAULT selects triangle; otherwise only the low byte chooses the filter. Every kind
    // except none and point, triangle included, takes the bilinear path.
    DWORD kind = filter == D3DX_DEFAULT ? D3DX_FILTER_TRIANGLE : (filter & 0xFF);
    bool point = kind == D3DX_FILTER_NONE || kind == D3DX_FILTER_POINT;
    UINT bytes = BytesPerPixel(buffer.format);
    // Decoding and re-encoding the same 32-bit ARGB pixels is the identity, so
    // an unscaled, unkeyed load of them is a plain row copy.
    if (same && colorKey == 0 && src.format == D3DFMT_A8R8G8B8 && buffer.format == D3DFMT_A8R8G8B8)
    {
        // Rows may be narrower than the pitch, so the copy goes row by row; memmove also tolerates
        // overlapping ranges.
        size_t rowBytes = size_t(dw) * bytes;
        for (UINT y = 0; y < dh; ++y)
            std::memmove(buffer.bits.data() + size_t(dr.top + y) * buffer.pitch + size_t(dr.left) * bytes,
                         src.data + size_t(srcRect.top + y) * src.pitch + size_t(srcRect.left) * bytes,
                         rowBytes);
        buffer.Touch();
        return D3D_OK;
    }
    // Coordinates are relative to srcRect. A colour key of 0 disables keying; otherwise a pixel
    // equal to the key, alpha included, becomes 0, which is transparent black.
    auto fetch = [&](UINT x, UINT y)
    {
        uint32_t c = src.At(UINT(srcRect.left) + x, UINT(srcRect.top) + y);
        return colorKey != 0 && c == colorKey ? 0u : c;
    };
    for (UINT y = 0; y < dh; ++y)
    {
        uint8_t* row = buffer.bits.data() + size_t(dr.top + y) * buffer.pitch + size_t(dr.left) * bytes;
        for (UINT x = 0; x < dw; ++x)
        {
            uint32_t c;
            if (same)
                c = fetch(x, y);
            else if (point)
                c = fetch(PointIndex(x, dw, sw), PointIndex(y, dh, sh));
            else
            {
                UINT x0, x1, y0, y1;
                uint32_t fx, fy;
                LinearIndex(x, dw, sw, x0, x1, fx);
                LinearIndex(y, dh, sh, y0, y1, fy);
                c = Bilerp(fetch(x0, y0), fetch(x1, y0), fetch(x0, y1), fetch(x1, y1), fx, fy);
            }
            EncodePixel(buffer.format, c, row + size_t(x) * bytes);
        }
    }
    buffer.Touch();
    return D3D_OK;
}
} // namespace

// Fills in defaults, then picks a format the device accepts before passing the request to
// CreateTexture. A width or height of 0 or D3DX_DEFAULT becomes 256, and sizes above the bound are
// clamped instead of refused.
HRESULT D3DXCreateTexture(IDirect3DDevice8* pDevice, UINT Width, UINT Height, UINT MipLevels, DWORD Usage,
                          D3DFORMAT Format, D3DPOOL Pool, IDirect3DTexture8** ppTexture)
{
    if (!pDevice || !ppTexture)
        return D3DERR_INVALIDCALL;
    if (Width == 0 || Width == D3DX_DEFAULT)
        Width = 256;
    if (Height == 0 || Height == D3DX_DEFAULT)
        Height = 256;
    Width = std::min(Width, maxTextureSize);
    Height = std::min(Height, maxTextureSize);
    // A level count of 0, D3DX_DEFAULT, or more than the complete chain all produce the complete
    // chain; Device::CreateTexture would refuse an excess count.
    UINT full = FullChainLength(Width, Height);
    if (MipLevels == 0 || MipLevels == D3DX_DEFAULT || MipLevels > full)
        MipLevels = full;
    // The nearest format the device takes.
    if (Usage & D3DUSAGE_RENDERTARGET)
    {
        // A render target whose format cannot be drawn to falls back to A8R8G8B8.
        if (!IsTargetFormat(Format))
            Format = D3DFMT_A8R8G8B8;
    }
    else if (!IsStorableFormat(Format))
        Format = Format == D3DFMT_R8G8B8 ? D3DFMT_X8R8G8B8 : D3DFMT_A8R8G8B8;
    return pDevice->CreateTexture(Width, Height, MipLevels, Usage, Format, Pool, ppTexture);
}

// Rebuilds every level below SrcLevel from the level just above it, working downwards so each
// level reads one already rewritten. Each destination pixel covers the 2x2 block at (2x, 2y): box,
// the default, averages the block, while point and none take its top-left pixel. The palette is
// ignored, and only Texture objects are accepted.
HRESULT D3DXFilterTexture(IDirect3DBaseTexture8* pBaseTexture, const PALETTEENTRY*, UINT SrcLevel,
                          DWORD Filter)
{
    auto* texture = dynamic_cast<Texture*>(pBaseTexture);
    if (!texture)
        return D3DERR_INVALIDCALL;
    if (SrcLevel == D3DX_DEFAULT)
        SrcLevel = 0;
    UINT count = texture->GetLevelCount();
    if (SrcLevel >= count)
        return D3DERR_INVALIDCALL;
    DWORD kind = Filter == D3DX_DEFAULT ? D3DX_FILTER_BOX : (Filter & 0xFF);
    bool point = kind == D3DX_FILTER_NONE || kind == D3DX_FILTER_POINT;
    if (texture->Level(0)->Core())
        texture->Level(0)->Core()->Flush();
    for (UINT level = SrcLevel + 1; level < count; ++level)
    {
        PixelBuffer& from = *texture->Level(level - 1)->Buffer();
        PixelBuffer& to = *texture->Level(level)->Buffer();
        // The previous level as 0xAARRGGBB values, indexed below as from.width pixels per row.
        const uint32_t* pixels = from.Argb();
        UINT bytes = BytesPerPixel(to.format);
        for (UINT y = 0; y < to.height; ++y)
        {
            // Clamping handles odd and one-pixel sizes. Example: a level 1 pixel high gives y0 =
            // y1 = 0, so its single row is used twice.
            UINT y0 = std::min(2 * y, from.height - 1), y1 = std::min(2 * y + 1, from.height - 1);
            for (UINT x = 0; x < to.width; ++x)
            {
                UINT x0 = std::min(2 * x, from.width - 1), x1 = std::min(2 * x + 1, from.width - 1);
                const uint32_t* r0 = pixels + size_t(y0) * from.width;
                const uint32_t* r1 = pixels + size_t(y1) * from.width;
                uint32_t c = point ? r0[x0] : Average4(r0[x0], r0[x1], r1[x0], r1[x1]);
                EncodePixel(to.format, c, to.bits.data() + size_t(y) * to.pitch + size_t(x) * bytes);
            }
        }
        to.Touch();
    }
    return D3D_OK;
}

// The source rectangle is required because raw memory carries no size of its own; the palettes are
// ignored.
HRESULT D3DXLoadSurfaceFromMemory(IDirect3DSurface8* pDestSurface, const PALETTEENTRY*, const RECT* pDestRect,
                                  const void* pSrcMemory, D3DFORMAT SrcFormat, UINT SrcPitch,
                                  const PALETTEENTRY*, const RECT* pSrcRect, DWORD Filter, D3DCOLOR ColorKey)
{
    auto* dest = dynamic_cast<Surface*>(pDestSurface);
    if (!dest || !pSrcMemory || !pSrcRect || !IsLoadableSource(SrcFormat) || SrcPitch == 0)
        return D3DERR_INVALIDCALL;
    Source src{static_cast<const uint8_t*>(pSrcMemory), SrcFormat, SrcPitch};
    return Load(dest, pDestRect, src, *pSrcRect, Filter, ColorKey);
}

// Depth surfaces cannot be a source. A null source rectangle means the whole surface; the far
// edges are checked here and the near edges in Load.
HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface8* pDestSurface, const PALETTEENTRY*,
                                   const RECT* pDestRect, IDirect3DSurface8* pSrcSurface, const PALETTEENTRY*,
                                   const RECT* pSrcRect, DWORD Filter, D3DCOLOR ColorKey)
{
    auto* dest = dynamic_cast<Surface*>(pDestSurface);
    auto* source = dynamic_cast<Surface*>(pSrcSurface);
    if (!dest || !source || IsDepthFormat(source->Buffer()->format))
        return D3DERR_INVALIDCALL;
    if (source->Core())
        source->Core()->Flush();
    PixelBuffer& from = *source->Buffer();
    RECT whole{0, 0, LONG(from.width), LONG(from.height)};
    RECT sr = pSrcRect ? *pSrcRect : whole;
    if (sr.right > whole.right || sr.bottom > whole.bottom)
        return D3DERR_INVALIDCALL;
    // A copy within one surface reads from a snapshot.
    std::vector<uint8_t> snapshot;
    const uint8_t* data = from.bits.data();
    // When both surfaces share one pixel buffer, rows written early would otherwise be read back
    // later as source data.
    if (source->Buffer() == dest->Buffer())
    {
        snapshot = from.bits;
        data = snapshot.data();
    }
    Source src{data, from.format, from.pitch};
    return Load(dest, pDestRect, src, sr, Filter, ColorKey);
}

// Row-vector convention: the product applies this matrix first, then other.
D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& other) const
{
    D3DXMATRIX out;
    D3DXMatrixMultiply(&out, this, &other);
    return out;
}

// In-place use works because D3DXMatrixMultiply builds the product in a local before storing it.
D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& other)
{
    D3DXMatrixMultiply(this, this, &other);
    return *this;
}

// All sixteen elements are zeroed, then the diagonal is set to 1.
D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* pOut)
{
    *pOut = D3DXMATRIX(D3DMATRIX{});
    pOut->_11 = pOut->_22 = pOut->_33 = pOut->_44 = 1.0f;
    return pOut;
}

// out[i][j] is the sum over k of M1[i][k]*M2[k][j]. The product is built in a local, so pOut may
// be the same object as either input.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* pOut, const D3DXMATRIX* pM1, const D3DXMATRIX* pM2)
{
    D3DMATRIX out;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out.m[i][j] = pM1->m[i][0] * pM2->m[0][j] + pM1->m[i][1] * pM2->m[1][j] +
                          pM1->m[i][2] * pM2->m[2][j] + pM1->m[i][3] * pM2->m[3][j];
    *pOut = out;
    return pOut;
}

// Maps x from l..r and y from b..t onto -1..1, and z from -zn..-zf onto 0..1. Example: l = 0 and r
// = 640 give _11 = 1/320 and _41 = -1, so x = 0 maps to -1 and x = 640 to 1; b = 480 and t = 0
// flip y so screen row 0 maps to +1.
D3DXMATRIX* D3DXMatrixOrthoOffCenterRH(D3DXMATRIX* pOut, float l, float r, float b, float t, float zn,
                                       float zf)
{
    D3DXMatrixIdentity(pOut);
    pOut->_11 = 2.0f / (r - l);
    pOut->_22 = 2.0f / (t - b);
    pOut->_33 = 1.0f / (zn - zf);
    pOut->_41 = (l + r) / (l - r);
    pOut->_42 = (t + b) / (b - t);
    pOut->_43 = zn / (zn - zf);
    return pOut;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* pOut, float sx, float sy, float sz)
{
    D3DXMatrixIdentity(pOut);
    pOut->_11 = sx;
    pOut->_22 = sy;
    pOut->_33 = sz;
    return pOut;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* pOut, float x, float y, float z)
{
    D3DXMatrixIdentity(pOut);
    pOut->_41 = x;
    pOut->_42 = y;
    pOut->_43 = z;
    return pOut;
}

// With row vectors, x' = x*c - y*s and y' = x*s + y*c, so a positive angle turns +x towards +y.
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* pOut, float Angle)
{
    // Double-precision sine and cosine rounded once: the same on every machine.
    float c = float(std::cos(double(Angle))), s = float(std::sin(double(Angle)));
    D3DXMatrixIdentity(pOut);
    pOut->_11 = c;
    pOut->_12 = s;
    pOut->_21 = -s;
    pOut->_22 = c;
    return pOut;
}
