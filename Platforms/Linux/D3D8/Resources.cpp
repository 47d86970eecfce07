// Surfaces and textures. They hold their device's core, not the device, so
// they outlive it; a lock first carries out the drawing queued on that core,
// so the pixels seen are those of every draw made so far.
#include "Platforms/Linux/D3D8/Internal.h"
#include <algorithm>

namespace D3D8Detail
{
namespace
{
// Shared by TakeInjectedFailure and FailNextCreations, so setting and taking an injected failure
// never interleave.
std::mutex failureLock;
int failuresLeft = 0;
HRESULT failure = S_OK;

// On any failure *ppDevice is left null. On success the device gets a reference that the caller
// must release.
HRESULT DeviceOf(const DeviceCorePtr& core, IDirect3DDevice8** ppDevice)
{
    if (!ppDevice)
        return D3DERR_INVALIDCALL;
    *ppDevice = core ? core->device : nullptr;
    if (!*ppDevice)
        return D3DERR_INVALIDCALL;
    (*ppDevice)->AddRef();
    return D3D_OK;
}
} // namespace

HRESULT TakeInjectedFailure()
{
    std::lock_guard<std::mutex> guard(failureLock);
    // Once the count runs out, every later call returns S_OK until FailNextCreations sets a new
    // count.
    if (failuresLeft <= 0)
        return S_OK;
    --failuresLeft;
    return failure;
}

Surface::Surface(DeviceCorePtr core_, PixelBufferPtr buffer_, DWORD usage_, D3DPOOL pool_, bool lockable_,
                 IUnknownStandIn* container_)
    : core(std::move(core_)), buffer(std::move(buffer_)), usage(usage_), pool(pool_), lockable(lockable_),
      container(container_)
{
}

Surface::~Surface() = default;

ULONG Surface::AddRef()
{
    // A surface with a container shares its reference count, so a texture level lives exactly as
    // long as its texture and its own refs go unused.
    if (container)
        return container->AddRef();
    return ++refs;
}

ULONG Surface::Release()
{
    if (container)
        return container->Release();
    // Only a surface without a container deletes itself, when its count reaches zero.
    ULONG left = --refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT Surface::GetDevice(IDirect3DDevice8** ppDevice)
{
    return DeviceOf(core, ppDevice);
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* pDesc)
{
    if (!pDesc)
        return D3DERR_INVALIDCALL;
    pDesc->Format = buffer->format;
    pDesc->Type = D3DRTYPE_SURFACE;
    pDesc->Usage = usage;
    pDesc->Pool = pool;
    // Depth formats keep their data in the depth store at four bytes per entry; other formats
    // report the byte size of bits.
    pDesc->Size = UINT(IsDepthFormat(buffer->format) ? buffer->depth.size() * 4 : buffer->bits.size());
    pDesc->MultiSampleType = D3DMULTISAMPLE_NONE;
    pDesc->Width = buffer->width;
    pDesc->Height = buffer->height;
    return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD)
{
    // A second lock before UnlockRect fails, as does any lock of a depth surface or an unlockable
    // surface.
    if (!pLockedRect || locked || !lockable || IsDepthFormat(buffer->format))
        return D3DERR_INVALIDCALL;
    RECT whole{0, 0, LONG(buffer->width), LONG(buffer->height)};
    RECT r = pRect ? *pRect : whole;
    // The rectangle must be non-empty and lie inside the surface; on a 64x32 surface, {0,0,64,33}
    // is rejected while {0,0,64,32} is the whole surface.
    if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom || r.right > whole.right ||
        r.bottom > whole.bottom)
        return D3DERR_INVALIDCALL;
    // A surface without a core locks without flushing.
    if (core)
        core->Flush();
    locked = true;
    pLockedRect->Pitch = INT(buffer->pitch);
    // The pointer starts at the rectangle's corner, for example top 3 and left 2 with pitch 256 at
    // 4 bytes per pixel gives offset 776.
    pLockedRect->pBits =
        buffer->bits.data() + size_t(r.top) * buffer->pitch + size_t(r.left) * BytesPerPixel(buffer->format);
    return D3D_OK;
}

HRESULT Surface::UnlockRect()
{
    if (!locked)
        return D3DERR_INVALIDCALL;
    locked = false;
    // The buffer is touched only here, once the caller's writes through pBits are done.
    buffer->Touch();
    return D3D_OK;
}

Texture::Texture(DeviceCorePtr core_, UINT width, UINT height, UINT levelCount, DWORD usage, D3DFORMAT format,
                 D3DPOOL pool_)
    : core(std::move(core_)), levels(std::make_shared<TextureLevels>()), pool(pool_)
{
    // Default-pool textures are the video memory a reset must not find in use;
    // render targets are not lockable, as on a real device.
    bool lockable = pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC);
    for (UINT i = 0; i < levelCount; ++i)
    {
        // Each level halves the previous one, never below 1: a 100x30 texture has 12x3 at level 3
        // and 3x1 at level 5.
        auto buffer =
            std::make_shared<PixelBuffer>(format, std::max(1u, width >> i), std::max(1u, height >> i));
        levels->levels.push_back(buffer);
        surfaces.emplace_back(new Surface(core, buffer, usage, pool, lockable, this));
    }
    // The count of default-pool resources rises here and falls in the destructor, so it matches
    // the live default-pool textures.
    if (pool == D3DPOOL_DEFAULT)
        ++core->defaultPoolResources;
}

Texture::~Texture()
{
    if (pool == D3DPOOL_DEFAULT)
        --core->defaultPoolResources;
}

HRESULT Texture::GetDevice(IDirect3DDevice8** ppDevice)
{
    return DeviceOf(core, ppDevice);
}

DWORD Texture::GetLevelCount()
{
    return DWORD(surfaces.size());
}

HRESULT Texture::GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc)
{
    if (Level >= surfaces.size())
        return D3DERR_INVALIDCALL;
    return surfaces[Level]->GetDesc(pDesc);
}

HRESULT Texture::GetSurfaceLevel(UINT Level, IDirect3DSurface8** ppSurfaceLevel)
{
    if (!ppSurfaceLevel || Level >= surfaces.size())
        return D3DERR_INVALIDCALL;
    *ppSurfaceLevel = surfaces[Level].get();
    // Because the level surface forwards to this texture, this AddRef is the reference the caller
    // releases through that surface.
    AddRef();
    return D3D_OK;
}

HRESULT Texture::LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags)
{
    if (Level >= surfaces.size())
        return D3DERR_INVALIDCALL;
    return surfaces[Level]->LockRect(pLockedRect, pRect, Flags);
}

HRESULT Texture::UnlockRect(UINT Level)
{
    if (Level >= surfaces.size())
        return D3DERR_INVALIDCALL;
    return surfaces[Level]->UnlockRect();
}
} // namespace D3D8Detail

void D3D8StandIn::FailNextCreations(int count, HRESULT result)
{
    std::lock_guard<std::mutex> guard(D3D8Detail::failureLock);
    // A count of zero or less turns injection off.
    D3D8Detail::failuresLeft = count;
    D3D8Detail::failure = result;
}
