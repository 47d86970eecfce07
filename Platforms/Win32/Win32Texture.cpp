/*
 * Builds Direct3D 8 textures for the engine's texture classes. It maps engine pixel formats to D3D
 * formats, replaces unsupported ones with A8R8G8B8, and retries creation after draining the
 * texture manager when memory runs out. PlainTexture fills a managed-pool texture from a
 * MemoryTexture, uploading each stored level or letting D3DX filter a full chain from the top
 * level, and can keep a CPU copy for GetPixel. RenderTargetTexture registers with the renderer and
 * creates its default-pool texture lazily on the first GetSystemHandle; Discard releases it so the
 * next call creates it again.
 */
#include "Platforms/Win32/Win32Texture.h"
#include "Common/Diagnostics.h"
#include "Common/TextureManager.h"
#include "TeskSources/Common/TeskCommon.h"
#include "TeskSources/Platforms/Win32/Win32DX8Device.h"
#include "TeskSources/Platforms/Win32/Win32DX8Renderer.h"
#include <algorithm>

namespace Qel
{
namespace Win32
{
namespace
{
// For example, 100 gives 128 and 128 stays 128; any value up to 1 gives 1.
int NextPowerOfTwo(int value)
{
    int result = 1;
    while (result < value)
        result <<= 1;
    return result;
}

DX8Renderer* Renderer()
{
    return static_cast<DX8Renderer*>(RendererSubsystem.GetInstance());
}

bool IsOutOfMemory(HRESULT result)
{
    return result == D3DERR_OUTOFVIDEOMEMORY || result == E_OUTOFMEMORY;
}

// Out of memory: unload unreferenced textures and try again, four attempts in all.
IDirect3DTexture8* CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                 D3DPOOL pool, int unknownLine, int memoryLine)
{
    IDirect3DTexture8* texture = nullptr;
    // Errors other than out-of-memory panic at once. Attempts 1 to 3 drain and retry, and the
    // fourth out-of-memory failure panics; the two line numbers only tag those panics.
    for (int attempt = 1;; ++attempt)
    {
        HRESULT result =
            D3DXCreateTexture(GetD3DDevice(), width, height, levels, usage, format, pool, &texture);
        if (SUCCEEDED(result))
            return texture;
        if (!IsOutOfMemory(result))
            QEL_PANIC_AT(unknownLine, "Failed to create Direct3D texture: unknown error");
        if (attempt == 4)
            QEL_PANIC_AT(memoryLine, "Failed to create Direct3D texture: not enough memory");
        TextureManager::GetInstance()->Drain(25);
    }
}
} // namespace

D3DFORMAT GetD3DFormat(int format)
{
    switch (format)
    {
    case PIXEL_FORMAT_A8R8G8B8:
        return D3DFMT_A8R8G8B8;
    case PIXEL_FORMAT_A4R4G4B4:
        return D3DFMT_A4R4G4B4;
    case PIXEL_FORMAT_R8G8B8:
        return D3DFMT_R8G8B8;
    case PIXEL_FORMAT_R5G6B5:
        return D3DFMT_R5G6B5;
    case PIXEL_FORMAT_DXT1:
        return D3DFMT_DXT1;
    case PIXEL_FORMAT_DXT3:
        return D3DFMT_DXT3;
    case PIXEL_FORMAT_DXT5:
        return D3DFMT_DXT5;
    // Unknown formats panic, so the switch has no return after it.
    default:
        QEL_PANIC_AT(53, "GetD3DFormat(): Invalid texture format");
    }
}

bool IsTextureFormatSupported(int format)
{
    DX8Renderer* renderer = Renderer();
    DX8Device* device = renderer->GetCurrentDevice();
    D3DDISPLAYMODE mode = {};
    // Uses the display mode of the current device's adapter, or adapter 0 without a device.
    renderer->GetD3D()->GetAdapterDisplayMode(device ? device->GetAdapter() : 0, &mode);
    return SUCCEEDED(renderer->GetD3D()->CheckDeviceFormat(0, D3DDEVTYPE_HAL, mode.Format, 0,
                                                           D3DRTYPE_TEXTURE, GetD3DFormat(format)));
}

int ChooseTextureFormat(int format)
{
    int chosen = format;
    // Only A4R4G4B4, R8G8B8 and DXT formats fall back: unsupported DXT5 becomes A8R8G8B8. Every
    // result, a fallback included, must pass the second check or the game panics.
    if (format == PIXEL_FORMAT_A4R4G4B4 || format == PIXEL_FORMAT_R8G8B8 || IsDXTFormat(format))
        chosen = IsTextureFormatSupported(format) ? format : PIXEL_FORMAT_A8R8G8B8;
    if (!IsTextureFormatSupported(chosen))
        QEL_PANIC_AT(96,
                     "Your video card doesn't support the game texture format. Please update your video card "
                     "driver");
    return chosen;
}

IDirect3DDevice8* GetD3DDevice()
{
    IDirect3DDevice8* device = Renderer()->GetCurrentD3DDevice();
    QEL_ASSERT_AT(59, device != nullptr, "device");
    return device;
}

// --- PlainTexture

PlainTexture::~PlainTexture()
{
    delete copy;
    if (texture)
        texture->Release();
}

uint32_t PlainTexture::GetMemoryUsage()
{
    return Texture::GetMemoryUsage() + (copy ? copy->GetMemoryUsage() : 0);
}

Color PlainTexture::GetPixel(int x, int y)
{
    // Without a CPU copy, every pixel reads as the all-bits-set color.
    return copy ? copy->GetPixel(x, y) : Color(0xFFFFFFFFu);
}

void PlainTexture::CreateFromImage(const MemoryTexture& image, uint32_t flags)
{
    // Earlier contents are released first, so a texture can be rebuilt.
    if (texture)
        texture->Release();
    texture = nullptr;
    delete copy;
    copy = nullptr;
    if (flags & TEXTURE_FLAG_PIXEL_ACCESS)
        copy = new MemoryTexture(image);

    uvScaleX = image.uvScaleX;
    uvScaleY = image.uvScaleY;
    width = image.width;
    height = image.height;
    // This may differ from image.format. Uploads still name image.format as the source, and D3DX
    // converts between the two.
    format = ChooseTextureFormat(image.format);
    // DXT levels are whole 4x4 blocks, so the texture holds the block-rounded size.
    texWidth = NextPowerOfTwo(IsDXTFormat(image.format) ? image.texWidth : width);
    texHeight = NextPowerOfTwo(IsDXTFormat(image.format) ? image.texHeight : height);

    // Mipmaps on a single-level image ask D3D for the whole chain (a 256x256 texture gets 9
    // levels); otherwise the image's own level count is used, or 1 without the flag.
    bool fullChain = (flags & TEXTURE_FLAG_MIPMAPS) && image.GetLevelCount() <= 1;
    int levels = (flags & TEXTURE_FLAG_MIPMAPS) ? (fullChain ? 0 : image.GetLevelCount()) : 1;
    texture = CreateTexture(UINT(texWidth), UINT(texHeight), fullChain ? D3DX_DEFAULT : UINT(levels), 0,
                            GetD3DFormat(format), D3DPOOL_MANAGED, 311, 316);
    if (fullChain)
    {
        UploadLevel(image, 0);
        if (FAILED(D3DXFilterTexture(texture, nullptr, 0, D3DX_DEFAULT)))
            QEL_ASSERT_AT(328, false, "Failed to generate mip levels");
        return;
    }
    for (int i = 0; i < levels; ++i)
        UploadLevel(image, i);
}

void PlainTexture::UploadLevel(const MemoryTexture& image, int level)
{
    IDirect3DSurface8* surface = nullptr;
    if (FAILED(texture->GetSurfaceLevel(UINT(level), &surface)))
        QEL_ASSERT_AT(240, false, "Failed to get D3D surface");
    // Level sizes halve but never drop below 1: texWidth 256 at level 3 gives 32.
    int w = std::max(1, image.texWidth >> level), h = std::max(1, image.texHeight >> level);
    int bits = GetBitsPerPixel(image.format);
    // A DXT row is one row of 4x4 blocks: with 4 bits per pixel and w 2, (2+3)&~3 is 4, and
    // 4*4*4/8 gives 8 bytes. A 32-bit row 64 wide gives 256 bytes.
    UINT pitch = IsDXTFormat(image.format) ? UINT(bits * ((w + 3) & ~3) * 4 / 8) : UINT(bits * w / 8);
    RECT rect = {0, 0, w, h};
    HRESULT result =
        D3DXLoadSurfaceFromMemory(surface, nullptr, &rect, image.GetLevelData(level),
                                  GetD3DFormat(image.format), pitch, nullptr, &rect, D3DX_DEFAULT, 0);
    // The surface reference is dropped before the result check, so a failed load does not hold it.
    surface->Release();
    if (FAILED(result))
        QEL_ASSERT_AT(268, false, "Failed to load direct3D texture");
}

// --- RenderTargetTexture

RenderTargetTexture::RenderTargetTexture(int w, int h)
{
    // The stored width and height are the rounded sizes, not the requested ones.
    width = texWidth = NextPowerOfTwo(w);
    height = texHeight = NextPowerOfTwo(h);
    format = PIXEL_FORMAT_A8R8G8B8;
    if (!IsTextureFormatSupported(PIXEL_FORMAT_A8R8G8B8))
        QEL_PANIC_AT(96,
                     "Your video card doesn't support the game texture format. Please update your video card "
                     "driver");
    Renderer()->AddDiscardableResource(this);
}

RenderTargetTexture::~RenderTargetTexture()
{
    // The renderer may already be gone at teardown, so removal happens only while an instance
    // exists.
    if (PlatformRenderer* renderer = RendererSubsystem.instance)
        renderer->RemoveDiscardableResource(this);
    Discard();
}

void* RenderTargetTexture::GetSystemHandle()
{
    // A single-level render target in the default pool, created on first use after construction or
    // after each Discard.
    if (!texture)
        texture = CreateTexture(UINT(width), UINT(height), 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                D3DPOOL_DEFAULT, 173, 178);
    return texture;
}

void RenderTargetTexture::Discard()
{
    if (texture)
        texture->Release();
    texture = nullptr;
}
} // namespace Win32
} // namespace Qel
