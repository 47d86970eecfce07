// The software rasterizer. Draws are queued with their state and carried out
// when the target is needed, in bands of rows spread over the worker threads.
// Every pixel depends only on the draws queued before it and on its own
// position, never on the band it falls in, so any number of threads gives
// the same bytes.
//
// Positions snap to 1/16 pixel; coverage is decided in integers with pixel
// centres at integer coordinates and the top-left fill rule. Colours and
// texture coordinates are interpolated in single precision from plane
// equations, then rounded; texture filtering, stage-0 arithmetic and blending
// are integer.
#include "Platforms/Linux/D3D8/Internal.h"
#include "Platforms/Linux/D3D8/SpanKernels.h"
#include <algorithm>
#include <cpuid.h>
#include <immintrin.h>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <thread>
#include <unistd.h>

namespace D3D8Detail
{
// Working memory whose amount follows which thread draws what (the batches,
// the bins, each thread's tables, the jobs the workers share) comes from the
// C heap, as a driver's own would: it would otherwise show in the game's heap
// figures at moments set by real time. Each block takes whole cache lines:
// the queuing thread writes one batch while the workers read others, and a
// line shared between them would go back and forth on every write.
constexpr size_t cacheLine = 64;

template <class T> struct WorkingAllocator
{
    using value_type = T;
    WorkingAllocator() = default;
    template <class U> WorkingAllocator(const WorkingAllocator<U>&) noexcept {}
    T* allocate(size_t count)
    {
        size_t bytes = (count * sizeof(T) + cacheLine - 1) / cacheLine * cacheLine;
        if (void* memory = std::aligned_alloc(cacheLine, bytes))
            return static_cast<T*>(memory);
        throw std::bad_alloc();
    }
    void deallocate(T* memory, size_t) noexcept { std::free(memory); }
    template <class U> bool operator==(const WorkingAllocator<U>&) const noexcept { return true; }
    template <class U> bool operator!=(const WorkingAllocator<U>&) const noexcept { return false; }
};
template <class T> using WorkingVector = std::vector<T, WorkingAllocator<T>>;

// Drops the lines of a block from every cache. After the workers have read
// a queue, its lines sit in their caches, and the next queue, written over
// them, would wait at each first write for those copies to go: far longer
// (measured: the queuing thread at a third of its speed) than a line taken
// from memory, which the processor fetches well ahead of sequential writes.
__attribute__((target("clflushopt"))) void EvictLines(const void* data, size_t bytes)
{
    const char* line = static_cast<const char*>(data);
    for (const char* end = line + bytes; line < end; line += cacheLine)
        _mm_clflushopt(const_cast<char*>(line));
}
template <class T> void Evict(const WorkingVector<T>& v)
{
    EvictLines(v.data(), v.size() * sizeof(T));
}
bool CanEvict()
{
    unsigned a, b, c, d;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_CLFLUSHOPT);
}

namespace
{
// Positions are snapped within this many pixels of the origin; primitives
// reaching beyond are clipped to the square inside it first.
constexpr double positionLimit = 1 << 22;
constexpr double clipLimit = positionLimit - 1;

inline int64_t FloorDiv(int64_t n, int64_t d) // d > 0
{
    return n >= 0 ? n / d : -((-n + d - 1) / d);
}
inline int64_t CeilDiv(int64_t n, int64_t d) // d > 0
{
    return -FloorDiv(-n, d);
}
inline bool Snap(float value, int64_t& fixed)
{
    double scaled = double(value) * 16.0;
    if (!(std::fabs(scaled) < positionLimit * 16.0))
        return false;
    // floor(), without a library call per coordinate: exact, as the value
    // is far inside the range of the integer.
    double rounded = scaled + 0.5;
    fixed = int64_t(rounded);
    if (double(fixed) > rounded)
        --fixed;
    return true;
}
inline uint32_t Mul8(uint32_t a, uint32_t b)
{
    return (a * b + 127) / 255;
}
inline uint32_t Channel(uint32_t c, int shift)
{
    return (c >> shift) & 255;
}
inline uint32_t RoundChannel(float value)
{
    if (!(value > 0.0f))
        return 0;
    if (value >= 255.0f)
        return 255;
    return uint32_t(value + 0.5f);
}

// Texture sampling set-up of one primitive: the level (or two levels and a
// weight) and the filter chosen from its texel-to-pixel ratio.
struct Sampler
{
    const uint32_t* texels[2] = {nullptr, nullptr};
    int width[2] = {0, 0}, height[2] = {0, 0};
    uint32_t mipWeight = 0; // of the second level, 0..255
    bool linear = false;
    uint8_t addressU = D3DTADDRESS_CLAMP, addressV = D3DTADDRESS_CLAMP;

    bool HasTexture() const { return texels[0] != nullptr; }
};

inline int Address(int i, int n, uint8_t mode)
{
    switch (mode)
    {
    case D3DTADDRESS_WRAP:
        i %= n;
        return i < 0 ? i + n : i;
    case D3DTADDRESS_MIRROR:
    {
        int m = i % (2 * n);
        if (m < 0)
            m += 2 * n;
        return m < n ? m : 2 * n - 1 - m;
    }
    default:
        return i < 0 ? 0 : (i >= n ? n - 1 : i);
    }
}

inline float TexelCoordinate(float uv, int size)
{
    float t = uv * float(size);
    if (!(t > -1e6f))
        return t != t ? 0.0f : -1e6f;
    return t < 1e6f ? t : 1e6f;
}

inline uint32_t Lerp2(uint32_t a, uint32_t b, uint32_t w) // w of b in 256ths
{
    uint32_t out = 0;
    for (int s = 0; s < 32; s += 8)
        out |= ((Channel(a, s) * (256 - w) + Channel(b, s) * w + 128) >> 8) << s;
    return out;
}

// Two channels at a time, each in a 32-bit lane of a 64-bit word: no sum
// reaches the next lane (at most 255 * 256 * 256 + 32768).
inline uint32_t Bilinear(uint32_t c00, uint32_t c10, uint32_t c01, uint32_t c11, uint32_t fx, uint32_t fy)
{
    auto low = [](uint32_t c) { return uint64_t(c & 0xFFu) | uint64_t((c >> 8) & 0xFFu) << 32; };
    auto high = [](uint32_t c) { return uint64_t((c >> 16) & 0xFFu) | uint64_t(c >> 24) << 32; };
    auto filter = [&](uint64_t a, uint64_t b, uint64_t c, uint64_t d)
    {
        uint64_t top = a * (256 - fx) + b * fx, bottom = c * (256 - fx) + d * fx;
        return ((top * (256 - fy) + bottom * fy + 0x0000800000008000u) >> 16) & 0x000000FF000000FFu;
    };
    uint64_t bg = filter(low(c00), low(c10), low(c01), low(c11));
    uint64_t ra = filter(high(c00), high(c10), high(c01), high(c11));
    return uint32_t(bg) | uint32_t(bg >> 24) | uint32_t(ra) << 16 | uint32_t(ra >> 8);
}

// Texel index and fraction (256ths) for bilinear filtering with texel
// centres at (i + 0.5) / size.
inline void LinearTap(float uv, int size, int& index, uint32_t& fraction)
{
    float t = TexelCoordinate(uv, size) - 0.5f;
    int fixed = int(std::floor(t * 256.0f + 0.5f));
    index = fixed >> 8;
    fraction = uint32_t(fixed & 255);
}

inline uint32_t SampleLevel(const Sampler& s, int level, float u, float v)
{
    int w = s.width[level], h = s.height[level];
    const uint32_t* texels = s.texels[level];
    if (!s.linear)
    {
        int x = Address(int(std::floor(TexelCoordinate(u, w))), w, s.addressU);
        int y = Address(int(std::floor(TexelCoordinate(v, h))), h, s.addressV);
        return texels[size_t(y) * w + x];
    }
    int x0, y0;
    uint32_t fx, fy;
    LinearTap(u, w, x0, fx);
    LinearTap(v, h, y0, fy);
    int xa = Address(x0, w, s.addressU), xb = Address(x0 + 1, w, s.addressU);
    int ya = Address(y0, h, s.addressV), yb = Address(y0 + 1, h, s.addressV);
    const uint32_t* rowA = texels + size_t(ya) * w;
    const uint32_t* rowB = texels + size_t(yb) * w;
    return Bilinear(rowA[xa], rowA[xb], rowB[xa], rowB[xb], fx, fy);
}

inline uint32_t Sample(const Sampler& s, float u, float v)
{
    if (!s.HasTexture())
        return 0xFFFFFFFFu;
    uint32_t c = SampleLevel(s, 0, u, v);
    if (s.mipWeight)
        c = Lerp2(c, SampleLevel(s, 1, u, v), s.mipWeight);
    return c;
}

inline bool LinearFilter(uint8_t filter)
{
    return filter == D3DTEXF_LINEAR || filter == 3 /* anisotropic */;
}

// Whether the level of detail can change the sampler: more than one level,
// or unlike filters for enlarging and reducing.
bool DetailCounts(const DrawState& state)
{
    return state.texture && (state.texture->levels.size() > 1 ||
                             LinearFilter(state.minFilter) != LinearFilter(state.magFilter));
}

// Written in place: a returned sampler copied into a triangle is read back
// in 16 bytes from its small stores, and the copy stalls.
void MakeSampler(const DrawState& state, double dudx, double dvdx, double dudy, double dvdy, Sampler& s)
{
    s = Sampler();
    if (!state.texture || state.texture->levels.empty())
        return;
    const auto& levels = state.texture->levels;
    int last = int(levels.size()) - 1;
    double w = levels[0]->width, h = levels[0]->height;
    double lx = (dudx * w) * (dudx * w) + (dvdx * h) * (dvdx * h);
    double ly = (dudy * w) * (dudy * w) + (dvdy * h) * (dvdy * h);
    double rho2 = std::max(lx, ly);
    // Level of detail in 256ths of a level, rounded so that the two halves
    // of a quad never choose differently. Only a positive one counts, and up
    // to this ratio it rounds to 0 (log2(1.0026) * 128 < 0.48): a sprite
    // drawn at its size saves the logarithm. With one level, and filters
    // alike for enlarging and reducing, the level of detail changes nothing.
    const bool detailCounts = DetailCounts(state);
    long lod =
        detailCounts && rho2 > 1.0026 && std::isfinite(rho2) ? std::lround(0.5 * std::log2(rho2) * 256.0) : 0;
    uint8_t filter = state.magFilter;
    int first = 0, second = -1;
    if (lod > 0)
    {
        filter = state.minFilter;
        if (state.mipFilter == D3DTEXF_POINT)
            first = int(std::min<long>((lod + 128) >> 8, last));
        else if (state.mipFilter == D3DTEXF_LINEAR)
        {
            first = int(std::min<long>(lod >> 8, last));
            if (first < last && (lod & 255))
            {
                second = first + 1;
                s.mipWeight = uint32_t(lod & 255);
            }
        }
    }
    s.linear = LinearFilter(filter);
    s.addressU = state.addressU;
    s.addressV = state.addressV;
    int chosen[2] = {first, second < 0 ? first : second};
    for (int i = 0; i < 2; ++i)
    {
        PixelBuffer& level = *levels[size_t(chosen[i])];
        s.texels[i] = level.Argb();
        s.width[i] = int(level.width);
        s.height[i] = int(level.height);
    }
}

Sampler MakeSampler(const DrawState& state, double dudx, double dvdx, double dudy, double dvdy)
{
    Sampler s;
    MakeSampler(state, dudx, dvdx, dudy, dvdy, s);
    return s;
}

inline uint32_t Argument(uint8_t select, uint32_t texel, uint32_t diffuse, uint32_t factor)
{
    uint32_t v;
    switch (select & D3DTA_SELECTMASK)
    {
    case D3DTA_TEXTURE:
        v = texel;
        break;
    case D3DTA_TFACTOR:
        v = factor;
        break;
    default: // diffuse; the current colour of stage 0 is the diffuse one
        v = diffuse;
        break;
    }
    if (select & D3DTA_COMPLEMENT)
        v = ~v;
    if (select & D3DTA_ALPHAREPLICATE)
        v = (v >> 24) * 0x01010101u;
    return v;
}

inline uint32_t Operate(uint8_t op, uint32_t x, uint32_t y, uint32_t factorAlpha)
{
    switch (op)
    {
    case D3DTOP_SELECTARG1:
        return x;
    case D3DTOP_SELECTARG2:
        return y;
    case D3DTOP_MODULATE:
        return Mul8(x, y);
    case D3DTOP_MODULATE2X:
        return std::min<uint32_t>(255, 2 * Mul8(x, y));
    case D3DTOP_MODULATE4X:
        return std::min<uint32_t>(255, 4 * Mul8(x, y));
    case D3DTOP_ADD:
        return std::min<uint32_t>(255, x + y);
    case D3DTOP_BLENDFACTORALPHA:
        return (x * factorAlpha + y * (255 - factorAlpha) + 127) / 255;
    default:
        return x;
    }
}

// Stage 0: the texel and the diffuse colour through the colour and alpha
// operations.
inline uint32_t Combine(const DrawState& s, uint32_t texel, uint32_t diffuse)
{
    if (s.colorOp == D3DTOP_DISABLE)
        return diffuse;
    uint32_t factor = s.textureFactor, factorAlpha = factor >> 24;
    uint32_t c1 = Argument(s.colorArg1, texel, diffuse, factor);
    uint32_t c2 = Argument(s.colorArg2, texel, diffuse, factor);
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8)
        out |= Operate(s.colorOp, Channel(c1, shift), Channel(c2, shift), factorAlpha) << shift;
    uint32_t alpha;
    if (s.alphaOp == D3DTOP_DISABLE)
        alpha = diffuse >> 24;
    else
        alpha = Operate(s.alphaOp, Argument(s.alphaArg1, texel, diffuse, factor) >> 24,
                        Argument(s.alphaArg2, texel, diffuse, factor) >> 24, factorAlpha);
    return out | alpha << 24;
}

inline uint32_t Factor(uint8_t factor, uint32_t sc, uint32_t sa, uint32_t dc, uint32_t da)
{
    switch (factor)
    {
    case D3DBLEND_ZERO:
        return 0;
    case D3DBLEND_ONE:
        return 255;
    case D3DBLEND_SRCCOLOR:
        return sc;
    case D3DBLEND_INVSRCCOLOR:
        return 255 - sc;
    case D3DBLEND_SRCALPHA:
        return sa;
    case D3DBLEND_INVSRCALPHA:
        return 255 - sa;
    case D3DBLEND_DESTALPHA:
        return da;
    case D3DBLEND_INVDESTALPHA:
        return 255 - da;
    case D3DBLEND_DESTCOLOR:
        return dc;
    case D3DBLEND_INVDESTCOLOR:
        return 255 - dc;
    default:
        return 255;
    }
}

// src * SF + dst * DF per channel, alpha included, clamped. A target without
// alpha reads destination alpha as 1 and stores opaque pixels.
inline uint32_t Blend(const DrawState& s, uint32_t src, uint32_t dst, uint32_t opaque)
{
    if (!s.blend)
        return src | opaque;
    dst |= opaque;
    uint32_t sa = src >> 24, da = dst >> 24, out = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        uint32_t sc = Channel(src, shift), dc = Channel(dst, shift);
        uint32_t sum = sc * Factor(s.srcBlend, sc, sa, dc, da) + dc * Factor(s.dstBlend, sc, sa, dc, da);
        out |= std::min<uint32_t>(255, (sum + 127) / 255) << shift;
    }
    return out | opaque;
}

// SRCALPHA / INVSRCALPHA, two channels per 32-bit lane pair: the same
// rounding as Blend, since (t + (t >> 8)) >> 8 with t = x + 128 equals
// (x + 127) / 255 for every x up to 255 * 255.
inline uint32_t AlphaBlend(uint32_t src, uint32_t dst, uint32_t opaque)
{
    uint32_t a = src >> 24;
    if (a == 255)
        return src | opaque;
    dst |= opaque;
    uint32_t ia = 255 - a;
    uint32_t rb = (src & 0x00FF00FFu) * a + (dst & 0x00FF00FFu) * ia + 0x00800080u;
    uint32_t ga = ((src >> 8) & 0x00FF00FFu) * a + ((dst >> 8) & 0x00FF00FFu) * ia + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    ga = ((ga + ((ga >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    return rb | ga << 8 | opaque;
}

inline bool DepthPasses(uint8_t func, float z, float stored)
{
    switch (func)
    {
    case D3DCMP_NEVER:
        return false;
    case D3DCMP_LESS:
        return z < stored;
    case D3DCMP_EQUAL:
        return z == stored;
    case D3DCMP_LESSEQUAL:
        return z <= stored;
    case D3DCMP_GREATER:
        return z > stored;
    case D3DCMP_NOTEQUAL:
        return z != stored;
    case D3DCMP_GREATEREQUAL:
        return z >= stored;
    default:
        return true;
    }
}

struct Plane
{
    float base = 0, dx = 0, dy = 0;
    float At(float fx, float fy) const { return base + dx * fx + dy * fy; }
};

struct ClearCommand
{
    int x0, y0, x1, y1;
    DWORD flags;
    uint32_t color;
    float z;
};

struct TriangleCommand
{
    // Edge i at pixel x of row y: a * x - need, need = edgeNeed - edgeFall * y;
    // inside where it is >= 0.
    int64_t edgeA[3], edgeNeed[3], edgeFall[3];
    int edgeTop[3], edgeBottom[3]; // the rows edge i crosses, ends included
    int x0, x1;                    // pixel columns to consider
    float refX, refY;
    Plane color[4]; // a, r, g, b
    bool flatColor;
    uint32_t flat;
    Plane u, v, z;
    Sampler sampler;
    int y0 = 0, y1 = 0; // its rows, as a half of a TrianglePair
};

// Small, as the queuing thread writes one per sprite: its sampler is one of
// the batch's, shared by the rectangles of one state and one scale.
struct RectCommand
{
    int x0, x1; // pixel columns [x0, x1)
    int y0, y1; // and rows, of the whole rectangle
    float left, uLeft, dudx;
    float top, vTop, dvdy;
    uint32_t color;
    float z;
    uint32_t sampler; // index in the batch's samplers
};

struct LineCommand
{
    ScreenVertex a, b;
    int64_t ax, ay, bx, by;
};

enum class Kind : uint8_t
{
    Clear,
    Triangle,
    TrianglePair, // a turned sprite's two halves, one after the other
    Rect,
    Line,
    Point,
};

struct Command
{
    Kind kind;
    uint32_t state;
    int y0, y1; // rows [y0, y1)
    uint32_t index;
};
} // namespace

namespace
{
bool IsFinite(const ScreenVertex& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y);
}
bool WithinLimit(const ScreenVertex& v)
{
    return std::fabs(v.x) <= clipLimit && std::fabs(v.y) <= clipLimit;
}

// The point at t between a and b, every attribute interpolated.
ScreenVertex Between(const ScreenVertex& a, const ScreenVertex& b, double t)
{
    auto lerp = [t](double p, double q) { return float(p + (q - p) * t); };
    ScreenVertex v;
    v.x = lerp(a.x, b.x);
    v.y = lerp(a.y, b.y);
    v.z = lerp(a.z, b.z);
    v.u = lerp(a.u, b.u);
    v.v = lerp(a.v, b.v);
    v.color = 0;
    for (int shift = 0; shift < 32; shift += 8)
        v.color |= uint32_t(std::lround(lerp(double(a.color >> shift & 255), double(b.color >> shift & 255))))
                   << shift;
    return v;
}

// Sutherland-Hodgman against the square of side 2 * clipLimit.
std::vector<ScreenVertex> ClipToLimit(std::vector<ScreenVertex> polygon)
{
    for (int side = 0; side < 4 && !polygon.empty(); ++side)
    {
        // Signed distance inside the side: >= 0 keeps the point.
        auto inside = [side](const ScreenVertex& v)
        {
            double c = side < 2 ? double(v.x) : double(v.y);
            return side % 2 == 0 ? c + clipLimit : clipLimit - c;
        };
        std::vector<ScreenVertex> out;
        for (size_t i = 0; i < polygon.size(); ++i)
        {
            const ScreenVertex& a = polygon[i];
            const ScreenVertex& b = polygon[(i + 1) % polygon.size()];
            double da = inside(a), db = inside(b);
            if (da >= 0)
                out.push_back(a);
            if ((da >= 0) != (db >= 0))
            {
                ScreenVertex v = Between(a, b, da / (da - db));
                // On the side exactly, whatever the rounding did.
                float edge = float(side % 2 == 0 ? -clipLimit : clipLimit);
                (side < 2 ? v.x : v.y) = edge;
                out.push_back(v);
            }
        }
        polygon.swap(out);
    }
    // Rounding may leave a point a fraction outside; it belongs on the side.
    for (ScreenVertex& v : polygon)
    {
        v.x = float(std::clamp(double(v.x), -clipLimit, clipLimit));
        v.y = float(std::clamp(double(v.y), -clipLimit, clipLimit));
    }
    return polygon;
}
} // namespace

namespace
{
std::atomic<bool> adaptThreads{true};

// Whether the other threads help: on a busy machine they may run on shared
// cores or be descheduled, and a frame would take longer than on the calling
// thread alone. The time per pixel of each way is followed frame by frame,
// the faster way taken, and the other tried again every few frames so that a
// change of load is seen. Only the time depends on the choice, not a byte.
class ThreadChoice
{
public:
    bool Parallel()
    {
        if (!adaptThreads.load())
            return true;
        if (ways[0].Empty() || ways[1].Empty())
            return ways[1].Empty(); // each way once first
        bool faster = Faster();
        if (++sinceTry < interval)
            return faster;
        sinceTry = 0;
        return !faster;
    }
    void Measured(bool parallel, double seconds, uint64_t pixels)
    {
        bool before = Faster();
        ways[parallel ? 1 : 0].Add(seconds / double(pixels));
        // A try that changes nothing waits twice as long for the next one.
        bool tried = !ways[0].Empty() && !ways[1].Empty() && sinceTry == 0;
        if (tried)
            interval = Faster() == before ? std::min(interval * 2, maxInterval) : minInterval;
    }

private:
    // The last few times per pixel of one way. Their median, not a mean:
    // on a busy machine single frames take twice as long or half, and one
    // of them should not turn the choice.
    class Costs
    {
    public:
        bool Empty() const { return count == 0; }
        void Add(double perPixel)
        {
            recent[next++ % kept] = perPixel;
            count = std::min(count + 1, kept);
        }
        double Median() const
        {
            double sorted[kept];
            for (unsigned i = 0; i < count; ++i) // by insertion: three at most
            {
                unsigned j = i;
                for (; j > 0 && sorted[j - 1] > recent[i]; --j)
                    sorted[j] = sorted[j - 1];
                sorted[j] = recent[i];
            }
            return sorted[count / 2];
        }

    private:
        static constexpr unsigned kept = 3; // two tries turn it
        double recent[kept] = {};
        unsigned count = 0, next = 0;
    };

    bool Faster() const
    {
        return !ways[1].Empty() && (ways[0].Empty() || ways[1].Median() < ways[0].Median());
    }

    static constexpr unsigned minInterval = 8, maxInterval = 256;
    Costs ways[2]; // alone, with the workers
    unsigned interval = minInterval, sinceTry = 0;
};

// Commands queued together: the whole queue or, while the workers draw it
// as it grows, one part of it. Lines of its own: the workers read the
// vectors of a batch handed over while the caller appends to the next.
struct alignas(cacheLine) Batch
{
    WorkingVector<DrawState> states;
    WorkingVector<Command> commands;
    WorkingVector<ClearCommand> clears;
    WorkingVector<TriangleCommand> triangles;
    WorkingVector<RectCommand> rects;
    WorkingVector<LineCommand> lines;
    WorkingVector<ScreenVertex> points;
    WorkingVector<Sampler> samplers;             // of the rectangles
    WorkingVector<WorkingVector<uint32_t>> bins; // commands of each bin, in queue order

    // The last command when it clears the target within the rectangle
    // [x0, x1) x [y0, y1); null otherwise.
    ClearCommand* ClearWithin(int x0, int y0, int x1, int y1)
    {
        if (commands.empty() || commands.back().kind != Kind::Clear)
            return nullptr;
        ClearCommand& c = clears[commands.back().index];
        bool within = c.x0 >= x0 && c.y0 >= y0 && c.x1 <= x1 && c.y1 <= y1;
        return within && (c.flags & D3DCLEAR_TARGET) ? &c : nullptr;
    }
    uint32_t StateIndex(const DrawState& state)
    {
        if (states.empty() || !states.back().SameAs(state))
            states.push_back(state);
        return uint32_t(states.size() - 1);
    }
    // The sampler of a rectangle drawn with states[state] and these steps:
    // the last one again when they are the same, as they are for a run of
    // sprites of one size.
    uint32_t SamplerIndex(uint32_t state, float dudx, float dvdy)
    {
        if (samplers.empty() || state != samplerKey.state || dudx != samplerKey.dudx ||
            dvdy != samplerKey.dvdy)
        {
            samplers.push_back(MakeSampler(states[state], dudx, 0.0, 0.0, dvdy));
            samplerKey = {state, dudx, dvdy};
        }
        return uint32_t(samplers.size() - 1);
    }
    void Reset()
    {
        samplers.clear();
        states.clear();
        commands.clear();
        clears.clear();
        triangles.clear();
        rects.clear();
        lines.clear();
        points.clear();
    }
    // Texture views are prepared here, on the calling thread, before any
    // worker reads them.
    void PrepareTextures()
    {
        for (DrawState& state : states)
            if (state.texture)
                for (auto& level : state.texture->levels)
                    level->Argb();
    }
    // Out of every cache, once the workers have drawn it (see EvictLines).
    void Evict() const
    {
        D3D8Detail::Evict(commands);
        D3D8Detail::Evict(clears);
        D3D8Detail::Evict(triangles);
        D3D8Detail::Evict(rects);
        D3D8Detail::Evict(lines);
        D3D8Detail::Evict(points);
        D3D8Detail::Evict(samplers);
        for (const auto& bin : bins)
            D3D8Detail::Evict(bin);
    }
    void Sort(int rows, int height, unsigned binCount)
    {
        if (bins.size() < binCount)
            bins.resize(binCount);
        for (unsigned b = 0; b < binCount; ++b)
            bins[b].clear();
        for (uint32_t i = 0; i < commands.size(); ++i)
        {
            const Command& c = commands[i];
            int first = std::max(c.y0, 0) / rows, last = (std::min(c.y1, height) - 1) / rows;
            for (int b = first; b <= last; ++b)
                bins[size_t(b)].push_back(i);
        }
    }

private:
    struct
    {
        uint32_t state;
        float dudx, dvdy;
    } samplerKey{};
};

// What every bin of one queue draws into.
struct BinTarget
{
    PixelBuffer* target;
    PixelBuffer* depth; // null when there is none or it is too small
    uint32_t opaque;    // alpha forced on targets without alpha
    int rows, height;
};

void RunBin(const Batch& batch, unsigned index, const BinTarget& t);
bool HidesWhatIsBeneath(const DrawState& s, const Sampler& sm, const RectCommand& r, PixelBuffer* target);

class Stream;
std::shared_ptr<Stream> StartStream(const BinTarget& target, unsigned binCount);
} // namespace

struct Rasterizer::Impl
{
    // In use up to `used`, the rest kept for later queues; a deque keeps
    // each where it is while more are added.
    std::deque<Batch, WorkingAllocator<Batch>> batches{1};
    size_t used = 1;
    uint64_t pixels = 0;                           // estimate, to decide whether threads pay off
    std::chrono::steady_clock::time_point started; // the queue's first command
    ThreadChoice threads;
    bool decided = false, parallel = false;
    std::shared_ptr<Stream> stream; // while the workers draw the queue as it grows
    BinTarget binTarget{};
    unsigned binCount = 0;

    ~Impl();

    Batch& Current() { return batches[used - 1]; }
    bool Empty() const { return used == 1 && batches[0].commands.empty(); }
    void Add(Kind kind, uint32_t state, int y0, int y1, size_t index, uint64_t area)
    {
        Batch& batch = Current();
        if (Empty())
            started = std::chrono::steady_clock::now();
        batch.commands.push_back({kind, state, y0, y1, uint32_t(index)});
        pixels += area;
    }
    void HandOver(const PixelBufferPtr& target, const PixelBufferPtr& depth);
    void QueueTriangle(const DrawState& state, const TriangleCommand& t, int y0, int y1, int64_t area,
                       const PixelBufferPtr& target, const PixelBufferPtr& depth)
    {
        Batch& batch = Current();
        batch.triangles.push_back(t);
        Add(Kind::Triangle, batch.StateIndex(state), y0, y1, batch.triangles.size() - 1,
            uint64_t(area) / 512 + 1);
        HandOver(target, depth);
    }
    // Both halves of a turned sprite, drawn together as one command.
    void QueueTrianglePair(const DrawState& state, const TriangleCommand (&halves)[2], int64_t area,
                           const PixelBufferPtr& target, const PixelBufferPtr& depth)
    {
        Batch& batch = Current();
        batch.triangles.push_back(halves[0]);
        batch.triangles.push_back(halves[1]);
        Add(Kind::TrianglePair, batch.StateIndex(state), std::min(halves[0].y0, halves[1].y0),
            std::max(halves[0].y1, halves[1].y1), batch.triangles.size() - 2, uint64_t(area) / 512 + 1);
        HandOver(target, depth);
    }
    void Publish();
    void Reset();
};

bool DrawState::SameAs(const DrawState& o) const
{
    return blend == o.blend && srcBlend == o.srcBlend && dstBlend == o.dstBlend && colorOp == o.colorOp &&
           colorArg1 == o.colorArg1 && colorArg2 == o.colorArg2 && alphaOp == o.alphaOp &&
           alphaArg1 == o.alphaArg1 && alphaArg2 == o.alphaArg2 && magFilter == o.magFilter &&
           minFilter == o.minFilter && mipFilter == o.mipFilter && addressU == o.addressU &&
           addressV == o.addressV && zFunc == o.zFunc && zTest == o.zTest && zWrite == o.zWrite &&
           textureFactor == o.textureFactor && texture == o.texture && clipX0 == o.clipX0 &&
           clipY0 == o.clipY0 && clipX1 == o.clipX1 && clipY1 == o.clipY1;
}

Rasterizer::Rasterizer() : impl(new Impl) {}

Rasterizer::~Rasterizer()
{
    // Workers still drawing a queue write into the target: they finish
    // while it is alive.
    impl.reset();
}

void Rasterizer::SetTarget(PixelBufferPtr color, PixelBufferPtr depth)
{
    if (color != target || depth != depthTarget)
        Flush();
    target = std::move(color);
    depthTarget = std::move(depth);
}

void Rasterizer::Clear(const RECT& rect, DWORD flags, D3DCOLOR color, float z)
{
    if (!target || rect.left >= rect.right || rect.top >= rect.bottom)
        return;
    Batch& batch = impl->Current();
    batch.clears.push_back({rect.left, rect.top, rect.right, rect.bottom, flags, color, z});
    impl->Add(Kind::Clear, 0, rect.top, rect.bottom, batch.clears.size() - 1,
              uint64_t(rect.right - rect.left) * uint64_t(rect.bottom - rect.top));
    impl->HandOver(target, depthTarget);
}

namespace
{
// SetUpTriangle with the corners' positions snapped already.
bool SetUpSnapped(const DrawState& state, const ScreenVertex* const (&corners)[3],
                  const int64_t (&snappedX)[3], const int64_t (&snappedY)[3], TriangleCommand& t, int& y0,
                  int& y1, int64_t& area, const Sampler* shared = nullptr)
{
    const ScreenVertex* v[3] = {corners[0], corners[1], corners[2]};
    int64_t X[3] = {snappedX[0], snappedX[1], snappedX[2]}, Y[3] = {snappedY[0], snappedY[1], snappedY[2]};
    area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
    if (area == 0)
        return false;
    if (area < 0)
    {
        std::swap(v[1], v[2]);
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
        area = -area;
    }
    int64_t minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
    int64_t minX = std::min({X[0], X[1], X[2]}), maxX = std::max({X[0], X[1], X[2]});
    y0 = int(std::max<int64_t>(CeilDiv(minY, 16), state.clipY0));
    y1 = int(std::min<int64_t>(FloorDiv(maxY, 16) + 1, state.clipY1));
    int x0 = int(std::max<int64_t>(CeilDiv(minX, 16), state.clipX0));
    int x1 = int(std::min<int64_t>(FloorDiv(maxX, 16) + 1, state.clipX1));
    if (y0 >= y1 || x0 >= x1)
        return false;

    for (int i = 0; i < 3; ++i)
    {
        int j = (i + 1) % 3;
        int64_t dx = X[j] - X[i], dy = Y[j] - Y[i];
        // Top-left rule: pixels on left and top edges belong to the triangle.
        bool inclusive = dy < 0 || (dy == 0 && dx > 0);
        // The edge's value at pixel x of row y, -16 * dy * x +
        // dx * (16 * y - Y) + dy * X, must reach the bias: what the x term
        // must make up falls by 16 * dx from one row to the next.
        t.edgeA[i] = -16 * dy;
        t.edgeNeed[i] = (inclusive ? 0 : 1) + dx * Y[i] - dy * X[i];
        t.edgeFall[i] = 16 * dx;
        t.edgeTop[i] = int(CeilDiv(std::min(Y[i], Y[j]), 16));
        t.edgeBottom[i] = int(FloorDiv(std::max(Y[i], Y[j]), 16));
    }
    t.x0 = x0;
    t.x1 = x1;
    double px[3], py[3];
    for (int i = 0; i < 3; ++i)
    {
        px[i] = double(X[i]) / 16.0;
        py[i] = double(Y[i]) / 16.0;
    }
    t.refX = float(px[0]);
    t.refY = float(py[0]);
    double det = double(area) / 256.0;
    auto plane = [&](double a0, double a1, double a2)
    {
        Plane p;
        p.base = float(a0);
        p.dx = float(((a1 - a0) * (py[2] - py[0]) - (a2 - a0) * (py[1] - py[0])) / det);
        p.dy = float(((a2 - a0) * (px[1] - px[0]) - (a1 - a0) * (px[2] - px[0])) / det);
        return p;
    };
    t.flatColor = v[0]->color == v[1]->color && v[0]->color == v[2]->color;
    t.flat = v[0]->color;
    // One colour needs no planes for it.
    for (int c = 0; c < 4 && !t.flatColor; ++c)
    {
        int shift = 24 - 8 * c;
        t.color[c] =
            plane(Channel(v[0]->color, shift), Channel(v[1]->color, shift), Channel(v[2]->color, shift));
    }
    t.u = plane(v[0]->u, v[1]->u, v[2]->u);
    t.v = plane(v[0]->v, v[1]->v, v[2]->v);
    if (state.zTest) // depth is read only to test it
        t.z = plane(v[0]->z, v[1]->z, v[2]->z);
    if (shared)
        t.sampler = *shared;
    else
        MakeSampler(state, t.u.dx, t.v.dx, t.u.dy, t.v.dy, t.sampler);
    return true;
}

// A triangle within the snapping limit made ready to queue: its rows
// [y0, y1) and its area in 1/256 pixels; false when it covers no pixel.
bool SetUpTriangle(const DrawState& state, const ScreenVertex& a, const ScreenVertex& b,
                   const ScreenVertex& c, TriangleCommand& t, int& y0, int& y1, int64_t& area)
{
    const ScreenVertex* v[3] = {&a, &b, &c};
    int64_t X[3], Y[3];
    for (int i = 0; i < 3; ++i)
        if (!Snap(v[i]->x, X[i]) || !Snap(v[i]->y, Y[i]))
            return false;
    return SetUpSnapped(state, v, X, Y, t, y0, y1, area);
}
} // namespace

void Rasterizer::Triangle(const DrawState& state, const ScreenVertex& a, const ScreenVertex& b,
                          const ScreenVertex& c)
{
    if (!target)
        return;
    if (!(WithinLimit(a) && WithinLimit(b) && WithinLimit(c)))
    {
        if (!(IsFinite(a) && IsFinite(b) && IsFinite(c)))
            return;
        std::vector<ScreenVertex> polygon = ClipToLimit({a, b, c});
        for (size_t i = 2; i < polygon.size(); ++i)
            Triangle(state, polygon[0], polygon[i - 1], polygon[i]);
        return;
    }
    TriangleCommand t;
    int y0, y1;
    int64_t area;
    if (SetUpTriangle(state, a, b, c, t, y0, y1, area))
        impl->QueueTriangle(state, t, y0, y1, area, target, depthTarget);
}

void Rasterizer::Quad(const DrawState& state, const ScreenVertex* v)
{
    if (!target)
        return;
    int64_t X[4], Y[4];
    bool snapped = true;
    for (int i = 0; i < 4 && snapped; ++i)
        snapped = Snap(v[i].x, X[i]) && Snap(v[i].y, Y[i]);
    bool sameColor = v[0].color == v[1].color && v[0].color == v[2].color && v[0].color == v[3].color;
    bool sameDepth = !state.zTest || (v[0].z == v[1].z && v[0].z == v[2].z && v[0].z == v[3].z);
    // An axis-aligned rectangle whose u follows x and v follows y.
    int across = -1; // vertex on the other side of v[0] horizontally
    int down = -1;   // and vertically
    if (snapped && sameColor && sameDepth)
    {
        if (Y[0] == Y[1] && X[1] == X[2] && Y[2] == Y[3] && X[3] == X[0] && v[0].u == v[3].u &&
            v[1].u == v[2].u && v[0].v == v[1].v && v[2].v == v[3].v)
        {
            across = 1;
            down = 3;
        }
        else if (X[0] == X[1] && Y[1] == Y[2] && X[2] == X[3] && Y[3] == Y[0] && v[0].u == v[1].u &&
                 v[2].u == v[3].u && v[1].v == v[2].v && v[3].v == v[0].v)
        {
            across = 3;
            down = 1;
        }
    }
    if (across < 0 || X[0] == X[across] || Y[0] == Y[down])
    {
        if (!(snapped && sameColor && WithinLimit(v[0]) && WithinLimit(v[1]) && WithinLimit(v[2]) &&
              WithinLimit(v[3])))
        {
            Triangle(state, v[0], v[1], v[2]);
            Triangle(state, v[0], v[2], v[3]);
            return;
        }
        // A turned sprite: its two halves, as a pair.
        TriangleCommand halves[2];
        int64_t area[2];
        // Where the level of detail cannot change it, one sampler serves both.
        bool made[2];
        made[0] = SetUpSnapped(state, {&v[0], &v[1], &v[2]}, {X[0], X[1], X[2]}, {Y[0], Y[1], Y[2]},
                               halves[0], halves[0].y0, halves[0].y1, area[0]);
        made[1] = SetUpSnapped(state, {&v[0], &v[2], &v[3]}, {X[0], X[2], X[3]}, {Y[0], Y[2], Y[3]},
                               halves[1], halves[1].y0, halves[1].y1, area[1],
                               made[0] && !DetailCounts(state) ? &halves[0].sampler : nullptr);
        if (made[0] && made[1])
            impl->QueueTrianglePair(state, halves, area[0] + area[1], target, depthTarget);
        else
            for (int i = 0; i < 2; ++i)
                if (made[i])
                    impl->QueueTriangle(state, halves[i], halves[i].y0, halves[i].y1, area[i], target,
                                        depthTarget);
        return;
    }
    int l = X[0] < X[across] ? 0 : across, r = l == 0 ? across : 0;
    int t = Y[0] < Y[down] ? 0 : down, b = t == 0 ? down : 0;
    int x0 = int(std::max<int64_t>(CeilDiv(X[l], 16), state.clipX0));
    int x1 = int(std::min<int64_t>(CeilDiv(X[r], 16), state.clipX1));
    int y0 = int(std::max<int64_t>(CeilDiv(Y[t], 16), state.clipY0));
    int y1 = int(std::min<int64_t>(CeilDiv(Y[b], 16), state.clipY1));
    if (x0 >= x1 || y0 >= y1)
        return;
    RectCommand rc;
    rc.x0 = x0;
    rc.x1 = x1;
    rc.y0 = y0;
    rc.y1 = y1;
    double left = double(X[l]) / 16.0, right = double(X[r]) / 16.0;
    double top = double(Y[t]) / 16.0, bottom = double(Y[b]) / 16.0;
    rc.left = float(left);
    rc.uLeft = v[l].u;
    rc.dudx = float((double(v[r].u) - v[l].u) / (right - left));
    rc.top = float(top);
    rc.vTop = v[t].v;
    rc.dvdy = float((double(v[b].v) - v[t].v) / (bottom - top));
    rc.color = v[0].color;
    rc.z = v[0].z;
    Batch& batch = impl->Current();
    uint32_t stateIndex = batch.StateIndex(state);
    rc.sampler = batch.SamplerIndex(stateIndex, rc.dudx, rc.dvdy);
    // A clear that this rectangle hides all of is never seen: a full-screen
    // background after the frame's clear.
    ClearCommand* hidden = batch.ClearWithin(x0, y0, x1, y1);
    if (hidden && HidesWhatIsBeneath(state, batch.samplers[rc.sampler], rc, target.get()))
        hidden->flags &= ~DWORD(D3DCLEAR_TARGET);
    batch.rects.push_back(rc);
    impl->Add(Kind::Rect, stateIndex, y0, y1, batch.rects.size() - 1, uint64_t(x1 - x0) * uint64_t(y1 - y0));
    impl->HandOver(target, depthTarget);
}

void Rasterizer::Line(const DrawState& state, const ScreenVertex& a, const ScreenVertex& b)
{
    if (!target)
        return;
    if (!(WithinLimit(a) && WithinLimit(b)))
    {
        if (!(IsFinite(a) && IsFinite(b)))
            return;
        // Liang-Barsky: the part of the line inside the square.
        double t0 = 0, t1 = 1;
        double d[2] = {double(b.x) - a.x, double(b.y) - a.y}, p[2] = {a.x, a.y};
        for (int axis = 0; axis < 2; ++axis)
            for (double sign : {-1.0, 1.0})
            {
                double q = clipLimit - sign * p[axis], r = sign * d[axis]; // inside while r * t <= q
                if (r == 0)
                {
                    if (q < 0)
                        return;
                }
                else if (r > 0)
                    t1 = std::min(t1, q / r);
                else
                    t0 = std::max(t0, q / r);
            }
        if (t0 >= t1)
            return;
        ScreenVertex from = Between(a, b, t0), to = Between(a, b, t1);
        for (ScreenVertex* v : {&from, &to})
        {
            v->x = float(std::clamp(double(v->x), -clipLimit, clipLimit));
            v->y = float(std::clamp(double(v->y), -clipLimit, clipLimit));
        }
        Line(state, from, to);
        return;
    }
    LineCommand lc{a, b, 0, 0, 0, 0};
    if (!Snap(a.x, lc.ax) || !Snap(a.y, lc.ay) || !Snap(b.x, lc.bx) || !Snap(b.y, lc.by))
        return;
    if (lc.ax == lc.bx && lc.ay == lc.by)
        return;
    int y0 = int(std::max<int64_t>(FloorDiv(std::min(lc.ay, lc.by) + 8, 16), state.clipY0));
    int y1 = int(std::min<int64_t>(FloorDiv(std::max(lc.ay, lc.by) + 8, 16) + 1, state.clipY1));
    if (y0 >= y1)
        return;
    Batch& batch = impl->Current();
    batch.lines.push_back(lc);
    impl->Add(Kind::Line, batch.StateIndex(state), y0, y1, batch.lines.size() - 1,
              uint64_t(std::max(std::abs(lc.bx - lc.ax), std::abs(lc.by - lc.ay)) / 16 + 1));
    impl->HandOver(target, depthTarget);
}

void Rasterizer::Point(const DrawState& state, const ScreenVertex& a)
{
    if (!target)
        return;
    int64_t x, y;
    if (!Snap(a.x, x) || !Snap(a.y, y))
        return;
    int px = int(FloorDiv(x + 8, 16)), py = int(FloorDiv(y + 8, 16));
    if (px < state.clipX0 || px >= state.clipX1 || py < state.clipY0 || py >= state.clipY1)
        return;
    ScreenVertex p = a;
    p.x = float(px);
    p.y = float(py);
    Batch& batch = impl->Current();
    batch.points.push_back(p);
    impl->Add(Kind::Point, batch.StateIndex(state), py, py + 1, batch.points.size() - 1, 1);
    impl->HandOver(target, depthTarget);
}

namespace
{
bool TexelIndices(const Sampler& sm, float start, float step, float origin, int first, int count, int size,
                  uint8_t address, int* out);

inline bool SameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Texel indices along one axis of a rectangle, kept for the next rectangle
// with the same mapping: sprites of one size and texture repeat it. At pixel
// first + i the coordinate is start + step * (float(first + i) - origin),
// and the subtraction rounds the exact value i + (first - origin), so the
// indices depend on first - origin, not on where the rectangle is.
struct AxisTable
{
    double offset = 0;
    float start = 0, step = 0;
    int count = -1, size = 0;
    uint8_t address = 0;
    bool linear = false;
    bool single = false;     // one texel per pixel
    bool contiguous = false; // and consecutive ones
    WorkingVector<int> indices;

    bool Matches(const Sampler& sm, float start_, float step_, double offset_, int count_, int size_,
                 uint8_t address_) const
    {
        return count_ == count && offset_ == offset && SameBits(start_, start) && SameBits(step_, step) &&
               size_ == size && address_ == address && sm.linear == linear;
    }

    void Fill(const Sampler& sm, float start_, float step_, float origin, int first, int count_, int size_,
              uint8_t address_)
    {
        double offset_ = double(first) - double(origin);
        offset = offset_;
        start = start_;
        step = step_;
        count = count_;
        size = size_;
        address = address_;
        linear = sm.linear;
        indices.resize(size_t(count));
        single = TexelIndices(sm, start, step, origin, first, count, size, address, indices.data());
        contiguous = single;
        for (int i = 1; i < count && contiguous; ++i)
            contiguous = indices[size_t(i)] == indices[0] + i;
    }
};

// The last few tables of one axis: a rectangle cut by bins needs other rows
// for each part, and the next whole one its own again.
struct AxisTables
{
    AxisTable tables[4];
    unsigned next = 0;

    const AxisTable& Find(const Sampler& sm, float start, float step, float origin, int first, int count,
                          int size, uint8_t address)
    {
        double offset = double(first) - double(origin);
        for (const AxisTable& table : tables)
            if (table.Matches(sm, start, step, offset, count, size, address))
                return table;
        AxisTable& table = tables[next++ % 4];
        table.Fill(sm, start, step, origin, first, count, size, address);
        return table;
    }
};

// Texel rows of one filtered rectangle, each filtered along u once, for
// the pixel rows between them: the last two kept.
class FilteredRows
{
public:
    void Start(int n)
    {
        size_t words = size_t(n + filteredRowPadding - 1) / filteredRowPadding * filteredRowPadding;
        for (Slot& slot : slots)
        {
            slot.row = -1;
            slot.words.resize(2 * words);
            slot.filtered = {slot.words.data(), slot.words.data() + words};
        }
    }
    // Texel row `row` filtered, keeping the one `keep` when it is another.
    const FilteredRow& Get(int row, const FilteredRow* keep, const uint32_t* texels, int width,
                           const FilterTaps& taps, int n)
    {
        for (Slot& slot : slots)
            if (slot.row == row)
                return slot.filtered;
        Slot& slot = &slots[0].filtered == keep ? slots[1] : slots[0];
        slot.row = row;
        Kernels().filterAlong(slot.filtered, n, texels + size_t(row) * width, taps);
        return slot.filtered;
    }

private:
    struct Slot
    {
        int row = -1;
        WorkingVector<uint32_t> words;
        FilteredRow filtered{};
    };
    Slot slots[2];
};

// What each thread keeps between rectangles and frames.
struct Scratch
{
    AxisTables columns, rows;
    const AxisTable* columnTable = nullptr;   // the one of the rectangle being drawn
    WorkingVector<uint32_t> gathered;         // a row of texels, when not consecutive
    WorkingVector<SpriteSegment> segments;    // of a turned sprite in this band
    WorkingVector<int32_t> segmentLanes;      // their pixels' columns, rows and halves
    WorkingVector<int> firstTaps, secondTaps; // of each column, when filtered
    WorkingVector<uint32_t> fractions;
    FilteredRows filteredRows;
};

// n elements of v, grown but never shrunk: a smaller size, then a larger
// one, would fill the difference with zeros again for every primitive.
template <class T> T* Room(WorkingVector<T>& v, size_t n)
{
    if (v.size() < n)
        v.resize(n);
    return v.data();
}

struct Band
{
    PixelBuffer& target;
    PixelBuffer* depth;
    uint32_t opaque; // alpha forced on targets without alpha
    int y0, y1;
    struct Scratch& scratch; // the thread's tables and rows

    uint32_t* Row(int y) { return target.Pixels32() + size_t(y) * (target.pitch / 4); }
    float* DepthRow(int y) { return depth->depth.data() + size_t(y) * depth->width; }
};

// One pixel through depth test, stage 0 and blending.
inline void Shade(Band& band, const DrawState& s, int x, int y, uint32_t* dst, float z, uint32_t texel,
                  uint32_t diffuse)
{
    if (s.zTest && band.depth)
    {
        float& stored = band.DepthRow(y)[x];
        if (!DepthPasses(s.zFunc, z, stored))
            return;
        if (s.zWrite)
            stored = z;
    }
    *dst = Blend(s, Combine(s, texel, diffuse), *dst, band.opaque);
}

void RunClear(Band& band, const ClearCommand& c, int y0, int y1)
{
    for (int y = y0; y < y1; ++y)
    {
        if (c.flags & D3DCLEAR_TARGET)
            Kernels().fill(band.Row(y) + c.x0, c.x1 - c.x0, c.color | band.opaque);
        if ((c.flags & D3DCLEAR_ZBUFFER) && band.depth)
            std::fill(band.DepthRow(y) + c.x0, band.DepthRow(y) + c.x1, c.z);
    }
}

enum class RectBlend
{
    Replace,
    Alpha,
    Additive,
    Other,
};
enum class RectCombine
{
    Texel,        // texture x white diffuse
    ModulateFlat, // texture x diffuse
    Other,
};

// One row of a rectangle: texel i, or texel columns[i] when the columns are
// not simply consecutive.
template <RectBlend B, RectCombine C>
inline void RectSpan(const DrawState& s, const RectCommand& r, uint32_t* dst, const uint32_t* texels,
                     const int* columns, int n, uint32_t opaque)
{
    for (int i = 0; i < n; ++i)
    {
        uint32_t src = columns ? texels[columns[i]] : texels[i];
        if (C == RectCombine::ModulateFlat)
        {
            uint32_t out = 0;
            for (int shift = 0; shift < 32; shift += 8)
                out |= Mul8(Channel(src, shift), Channel(r.color, shift)) << shift;
            src = out;
        }
        else if (C == RectCombine::Other)
            src = Combine(s, src, r.color);
        if (B == RectBlend::Replace)
            dst[i] = src | opaque;
        else if (B == RectBlend::Alpha)
        {
            if (src >> 24)
                dst[i] = AlphaBlend(src, dst[i], opaque);
        }
        else
            dst[i] = Blend(s, src, dst[i], opaque);
    }
}

template <RectBlend B, RectCombine C>
void RectRows(Band& band, const DrawState& s, const RectCommand& r, int y0, int y1, const int* columns,
              const uint32_t* texels, int texWidth, const int* rowsIndex)
{
    int n = r.x1 - r.x0;
    // One texel per pixel in order (the 1:1 sprite): read the row directly.
    bool contiguous = band.scratch.columnTable->contiguous;
    WorkingVector<uint32_t>& gathered = band.scratch.gathered;
    if ((B == RectBlend::Alpha || B == RectBlend::Additive) && C != RectCombine::Other)
    {
        // The vector kernels; other columns are gathered into a row first.
        const SpanKernelTable& kernels = Kernels();
        if (!contiguous)
            gathered.resize(size_t(n));
        for (int y = y0; y < y1; ++y)
        {
            const uint32_t* texRow = texels + size_t(rowsIndex[y - y0]) * texWidth;
            const uint32_t* src = texRow + columns[0];
            if (!contiguous)
            {
                for (int i = 0; i < n; ++i)
                    gathered[size_t(i)] = texRow[columns[i]];
                src = gathered.data();
            }
            uint32_t* dst = band.Row(y) + r.x0;
            if (B == RectBlend::Additive && C == RectCombine::Texel)
                kernels.additiveBlend(dst, src, n, band.opaque);
            else if (B == RectBlend::Additive)
                kernels.tintedAdditiveBlend(dst, src, n, r.color, band.opaque);
            else if (C == RectCombine::Texel)
                kernels.alphaBlend(dst, src, n, band.opaque);
            else
                kernels.tintedAlphaBlend(dst, src, n, r.color, band.opaque);
        }
        return;
    }
    for (int y = y0; y < y1; ++y)
    {
        const uint32_t* texRow = texels + size_t(rowsIndex[y - y0]) * texWidth;
        uint32_t* dst = band.Row(y) + r.x0;
        if (contiguous)
            RectSpan<B, C>(s, r, dst, texRow + columns[0], nullptr, n, band.opaque);
        else
            RectSpan<B, C>(s, r, dst, texRow, columns, n, band.opaque);
    }
}

template <RectBlend B>
void RectRowsFor(RectCombine c, Band& band, const DrawState& s, const RectCommand& r, int y0, int y1,
                 const int* columns, const uint32_t* texels, int texWidth, const int* rows)
{
    switch (c)
    {
    case RectCombine::Texel:
        RectRows<B, RectCombine::Texel>(band, s, r, y0, y1, columns, texels, texWidth, rows);
        break;
    case RectCombine::ModulateFlat:
        RectRows<B, RectCombine::ModulateFlat>(band, s, r, y0, y1, columns, texels, texWidth, rows);
        break;
    default:
        RectRows<B, RectCombine::Other>(band, s, r, y0, y1, columns, texels, texWidth, rows);
        break;
    }
}

bool IsTextureTimesDiffuse(uint8_t op, uint8_t arg1, uint8_t arg2)
{
    bool diffuse2 = arg2 == D3DTA_DIFFUSE || arg2 == D3DTA_CURRENT;
    bool diffuse1 = arg1 == D3DTA_DIFFUSE || arg1 == D3DTA_CURRENT;
    return op == D3DTOP_MODULATE &&
           ((arg1 == D3DTA_TEXTURE && diffuse2) || (arg2 == D3DTA_TEXTURE && diffuse1));
}

// How stage 0 and blending treat a texel of a draw with this diffuse
// colour, for the sprite spans.
RectCombine CombineFor(const DrawState& s, uint32_t diffuse)
{
    if (IsTextureTimesDiffuse(s.colorOp, s.colorArg1, s.colorArg2) &&
        IsTextureTimesDiffuse(s.alphaOp, s.alphaArg1, s.alphaArg2))
        return diffuse == 0xFFFFFFFFu ? RectCombine::Texel : RectCombine::ModulateFlat;
    return RectCombine::Other;
}
RectBlend BlendFor(const DrawState& s)
{
    if (!s.blend || (s.srcBlend == D3DBLEND_ONE && s.dstBlend == D3DBLEND_ZERO))
        return RectBlend::Replace;
    if (s.srcBlend == D3DBLEND_SRCALPHA && s.dstBlend == D3DBLEND_INVSRCALPHA)
        return RectBlend::Alpha;
    if (s.srcBlend == D3DBLEND_SRCALPHA && s.dstBlend == D3DBLEND_ONE)
        return RectBlend::Additive;
    return RectBlend::Other;
}

// The texels [first, last] read along one axis of a rectangle whose end
// pixels have coordinates a and b, bilinear taps of no weight left out;
// false when they would wrap or mirror, or a coordinate is no number.
// Rounded float arithmetic is monotonic, so the ends bound every pixel in
// between.
bool TexelRange(const Sampler& sm, float a, float b, int size, uint8_t address, int& first, int& last)
{
    if (!(a == a && b == b))
        return false;
    if (sm.linear)
    {
        int index[2];
        uint32_t fraction[2];
        LinearTap(a, size, index[0], fraction[0]);
        LinearTap(b, size, index[1], fraction[1]);
        int low = index[0] * 256 + int(fraction[0]) <= index[1] * 256 + int(fraction[1]) ? 0 : 1;
        first = index[low];
        last = index[1 - low] + (fraction[1 - low] ? 1 : 0);
    }
    else
    {
        int ia = int(std::floor(TexelCoordinate(a, size))), ib = int(std::floor(TexelCoordinate(b, size)));
        first = std::min(ia, ib);
        last = std::max(ia, ib);
    }
    if (first >= 0 && last < size)
        return true;
    if (address != D3DTADDRESS_CLAMP)
        return false;
    first = std::clamp(first, 0, size - 1);
    last = std::clamp(last, 0, size - 1);
    return true;
}

// Whether every texel a rectangle reads has alpha 255 (bilinear sums of
// them have it too).
bool ReadsOpaqueTexels(const DrawState& s, const Sampler& sm, const RectCommand& r, PixelBuffer* target)
{
    if (sm.mipWeight)
        return false;
    PixelBuffer* level = nullptr;
    for (const PixelBufferPtr& candidate : s.texture->levels)
        if (candidate->Argb() == sm.texels[0])
            level = candidate.get();
    // A texture drawn into by this very queue is not known yet.
    if (!level || level == target)
        return false;
    int c0, c1, r0, r1;
    if (!TexelRange(sm, r.uLeft + r.dudx * (float(r.x0) - r.left),
                    r.uLeft + r.dudx * (float(r.x1 - 1) - r.left), sm.width[0], sm.addressU, c0, c1) ||
        !TexelRange(sm, r.vTop + r.dvdy * (float(r.y0) - r.top), r.vTop + r.dvdy * (float(r.y1 - 1) - r.top),
                    sm.height[0], sm.addressV, r0, r1))
        return false;
    const std::vector<int>& runs = level->OpaqueRuns();
    for (int y = r0; y <= r1; ++y)
        if (runs[size_t(y)] <= c1)
            return false;
    return true;
}

// Whether a rectangle leaves no pixel of what lies beneath it showing:
// drawn without a depth test, replacing the target or alpha-blending
// opaque texels with an opaque diffuse colour.
bool HidesWhatIsBeneath(const DrawState& s, const Sampler& sm, const RectCommand& r, PixelBuffer* target)
{
    if (s.zTest)
        return false;
    RectBlend blend = BlendFor(s);
    if (blend == RectBlend::Replace)
        return true;
    if (blend != RectBlend::Alpha || CombineFor(s, r.color) == RectCombine::Other || r.color >> 24 != 255)
        return false;
    return !sm.HasTexture() || ReadsOpaqueTexels(s, sm, r, target);
}

// Texel index of each pixel along one axis of a rectangle, with the same
// arithmetic as sampling; false when a pixel falls between texels (bilinear
// with a fraction).
bool TexelIndices(const Sampler& sm, float start, float step, float origin, int first, int count, int size,
                  uint8_t address, int* out)
{
    auto at = [&](int i) { return start + step * (float(first + i) - origin); };
    if (!sm.linear)
    {
        // Rounded float arithmetic is monotonic: when the two ends are
        // count - 1 texels apart, every index in between is consecutive.
        int a = int(std::floor(TexelCoordinate(at(0), size)));
        int b = int(std::floor(TexelCoordinate(at(count - 1), size)));
        if (b - a == count - 1 && a >= 0 && b < size)
        {
            for (int i = 0; i < count; ++i)
                out[i] = a + i;
            return true;
        }
        for (int i = 0; i < count; ++i)
            out[i] = Address(int(std::floor(TexelCoordinate(at(i), size))), size, address);
        return true;
    }
    for (int i = 0; i < count; ++i)
    {
        uint32_t fraction;
        LinearTap(at(i), size, out[i], fraction);
        if (fraction)
            return false;
        out[i] = Address(out[i], size, address);
    }
    return true;
}

// One row of a rectangle from a row of texels already sampled.
template <RectBlend B, RectCombine C>
void SampledSpan(const DrawState& s, const RectCommand& r, uint32_t* dst, const uint32_t* src, int n,
                 uint32_t opaque)
{
    if (B == RectBlend::Alpha && C == RectCombine::Texel)
        Kernels().alphaBlend(dst, src, n, opaque);
    else if (B == RectBlend::Alpha && C == RectCombine::ModulateFlat)
        Kernels().tintedAlphaBlend(dst, src, n, r.color, opaque);
    else if (B == RectBlend::Additive && C == RectCombine::Texel)
        Kernels().additiveBlend(dst, src, n, opaque);
    else if (B == RectBlend::Additive && C == RectCombine::ModulateFlat)
        Kernels().tintedAdditiveBlend(dst, src, n, r.color, opaque);
    else
        RectSpan<B, C>(s, r, dst, src, nullptr, n, opaque);
}

using SampledSpanFunction = void (*)(const DrawState&, const RectCommand&, uint32_t*, const uint32_t*, int,
                                     uint32_t);

template <RectBlend B> SampledSpanFunction SampledSpanFor(RectCombine c)
{
    switch (c)
    {
    case RectCombine::Texel:
        return SampledSpan<B, RectCombine::Texel>;
    case RectCombine::ModulateFlat:
        return SampledSpan<B, RectCombine::ModulateFlat>;
    default:
        return SampledSpan<B, RectCombine::Other>;
    }
}

SampledSpanFunction SpanFor(RectBlend blend, RectCombine combine)
{
    switch (blend)
    {
    case RectBlend::Replace:
        return SampledSpanFor<RectBlend::Replace>(combine);
    case RectBlend::Alpha:
        return SampledSpanFor<RectBlend::Alpha>(combine);
    case RectBlend::Additive:
        return SampledSpanFor<RectBlend::Additive>(combine);
    default:
        return SampledSpanFor<RectBlend::Other>(combine);
    }
}

// A bilinear rectangle whose pixels fall between texels (a scaled or
// shifted sprite): u depends on the column only and v on the row only, so
// the taps of each are found once, and each row of filtered texels goes
// through the sprite spans.
void RunFilteredRect(Band& band, const DrawState& s, const Sampler& sm, const RectCommand& r, int y0, int y1,
                     SampledSpanFunction span)
{
    int n = r.x1 - r.x0, w = sm.width[0], h = sm.height[0];
    const uint32_t* texels = sm.texels[0];
    Scratch& scratch = band.scratch;
    scratch.firstTaps.resize(size_t(n));
    scratch.secondTaps.resize(size_t(n));
    scratch.fractions.resize(size_t(n));
    for (int i = 0; i < n; ++i)
    {
        float u = r.uLeft + r.dudx * (float(r.x0 + i) - r.left);
        int x;
        LinearTap(u, w, x, scratch.fractions[size_t(i)]);
        scratch.firstTaps[size_t(i)] = Address(x, w, sm.addressU);
        scratch.secondTaps[size_t(i)] = Address(x + 1, w, sm.addressU);
    }
    FilterTaps taps{scratch.firstTaps.data(), scratch.secondTaps.data(), scratch.fractions.data(), w};
    WorkingVector<uint32_t>& row = scratch.gathered;
    row.resize(size_t(n));
    // Enlarged along v (a stretched panel or button), pixel rows fall
    // between the same two texel rows again and again: each texel row is
    // filtered along u once.
    bool shared = std::fabs(double(r.dvdy) * h) <= 1.0;
    if (shared)
        scratch.filteredRows.Start(n);
    for (int y = y0; y < y1; ++y)
    {
        float v = r.vTop + r.dvdy * (float(y) - r.top);
        int ty;
        uint32_t fy;
        LinearTap(v, h, ty, fy);
        int rowAbove = Address(ty, h, sm.addressV), rowBelow = Address(ty + 1, h, sm.addressV);
        if (shared)
        {
            const FilteredRow& above = scratch.filteredRows.Get(rowAbove, nullptr, texels, w, taps, n);
            const FilteredRow& below = scratch.filteredRows.Get(rowBelow, &above, texels, w, taps, n);
            Kernels().filterDown(row.data(), n, above, below, fy);
        }
        else
            Kernels().filterRow(row.data(), n, texels + size_t(rowAbove) * w, texels + size_t(rowBelow) * w,
                                taps, fy);
        span(s, r, band.Row(y) + r.x0, row.data(), n, band.opaque);
    }
}

// The pixels [lo, hi] of row y inside the triangle; false when there are none.
inline bool TriangleRow(const TriangleCommand& t, int y, int64_t& lo, int64_t& hi)
{
    lo = t.x0;
    hi = t.x1 - 1;
    for (int i = 0; i < 3 && lo <= hi; ++i)
    {
        // A triangle is convex: on a row that an edge does not cross, the
        // edges that do cross it bound the row within that edge's side.
        if (y < t.edgeTop[i] || y > t.edgeBottom[i])
            continue;
        int64_t a = t.edgeA[i];
        int64_t need = t.edgeNeed[i] - t.edgeFall[i] * y;
        if (a > 0)
            lo = std::max(lo, CeilDiv(need, a));
        else if (a < 0)
            hi = std::min(hi, FloorDiv(-need, -a));
        else if (need > 0)
            hi = lo - 1;
    }
    return lo <= hi;
}

// A textured triangle of one colour (a rotated sprite) without depth: its
// pixels differ only in the texel, and with bilinear filtering from one
// level, clamped, a row of them comes from the vector kernels.
struct SpriteTriangle
{
    SampledSpanFunction span = nullptr;
    RectCommand flat;
    bool rowSamples = false;

    SpriteTriangle(const Band& band, const DrawState& s, const TriangleCommand& t)
    {
        if (t.flatColor && t.sampler.HasTexture() && !(s.zTest && band.depth))
        {
            flat.color = t.flat;
            span = SpanFor(BlendFor(s), CombineFor(s, t.flat));
        }
        const Sampler& sm = t.sampler;
        rowSamples = span && sm.linear && sm.mipWeight == 0 && sm.addressU == D3DTADDRESS_CLAMP &&
                     sm.addressV == D3DTADDRESS_CLAMP;
    }

    // Row y's pixels from x on, n of them: a row of samples, then the span.
    void DrawRow(const DrawState& s, Band& band, int y, int64_t x, int n, const BilinearRow& samples,
                 uint32_t* texels) const
    {
        Kernels().sampleBilinearRow(texels, n, samples);
        span(s, flat, band.Row(y) + x, texels, n, band.opaque);
    }
};

BilinearPlane RowPlane(const TriangleCommand& t, int y)
{
    return {t.refX, float(y) - t.refY, {t.u.base, t.u.dx, t.u.dy}, {t.v.base, t.v.dx, t.v.dy}};
}

void RunTriangle(Band& band, const DrawState& s, const TriangleCommand& t, int y0, int y1)
{
    const SpriteTriangle sprite(band, s, t);
    const Sampler& sm = t.sampler;
    BilinearRow samples{sm.texels[0], sm.width[0], sm.height[0], 0, INT_MAX, {}, {}};
    // Sized once: no row is wider than the triangle's columns.
    uint32_t* texels = sprite.span ? Room(band.scratch.gathered, size_t(std::max(t.x1 - t.x0, 0))) : nullptr;
    for (int y = y0; y < y1; ++y)
    {
        int64_t lo, hi;
        if (!TriangleRow(t, y, lo, hi))
            continue;
        uint32_t* row = band.Row(y);
        float fy = float(y) - t.refY;
        if (sprite.span)
        {
            // A row of texels, then the sprite spans.
            int n = int(hi - lo) + 1;
            if (sprite.rowSamples)
            {
                samples.x = int(lo);
                samples.left = RowPlane(t, y);
                sprite.DrawRow(s, band, y, lo, n, samples, texels);
                continue;
            }
            for (int i = 0; i < n; ++i)
            {
                float fx = float(int(lo) + i) - t.refX;
                texels[i] = Sample(t.sampler, t.u.At(fx, fy), t.v.At(fx, fy));
            }
            sprite.span(s, sprite.flat, row + lo, texels, n, band.opaque);
            continue;
        }
        for (int x = int(lo); x <= int(hi); ++x)
        {
            float fx = float(x) - t.refX;
            uint32_t diffuse = t.flat;
            if (!t.flatColor)
                diffuse = RoundChannel(t.color[0].At(fx, fy)) << 24 |
                          RoundChannel(t.color[1].At(fx, fy)) << 16 |
                          RoundChannel(t.color[2].At(fx, fy)) << 8 | RoundChannel(t.color[3].At(fx, fy));
            uint32_t texel =
                t.sampler.HasTexture() ? Sample(t.sampler, t.u.At(fx, fy), t.v.At(fx, fy)) : 0xFFFFFFFFu;
            Shade(band, s, x, y, row + x, t.z.At(fx, fy), texel, diffuse);
        }
    }
}

BilinearTriangle TrianglePlanes(const TriangleCommand& t)
{
    return {t.refX, t.refY, {t.u.base, t.u.dx, t.u.dy}, {t.v.base, t.v.dx, t.v.dy}};
}

// The two halves of a turned sprite (a TrianglePair), a's rows [aY0, aY1)
// and b's [bY0, bY1) of this band, row by row: where a row of one ends
// next to the other's, both are sampled and blended as one row, each pixel
// from its own triangle's planes; otherwise a's, then b's. Where the
// kernels pack rows into vectors, all of the sprite's rows are found first,
// then sampled, then blended. Every pixel sees the same draws in the same
// order as when a is drawn, then b.
void RunTrianglePair(Band& band, const DrawState& s, const TriangleCommand& a, int aY0, int aY1,
                     const TriangleCommand& b, int bY0, int bY1)
{
    const SpriteTriangle sprite(band, s, a);
    const Sampler& sm = a.sampler;
    const Sampler& other = b.sampler;
    if (!sprite.rowSamples || !SpriteTriangle(band, s, b).rowSamples || a.flat != b.flat ||
        sm.texels[0] != other.texels[0] || sm.width[0] != other.width[0] || sm.height[0] != other.height[0])
    {
        RunTriangle(band, s, a, aY0, aY1);
        RunTriangle(band, s, b, bY0, bY1);
        return;
    }
    const SpanKernelTable& kernels = Kernels();
    const bool packed = kernels.sampleSpriteSegments != nullptr;
    const int top = std::min(aY0, bY0), bottom = std::max(aY1, bY1);
    // Each row's pixels [lo, hi] to `row`, those from `split` on from the
    // other half.
    const auto walk = [&](auto&& row)
    {
        for (int y = top; y < bottom; ++y)
        {
            int64_t aLo, aHi, bLo, bHi;
            const bool inA = y >= aY0 && y < aY1 && TriangleRow(a, y, aLo, aHi);
            const bool inB = y >= bY0 && y < bY1 && TriangleRow(b, y, bLo, bHi);
            if (inA && inB && (aHi + 1 == bLo || bHi + 1 == aLo))
            {
                if (aHi + 1 == bLo)
                    row(y, aLo, bHi, int(bLo), a, b);
                else
                    row(y, bLo, aHi, int(aLo), b, a);
                continue;
            }
            if (inA)
                row(y, aLo, aHi, INT_MAX, a, a);
            if (inB)
                row(y, bLo, bHi, INT_MAX, b, b);
        }
    };
    if (!packed)
    {
        uint32_t* row = Room(band.scratch.gathered, size_t(std::max(a.x1, b.x1) - std::min(a.x0, b.x0)));
        BilinearRow samples{sm.texels[0], sm.width[0], sm.height[0], 0, INT_MAX, {}, {}};
        walk(
            [&](int y, int64_t lo, int64_t hi, int split, const TriangleCommand& left,
                const TriangleCommand& right)
            {
                samples.x = int(lo);
                samples.split = split;
                samples.left = RowPlane(left, y);
                samples.right = RowPlane(right, y);
                sprite.DrawRow(s, band, y, lo, int(hi - lo) + 1, samples, row);
            });
        return;
    }
    // Two segments a row at most.
    SpriteSegment* segments = Room(band.scratch.segments, size_t(std::max(bottom - top, 0)) * 2);
    int count = 0, total = 0;
    walk(
        [&](int y, int64_t lo, int64_t hi, int split, const TriangleCommand& left, const TriangleCommand&)
        {
            const int n = int(hi - lo) + 1;
            segments[count++] = {int(lo), y, n, split, &left == &a ? 0 : 1};
            total += n;
        });
    if (count == 0)
        return;
    const int lanes = int(kernels.width / 32);
    const size_t padded = size_t((total + lanes - 1) / lanes * lanes);
    uint32_t* texels = Room(band.scratch.gathered, padded);
    const SpriteHalves halves{
        sm.texels[0], sm.width[0], sm.height[0], {TrianglePlanes(a), TrianglePlanes(b)}};
    int32_t* work = Room(band.scratch.segmentLanes, padded * 3 + size_t(lanes) * 6);
    kernels.sampleSpriteSegments(texels, segments, count, halves, work);
    // The common blends in one call for the sprite, the others row by row.
    const RectBlend blend = BlendFor(s);
    const RectCombine combine = CombineFor(s, a.flat);
    if ((blend == RectBlend::Alpha || blend == RectBlend::Additive) && combine != RectCombine::Other)
    {
        const bool tinted = combine == RectCombine::ModulateFlat;
        const SegmentBlend how = blend == RectBlend::Alpha
                                     ? (tinted ? SegmentBlend::TintedAlpha : SegmentBlend::Alpha)
                                     : (tinted ? SegmentBlend::TintedAdditive : SegmentBlend::Additive);
        kernels.blendSegments(how, band.target.Pixels32(), band.target.pitch / 4, segments, count, texels,
                              a.flat, band.opaque);
    }
    else
    {
        const uint32_t* from = texels;
        for (int k = 0; k < count; ++k)
        {
            const SpriteSegment& g = segments[k];
            sprite.span(s, sprite.flat, band.Row(g.y) + g.x, from, g.n, band.opaque);
            from += g.n;
        }
    }
}

void RunRect(Band& band, const DrawState& s, const Sampler& sm, const RectCommand& r, int y0, int y1)
{
    int n = r.x1 - r.x0;
    bool simple = !(s.zTest && band.depth);
    // One texel per pixel (point sampling, or bilinear on texel centres):
    // texel indices per column and per row, looked up once.
    bool single = sm.HasTexture() && sm.mipWeight == 0 && simple;
    const AxisTable* columnTable = nullptr;
    const AxisTable* rowTable = nullptr;
    if (single)
    {
        columnTable =
            &band.scratch.columns.Find(sm, r.uLeft, r.dudx, r.left, r.x0, n, sm.width[0], sm.addressU);
        single = columnTable->single;
    }
    if (single)
    {
        // For the whole rectangle, whichever bins it is cut into.
        rowTable =
            &band.scratch.rows.Find(sm, r.vTop, r.dvdy, r.top, r.y0, r.y1 - r.y0, sm.height[0], sm.addressV);
        single = rowTable->single;
    }
    band.scratch.columnTable = columnTable;
    RectCombine combine = CombineFor(s, r.color);
    RectBlend blend = BlendFor(s);
    if (single)
    {
        const int* columns = columnTable->indices.data();
        const int* rows = rowTable->indices.data() + (y0 - r.y0);
        switch (blend)
        {
        case RectBlend::Replace:
            RectRowsFor<RectBlend::Replace>(combine, band, s, r, y0, y1, columns, sm.texels[0], sm.width[0],
                                            rows);
            break;
        case RectBlend::Alpha:
            RectRowsFor<RectBlend::Alpha>(combine, band, s, r, y0, y1, columns, sm.texels[0], sm.width[0],
                                          rows);
            break;
        case RectBlend::Additive:
            RectRowsFor<RectBlend::Additive>(combine, band, s, r, y0, y1, columns, sm.texels[0], sm.width[0],
                                             rows);
            break;
        default:
            RectRowsFor<RectBlend::Other>(combine, band, s, r, y0, y1, columns, sm.texels[0], sm.width[0],
                                          rows);
            break;
        }
        return;
    }
    if (sm.HasTexture() && sm.mipWeight == 0 && simple && sm.linear)
    {
        RunFilteredRect(band, s, sm, r, y0, y1, SpanFor(blend, combine));
        return;
    }
    for (int y = y0; y < y1; ++y)
    {
        uint32_t* row = band.Row(y);
        float v = r.vTop + r.dvdy * (float(y) - r.top);
        for (int x = r.x0; x < r.x1; ++x)
        {
            float u = r.uLeft + r.dudx * (float(x) - r.left);
            Shade(band, s, x, y, row + x, r.z, Sample(sm, u, v), r.color);
        }
    }
}

inline uint32_t LerpColor(uint32_t a, uint32_t b, float t)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        float ca = float(Channel(a, shift)), cb = float(Channel(b, shift));
        out |= RoundChannel(ca + (cb - ca) * t) << shift;
    }
    return out;
}

// The first p in [lo, hi] where `reached` holds, hi + 1 when none does;
// `reached` never turns false again as p grows.
template <class Reached> int64_t FirstReached(int64_t lo, int64_t hi, Reached reached)
{
    while (lo <= hi)
    {
        int64_t mid = lo + (hi - lo) / 2;
        if (reached(mid))
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return lo;
}

// One-pixel lines: pixels along the major axis from the start up to, not
// including, the end; the minor coordinate rounds half up. Only the stretch
// whose pixels fall in the band's rows and the viewport's columns is walked:
// the minor coordinate only ever grows or only ever shrinks along the line,
// so that stretch is found by bisection.
void RunLine(Band& band, const DrawState& s, const LineCommand& l, int y0, int y1)
{
    bool xMajor = std::abs(l.bx - l.ax) >= std::abs(l.by - l.ay);
    int64_t a0 = xMajor ? l.ax : l.ay, a1 = xMajor ? l.bx : l.by;
    int64_t b0 = xMajor ? l.ay : l.ax, b1 = xMajor ? l.by : l.bx;
    int64_t start = FloorDiv(a0 + 8, 16), end = FloorDiv(a1 + 8, 16);
    int64_t d = a1 - a0;
    // Minor coordinate at the pixel's major centre, in 1/16 pixels, then
    // rounded half up to a pixel.
    auto minor = [&](int64_t p)
    {
        int64_t num = b0 * d + (16 * p - a0) * (b1 - b0);
        return d > 0 ? FloorDiv(num + 8 * d, 16 * d) : FloorDiv(-num - 8 * d, -16 * d);
    };
    // Pixels walked, in increasing p; the end pixel is left out.
    int64_t lo = end >= start ? start : end + 1, hi = end >= start ? end - 1 : start;
    int64_t majorLo = xMajor ? s.clipX0 : y0, majorHi = xMajor ? s.clipX1 - 1 : y1 - 1;
    int64_t minorLo = xMajor ? y0 : s.clipX0, minorHi = xMajor ? y1 - 1 : s.clipX1 - 1;
    lo = std::max(lo, majorLo);
    hi = std::min(hi, majorHi);
    if (lo > hi)
        return;
    if (minor(hi) >= minor(lo))
    {
        lo = FirstReached(lo, hi, [&](int64_t p) { return minor(p) >= minorLo; });
        hi = FirstReached(lo, hi, [&](int64_t p) { return minor(p) > minorHi; }) - 1;
    }
    else
    {
        lo = FirstReached(lo, hi, [&](int64_t p) { return minor(p) <= minorHi; });
        hi = FirstReached(lo, hi, [&](int64_t p) { return minor(p) < minorLo; }) - 1;
    }
    Sampler sampler = MakeSampler(s, 0, 0, 0, 0);
    for (int64_t p = lo; p <= hi; ++p)
    {
        int64_t q = minor(p);
        int x = int(xMajor ? p : q), y = int(xMajor ? q : p);
        if (y < y0 || y >= y1 || x < s.clipX0 || x >= s.clipX1)
            continue;
        float t = float(double(16 * p - a0) / double(d));
        uint32_t diffuse = LerpColor(l.a.color, l.b.color, t);
        uint32_t texel = 0xFFFFFFFFu;
        if (sampler.HasTexture())
            texel = Sample(sampler, l.a.u + (l.b.u - l.a.u) * t, l.a.v + (l.b.v - l.a.v) * t);
        Shade(band, s, x, y, band.Row(y) + x, l.a.z + (l.b.z - l.a.z) * t, texel, diffuse);
    }
}

void RunPoint(Band& band, const DrawState& s, const ScreenVertex& p)
{
    Sampler sampler = MakeSampler(s, 0, 0, 0, 0);
    int x = int(p.x), y = int(p.y);
    uint32_t texel = sampler.HasTexture() ? Sample(sampler, p.u, p.v) : 0xFFFFFFFFu;
    Shade(band, s, x, y, band.Row(y) + x, p.z, texel, p.color);
}
} // namespace

namespace
{
std::atomic<unsigned> forcedBinRows{0};
std::atomic<unsigned> forcedBatchCommands{0};

// Below about a 128 x 128 area the hand-over to other threads costs more
// than it saves.
constexpr uint64_t parallelPixels = 16384;
// Commands queued before the workers are given them, when they draw while
// the caller goes on queuing: enough that a hand-over, and a bin moving to
// another core's cache with it, costs little beside them; few enough that
// the workers start early and little is left for the flush.
constexpr unsigned batchCommands = 1024;
// Hand-overs in one queue; the rest goes with the last one.
constexpr unsigned maxBatches = 1024;

// Rows of a bin: as many as fill half the second-level cache, so that a
// bin's pixels stay there while its draws go over them; with several
// threads at most one worker's share of the rows (the calling thread queues
// meanwhile). Smaller bins cut more rectangles in parts, each set up again,
// and made the workers spend 1.3x the time of one thread on the same
// pixels; a descheduled worker's bin is taken over whole (see Stream).
int BinRows(const PixelBuffer& target, unsigned workers)
{
    if (unsigned forced = forcedBinRows.load())
        return int(forced);
    static const long cache = []
    {
        long size = sysconf(_SC_LEVEL2_CACHE_SIZE);
        return size > 0 ? size : 512L * 1024;
    }();
    int height = int(target.height);
    int rows = int(std::max<long>(1, cache / 2 / std::max<long>(1, long(target.pitch))));
    if (workers > 1)
    {
        int bins = std::max(2, int(workers) - 1); // two at least, or the workers take no part
        rows = std::min(rows, (height + bins - 1) / bins);
    }
    return std::max(1, std::min(rows, height));
}

BinTarget MakeBinTarget(const PixelBufferPtr& target, const PixelBufferPtr& depthTarget, int rows)
{
    PixelBuffer* depth =
        depthTarget && depthTarget->width >= target->width && depthTarget->height >= target->height
            ? depthTarget.get()
            : nullptr;
    uint32_t opaque = target->format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0;
    return {target.get(), depth, opaque, rows, int(target->height)};
}

unsigned BinCount(const BinTarget& t)
{
    return unsigned((t.height + t.rows - 1) / t.rows);
}

void RunBin(const Batch& batch, unsigned index, const BinTarget& t)
{
    static thread_local Scratch scratch;
    Band band{*t.target, t.depth, t.opaque, int(index) * t.rows, std::min(t.height, int(index + 1) * t.rows),
              scratch};
    const WorkingVector<uint32_t>& list = batch.bins[index];
    for (size_t k = 0; k < list.size(); ++k)
    {
        // A bin reads its commands out of order: ask for those a few ahead
        // before they are needed.
        if (k + 4 < list.size())
        {
            const Command& ahead = batch.commands[list[k + 4]];
            if (ahead.kind == Kind::Rect)
                __builtin_prefetch(&batch.rects[ahead.index]);
            else if (ahead.kind == Kind::Triangle || ahead.kind == Kind::TrianglePair)
            {
                // Written when they were queued, long before: in no cache.
                const char* bytes = reinterpret_cast<const char*>(&batch.triangles[ahead.index]);
                const size_t size = sizeof(TriangleCommand) * (ahead.kind == Kind::Triangle ? 1 : 2);
                for (size_t line = 0; line < size; line += cacheLine)
                    __builtin_prefetch(bytes + line);
            }
        }
        if (k + 8 < list.size())
            __builtin_prefetch(&batch.commands[list[k + 8]]);
        const Command& c = batch.commands[list[k]];
        int y0 = std::max(c.y0, band.y0), y1 = std::min(c.y1, band.y1);
        if (y0 >= y1)
            continue;
        if (c.kind == Kind::Clear)
        {
            RunClear(band, batch.clears[c.index], y0, y1);
            continue;
        }
        const DrawState& s = batch.states[c.state];
        switch (c.kind)
        {
        case Kind::Clear:
            break;
        case Kind::Triangle:
            RunTriangle(band, s, batch.triangles[c.index], y0, y1);
            break;
        case Kind::TrianglePair:
        {
            const TriangleCommand &a = batch.triangles[c.index], &b = batch.triangles[c.index + 1];
            RunTrianglePair(band, s, a, std::max(a.y0, band.y0), std::min(a.y1, band.y1), b,
                            std::max(b.y0, band.y0), std::min(b.y1, band.y1));
            break;
        }
        case Kind::Rect:
        {
            const RectCommand& r = batch.rects[c.index];
            RunRect(band, s, batch.samplers[r.sampler], r, y0, y1);
            break;
        }
        case Kind::Line:
            RunLine(band, s, batch.lines[c.index], y0, y1);
            break;
        case Kind::Point:
            RunPoint(band, s, batch.points[c.index]);
            break;
        }
    }
}

// Work the pool's threads help with: Help does one piece and says whether
// there was one.
class PoolJob
{
public:
    virtual ~PoolJob() = default;
    virtual bool Help(unsigned thread) = 0; // thread 0 is the caller's
};

// Worker threads that help the one job attached at a time, the calling
// thread with them. A job's state is shared with the workers: one woken
// late finds nothing left and leaves, and the caller never waits for it.
// Waking a thread costs the waker several microseconds (far more in a
// virtual machine), so the caller wakes one at most per hand-over.
class Pool
{
public:
    static constexpr int workerNice = 5; // a third of the calling thread's share of a core

    explicit Pool(unsigned threadCount)
    {
        for (unsigned i = 1; i < threadCount; ++i)
            threads.emplace_back([this, i] { Work(i); });
    }
    ~Pool()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            stopping = true;
        }
        wake.notify_all();
        for (auto& thread : threads)
            thread.join();
    }
    unsigned Size() const { return unsigned(threads.size()) + 1; }
    bool Idle()
    {
        std::lock_guard<std::mutex> guard(lock);
        return !current;
    }

    // False when another queue has the workers.
    bool Attach(std::shared_ptr<PoolJob> job)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (current)
                return false;
            current = std::move(job);
        }
        generation.fetch_add(1);
        WakeOne();
        return true;
    }
    // More work for the attached job. Only when every worker sleeps is one
    // woken here; each worker that wakes or sees the new work wakes one
    // more, so the caller pays for one wake-up at most (it shares its core
    // with whom it wakes for a while). Every sleeper must wake: the new
    // work may be in bins only it draws.
    void Wake()
    {
        generation.fetch_add(1);
        if (sleeping.load() == threads.size())
            WakeOne();
    }
    void Detach(const PoolJob* job)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (current.get() == job)
            current.reset();
    }

private:
    void Work(unsigned index)
    {
        // The calling thread queues the frame, which the workers only help
        // with: on a busy machine none of them must take its core from it.
        // Lowering a thread's own priority never fails for want of rights.
        int ignored = nice(workerNice);
        (void)ignored;
        uint64_t seen = 0;
        for (;;)
        {
            std::shared_ptr<PoolJob> job;
            {
                std::unique_lock<std::mutex> guard(lock);
                sleeping.fetch_add(1);
                wake.wait(guard, [&] { return stopping || generation.load() != seen; });
                sleeping.fetch_sub(1);
                if (stopping)
                    return;
                seen = generation.load();
                job = current;
            }
            if (!job)
                continue;
            WakeSleeper();
            // Work handed over meanwhile wakes one more, as at a wake-up.
            for (uint64_t spread = seen; job->Help(index);)
                if (generation.load() != spread)
                {
                    spread = generation.load();
                    WakeSleeper();
                }
            job.reset();
        }
    }
    void WakeSleeper()
    {
        if (sleeping.load() > 0)
            WakeOne();
    }
    void WakeOne()
    {
        // A worker counted as sleeping holds the lock until it waits.
        {
            std::lock_guard<std::mutex> guard(lock);
        }
        wake.notify_one();
    }

    std::vector<std::thread> threads;
    std::mutex lock;
    std::condition_variable wake;
    std::shared_ptr<PoolJob> current;
    std::atomic<uint64_t> generation{0};
    std::atomic<unsigned> sleeping{0};
    bool stopping = false;
};

// work(0 .. total - 1), each index once.
class BinsJob : public PoolJob
{
public:
    BinsJob(const std::function<void(unsigned)>& work, unsigned total) : work(&work), total(total) {}

    bool Help(unsigned) override
    {
        unsigned index = next.fetch_add(1);
        if (index >= total)
            return false;
        (*work)(index);
        std::lock_guard<std::mutex> guard(lock);
        if (++finished == total)
            done.notify_all();
        return true;
    }
    void Wait()
    {
        std::unique_lock<std::mutex> guard(lock);
        done.wait(guard, [&] { return finished == total; });
    }

private:
    const std::function<void(unsigned)>* work; // valid while indices remain
    unsigned total;
    std::atomic<unsigned> next{0};
    std::mutex lock;
    std::condition_variable done;
    unsigned finished = 0;
};

// A queue drawn while it grows: each batch handed over is drawn bin by
// bin, a bin's batches in order by whichever thread holds the bin. Each bin
// belongs to one worker for the whole queue, so that its pixels stay in that
// core's cache from batch to batch: a bin handed to whichever thread came
// first made every batch move the target between caches, and the workers
// took over twice the CPU time of one thread for the same pixels. A worker
// with its own bins drawn takes over a whole bin, to keep it, only from one
// that lags behind (descheduled, on a busy machine) or once the queue is
// complete; the caller, queuing meanwhile, owns none.
class Stream : public PoolJob
{
public:
    Stream(Pool& pool, const BinTarget& target, unsigned binCount)
        : pool(pool), target(target), binCount(binCount), lanes(binCount), slots(maxBatches)
    {
        unsigned workers = std::max(1u, pool.Size() - 1);
        for (unsigned b = 0; b < binCount; ++b)
            lanes[b].owner.store(1 + unsigned(uint64_t(b) * workers / binCount), std::memory_order_relaxed);
    }

    bool HasRoom() const { return published.load(std::memory_order_relaxed) < maxBatches; }
    void Publish(const Batch& batch)
    {
        unsigned n = published.load(std::memory_order_relaxed);
        slots[n] = &batch;
        published.store(n + 1, std::memory_order_release);
        pool.Wake();
    }

    bool Help(unsigned thread) override
    {
        for (unsigned b = 0; b < binCount; ++b)
            if (lanes[b].owner.load(std::memory_order_relaxed) == thread && Draw(b))
                return true;
        bool complete = closed.load(std::memory_order_relaxed);
        unsigned n = published.load(std::memory_order_acquire);
        for (unsigned b = 0; b < binCount; ++b)
        {
            Lane& lane = lanes[b];
            unsigned behind = n - lane.done.load(std::memory_order_relaxed);
            if (behind == 0 || (!complete && behind < lagging) || lane.busy.load(std::memory_order_relaxed))
                continue;
            lane.owner.store(thread, std::memory_order_relaxed);
            if (Draw(b))
                return true;
        }
        return false;
    }

    // Draws what is left with the workers and lets them go.
    void Finish()
    {
        closed.store(true, std::memory_order_relaxed);
        while (!Done())
            if (!Help(0))
                std::this_thread::yield();
        pool.Detach(this);
    }

private:
    // Batches a bin is behind when another thread may take it over: its
    // owner is not merely busy with its other bins of the last batch.
    static constexpr unsigned lagging = 3;

    // A cache line each: the lanes' threads write them at once.
    struct alignas(cacheLine) Lane
    {
        std::atomic<bool> busy{false};
        std::atomic<unsigned> done{0};  // batches drawn in this bin
        std::atomic<unsigned> owner{0}; // the thread that draws it
    };

    // The batches of bin b not drawn yet, unless another thread holds it.
    bool Draw(unsigned b)
    {
        Lane& lane = lanes[b];
        if (lane.done.load(std::memory_order_relaxed) >= published.load(std::memory_order_acquire) ||
            lane.busy.load(std::memory_order_relaxed) || lane.busy.exchange(true, std::memory_order_acquire))
            return false;
        unsigned done = lane.done.load(std::memory_order_relaxed);
        for (unsigned n; done < (n = published.load(std::memory_order_acquire));)
            for (; done < n; ++done)
            {
                RunBin(*slots[done], b, target);
                lane.done.store(done + 1, std::memory_order_release);
            }
        lane.busy.store(false, std::memory_order_release);
        return true;
    }

    bool Done() const
    {
        unsigned n = published.load(std::memory_order_relaxed);
        for (unsigned b = 0; b < binCount; ++b)
            if (lanes[b].done.load(std::memory_order_acquire) != n)
                return false;
        return true;
    }

    Pool& pool;
    BinTarget target;
    unsigned binCount;
    WorkingVector<Lane> lanes;
    WorkingVector<const Batch*> slots;
    std::atomic<unsigned> published{0};
    std::atomic<bool> closed{false};
};

std::mutex poolLock;
unsigned requestedThreads = 0;
std::unique_ptr<Pool> pool;

unsigned DefaultThreads()
{
    if (requestedThreads)
        return requestedThreads;
    // Asked once: the C library reads it from a file each time, a system
    // call or three every frame.
    static const unsigned processors = std::thread::hardware_concurrency();
    return std::max(1u, std::min(8u, processors));
}

// The pool with the threads asked for; under poolLock. One in use keeps
// its size until it is free.
Pool* ThePool()
{
    unsigned wanted = DefaultThreads();
    if (wanted <= 1)
        return nullptr;
    if (!pool || (pool->Size() != wanted && pool->Idle()))
    {
        pool.reset();
        pool.reset(new Pool(wanted));
    }
    return pool.get();
}

std::shared_ptr<Stream> StartStream(const BinTarget& target, unsigned binCount)
{
    std::lock_guard<std::mutex> guard(poolLock);
    Pool* threads = ThePool();
    if (!threads || binCount <= 1)
        return nullptr;
    auto stream = std::allocate_shared<Stream>(WorkingAllocator<Stream>(), *threads, target, binCount);
    if (!threads->Attach(stream))
        return nullptr;
    return stream;
}
} // namespace

unsigned GetWorkerCount()
{
    std::lock_guard<std::mutex> guard(poolLock);
    return DefaultThreads();
}

void RunInBins(unsigned binCount, bool parallel, const std::function<void(unsigned)>& work)
{
    std::shared_ptr<BinsJob> job;
    Pool* threads = nullptr;
    if (parallel && binCount > 1)
    {
        std::lock_guard<std::mutex> guard(poolLock);
        threads = ThePool();
        job = std::allocate_shared<BinsJob>(WorkingAllocator<BinsJob>(), work, binCount);
        if (threads && !threads->Attach(job))
            threads = nullptr;
    }
    if (!threads)
    {
        for (unsigned i = 0; i < binCount; ++i)
            work(i);
        return;
    }
    while (job->Help(0))
    {
    }
    job->Wait();
    threads->Detach(job.get());
}

Rasterizer::Impl::~Impl()
{
    if (stream)
        stream->Finish();
}

// With a full batch, the first time the queue is large enough: whether the
// workers take part, and if so they start on it while the caller goes on.
void Rasterizer::Impl::HandOver(const PixelBufferPtr& target, const PixelBufferPtr& depth)
{
    unsigned wanted = forcedBatchCommands.load();
    if (Current().commands.size() < (wanted ? wanted : batchCommands))
        return;
    if (!stream)
    {
        if (decided || pixels < parallelPixels)
            return;
        decided = true;
        parallel = GetWorkerCount() > 1 && threads.Parallel();
        if (!parallel)
            return;
        binTarget = MakeBinTarget(target, depth, BinRows(*target, GetWorkerCount()));
        binCount = BinCount(binTarget);
        stream = StartStream(binTarget, binCount);
        if (!stream)
            return;
    }
    if (stream->HasRoom())
        Publish();
}

void Rasterizer::Impl::Publish()
{
    Batch& batch = Current();
    batch.PrepareTextures();
    batch.Sort(binTarget.rows, binTarget.height, binCount);
    stream->Publish(batch);
    if (used == batches.size())
        batches.emplace_back();
    ++used;
}

void Rasterizer::Impl::Reset()
{
    for (size_t i = 0; i < used; ++i)
        batches[i].Reset();
    used = 1;
    pixels = 0;
    decided = parallel = false;
}

void Rasterizer::Flush()
{
    Impl& q = *impl;
    if (q.Empty())
        return;
    if (!target)
    {
        q.Reset();
        return;
    }
    unsigned workers = GetWorkerCount();
    bool parallel;
    if (q.stream)
    {
        parallel = true;
        if (!q.Current().commands.empty())
            q.Publish();
        q.stream->Finish();
        q.stream.reset();
    }
    else
    {
        parallel = q.decided ? q.parallel : q.pixels >= parallelPixels && workers > 1 && q.threads.Parallel();
        BinTarget bins = MakeBinTarget(target, depthTarget, BinRows(*target, parallel ? workers : 1));
        unsigned binCount = BinCount(bins);
        Batch& batch = q.Current();
        batch.PrepareTextures();
        batch.Sort(bins.rows, bins.height, binCount);
        RunInBins(binCount, parallel, [&](unsigned index) { RunBin(batch, index, bins); });
    }
    // From the first command queued: with the workers drawing as the queue
    // grows, the time of queuing is part of what they save.
    // Drawn by the workers: their copies go now, not at the next queue's
    // writes. Drawn by the caller alone, the lines are its own.
    static const bool canEvict = CanEvict();
    if (parallel && canEvict)
        for (size_t i = 0; i < q.used; ++i)
            q.batches[i].Evict();
    if (q.pixels >= parallelPixels && workers > 1)
        q.threads.Measured(
            parallel, std::chrono::duration<double>(std::chrono::steady_clock::now() - q.started).count(),
            q.pixels);
    target->Touch();
    q.Reset();
}
} // namespace D3D8Detail

void D3D8StandIn::SetThreadCount(unsigned count)
{
    std::lock_guard<std::mutex> guard(D3D8Detail::poolLock);
    D3D8Detail::requestedThreads = std::min(count, 64u);
}

void D3D8StandIn::SetThreadAdaptation(bool adapt)
{
    D3D8Detail::adaptThreads = adapt;
}

void D3D8StandIn::SetBinRows(unsigned rows)
{
    D3D8Detail::forcedBinRows = rows;
}

void D3D8StandIn::SetBatchCommands(unsigned commands)
{
    D3D8Detail::forcedBatchCommands = commands;
}
