// D3DX: texture creation, format conversion and DXT decoding, mip
// filtering, surface copies and the matrix builders.
#include "tests/d3d8/D3D8TestSupport.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>

using namespace D3D8Test;

namespace
{
// Loads a source image into a fresh A8R8G8B8 image surface and reads it.
std::vector<uint32_t> LoadInto(TestDevice& device, UINT w, UINT h, const void* data, D3DFORMAT format,
                               UINT pitch, UINT sw, UINT sh, DWORD filter = D3DX_DEFAULT, D3DCOLOR key = 0)
{
    // Loads the sw by sh source rectangle into a new w by h A8R8G8B8 surface, so D3DX scales
    // whenever the sizes differ. Rows are copied out by Pitch, giving w * h tightly packed pixels.
    IDirect3DSurface8* surface = nullptr;
    EXPECT_EQ(device->CreateImageSurface(w, h, D3DFMT_A8R8G8B8, &surface), D3D_OK);
    RECT source{0, 0, LONG(sw), LONG(sh)};
    EXPECT_EQ(D3DXLoadSurfaceFromMemory(surface, nullptr, nullptr, data, format, pitch, nullptr, &source,
                                        filter, key),
              D3D_OK);
    D3DLOCKED_RECT locked;
    surface->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    std::vector<uint32_t> pixels(size_t(w) * h);
    for (UINT y = 0; y < h; ++y)
        std::memcpy(&pixels[y * w], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, w * 4);
    surface->UnlockRect();
    surface->Release();
    return pixels;
}

// Source bytes are read in little-endian order, so A8R8G8B8 bytes 10 20 30 40 give 0x40302010.
// X8R8G8B8 and R8G8B8 get alpha 0xFF. R5G6B5 0x8410 has red 16, green 32 and blue 16, and bit
// replication widens these to 0x84, 0x82 and 0x84. A4R4G4B4 0x8F1E gives 0x88FF11EE.
TEST(D3DX, LoadsEverySourceFormat)
{
    struct Case
    {
        D3DFORMAT format;
        std::vector<uint8_t> bytes;
        uint32_t expected;
    } cases[] = {
        {D3DFMT_A8R8G8B8, {0x10, 0x20, 0x30, 0x40}, 0x40302010},
        {D3DFMT_X8R8G8B8, {0x10, 0x20, 0x30, 0x40}, 0xFF302010},
        {D3DFMT_R8G8B8, {0x10, 0x20, 0x30}, 0xFF302010},
        {D3DFMT_R5G6B5, {0x1F, 0xF8}, 0xFFFF00FF},
        {D3DFMT_R5G6B5, {0x10, 0x84}, 0xFF848284},
        {D3DFMT_A4R4G4B4, {0x1E, 0x8F}, 0x88FF11EE},
    };
    TestDevice device(4, 4);
    for (const Case& c : cases)
        EXPECT_EQ(LoadInto(device, 1, 1, c.bytes.data(), c.format, UINT(c.bytes.size()), 1, 1)[0], c.expected)
            << c.format;
}

// In the first DXT1 block both colours are equal, which selects three-colour mode, and every index
// is 3. In the second, index byte 0x0E gives pixel 0 index 2 and pixel 1 index 3, the 2/3 and 1/3
// blends of white and black. DXT3 takes 4-bit alpha F and 1. DXT5 indices 2 and 0 give 6/7 of 255,
// rounded to 0xDB, and 255. In the second DXT5 block, alpha0 <= alpha1, so indices 6 and 7 mean 0
// and 255.
TEST(D3DX, DecodesDxtBlocksLikeTheSoftwareDecoders)
{
    struct Case
    {
        D3DFORMAT format;
        std::vector<uint8_t> block;
        uint32_t first, second; // pixels (0, 0) and (1, 0)
    } cases[] = {
        // Three-colour mode: index 3 is transparent black.
        {D3DFMT_DXT1, {0x00, 0xF8, 0x00, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF}, 0x00000000, 0x00000000},
        {D3DFMT_DXT1, {0xFF, 0xFF, 0x00, 0x00, 0x0E, 0, 0, 0}, 0xFFAAAAAA, 0xFF555555},
        {D3DFMT_DXT3,
         {0x1F, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0},
         0xFFFFFFFF,
         0x11FFFFFF},
        {D3DFMT_DXT5, {255, 0, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0xDB000000, 0xFF000000},
        {D3DFMT_DXT5, {0, 255, 0x3E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x00000000, 0xFF000000},
    };
    TestDevice device(4, 4);
    for (const Case& c : cases)
    {
        UINT pitch = UINT(c.block.size()); // one row of one block
        auto pixels = LoadInto(device, 4, 4, c.block.data(), c.format, pitch, 4, 4);
        EXPECT_EQ(pixels[0], c.first) << c.format;
        EXPECT_EQ(pixels[1], c.second) << c.format;
    }
    // Levels smaller than a block read the top-left of it.
    const uint8_t block[8] = {0xFF, 0xFF, 0x00, 0x00, 0x0E, 0, 0, 0};
    auto small = LoadInto(device, 2, 1, block, D3DFMT_DXT1, 8, 2, 1);
    EXPECT_EQ(small, (std::vector<uint32_t>{0xFFAAAAAA, 0xFF555555}));
}

// 0x80FF8040 narrowed by truncation. For R5G6B5, red 31, green 32 and blue 8 pack into 0xFC08. For
// A4R4G4B4, the top nibbles 8, F, 8 and 4 give 0x8F84.
TEST(D3DX, ConvertsIntoNarrowFormats)
{
    TestDevice device(4, 4);
    const uint32_t pixel = 0x80FF8040;
    struct Case
    {
        D3DFORMAT format;
        uint16_t expected;
    } cases[] = {{D3DFMT_R5G6B5, 0xFC08}, {D3DFMT_A4R4G4B4, 0x8F84}};
    for (const Case& c : cases)
    {
        IDirect3DTexture8* texture = nullptr;
        ASSERT_EQ(D3DXCreateTexture(device.Get(), 1, 1, 1, 0, c.format, D3DPOOL_MANAGED, &texture), D3D_OK);
        IDirect3DSurface8* level = nullptr;
        texture->GetSurfaceLevel(0, &level);
        RECT source{0, 0, 1, 1};
        ASSERT_EQ(D3DXLoadSurfaceFromMemory(level, nullptr, nullptr, &pixel, D3DFMT_A8R8G8B8, 4, nullptr,
                                            &source, D3DX_DEFAULT, 0),
                  D3D_OK);
        D3DLOCKED_RECT locked;
        level->LockRect(&locked, nullptr, D3DLOCK_READONLY);
        uint16_t value;
        std::memcpy(&value, locked.pBits, 2);
        EXPECT_EQ(value, c.expected) << c.format;
        level->UnlockRect();
        level->Release();
        texture->Release();
    }
}

// Point filtering doubles each source pixel. With linear filtering, the destination pixel centres
// fall at -0.25, 0.25, 0.75 and 1.25 relative to the first source centre. After clamping these
// give 0, 0x40 and 0xBF as quarter blends, and 0xFF. The colour key matches the first X8R8G8B8
// pixel, read with alpha 0xFF, and makes it transparent black.
TEST(D3DX, ScalesAndKeysWhileLoading)
{
    TestDevice device(4, 4);
    const uint32_t two[2] = {0xFF000000, 0xFFFFFFFF};
    EXPECT_EQ(LoadInto(device, 4, 1, two, D3DFMT_A8R8G8B8, 8, 2, 1, D3DX_FILTER_POINT),
              (std::vector<uint32_t>{0xFF000000, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF}));
    EXPECT_EQ(LoadInto(device, 4, 1, two, D3DFMT_A8R8G8B8, 8, 2, 1, D3DX_FILTER_LINEAR),
              (std::vector<uint32_t>{0xFF000000, 0xFF404040, 0xFFBFBFBF, 0xFFFFFFFF}));
    const uint32_t keyed[2] = {0x00FF00FF, 0x00102030};
    EXPECT_EQ(LoadInto(device, 2, 1, keyed, D3DFMT_X8R8G8B8, 8, 2, 1, D3DX_DEFAULT, 0xFFFF00FF),
              (std::vector<uint32_t>{0x00000000, 0xFF102030}));
}

// The sizes are kept even when they are not powers of two, such as 300 by 200. With D3DX_DEFAULT,
// 512 by 256 gets a full chain down to 1 by 1, which is 10 levels, and 0 levels on 1 by 1 gives
// one. DXT5 becomes A8R8G8B8 and R8G8B8 becomes X8R8G8B8.
TEST(D3DX, CreateTextureTakesAFormatTheDeviceHas)
{
    struct Case
    {
        UINT width, height, levels;
        DWORD usage;
        D3DFORMAT format;
        D3DPOOL pool;
        UINT levelsMade;
        D3DFORMAT formatMade;
    } cases[] = {
        {300, 200, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 1, D3DFMT_A8R8G8B8},
        {512, 256, D3DX_DEFAULT, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 10, D3DFMT_A8R8G8B8},
        {1, 1, 0, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, 1, D3DFMT_A4R4G4B4},
        {64, 64, 3, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, 3, D3DFMT_A8R8G8B8},
        {64, 64, 1, 0, D3DFMT_R8G8B8, D3DPOOL_MANAGED, 1, D3DFMT_X8R8G8B8},
        {64, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, 1, D3DFMT_A8R8G8B8},
    };
    TestDevice device(4, 4);
    for (const Case& c : cases)
    {
        IDirect3DTexture8* texture = nullptr;
        ASSERT_EQ(
            D3DXCreateTexture(device.Get(), c.width, c.height, c.levels, c.usage, c.format, c.pool, &texture),
            D3D_OK);
        EXPECT_EQ(texture->GetLevelCount(), c.levelsMade);
        D3DSURFACE_DESC desc;
        texture->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Width, c.width);
        EXPECT_EQ(desc.Height, c.height);
        EXPECT_EQ(desc.Format, c.formatMade);
        texture->Release();
    }
}

// A 4 by 4 checkerboard of opaque white and transparent black averages to 0x80 in every channel at
// 2 by 2 and again at 1 by 1. Starting the filter at level 3, past the last level 2, returns
// D3DERR_INVALIDCALL.
TEST(D3DX, FilterTextureBuildsTheChainFromBoxAverages)
{
    TestDevice device(4, 4);
    std::vector<uint32_t> checker(16);
    for (int i = 0; i < 16; ++i)
        checker[i] = ((i + i / 4) % 2) ? 0xFFFFFFFF : 0x00000000;
    IDirect3DTexture8* texture = device.MakeTexture(4, 4, checker, 0);
    ASSERT_EQ(D3DXFilterTexture(texture, nullptr, 0, D3DX_DEFAULT), D3D_OK);
    for (UINT level = 1; level < 3; ++level)
    {
        D3DLOCKED_RECT locked;
        ASSERT_EQ(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        EXPECT_EQ(static_cast<uint32_t*>(locked.pBits)[0], 0x80808080u) << level;
        texture->UnlockRect(level);
    }
    EXPECT_EQ(D3DXFilterTexture(texture, nullptr, 3, D3DX_DEFAULT), D3DERR_INVALIDCALL);
    texture->Release();
}

// 800 by 600 pixels at four bytes each is 1920000 bytes. The bottom-right pixel shows that the
// clear reached the whole target and that the unused byte reads back as alpha 0xFF.
TEST(D3DX, CopiesTheBackBufferIntoAnImageSurface)
{
    TestDevice device(800, 600, D3DFMT_X8R8G8B8);
    device.Clear(0x00123456);
    auto pixels = device.Read();
    ASSERT_EQ(pixels.size() * 4, 1920000u);
    EXPECT_EQ(pixels[599 * 800 + 799], 0xFF123456u);
}

// Hand-derived values: _11 = 2/(r-l) = 2/800, _22 = 2/(t-b) = -2/600, _33 = 1/(zn-zf) = -1, _41 =
// (l+r)/(l-r) = -801/800 and _42 = (t+b)/(b-t) = 601/600.
TEST(D3DX, MatrixBuilders)
{
    D3DXMATRIX m;
    D3DXMatrixOrthoOffCenterRH(&m, 0.5f, 800.5f, 600.5f, 0.5f, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(m._11, 2.0f / 800.0f);
    EXPECT_FLOAT_EQ(m._22, -2.0f / 600.0f);
    EXPECT_FLOAT_EQ(m._33, -1.0f);
    EXPECT_FLOAT_EQ(m._41, -801.0f / 800.0f);
    EXPECT_FLOAT_EQ(m._42, 601.0f / 600.0f);
    EXPECT_FLOAT_EQ(m._43, 0.0f);
    EXPECT_FLOAT_EQ(m._44, 1.0f);
    // With the half-pixel offset the point (0, 0) lands half a pixel up and
    // left of pixel 0's centre, i.e. on its top-left corner.
    EXPECT_NEAR((1.0f + m._41) * 400.0f, -0.5f, 1e-3f);
    EXPECT_NEAR((1.0f - m._42) * 300.0f, -0.5f, 1e-3f);

    // Row vectors: A * B applies A first.
    D3DXMATRIX t, s, ts;
    D3DXMatrixTranslation(&t, 2, 0, 0);
    D3DXMatrixScaling(&s, 3, 3, 1);
    D3DXMatrixMultiply(&ts, &t, &s);
    // Translating first and then scaling takes x = 1 to (1 + 2) * 3 = 9.
    EXPECT_FLOAT_EQ(1 * ts._11 + ts._41, 9.0f);
    D3DXMATRIX r;
    // A quarter turn about z.
    D3DXMatrixRotationZ(&r, float(M_PI / 2));
    // (1, 0) turns to (0, 1): clockwise on a screen whose y grows downwards.
    EXPECT_NEAR(r._11, 0.0f, 1e-7f);
    EXPECT_FLOAT_EQ(r._12, 1.0f);
    EXPECT_FLOAT_EQ(r._21, -1.0f);
}
} // namespace
