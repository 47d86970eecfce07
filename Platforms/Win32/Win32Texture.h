// Textures on Direct3D 8: loaded images in the managed pool (power-of-two
// sizes, optional mip levels and CPU copy) and render targets in the default
// pool, which a device reset discards and the next use re-creates.
#pragma once
#include "Common/Texture.h"
#include "TeskSources/Common/RenderContext.h"
#include "TeskSources/Platforms/Win32/D3D8Api.h"

namespace Qel
{
class RenderTargetTexture : public Texture
{
};

namespace Win32
{
D3DFORMAT GetD3DFormat(int format);
bool IsTextureFormatSupported(int format);
int ChooseTextureFormat(int format);
IDirect3DDevice8* GetD3DDevice();

class PlainTexture : public Qel::PlainTexture
{
public:
    PlainTexture() = default;
    ~PlainTexture() override;
    uint32_t GetMemoryUsage() override;
    void* GetSystemHandle() override { return texture; }
    Color GetPixel(int x, int y) override;
    bool HasPixelAccess() override { return copy != nullptr; }
    void CreateFromImage(const MemoryTexture& image, uint32_t flags) override;

private:
    void UploadLevel(const MemoryTexture& image, int level);

    IDirect3DTexture8* texture = nullptr;
    MemoryTexture* copy = nullptr;
};

class RenderTargetTexture : public Qel::RenderTargetTexture, public DiscardableResource
{
public:
    RenderTargetTexture(int width, int height);
    ~RenderTargetTexture() override;
    void* GetSystemHandle() override;
    void Discard() override;

private:
    IDirect3DTexture8* texture = nullptr;
};
} // namespace Win32
} // namespace Qel
