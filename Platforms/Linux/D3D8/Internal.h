// What the pieces of the Direct3D stand-in share: pixel storage, the draw
// queue with its rasterizer, and the state a device's resources keep alive.
//
// The rasterizer (Rasterizer.cpp) carries the draw queue out in bins of rows on a thread pool, with the
// same bytes for any thread count, bin height and batch size:
// - A bin holds half the second-level cache's worth of rows (at most one worker's share with several
//   threads: smaller bins cut more sprites in parts, each set up again). Commands are queued in batches;
//   each batch sorts its commands into per-bin lists. A rectangle's command is small (the queuing thread
//   writes one per sprite): its sampler is one of the batch's, shared by the rectangles of one state and
//   one scale.
// - The working memory takes whole cache lines, and a queue the workers drew is dropped from every cache
//   when it is done (clflushopt): the next queue is written over the same memory, and each first write to a
//   line still in a worker's cache would wait for that copy to go (measured: the queuing thread at a third
//   of its speed after a frame drawn with the workers).
// - A small queue is drawn when the target is read, switched or presented: the workers and the calling
//   thread take its bins from a shared counter. Once a queue is large (a batch of 1024 commands over at
//   least a 128 x 128 area) and the threads are chosen, every full batch is handed to the workers at once
//   and they draw it while the caller goes on queuing (Stream): a bin's batches are drawn in order by
//   whichever thread holds the bin (a flag per bin). Each bin belongs to one worker for the whole queue
//   (the caller, queuing, owns none) so that its pixels stay in one core's cache; a worker whose own bins
//   are drawn takes over another's bin, whole and for good, only when that one lags three batches behind or
//   the queue is complete (a bin handed to whichever thread came first moves the target between caches at
//   every batch: the workers spent twice one thread's CPU time on the same pixels). At the flush the caller
//   hands over the last batch and helps; it never waits for a worker that wakes late (a job's state is
//   shared; a late worker finds nothing left, and a bin whose owner has not come is the caller's).
// - The caller wakes a sleeping worker only when all sleep, and each worker that wakes or sees a new
//   hand-over wakes one more (a wake-up costs the waker several microseconds, more in a virtual machine,
//   and the caller its core for a while; every sleeper must wake, as its bins wait for it); workers run at
//   nice +5, so that on a busy machine they never take the queuing thread's core. Idle workers wait on a
//   condition variable and wake only when work is handed to them. D3D8StandIn::SetBinRows and
//   SetBatchCommands force a bin height and a batch size for tests.
// - On a busy machine the workers may be slower than the calling thread alone: each queue's time per pixel
//   from its first command to the end of its flush is followed for both ways (the median of the last three,
//   as single frames on a busy machine take half or twice as long), the faster taken and the other tried
//   again at growing intervals (SetThreadAdaptation(false) turns that off for tests).
// - The batches, the bins, the per-thread tables and the jobs the workers share come from the C heap
//   (WorkingAllocator), not the engine's heaps: how much of them there is follows the measured choice, so
//   real time.
// - Axis-aligned textured rectangles take a shortcut: per-column texel tables (or, for bilinear between
//   texels, per-column taps and a row of filtered texels from the kernels' filterRow), then rows through
//   the sprite spans (alpha-blended and additive rows, plain or tinted). A rectangle's texel indices per
//   column and row are kept per thread and reused by the next rectangle with the same mapping. Textured
//   triangles of one colour sample a row of texels (bilinear from one level, clamped: the kernels'
//   sampleBilinearRow) and use the same spans. Primitives reaching beyond 2^22 pixels are clipped to that
//   square; a line is walked only over the stretch whose pixels fall in the band's rows and the viewport's
//   columns.
// - Work a frame is spared, each giving the same bytes: a clear of the target right before a rectangle that
//   hides all of it (no depth test; replacing, or alpha-blending texels of alpha 255 with an opaque diffuse
//   colour) is left out, the texels' alpha told from PixelBuffer::OpaqueRuns (the opaque texels each row of
//   a level starts with, found again after a write to the level or a draw into it); alpha-blended vectors
//   of opaque texels are stored without reading the target; a row's tail is one masked vector; rectangles
//   enlarged along v filter each texel row along u once (filterAlong) and weigh two of them for each pixel
//   row (filterDown); rotated sprites gather each lane's two neighbouring texels as one 64-bit word (at the
//   texture's left and right edges both taps come from one pair; a row of half a vector or less gathers
//   half), and textures of 64 texels or fewer are read from four registers by permutes instead (512-bit
//   kernels).
// - The two halves of a rotated sprite (a fan of four that is no rectangle) are queued as one command
//   (TrianglePair, set up from the corners the fan snapped already) and drawn row by row together, a row of
//   one joined to the other's where they meet, each pixel from its own triangle's planes (RunTrianglePair);
//   with 512-bit kernels all of such a sprite's rows in the band are found first, then sampled packed one
//   after another into whole vectors, two vectors at a time (sampleSpriteSegments: a vector holds the ends
//   and starts of several rows; a small texture is loaded into registers once a sprite), then blended by
//   one call for the sprite (blendSegments), its segments written into room kept from sprite to sprite
//   (Room: scratch rows grow, never shrink).
// - A triangle row is bounded only by the edges that cross it (edgeTop, edgeBottom: a triangle is convex),
//   so an edge costs no division on the other rows; a triangle's level of detail is worked out (a
//   logarithm) only where it can exceed level 0 and change the sampler (more than one level, or filters
//   unlike for enlarging and reducing), where it cannot the pair's second half takes the first's sampler,
//   and its depth plane only with a depth test; clears fill rows through the kernels' fill.
#pragma once
#include "Platforms/Linux/D3D8/D3D8.h"
#include "Platforms/Linux/D3D8/Presenting.h"
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct SDL_Window;

namespace D3D8Detail
{
// Bytes per pixel of the uncompressed formats we store; 0 for others.
UINT BytesPerPixel(D3DFORMAT format);
bool IsStorableFormat(D3DFORMAT format); // textures and surfaces we hold
bool IsTargetFormat(D3DFORMAT format);   // 32-bit: targets we draw into
bool IsDepthFormat(D3DFORMAT format);
// One pixel of an uncompressed format to 0xAARRGGBB and back.
uint32_t DecodePixel(D3DFORMAT format, const uint8_t* pixel);
void EncodePixel(D3DFORMAT format, uint32_t argb, uint8_t* pixel);
// Pixel (x, y) of a DXT1/3/5 image with the given pitch (one row of blocks).
uint32_t DecodeDxtPixel(D3DFORMAT format, const uint8_t* data, UINT pitch, UINT x, UINT y);

// The pixels of one surface: a texture level, a back buffer, an image
// surface or a depth buffer.
struct PixelBuffer
{
    PixelBuffer(D3DFORMAT format, UINT width, UINT height);

    D3DFORMAT format;
    UINT width, height;
    UINT pitch; // bytes
    std::vector<uint8_t> bits;
    std::vector<float> depth; // depth formats only

    // 0xAARRGGBB view for sampling; refreshed after writes to other formats.
    const uint32_t* Argb();
    // Texels of alpha 255 at the start of each row of that view: the
    // rasterizer tells from them that a draw hides what lies beneath.
    const std::vector<int>& OpaqueRuns();
    // After any write: through a lock, D3DX, or the rasterizer drawing into
    // it (an X8R8G8B8 render target is sampled through a copy).
    void Touch()
    {
        argbStale = true;
        runsStale = true;
    }
    uint32_t* Pixels32() { return reinterpret_cast<uint32_t*>(bits.data()); }

private:
    std::vector<uint32_t> argb;
    bool argbStale = true;
    std::vector<int> opaqueRuns;
    bool runsStale = true;
};
using PixelBufferPtr = std::shared_ptr<PixelBuffer>;

struct TextureLevels
{
    std::vector<PixelBufferPtr> levels;
};

// Render and stage-0 states a queued draw needs, captured when it is queued.
struct DrawState
{
    bool blend = false;
    uint8_t srcBlend = D3DBLEND_ONE, dstBlend = D3DBLEND_ZERO;
    uint8_t colorOp = D3DTOP_MODULATE, colorArg1 = D3DTA_TEXTURE, colorArg2 = D3DTA_CURRENT;
    uint8_t alphaOp = D3DTOP_SELECTARG1, alphaArg1 = D3DTA_TEXTURE, alphaArg2 = D3DTA_CURRENT;
    uint8_t magFilter = D3DTEXF_POINT, minFilter = D3DTEXF_POINT, mipFilter = D3DTEXF_NONE;
    uint8_t addressU = D3DTADDRESS_WRAP, addressV = D3DTADDRESS_WRAP;
    uint8_t zFunc = D3DCMP_LESSEQUAL;
    bool zTest = false, zWrite = false;
    D3DCOLOR textureFactor = 0xFFFFFFFF;
    std::shared_ptr<TextureLevels> texture;             // null: reads as opaque white
    int clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0; // viewport within the target

    bool SameAs(const DrawState& other) const;
};

// A vertex after transformation: screen position, depth, colour, texture
// coordinates.
struct ScreenVertex
{
    float x, y, z;
    D3DCOLOR color;
    float u, v;
};

class Rasterizer;

// Threads shared by every device's queue: work(0 .. binCount - 1), spread
// over them when `parallel`.
void RunInBins(unsigned binCount, bool parallel, const std::function<void(unsigned)>& work);
unsigned GetWorkerCount();

// The queue of drawing into one target, carried out in bins of rows.
class Rasterizer
{
public:
    Rasterizer();
    ~Rasterizer();

    void SetTarget(PixelBufferPtr color, PixelBufferPtr depth);
    const PixelBufferPtr& GetTarget() const { return target; }
    const PixelBufferPtr& GetDepth() const { return depthTarget; }

    void Clear(const RECT& rect, DWORD flags, D3DCOLOR color, float z);
    // Screen-space primitives with the state they are drawn with; culling is
    // already done.
    void Triangle(const DrawState& state, const ScreenVertex& a, const ScreenVertex& b,
                  const ScreenVertex& c);
    // A triangle fan of four vertices: drawn as a rectangle when it is one.
    void Quad(const DrawState& state, const ScreenVertex* v);
    void Line(const DrawState& state, const ScreenVertex& a, const ScreenVertex& b);
    void Point(const DrawState& state, const ScreenVertex& a);

    // Carries out everything queued.
    void Flush();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    PixelBufferPtr target, depthTarget;
};

// What a device's resources need of it, kept alive by them after the device
// itself is released.
struct DeviceCore
{
    std::mutex lock;
    Rasterizer rasterizer;
    IDirect3DDevice8* device = nullptr; // null once the device is gone
    std::atomic<int> defaultPoolResources{0};
    std::atomic<int> extraSwapChains{0};
    D3D8StandIn::DeviceState state = D3D8StandIn::DeviceState::Ok;

    void Flush()
    {
        std::lock_guard<std::mutex> guard(lock);
        rasterizer.Flush();
    }
};
using DeviceCorePtr = std::shared_ptr<DeviceCore>;

// Reference counting shared by every interface.
template <class Interface> class RefCounted : public Interface
{
public:
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override
    {
        ULONG left = --refs;
        if (left == 0)
            delete this;
        return left;
    }

    ULONG References() const { return refs; }

protected:
    std::atomic<ULONG> refs{1};
};

// A surface: a texture level (its references are the texture's), or a
// standalone surface (back buffer, image surface, depth buffer).
class Surface : public IDirect3DSurface8
{
public:
    Surface(DeviceCorePtr core, PixelBufferPtr buffer, DWORD usage, D3DPOOL pool, bool lockable,
            IUnknownStandIn* container);
    ~Surface() override;

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice8** ppDevice) override;
    HRESULT GetDesc(D3DSURFACE_DESC* pDesc) override;
    HRESULT LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT UnlockRect() override;

    const PixelBufferPtr& Buffer() const { return buffer; }
    DWORD Usage() const { return usage; }
    bool IsLocked() const { return locked; }
    ULONG References() const { return refs; }
    const DeviceCorePtr& Core() const { return core; }
    IUnknownStandIn* Container() const { return container; }

private:
    DeviceCorePtr core;
    PixelBufferPtr buffer;
    DWORD usage;
    D3DPOOL pool;
    bool lockable;
    IUnknownStandIn* container;
    std::atomic<ULONG> refs{1};
    bool locked = false;
};

class Texture : public RefCounted<IDirect3DTexture8>
{
public:
    Texture(DeviceCorePtr core, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
            D3DPOOL pool);
    ~Texture() override;

    HRESULT GetDevice(IDirect3DDevice8** ppDevice) override;
    DWORD GetLevelCount() override;
    HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
    HRESULT GetSurfaceLevel(UINT Level, IDirect3DSurface8** ppSurfaceLevel) override;
    HRESULT LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT UnlockRect(UINT Level) override;

    const std::shared_ptr<TextureLevels>& Levels() const { return levels; }
    Surface* Level(UINT index) const { return surfaces[index].get(); }
    D3DPOOL Pool() const { return pool; }

private:
    DeviceCorePtr core;
    std::shared_ptr<TextureLevels> levels;
    std::vector<std::unique_ptr<Surface>> surfaces;
    D3DPOOL pool;
};

// Texture and surface creation failures injected by tests; 0 when none.
HRESULT TakeInjectedFailure();

// Full mip chain length for a size.
UINT FullChainLength(UINT width, UINT height);

// Presentation of a finished frame: window, capture, pacing, clock.
struct PresentTarget
{
    HWND window = nullptr;
    UINT adapter = 0;
    bool ownSwapChain = false; // the device's own: captured and counted
};
class Presenter
{
public:
    void Present(const PresentTarget& target, PixelBuffer& frame);

private:
    RefreshPacer pacer;

    void Show(SDL_Window* window, PixelBuffer& frame);
};
// Writes a frame as an RGBA PNG; false on failure.
bool WritePng(const char* path, PixelBuffer& frame);
} // namespace D3D8Detail
