// The rasterizer's per-row kernels for sprites: blending a row of texels
// over the target, plain or tinted by a flat colour. One source for every
// vector width: each instruction set's file instantiates the template with
// its own width, and the device picks the widest the processor runs. The
// arithmetic is the scalar one lane by lane, so every width gives the same
// bytes.
//
// SpanKernelsSse2.cpp, SpanKernelsAvx2.cpp (built with -mavx2) and SpanKernelsAvx512.cpp (-mavx512f
// -mavx512bw) instantiate the template over the compiler's generic vectors in anonymous namespaces, so the
// copies never meet at link time; SpanKernels.cpp picks the widest the processor runs
// (__builtin_cpu_supports). D3D8StandIn::KernelWidths and SetKernelWidth let tests force each width in
// turn.
#pragma once
#include <cstddef>
#include <cstdint>
#if defined(QEL_SPAN_KERNEL_BYTES) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

namespace D3D8Detail
{
// Texture coordinates along a row of pixels: at pixel x, with
// fx = float(x) - refX, u[0] + u[1] * fx + u[2] * fy and the same with v, in
// single precision in that order.
struct BilinearPlane
{
    float refX, fy;
    float u[3], v[3];
};

// A row of bilinear samples of one texture level clamped on both axes, at
// pixels x, x + 1, ...: those left of `split` with the left plane, the
// others with the right one (the two halves of a turned sprite).
struct BilinearRow
{
    const uint32_t* texels;
    int width, height;
    int x;
    int split;
    BilinearPlane left, right;
};

// A triangle's texture coordinates: at pixel (x, y), with fx = float(x) -
// refX and fy = float(y) - refY, u[0] + u[1] * fx + u[2] * fy and the same
// with v, in single precision in that order (a BilinearPlane is one row).
struct BilinearTriangle
{
    float refX, refY;
    float u[3], v[3];
};

// The two halves of a turned sprite, sampled as a BilinearRow is: one
// texture level clamped on both axes.
struct SpriteHalves
{
    const uint32_t* texels;
    int width, height;
    BilinearTriangle half[2];
};

// n pixels of row y from column x on: those left of `split` from half
// `leftHalf` (0 or 1), the others from the other half.
struct SpriteSegment
{
    int x, y, n, split, leftHalf;
};

// The blends of the kernels' first four entries.
enum class SegmentBlend
{
    Alpha,
    TintedAlpha,
    Additive,
    TintedAdditive
};

// The two texels and the weight of the second (256ths) along one axis of
// bilinear filtering, of each pixel of a row.
struct FilterTaps
{
    const int* first;
    const int* second;
    const uint32_t* fraction;
    int width; // texels in a row
};

// One texel row filtered along u for the pixels of a row (FilterTaps):
// red and blue, green and alpha, two 16-bit sums to a 32-bit word. Each
// array holds n words rounded up to whole vectors of the widest kernels
// (filteredRowPadding).
struct FilteredRow
{
    uint32_t* rb;
    uint32_t* ga;
};
constexpr int filteredRowPadding = 16;

struct SpanKernelTable
{
    unsigned width; // bits of a vector: 128, 256 or 512
    // SRCALPHA / INVSRCALPHA of src over dst; fully transparent texels
    // leave dst as it is. `opaque` is ORed into targets without alpha.
    void (*alphaBlend)(uint32_t* dst, const uint32_t* src, int n, uint32_t opaque);
    // The same with each texel first multiplied by `color` channel by channel.
    void (*tintedAlphaBlend)(uint32_t* dst, const uint32_t* src, int n, uint32_t color, uint32_t opaque);
    // SRCALPHA / ONE: src times its alpha added to dst, saturated.
    void (*additiveBlend)(uint32_t* dst, const uint32_t* src, int n, uint32_t opaque);
    void (*tintedAdditiveBlend)(uint32_t* dst, const uint32_t* src, int n, uint32_t color, uint32_t opaque);
    // One of those blends over a turned sprite's segments, segment k's
    // texels following segment k - 1's in src; its pixels are
    // target[y * pitch + x] on. One call for the sprite: its rows are short.
    void (*blendSegments)(SegmentBlend blend, uint32_t* target, size_t pitch, const SpriteSegment* segments,
                          int count, const uint32_t* src, uint32_t color, uint32_t opaque);
    // n texels of a BilinearRow.
    void (*sampleBilinearRow)(uint32_t* out, int n, const BilinearRow& row);
    // The samples of a turned sprite's segments one after another, each
    // vector filled from as many segments as it takes: segment k's from
    // out[n0 + ... + n(k-1)] on. `out` holds whole vectors. Only in 512-bit
    // vectors, the one width where it pays (null in the others): a small
    // sprite's rows fill a fraction of one each. `work` holds
    // 3 * (n + 2 * width / 32) integers, n the segments' pixels.
    void (*sampleSpriteSegments)(uint32_t* out, const SpriteSegment* segments, int count,
                                 const SpriteHalves& sprite, int32_t* work);
    // n texels between two texel rows, with `fy` (256ths) of the second:
    // pixel i between the columns of tap i.
    void (*filterRow)(uint32_t* out, int n, const uint32_t* above, const uint32_t* below,
                      const FilterTaps& taps, uint32_t fy);
    // The same in two steps, for rectangles enlarged along v whose pixel
    // rows share texel rows: each texel row filtered along u once, then two
    // of them weighted for each pixel row. The same bytes as filterRow.
    void (*filterAlong)(FilteredRow& out, int n, const uint32_t* texels, const FilterTaps& taps);
    void (*filterDown)(uint32_t* out, int n, const FilteredRow& above, const FilteredRow& below, uint32_t fy);
    // n pixels of one colour: a clear.
    void (*fill)(uint32_t* dst, int n, uint32_t color);
};

// The kernels in use; SetKernelWidth may force narrower ones.
const SpanKernelTable& Kernels();
bool SetKernelWidth(unsigned bits); // 0: the widest the processor runs

const SpanKernelTable& Sse2Kernels(); // generic 128-bit vectors off x86
#if defined(__x86_64__) || defined(__i386__)
const SpanKernelTable& Avx2Kernels();
const SpanKernelTable& Avx512Kernels();
#endif

// Only for the files of one instruction set each (SpanKernels*.cpp): the
// template lives in their anonymous namespaces, so the copies compiled for
// different processors never meet at link time.
#ifdef QEL_SPAN_KERNEL_BYTES
namespace
{
template <int Bytes> struct Vectors
{
    typedef uint32_t U32 __attribute__((vector_size(Bytes)));
    typedef uint16_t U16 __attribute__((vector_size(Bytes)));
    typedef int32_t I32 __attribute__((vector_size(Bytes)));
    typedef float F32 __attribute__((vector_size(Bytes)));
};

template <int Bytes> struct SpanKernels
{
    using U32 = typename Vectors<Bytes>::U32;
    using U16 = typename Vectors<Bytes>::U16;
    using I32 = typename Vectors<Bytes>::I32;
    using F32 = typename Vectors<Bytes>::F32;
    static constexpr int lanes = Bytes / 4;

    static U32 Load(const uint32_t* p)
    {
        U32 v;
        __builtin_memcpy(&v, p, Bytes);
        return v;
    }
    static void Store(uint32_t* p, U32 v) { __builtin_memcpy(p, &v, Bytes); }

    // (x * y + 127) / 255 in each 16-bit lane, x * y <= 255 * 255: with
    // t = x * y + 128, (t + (t >> 8)) >> 8 is the same for every such x, y.
    static U16 Divide255(U16 t) { return (t + (t >> 8)) >> 8; }

    // One pixel per 32-bit lane; red and blue, then green and alpha, each in
    // two 16-bit lanes.
    static U32 Blend(U32 src, U32 dst, uint32_t opaque)
    {
        U32 alpha = src >> 24;
        U16 a = (U16)(alpha | alpha << 16);
        U16 ia = (U16)(0x00FF00FFu - (alpha | alpha << 16));
        U32 d = dst | opaque;
        U16 rb = Divide255((U16)(src & 0x00FF00FFu) * a + (U16)(d & 0x00FF00FFu) * ia + 128);
        U16 ga = Divide255((U16)((src >> 8) & 0x00FF00FFu) * a + (U16)((d >> 8) & 0x00FF00FFu) * ia + 128);
        U32 out = (U32)rb | (U32)ga << 8 | opaque;
        return alpha == 0 ? dst : out;
    }

    // dst * 255 / 255 is exact, so the rounded sum is dst plus the rounded
    // src term; the sum reaches at most 510 and saturates at 255.
    static U32 Add(U32 src, U32 dst, uint32_t opaque)
    {
        U32 alpha = src >> 24;
        U16 a = (U16)(alpha | alpha << 16);
        U32 d = dst | opaque;
        U16 rb = Divide255((U16)(src & 0x00FF00FFu) * a + 128) + (U16)(d & 0x00FF00FFu);
        U16 ga = Divide255((U16)((src >> 8) & 0x00FF00FFu) * a + 128) + (U16)((d >> 8) & 0x00FF00FFu);
        rb = (rb | (U16)((U16){} - (rb >> 8))) & 0x00FF;
        ga = (ga | (U16)((U16){} - (ga >> 8))) & 0x00FF;
        return (U32)rb | (U32)ga << 8 | opaque;
    }

    static U32 Tint(U32 src, U32 color)
    {
        U16 rb = Divide255((U16)(src & 0x00FF00FFu) * (U16)(color & 0x00FF00FFu) + 128);
        U16 ga = Divide255((U16)((src >> 8) & 0x00FF00FFu) * (U16)((color >> 8) & 0x00FF00FFu) + 128);
        return (U32)rb | (U32)ga << 8;
    }

    // One test instruction where the instruction set has it; each file is
    // built for its own, so only its width's branch is ever compiled.
    static bool AllTransparent(U32 src) { return AllZero(src & 0xFF000000u); }
    // Alpha 255 blends to src itself (255 * s + 0 * d rounds to s), so an
    // opaque vector is stored without reading dst: a background's rows.
    static bool AllOpaque(U32 src) { return AllZero(~src & 0xFF000000u); }

    static bool AllZero(U32 alpha)
    {
#if defined(__x86_64__) || defined(__i386__)
        if constexpr (Bytes == 64)
            return _mm512_test_epi32_mask(__m512i(alpha), __m512i(alpha)) == 0;
        else if constexpr (Bytes == 32)
            return _mm256_testz_si256(__m256i(alpha), __m256i(alpha)) != 0;
        else if constexpr (Bytes == 16)
            return _mm_movemask_epi8(_mm_cmpeq_epi32(__m128i(alpha), _mm_setzero_si128())) == 0xFFFF;
#endif
        uint32_t any = 0;
        for (int i = 0; i < lanes; ++i)
            any |= alpha[i];
        return any == 0;
    }

    // The tail of a row, narrower than a vector, in one vector: its first
    // `count` lanes, the rest zero (transparent texels, taps of texel 0).
    // Every lane is worked out on its own, so the padding changes no other.
    // Masked loads and stores where the instruction set has them: lanes
    // past `count` are neither read nor written.
    template <class V = U32> static V LoadPart(const void* p, int count)
    {
#if defined(__x86_64__) || defined(__i386__)
        if constexpr (Bytes == 64)
            return (V)_mm512_maskz_loadu_epi32(__mmask16((1u << count) - 1), p);
        else if constexpr (Bytes == 32)
            return (V)_mm256_maskload_epi32(static_cast<const int*>(p), __m256i(Within(count)));
#endif
        V v = {};
        for (int k = 0; k < count; ++k)
            __builtin_memcpy(reinterpret_cast<char*>(&v) + 4 * k, static_cast<const char*>(p) + 4 * k, 4);
        return v;
    }
    static void StorePart(uint32_t* p, U32 v, int count)
    {
#if defined(__x86_64__) || defined(__i386__)
        if constexpr (Bytes == 64)
            return _mm512_mask_storeu_epi32(p, __mmask16((1u << count) - 1), __m512i(v));
        else if constexpr (Bytes == 32)
            return _mm256_maskstore_epi32(reinterpret_cast<int*>(p), __m256i(Within(count)), __m256i(v));
#endif
        for (int k = 0; k < count; ++k)
            p[k] = v[k];
    }
    // All ones in lanes below `count`.
    static I32 Within(int count)
    {
        I32 lane = {};
        for (int k = 0; k < lanes; ++k)
            lane[k] = k;
        return (I32)(lane < count);
    }

    static void AlphaBlend(uint32_t* dst, const uint32_t* src, int n, uint32_t opaque)
    {
        int i = 0;
        for (; i + lanes <= n; i += lanes)
        {
            U32 s = Load(src + i);
            if (AllOpaque(s))
                Store(dst + i, s | opaque);
            else if (!AllTransparent(s))
                Store(dst + i, Blend(s, Load(dst + i), opaque));
        }
        if (i < n)
            StorePart(dst + i, Blend(LoadPart(src + i, n - i), LoadPart(dst + i, n - i), opaque), n - i);
    }

    static void TintedAlphaBlend(uint32_t* dst, const uint32_t* src, int n, uint32_t color, uint32_t opaque)
    {
        U32 c = (U32){} + color;
        int i = 0;
        for (; i + lanes <= n; i += lanes)
        {
            U32 s = Tint(Load(src + i), c);
            if (AllOpaque(s))
                Store(dst + i, s | opaque);
            else if (!AllTransparent(s))
                Store(dst + i, Blend(s, Load(dst + i), opaque));
        }
        if (i < n)
            StorePart(dst + i, Blend(Tint(LoadPart(src + i, n - i), c), LoadPart(dst + i, n - i), opaque),
                      n - i);
    }

    static void AdditiveBlend(uint32_t* dst, const uint32_t* src, int n, uint32_t opaque)
    {
        int i = 0;
        for (; i + lanes <= n; i += lanes)
            Store(dst + i, Add(Load(src + i), Load(dst + i), opaque));
        if (i < n)
            StorePart(dst + i, Add(LoadPart(src + i, n - i), LoadPart(dst + i, n - i), opaque), n - i);
    }

    static void TintedAdditiveBlend(uint32_t* dst, const uint32_t* src, int n, uint32_t color,
                                    uint32_t opaque)
    {
        U32 c = (U32){} + color;
        int i = 0;
        for (; i + lanes <= n; i += lanes)
            Store(dst + i, Add(Tint(Load(src + i), c), Load(dst + i), opaque));
        if (i < n)
            StorePart(dst + i, Add(Tint(LoadPart(src + i, n - i), c), LoadPart(dst + i, n - i), opaque),
                      n - i);
    }

    static void BlendSegments(SegmentBlend blend, uint32_t* target, size_t pitch,
                              const SpriteSegment* segments, int count, const uint32_t* src, uint32_t color,
                              uint32_t opaque)
    {
        const auto each = [&](auto&& span)
        {
            for (int k = 0; k < count; ++k)
            {
                const SpriteSegment& g = segments[k];
                span(target + size_t(g.y) * pitch + size_t(g.x), src, g.n);
                src += g.n;
            }
        };
        switch (blend)
        {
        case SegmentBlend::Alpha:
            each([&](uint32_t* d, const uint32_t* s, int n) { AlphaBlend(d, s, n, opaque); });
            break;
        case SegmentBlend::TintedAlpha:
            each([&](uint32_t* d, const uint32_t* s, int n) { TintedAlphaBlend(d, s, n, color, opaque); });
            break;
        case SegmentBlend::Additive:
            each([&](uint32_t* d, const uint32_t* s, int n) { AdditiveBlend(d, s, n, opaque); });
            break;
        case SegmentBlend::TintedAdditive:
            each([&](uint32_t* d, const uint32_t* s, int n) { TintedAdditiveBlend(d, s, n, color, opaque); });
            break;
        }
    }

    // floor(x) for |x| < 2^31: truncation, one less where that went up.
    static I32 Floor(F32 x)
    {
#if defined(__x86_64__) || defined(__i386__)
        // One instruction: a conversion rounding down. The masked form, all
        // lanes: GCC 12 warns of the plain one's undefined start.
        if constexpr (Bytes == 64)
            return (I32)_mm512_mask_cvt_roundps_epi32(_mm512_setzero_si512(), __mmask16(0xFFFF), __m512(x),
                                                      _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
#endif
        I32 i = __builtin_convertvector(x, I32);
        return i + (I32)(__builtin_convertvector(i, F32) > x);
    }

    // The scalar sampler's texel coordinate: t = uv * size limited to
    // +-1e6, not a number taken as 0, then t - 0.5 in 256ths rounded down
    // after adding a half. Index and fraction of the first texel.
    static void Tap(F32 uv, int size, I32& index, I32& fraction)
    {
        F32 t = uv * (float)size;
        F32 zero = {}, low = zero - 1e6f, high = zero + 1e6f;
        t = t > low ? t : (t != t ? zero : low);
        t = t < high ? t : high;
        I32 fixed = Floor((t - 0.5f) * 256.0f + 0.5f);
        index = fixed >> 8;
        fraction = fixed & 255;
    }

    static I32 Clamp(I32 i, int n)
    {
        return i < 0 ? (I32){} : (i >= n ? (I32){} + (n - 1) : i);
    }

    // Lanes' four texels weighted as the scalar Bilinear does: along u in
    // 16-bit lanes (at most 255 * 256), then along v in 32-bit ones.
    static U32 Filter(U32 c00, U32 c10, U32 c01, U32 c11, U32 fx, U32 fy)
    {
        U32 topRB, topGA, bottomRB, bottomGA;
        Along(c00, c10, fx, topRB, topGA);
        Along(c01, c11, fx, bottomRB, bottomGA);
        return Down(topRB, topGA, bottomRB, bottomGA, fy);
    }

    // Along u: red and blue, green and alpha, each pair of 16-bit sums in a
    // 32-bit lane.
    static void Along(U32 a, U32 b, U32 fx, U32& rb, U32& ga)
    {
        U16 w1 = (U16)(fx | fx << 16), w0 = (U16)((256 - fx) | (256 - fx) << 16);
        auto along = [&](U32 x, U32 y) { return (U32)((U16)x * w0 + (U16)y * w1); };
        rb = along(a & 0x00FF00FFu, b & 0x00FF00FFu);
        ga = along((a >> 8) & 0x00FF00FFu, (b >> 8) & 0x00FF00FFu);
    }

    // Then along v, rounded to the texel.
    static U32 Down(U32 topRB, U32 topGA, U32 bottomRB, U32 bottomGA, U32 fy)
    {
        auto down = [&](U32 top, U32 bottom) { return (top * (256 - fy) + bottom * fy + 32768) >> 16; };
        U32 b = down(topRB & 0xFFFFu, bottomRB & 0xFFFFu), r = down(topRB >> 16, bottomRB >> 16);
        U32 g = down(topGA & 0xFFFFu, bottomGA & 0xFFFFu), a = down(topGA >> 16, bottomGA >> 16);
        return b | g << 8 | r << 16 | a << 24;
    }

    // The samples of pixels i, i + 1, ... of a row (a whole vector, or its
    // first n - i lanes).
    static U32 SampleVector(const BilinearRow& row, int n, int i)
    {
        // Lanes past the row repeat its last pixel, so that they fall
        // where the row does.
        I32 column = Steps() + (row.x + i);
        if (n - i < lanes)
            column = column < row.x + n - 1 ? column : (I32){} + (row.x + n - 1);
        F32 u, v;
        Coordinates(column, row.split > column[lanes - 1] ? row.left : row.right, u, v);
        if (row.split > column[0] && row.split <= column[lanes - 1])
        {
            F32 leftU, leftV;
            Coordinates(column, row.left, leftU, leftV);
            const I32 isLeft = column < row.split;
            u = isLeft ? leftU : u;
            v = isLeft ? leftV : v;
        }
        return SampleAt(row, u, v, n - i <= lanes / 2);
    }

    // Each lane's bilinear sample at (u, v) of the row's texture; with
    // `half`, only the lanes of the vector's first half are wanted.
    static U32 SampleAt(const BilinearRow& row, F32 u, F32 v, bool half)
    {
        const int w = row.width, h = row.height;
#if defined(__x86_64__) || defined(__i386__)
        if constexpr (Bytes == 64)
            if (w * h <= 64)
                return SampleSmall(SmallTexture(row.texels, w * h), w, h, u, v);
#endif
        I32 x0, y0, fu, fv;
        Tap(u, w, x0, fu);
        Tap(v, h, y0, fv);
        I32 ya = Clamp(y0, h) * w, yb = Clamp(y0 + 1, h) * w;
        U32 c00, c10, c01, c11;
        if (w >= 2)
        {
            // Each lane's pair of neighbours from within the row: at
            // the left edge both taps are its first texel, at the right
            // edge its last.
            I32 pair = x0 < 0 ? (I32){} : (x0 > w - 2 ? (I32){} + (w - 2) : x0);
            U32 first, second, below, belowSecond;
            GatherPairs(row.texels, ya + pair, first, second, half);
            GatherPairs(row.texels, yb + pair, below, belowSecond, half);
            const I32 left = x0<0, right = x0> w - 2;
            c00 = right ? second : first;
            c10 = left ? first : second;
            c01 = right ? belowSecond : below;
            c11 = left ? below : belowSecond;
        }
        else
        {
            I32 xa = Clamp(x0, w), xb = Clamp(x0 + 1, w);
            c00 = Gather(row.texels, ya + xa);
            c10 = Gather(row.texels, ya + xb);
            c01 = Gather(row.texels, yb + xa);
            c11 = Gather(row.texels, yb + xb);
        }
        return Filter(c00, c10, c01, c11, (U32)fu, (U32)fv);
    }

    static void SampleBilinearRow(uint32_t* out, int n, const BilinearRow& row)
    {
        for (int i = 0; i < n; i += lanes)
        {
            U32 c = SampleVector(row, n, i);
            if (i + lanes <= n)
                Store(out + i, c);
            else
                StorePart(out + i, c, n - i);
        }
    }

    // A narrow row costs a whole vector's work: the segments of a small
    // turned sprite are packed into vectors instead. Each lane takes the very
    // steps it would in a row of its own: first each pixel's column, row
    // and half are laid out, a vector per segment, then sampled.
    static void SampleSpriteSegments(uint32_t* out, const SpriteSegment* segments, int count,
                                     const SpriteHalves& sprite, int32_t* work)
    {
        const I32 step = Steps();
        int total = 0;
        for (int k = 0; k < count; ++k)
            total += segments[k].n;
        const int padded = (total + lanes - 1) / lanes * lanes + lanes;
        int32_t* columns = work;
        int32_t* rows = work + padded;
        int32_t* halves = work + 2 * padded;
        // Each segment's vectors overwrite the lanes past its end, which the
        // next segment's then fill: lanes past the last stay as they were.
        for (int k = 0, start = 0; k < count; start += segments[k++].n)
        {
            const SpriteSegment& g = segments[k];
            for (int i = 0; i < g.n; i += lanes)
            {
                const I32 column = step + (g.x + i);
                __builtin_memcpy(columns + start + i, &column, Bytes);
                const I32 row = (I32){} + g.y;
                __builtin_memcpy(rows + start + i, &row, Bytes);
                const I32 half = column < g.split ? (I32){} + g.leftHalf : (I32){} + (1 - g.leftHalf);
                __builtin_memcpy(halves + start + i, &half, Bytes);
            }
        }
        const int w = sprite.width, h = sprite.height;
#if defined(__x86_64__) || defined(__i386__)
        if constexpr (Bytes == 64)
            if (w * h <= 64)
            {
                const SmallTexture texels(sprite.texels, w * h);
                SampleLanes(out, total, columns, rows, halves, sprite,
                            [&](F32 u, F32 v) { return SampleSmall(texels, w, h, u, v); });
                return;
            }
#endif
        const BilinearRow texture{sprite.texels, w, h, 0, 0, {}, {}};
        SampleLanes(out, total, columns, rows, halves, sprite,
                    [&](F32 u, F32 v) { return SampleAt(texture, u, v, false); });
    }

    // The samples of n pixels laid out by SampleSpriteSegments.
    template <class Sample>
    static void SampleLanes(uint32_t* out, int n, const int32_t* columns, const int32_t* rows,
                            const int32_t* halves, const SpriteHalves& sprite, const Sample& sample)
    {
        const BilinearTriangle &h0 = sprite.half[0], &h1 = sprite.half[1];
        auto coordinates = [&](int base, F32& u, F32& v)
        {
            I32 column, row, half;
            __builtin_memcpy(&column, columns + base, Bytes);
            __builtin_memcpy(&row, rows + base, Bytes);
            __builtin_memcpy(&half, halves + base, Bytes);
            const I32 fromSecond = half != 0;
            auto pick = [&](float a, float b) { return fromSecond ? (F32){} + b : (F32){} + a; };
            LanePlane plane;
            plane.refX = pick(h0.refX, h1.refX);
            plane.fy = __builtin_convertvector(row, F32) - pick(h0.refY, h1.refY);
            for (int c = 0; c < 3; ++c)
            {
                plane.u[c] = pick(h0.u[c], h1.u[c]);
                plane.v[c] = pick(h0.v[c], h1.v[c]);
            }
            Coordinates(column, plane, u, v);
        };
        int base = 0;
        // Two vectors at a time: each one's steps wait on the one before,
        // the other's fill the gaps.
        for (; base + lanes < n; base += 2 * lanes)
        {
            F32 u0, v0, u1, v1;
            coordinates(base, u0, v0);
            coordinates(base + lanes, u1, v1);
            const U32 first = sample(u0, v0), second = sample(u1, v1);
            Store(out + base, first);
            Store(out + base + lanes, second);
        }
        for (; base < n; base += lanes)
        {
            F32 u, v;
            coordinates(base, u, v);
            Store(out + base, sample(u, v));
        }
    }

    // A BilinearPlane with each lane's own coefficients.
    struct LanePlane
    {
        F32 refX, fy;
        F32 u[3], v[3];
    };

    // One formula for a plane in every lane and for lanes' own planes, so
    // both give the same bits.
    template <class Plane> static void Coordinates(I32 column, const Plane& plane, F32& u, F32& v)
    {
        F32 fx = __builtin_convertvector(column, F32) - plane.refX;
        u = plane.u[0] + plane.u[1] * fx + plane.u[2] * plane.fy;
        v = plane.v[0] + plane.v[1] * fx + plane.v[2] * plane.fy;
    }

    static I32 Steps()
    {
        I32 step = {};
        for (int k = 0; k < lanes; ++k)
            step[k] = k;
        return step;
    }

#if defined(__x86_64__) || defined(__i386__)
    // Up to 64 texels in four registers, read without going past them.
    struct SmallTexture
    {
        __m512i part[4];
        int count;

        SmallTexture(const uint32_t* texels, int n) : count(n)
        {
            for (int k = 0; k < 4; ++k)
            {
                const int left = n - 16 * k;
                const __mmask16 mask =
                    left >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (left > 0 ? left : 0)) - 1);
                part[k] = _mm512_maskz_loadu_epi32(mask, texels + 16 * k);
            }
        }

        // texels[index] of each lane, index below the count.
        U32 At(I32 index) const
        {
            const __m512i i = __m512i(index);
            const __m512i low = _mm512_permutex2var_epi32(part[0], i, part[1]);
            if (count <= 32)
                return (U32)low;
            const __m512i high = _mm512_permutex2var_epi32(part[2], i, part[3]);
            return (U32)_mm512_mask_blend_epi32(_mm512_test_epi32_mask(i, _mm512_set1_epi32(32)), low, high);
        }
    };

    // SampleAt from a texture of 64 texels or fewer (a spark, a dot) in
    // four registers: each tap is a permute, not a gather.
    static U32 SampleSmall(const SmallTexture& small, int w, int h, F32 u, F32 v)
    {
        I32 x0, y0, fu, fv;
        Tap(u, w, x0, fu);
        Tap(v, h, y0, fv);
        I32 ya = Clamp(y0, h) * w, yb = Clamp(y0 + 1, h) * w;
        I32 xa = Clamp(x0, w), xb = Clamp(x0 + 1, w);
        return Filter(small.At(ya + xa), small.At(ya + xb), small.At(yb + xa), small.At(yb + xb), (U32)fu,
                      (U32)fv);
    }
#endif

    // base[index] of each lane, in one instruction where there is one.
    static U32 Gather(const uint32_t* base, I32 index)
    {
#if defined(__x86_64__) || defined(__i386__)
        if constexpr (Bytes == 64)
            return (U32)_mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xFFFF, __m512i(index), base, 4);
        else if constexpr (Bytes == 32)
            return (U32)_mm256_i32gather_epi32(reinterpret_cast<const int*>(base), __m256i(index), 4);
#endif
        U32 out;
        for (int k = 0; k < lanes; ++k)
            out[k] = base[index[k]];
        return out;
    }

    // base[index] and base[index + 1] of each lane: where the instruction
    // set gathers 64-bit words, each pair is one of them, half the loads.
    // With `lowHalf`, only the lanes of the vector's first half are wanted:
    // the others are left undefined, a gather saved.
    static void GatherPairs(const uint32_t* base, I32 index, U32& first, U32& second, bool lowHalf = false)
    {
#if defined(__x86_64__) || defined(__i386__)
        if constexpr (Bytes == 64)
        {
            __m512i i = __m512i(index);
            // The masked forms: GCC 12 warns of the others' undefined start.
            const __m512i none = _mm512_setzero_si512();
            __m512i low =
                _mm512_mask_i32gather_epi64(none, 0xFF, _mm512_maskz_extracti64x4_epi64(0xF, i, 0), base, 4);
            __m512i high = lowHalf ? none
                                   : _mm512_mask_i32gather_epi64(
                                         none, 0xFF, _mm512_maskz_extracti64x4_epi64(0xF, i, 1), base, 4);
            const __m512i evens =
                _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
            first = (U32)_mm512_permutex2var_epi32(low, evens, high);
            second = (U32)_mm512_permutex2var_epi32(low, _mm512_add_epi32(evens, _mm512_set1_epi32(1)), high);
            return;
        }
        else if constexpr (Bytes == 32)
        {
            __m256i i = __m256i(index);
            const long long* words = reinterpret_cast<const long long*>(base);
            __m256i low = _mm256_i32gather_epi64(words, _mm256_castsi256_si128(i), 4);
            __m256i high = lowHalf ? _mm256_setzero_si256()
                                   : _mm256_i32gather_epi64(words, _mm256_extracti128_si256(i, 1), 4);
            // Each half's firsts, then its seconds.
            const __m256i apart = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
            low = _mm256_permutevar8x32_epi32(low, apart);
            high = _mm256_permutevar8x32_epi32(high, apart);
            first = (U32)_mm256_permute2x128_si256(low, high, 0x20);
            second = (U32)_mm256_permute2x128_si256(low, high, 0x31);
            return;
        }
#endif
        first = Gather(base, index);
        second = Gather(base, index + 1);
    }

    // window[index] of each lane, where the instruction set has it.
    static constexpr bool canPermute = Bytes >= 32;
    static U32 Permute(U32 window, I32 index)
    {
#if defined(__x86_64__) || defined(__i386__)
        if constexpr (Bytes == 64)
            return (U32)_mm512_maskz_permutexvar_epi32(0xFFFF, __m512i(index), __m512i(window));
        else if constexpr (Bytes == 32)
            return (U32)_mm256_permutevar8x32_epi32(__m256i(window), __m256i(index));
#endif
        U32 out;
        for (int k = 0; k < lanes; ++k)
            out[k] = window[index[k] & (lanes - 1)];
        return out;
    }

    // Both taps of each lane from one texel row. An enlarged sprite's lanes
    // mostly fall within one vector of texels from the first lane's: those
    // are loaded and permuted, the others gathered.
    static void Taps(const uint32_t* row, I32 first, I32 second, int width, U32& a, U32& b)
    {
        int base = first[0];
        I32 x = first - base, y = second - base;
        if (canPermute && base >= 0 && base + lanes <= width &&
            AllZero((U32)(x | y) & ~(uint32_t)(lanes - 1)))
        {
            U32 window = Load(row + base);
            a = Permute(window, x);
            b = Permute(window, y);
            return;
        }
        a = Gather(row, first);
        b = Gather(row, second);
    }

    // The taps and weights of the lanes from pixel i on, `count` of them.
    static void LoadTaps(const FilterTaps& taps, int i, int count, I32& first, I32& second, U32& fx)
    {
        if (count == lanes)
        {
            __builtin_memcpy(&first, taps.first + i, Bytes);
            __builtin_memcpy(&second, taps.second + i, Bytes);
            fx = Load(taps.fraction + i);
            return;
        }
        first = LoadPart<I32>(taps.first + i, count);
        second = LoadPart<I32>(taps.second + i, count);
        fx = LoadPart(taps.fraction + i, count);
    }

    static void FilterRow(uint32_t* out, int n, const uint32_t* above, const uint32_t* below,
                          const FilterTaps& taps, uint32_t fy)
    {
        U32 weight = (U32){} + fy;
        for (int i = 0; i < n; i += lanes)
        {
            int count = n - i < lanes ? n - i : lanes;
            I32 first, second;
            U32 fx, c00, c10, c01, c11;
            LoadTaps(taps, i, count, first, second, fx);
            Taps(above, first, second, taps.width, c00, c10);
            Taps(below, first, second, taps.width, c01, c11);
            U32 c = Filter(c00, c10, c01, c11, fx, weight);
            if (count == lanes)
                Store(out + i, c);
            else
                StorePart(out + i, c, count);
        }
    }

    static void FilterAlong(FilteredRow& out, int n, const uint32_t* texels, const FilterTaps& taps)
    {
        for (int i = 0; i < n; i += lanes)
        {
            int count = n - i < lanes ? n - i : lanes;
            I32 first, second;
            U32 fx, a, b, rb, ga;
            LoadTaps(taps, i, count, first, second, fx);
            Taps(texels, first, second, taps.width, a, b);
            Along(a, b, fx, rb, ga);
            // The arrays hold whole vectors.
            Store(out.rb + i, rb);
            Store(out.ga + i, ga);
        }
    }

    static void FilterDown(uint32_t* out, int n, const FilteredRow& above, const FilteredRow& below,
                           uint32_t fy)
    {
        U32 weight = (U32){} + fy;
        for (int i = 0; i < n; i += lanes)
        {
            U32 c =
                Down(Load(above.rb + i), Load(above.ga + i), Load(below.rb + i), Load(below.ga + i), weight);
            if (n - i >= lanes)
                Store(out + i, c);
            else
                StorePart(out + i, c, n - i);
        }
    }

    static void Fill(uint32_t* dst, int n, uint32_t color)
    {
        U32 c = (U32){} + color;
        int i = 0;
        for (; i + lanes <= n; i += lanes)
            Store(dst + i, c);
        if (i < n)
            StorePart(dst + i, c, n - i);
    }

    static const SpanKernelTable& Table()
    {
        static const SpanKernelTable table{Bytes * 8,
                                           &AlphaBlend,
                                           &TintedAlphaBlend,
                                           &AdditiveBlend,
                                           &TintedAdditiveBlend,
                                           &BlendSegments,
                                           &SampleBilinearRow,
                                           Bytes == 64 ? &SampleSpriteSegments : nullptr,
                                           &FilterRow,
                                           &FilterAlong,
                                           &FilterDown,
                                           &Fill};
        return table;
    }
};
} // namespace
#endif
} // namespace D3D8Detail
