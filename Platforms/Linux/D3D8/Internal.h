// What the pieces of the Direct3D stand-in share: pixel storage, the draw
// queue with its rasterizer, and the state a device's resources keep alive.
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
