// A device without a window, set up as the renderer sets it up, with helpers
// to upload textures, draw and read the back buffer.
#pragma once
#include "TeskSources/Platforms/Win32/D3D8Api.h"
#include <cstdint>
#include <vector>

namespace D3D8Test
{
struct ColoredVertex
{
    float x, y, z;
    DWORD color;
};
struct TexturedVertex
{
    float x, y, z;
    DWORD color;
    float u, v;
};

class TestDevice
{
public:
    // A device with a lockable back buffer of the given size and format.
    explicit TestDevice(UINT width = 64, UINT height = 64, D3DFORMAT format = D3DFMT_A8R8G8B8,
                        bool depth = false, HWND window = nullptr);
    ~TestDevice();
    TestDevice(const TestDevice&) = delete;
    TestDevice& operator=(const TestDevice&) = delete;

    IDirect3DDevice8* operator->() const { return device; }
    IDirect3DDevice8* Get() const { return device; }
    IDirect3D8* D3D() const { return d3d; }

    // The renderer's default states and 2D projection onto the whole target.
    void SetRendererStates();
    void SetProjection2D(float width, float height);
    void SetBlend(D3DBLEND source, D3DBLEND destination);

    // A managed A8R8G8B8 texture holding the pixels (row-major, 0xAARRGGBB).
    IDirect3DTexture8* MakeTexture(UINT width, UINT height, const std::vector<uint32_t>& pixels,
                                   UINT levels = 1);

    // Draws through the renderer's vertex formats.
    void FillRect(float x0, float y0, float x1, float y1, DWORD color);
    void TexturedRect(float x0, float y0, float x1, float y1, DWORD color, float u0 = 0, float v0 = 0,
                      float u1 = 1, float v1 = 1);
    void Lines(D3DPRIMITIVETYPE type, const std::vector<ColoredVertex>& vertices);

    void Clear(DWORD color);
    // The current render target's pixels, read through an image surface.
    std::vector<uint32_t> Read();
    uint32_t At(int x, int y) { return Read()[size_t(y) * width + x]; }

    UINT width, height;

private:
    IDirect3D8* d3d = nullptr;
    IDirect3DDevice8* device = nullptr;
};

// FNV-1a over the pixels: a checksum that is the same on every machine.
uint64_t Checksum(const std::vector<uint32_t>& pixels);
} // namespace D3D8Test
