// Pixels the renderer relies on, with exact expected values.
#include "tests/d3d8/D3D8TestSupport.h"
#include <gtest/gtest.h>
#include <cmath>
#include <functional>

using namespace D3D8Test;

namespace
{
std::vector<uint32_t> Pattern(UINT w, UINT h)
{
    std::vector<uint32_t> pixels(size_t(w) * h);
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x)
            pixels[y * w + x] = 0xFF000000u | (x * 8) << 16 | (y * 8) << 8 | ((x ^ y) * 5 & 255);
    return pixels;
}

TEST(Rasterizer, OneToOneTexturedQuadReproducesItsTexture)
{
    for (DWORD filter : {D3DTEXF_POINT, D3DTEXF_LINEAR})
    {
        TestDevice device(64, 64);
        device.SetRendererStates();
        device->SetTextureStageState(0, D3DTSS_MAGFILTER, filter);
        device->SetTextureStageState(0, D3DTSS_MINFILTER, filter);
        device.Clear(0xFF102030);
        auto pattern = Pattern(32, 32);
        IDirect3DTexture8* texture = device.MakeTexture(32, 32, pattern);
        device->SetTexture(0, texture);
        device.TexturedRect(5, 7, 37, 39, 0xFFFFFFFF);
        auto pixels = device.Read();
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
            {
                bool inside = x >= 5 && x < 37 && y >= 7 && y < 39;
                uint32_t expected = inside ? pattern[(y - 7) * 32 + (x - 5)] : 0xFF102030;
                ASSERT_EQ(pixels[y * 64 + x], expected) << "filter " << filter << " at " << x << "," << y;
            }
        device->SetTexture(0, nullptr);
        texture->Release();
    }
}

// With one level, a sprite drawn smaller than its texture is filtered with
// the reducing filter and one drawn larger with the enlarging one, also
// where the level of detail is not worked out (filters alike).
TEST(Rasterizer, ReducedAndEnlargedSpritesTakeTheirOwnFilterFromOneLevel)
{
    const auto frame = [](DWORD reducing, DWORD enlarging, float size)
    {
        TestDevice device(48, 48);
        device.SetRendererStates();
        device->SetTextureStageState(0, D3DTSS_MINFILTER, reducing);
        device->SetTextureStageState(0, D3DTSS_MAGFILTER, enlarging);
        device.Clear(0xFF102030);
        IDirect3DTexture8* texture = device.MakeTexture(16, 16, Pattern(16, 16), 1);
        device->SetTexture(0, texture);
        device.TexturedRect(3.3f, 2.6f, 3.3f + size, 2.6f + size, 0xFFFFFFFF);
        device->SetTexture(0, nullptr);
        texture->Release();
        return device.Read();
    };
    const DWORD point = D3DTEXF_POINT, linear = D3DTEXF_LINEAR;
    for (float size : {11.0f, 37.0f})
    {
        const bool reduced = size < 16;
        EXPECT_NE(frame(point, point, size), frame(linear, linear, size)) << size;
        EXPECT_EQ(frame(linear, point, size),
                  reduced ? frame(linear, linear, size) : frame(point, point, size))
            << size;
        EXPECT_EQ(frame(point, linear, size),
                  reduced ? frame(point, point, size) : frame(linear, linear, size))
            << size;
    }
}

TEST(Rasterizer, SpriteShortcutsMatchTheGeneralPath)
{
    // The same translucent sprite as a triangle fan (drawn as a rectangle)
    // and as a triangle list (drawn triangle by triangle).
    std::vector<uint32_t> pixels(16 * 16);
    for (UINT i = 0; i < pixels.size(); ++i)
        pixels[i] = uint32_t(i * 37 % 256) << 24 | uint32_t(i * 101) % 0xFFFFFF;
    std::vector<uint32_t> frames[2];
    for (int list = 0; list < 2; ++list)
    {
        TestDevice device(24, 20, D3DFMT_X8R8G8B8);
        device.SetRendererStates();
        device.Clear(0x00336699);
        IDirect3DTexture8* texture = device.MakeTexture(16, 16, pixels);
        device->SetTexture(0, texture);
        for (DWORD color : {0xFFFFFFFFu, 0xC080FF40u})
        {
            TexturedVertex v[4] = {{3, 2, 0, color, 0, 0},
                                   {19, 2, 0, color, 1, 0},
                                   {19, 18, 0, color, 1, 1},
                                   {3, 18, 0, color, 0, 1}};
            TexturedVertex triangles[6] = {v[0], v[1], v[2], v[0], v[2], v[3]};
            device->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
            if (list)
                ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, triangles, sizeof(TexturedVertex)),
                          D3D_OK);
            else
                ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(TexturedVertex)), D3D_OK);
        }
        frames[list] = device.Read();
        device->SetTexture(0, nullptr);
        texture->Release();
    }
    EXPECT_EQ(frames[0], frames[1]);
}

// Draws the same picture with a texture (16x8 unless told) twice, once on
// the fast paths and once pixel by pixel (a depth test that always passes
// forces that path), at every kernel width, and expects equal frames. The
// texture's upper half is opaque, as backgrounds and panels are, its lower
// half of every alpha.
void ExpectFastPathsMatchThePixelByPixelPath(const std::function<void(TestDevice&)>& draw,
                                             UINT textureWidth = 16, UINT textureHeight = 8)
{
    std::vector<uint32_t> pixels(size_t(textureWidth) * textureHeight);
    for (UINT i = 0; i < pixels.size(); ++i)
        pixels[i] =
            uint32_t(i < pixels.size() / 2 ? 255 : i * 53 % 256) << 24 | uint32_t(i * 2654435761u) >> 8;
    for (unsigned width : D3D8StandIn::KernelWidths())
    {
        ASSERT_TRUE(D3D8StandIn::SetKernelWidth(width));
        std::vector<uint32_t> frames[2];
        for (int perPixel = 0; perPixel < 2; ++perPixel)
        {
            TestDevice device(64, 48, D3DFMT_X8R8G8B8, true);
            device.SetRendererStates();
            device->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_NONE);
            ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF336699, 1.0f, 0),
                      D3D_OK);
            device->SetRenderState(D3DRS_ZENABLE, perPixel ? D3DZB_TRUE : D3DZB_FALSE);
            device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
            device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
            IDirect3DTexture8* texture = device.MakeTexture(textureWidth, textureHeight, pixels);
            device->SetTexture(0, texture);
            device->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
            draw(device);
            frames[perPixel] = device.Read();
            device->SetTexture(0, nullptr);
            texture->Release();
        }
        EXPECT_EQ(frames[0], frames[1])
            << width << " bits, a " << textureWidth << "x" << textureHeight << " texture";
    }
    D3D8StandIn::SetKernelWidth(0);
}

const D3DBLEND comparedBlends[][2] = {{D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
                                      {D3DBLEND_ONE, D3DBLEND_ZERO},
                                      {D3DBLEND_SRCALPHA, D3DBLEND_ONE}};

// Bilinear rectangles between texels (enlarged, reduced, shifted, with
// texture coordinates beyond the edges in every addressing mode, white and
// tinted, in several blend modes) take the filtered-row shortcut.
TEST(Rasterizer, FilteredRectanglesMatchThePixelByPixelPath)
{
    const DWORD addressing[] = {D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR};
    struct
    {
        float x0, y0, x1, y1, u0, v0, u1, v1;
    } rects[] = {{1.5f, 2.25f, 41.5f, 30.75f, 0, 0, 1, 1},               // enlarged, shifted
                 {30, 20, 37, 24, 0, 0, 1, 1},                           // reduced
                 {4.5f, 26.5f, 60.5f, 46.5f, -0.7f, -0.4f, 1.9f, 1.6f}}; // beyond the edges
    ExpectFastPathsMatchThePixelByPixelPath(
        [&](TestDevice& device)
        {
            for (int i = 0; i < 9; ++i)
            {
                device.SetBlend(comparedBlends[i % 3][0], comparedBlends[i % 3][1]);
                device->SetTextureStageState(0, D3DTSS_ADDRESSU, addressing[i / 3]);
                device->SetTextureStageState(0, D3DTSS_ADDRESSV, addressing[(i + 1) % 3]);
                const auto& r = rects[i % 3];
                DWORD color = i % 2 ? 0xFFFFFFFFu : 0xC080FF40u;
                TexturedVertex v[4] = {{r.x0, r.y0, 0, color, r.u0, r.v0},
                                       {r.x1, r.y0, 0, color, r.u1, r.v0},
                                       {r.x1, r.y1, 0, color, r.u1, r.v1},
                                       {r.x0, r.y1, 0, color, r.u0, r.v1}};
                ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(TexturedVertex)), D3D_OK);
            }
        });
}

// Sprites drawn texel for pixel, white and tinted (opaque and translucent),
// whose opaque rows are stored without blending.
TEST(Rasterizer, OneToOneSpritesMatchThePixelByPixelPath)
{
    ExpectFastPathsMatchThePixelByPixelPath(
        [&](TestDevice& device)
        {
            device.SetBlend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
            const DWORD colors[] = {0xFFFFFFFFu, 0xFF80FF40u, 0xC080FF40u};
            for (int i = 0; i < 3; ++i)
            {
                float x = float(3 + 20 * i), y = float(2 + 13 * i);
                device.TexturedRect(x, y, x + 16, y + 8, colors[i]);
                device.TexturedRect(x + 1, y + 9, x + 17, y + 17, colors[(i + 1) % 3]);
            }
        });
}

// Bilinear triangles of one colour (rotated sprites: enlarged, reduced, with
// texture coordinates beyond the edges, rows shorter and longer than a
// vector) take rows of samples from the vector kernels, the two halves of a
// sprite a row at a time. Also small sprites at many angles and places
// between pixels, and fans of four that are no rectangle: a dart and a bow
// tie, whose halves overlap.
TEST(Rasterizer, RotatedSpritesMatchThePixelByPixelPath)
{
    struct
    {
        float cx, cy, half, angle, u0, v0, u1, v1;
    } sprites[] = {{20, 16, 14, 0.3f, 0, 0, 1, 1},                // enlarged
                   {50, 12, 5, 1.1f, 0, 0, 1, 1},                 // reduced
                   {33, 34, 25, -0.7f, -0.6f, -0.3f, 1.8f, 1.5f}, // beyond the edges
                   {8, 40, 2.5f, 2.0f, 0.2f, 0.1f, 0.7f, 0.9f}};  // rows of a few pixels
    const auto draw = [&](TestDevice& device)
    {
        for (int i = 0; i < 12; ++i)
        {
            device.SetBlend(comparedBlends[i % 3][0], comparedBlends[i % 3][1]);
            const auto& q = sprites[i % 4];
            DWORD color = i % 2 ? 0xFFFFFFFFu : 0xC080FF40u;
            float c = q.half * std::cos(q.angle), s = q.half * std::sin(q.angle);
            TexturedVertex v[4] = {{q.cx - c + s, q.cy - s - c, 0, color, q.u0, q.v0},
                                   {q.cx + c + s, q.cy + s - c, 0, color, q.u1, q.v0},
                                   {q.cx + c - s, q.cy + s + c, 0, color, q.u1, q.v1},
                                   {q.cx - c - s, q.cy - s + c, 0, color, q.u0, q.v1}};
            ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(TexturedVertex)), D3D_OK);
        }
        device.SetBlend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
        for (int i = 0; i < 40; ++i)
        {
            float cx = 4.3f + float(i % 10) * 6.1f + float(i) * 0.07f, cy = 5.6f + float(i / 10) * 11.3f;
            float a = float(i) * 0.41f, half = 3.0f + float(i % 3);
            float c = half * std::cos(a), s = half * std::sin(a);
            DWORD color = i % 2 ? 0xFFFFFFFFu : 0xC080FF40u;
            TexturedVertex v[4] = {{cx - c + s, cy - s - c, 0, color, 0, 0},
                                   {cx + c + s, cy + s - c, 0, color, 1, 0},
                                   {cx + c - s, cy + s + c, 0, color, 1, 1},
                                   {cx - c - s, cy - s + c, 0, color, 0, 1}};
            ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(TexturedVertex)), D3D_OK);
        }
        const TexturedVertex dart[4] = {{10, 10, 0, 0xC0FFFFFF, 0, 0},
                                        {30, 14, 0, 0xC0FFFFFF, 1, 0},
                                        {16, 18, 0, 0xC0FFFFFF, 1, 1},
                                        {14, 38, 0, 0xC0FFFFFF, 0, 1}};
        const TexturedVertex bowTie[4] = {{36, 8, 0, 0xC0FFFFFF, 0, 0},
                                          {60, 40, 0, 0xC0FFFFFF, 1, 0},
                                          {60, 8, 0, 0xC0FFFFFF, 1, 1},
                                          {36, 40, 0, 0xC0FFFFFF, 0, 1}};
        for (const TexturedVertex* fan : {dart, bowTie})
            ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, fan, sizeof(TexturedVertex)), D3D_OK);
    };
    // Textures of 64 texels or fewer are read from registers, not gathered.
    const UINT sizes[][2] = {{16, 8}, {8, 8}, {4, 4}, {3, 5}};
    for (const auto& size : sizes)
        ExpectFastPathsMatchThePixelByPixelPath(draw, size[0], size[1]);
}

// A clear that the next rectangle hides is left out; whether it hides is
// told from the texels it reads. Each case draws over a fresh clear twice:
// once right after it, once after a clear of one pixel in between (so the
// full clear stays), over a frame of another colour that shows where a
// clear went missing. Both frames must be equal.
struct HiddenClearCase
{
    const char* name;
    DWORD filter, address, color;
    D3DBLEND source, destination;
    float u0, u1; // the texture's opaque columns end at 0.75
};

std::vector<uint32_t> OverAFreshClear(TestDevice& device, IDirect3DTexture8* texture,
                                      const HiddenClearCase& c, bool pixelBetween)
{
    device.Clear(0xFF00FF00);
    device.Read();
    device.Clear(0xFF336699);
    if (pixelBetween)
    {
        D3DRECT corner{0, 0, 1, 1};
        EXPECT_EQ(device->Clear(1, &corner, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0), D3D_OK);
    }
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, c.filter);
    device->SetTextureStageState(0, D3DTSS_MINFILTER, c.filter);
    device->SetTextureStageState(0, D3DTSS_ADDRESSU, c.address);
    device.SetBlend(c.source, c.destination);
    device->SetTexture(0, texture);
    device.TexturedRect(0, 0, 12, 8, c.color, c.u0, 0, c.u1, 1);
    device->SetTexture(0, nullptr);
    return device.Read();
}

void ExpectHiddenClearsLeftOutUnseen(TestDevice& device, IDirect3DTexture8* texture, const char* stage)
{
    const HiddenClearCase cases[] = {
        {"texel for pixel", D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, 0xFFFFFFFF, D3DBLEND_SRCALPHA,
         D3DBLEND_INVSRCALPHA, 0, 0.75f},
        {"enlarged, the last taps translucent", D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, 0xFFFFFFFF,
         D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0.375f, 0.75f},
        {"enlarged, point sampled", D3DTEXF_POINT, D3DTADDRESS_CLAMP, 0xFFFFFFFF, D3DBLEND_SRCALPHA,
         D3DBLEND_INVSRCALPHA, 0.375f, 0.75f},
        {"tinted opaque", D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, 0xFF80FF40, D3DBLEND_SRCALPHA,
         D3DBLEND_INVSRCALPHA, 0, 0.75f},
        {"tinted translucent", D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, 0xC080FF40, D3DBLEND_SRCALPHA,
         D3DBLEND_INVSRCALPHA, 0, 0.75f},
        {"clamped before the edge", D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, 0xFFFFFFFF, D3DBLEND_SRCALPHA,
         D3DBLEND_INVSRCALPHA, -0.25f, 0.5f},
        {"wrapped before the edge", D3DTEXF_LINEAR, D3DTADDRESS_WRAP, 0xFFFFFFFF, D3DBLEND_SRCALPHA,
         D3DBLEND_INVSRCALPHA, -0.25f, 0.5f},
        {"replacing translucent texels", D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, 0xFFFFFFFF, D3DBLEND_ONE,
         D3DBLEND_ZERO, 0, 1},
        {"added", D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, 0xFFFFFFFF, D3DBLEND_SRCALPHA, D3DBLEND_ONE, 0, 0.75f},
    };
    for (const HiddenClearCase& c : cases)
        EXPECT_EQ(OverAFreshClear(device, texture, c, false), OverAFreshClear(device, texture, c, true))
            << stage << ": " << c.name;
}

TEST(Rasterizer, ClearsHiddenByTheNextRectangleAreLeftOutUnseen)
{
    // Opaque but for the last four columns, as a background in a larger
    // texture is.
    std::vector<uint32_t> pixels(16 * 8);
    for (UINT i = 0; i < pixels.size(); ++i)
        pixels[i] = (i % 16 < 12 ? 0xFF000000u : 0x80000000u) | uint32_t(i * 2654435761u) >> 8;
    TestDevice device(12, 8);
    device.SetRendererStates();
    IDirect3DTexture8* texture = device.MakeTexture(16, 8, pixels);
    ExpectHiddenClearsLeftOutUnseen(device, texture, "uploaded");

    // Written again: one translucent texel within the opaque columns.
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    static_cast<uint32_t*>(locked.pBits)[3 * (locked.Pitch / 4) + 5] = 0x40FFFFFF;
    texture->UnlockRect(0);
    ExpectHiddenClearsLeftOutUnseen(device, texture, "written");
    texture->Release();

    // A render target drawn opaque, then cleared translucent.
    IDirect3DTexture8* drawn = nullptr;
    ASSERT_EQ(
        device->CreateTexture(16, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &drawn),
        D3D_OK);
    IDirect3DSurface8 *back = nullptr, *level = nullptr;
    ASSERT_EQ(device->GetRenderTarget(&back), D3D_OK);
    drawn->GetSurfaceLevel(0, &level);
    for (DWORD color : {0xFF204060u, 0x80204060u})
    {
        device->SetRenderTarget(level, nullptr);
        EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, color, 1.0f, 0), D3D_OK);
        device->SetRenderTarget(back, nullptr);
        ExpectHiddenClearsLeftOutUnseen(device, drawn,
                                        color >> 24 == 255 ? "drawn opaque" : "drawn translucent");
    }
    level->Release();
    back->Release();
    drawn->Release();
}

TEST(Rasterizer, RenderTargetTexturesShowWhatWasLastDrawnIntoThem)
{
    // Each format is sampled, drawn into again, then sampled again.
    for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8})
    {
        TestDevice device(8, 8);
        device.SetRendererStates();
        IDirect3DTexture8* drawn = nullptr;
        ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &drawn),
                  D3D_OK);
        IDirect3DSurface8 *back = nullptr, *level = nullptr;
        ASSERT_EQ(device->GetRenderTarget(&back), D3D_OK);
        drawn->GetSurfaceLevel(0, &level);
        for (DWORD color : {0xFFC02010u, 0xFF10C020u})
        {
            device->SetRenderTarget(level, nullptr);
            EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, color, 1.0f, 0), D3D_OK);
            device->SetRenderTarget(back, nullptr);
            device.Clear(0xFF000000);
            device->SetTexture(0, drawn);
            device.TexturedRect(0, 0, 8, 8, 0xFFFFFFFF);
            EXPECT_EQ(device.At(4, 4) & 0xFFFFFF, color & 0xFFFFFF) << format;
        }
        device->SetTexture(0, nullptr);
        level->Release();
        back->Release();
        drawn->Release();
    }
}

TEST(Rasterizer, BlendFactorsOverAKnownDestination)
{
    // Source 0x40FF8000 (vertex colour, no texture) over 0x80C06020; the first
    // six rows are the engine's blend modes.
    struct Case
    {
        D3DBLEND source, destination;
        uint32_t expected;
    } cases[] = {
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0x70D06818},  // alpha, default, silhouette
        {D3DBLEND_SRCALPHA, D3DBLEND_ONE, 0x90FF8020},          // add
        {D3DBLEND_DESTCOLOR, D3DBLEND_INVSRCALPHA, 0x80FF7818}, // burn
        {D3DBLEND_DESTCOLOR, D3DBLEND_ONE, 0xA0FF9020},         // overlay
        {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, 0x20C03000},        // modulate
        {D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR, 0x40FF6000},    // modulate 2x
        {D3DBLEND_ONE, D3DBLEND_ZERO, 0x40FF8000},
        {D3DBLEND_INVSRCCOLOR, D3DBLEND_DESTALPHA, 0x70607010},
        {D3DBLEND_INVDESTALPHA, D3DBLEND_INVDESTCOLOR, 0x60AE7C1C},
        {D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, 0x60003020},
    };
    TestDevice device(8, 8);
    device.SetRendererStates();
    for (const Case& c : cases)
    {
        device.Clear(0x80C06020);
        device.SetBlend(c.source, c.destination);
        device.FillRect(0, 0, 8, 8, 0x40FF8000);
        EXPECT_EQ(device.At(3, 3), c.expected) << c.source << "/" << c.destination;
    }
}

TEST(Rasterizer, TargetWithoutAlphaReadsDestinationAlphaAsOne)
{
    TestDevice device(8, 8, D3DFMT_X8R8G8B8);
    device.SetRendererStates();
    device.Clear(0x00C06020);
    device.SetBlend(D3DBLEND_INVDESTALPHA, D3DBLEND_DESTALPHA);
    device.FillRect(0, 0, 8, 8, 0x40FF8000);
    EXPECT_EQ(device.At(0, 0), 0xFFC06020u);
}

TEST(Rasterizer, CoverageFollowsTheTopLeftRule)
{
    // Rectangles in the renderer's coordinates: pixel (x, y) is covered when
    // its centre lies inside, left and top edges included.
    struct Case
    {
        float x0, y0, x1, y1;
        int px0, py0, px1, py1; // covered pixels [px0, px1) x [py0, py1)
    } cases[] = {
        {2, 3, 6, 5, 2, 3, 6, 5},
        {2.4f, 3.4f, 6.4f, 5.4f, 2, 3, 6, 5},
        {2.5f, 3.5f, 6.5f, 5.5f, 2, 3, 6, 5},
        {2.6f, 3.6f, 6.4f, 5.6f, 3, 4, 6, 6},
        {-5, -5, 3, 2, 0, 0, 3, 2}, // clipped at the target's edges
        {14, 14, 40, 40, 14, 14, 16, 16},
        {4, 4, 4.4f, 9, 0, 0, 0, 0}, // narrower than a pixel centre
    };
    TestDevice device(16, 16);
    device.SetRendererStates();
    for (const Case& c : cases)
    {
        device.Clear(0);
        device.FillRect(c.x0, c.y0, c.x1, c.y1, 0xFFFFFFFF);
        auto pixels = device.Read();
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
            {
                bool covered = x >= c.px0 && x < c.px1 && y >= c.py0 && y < c.py1;
                ASSERT_EQ(pixels[y * 16 + x], covered ? 0xFFFFFFFFu : 0u)
                    << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1 << " at " << x << "," << y;
            }
    }
}

TEST(Rasterizer, SlantedTrianglesFollowTheTopLeftRule)
{
    // Every edge runs through pixel centres: the top and left edges are the
    // triangle's, the slanted bottom-right edge is not (pixels with x + y = 8
    // stay clear). Rectangles take a shortcut; triangles do not.
    TestDevice device(16, 16);
    device.SetRendererStates();
    device.Clear(0);
    const DWORD white = 0xFFFFFFFF;
    ColoredVertex triangle[3] = {{0.5f, 0.5f, 0, white}, {8.5f, 0.5f, 0, white}, {0.5f, 8.5f, 0, white}};
    device->SetTexture(0, nullptr);
    device->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(ColoredVertex)), D3D_OK);
    auto pixels = device.Read();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(pixels[y * 16 + x], x + y < 8 ? white : 0u) << x << "," << y;
}

// Screen positions in 1/16 pixel, pixel centres at whole pixels: pixel
// (x, y) is covered when every edge, turned clockwise, has it inside, or on
// it for a top or left edge. Checked against each edge on its own for every
// pixel, over triangles of every shape: slivers, corners on pixel centres,
// a middle corner on a row, edges beyond the target.
TEST(Rasterizer, TrianglesCoverThePixelsTheirEdgesTake)
{
    struct Screen
    {
        float x, y, z, rhw;
        DWORD color;
    };
    const int size = 40;
    TestDevice device(size, size);
    device.SetRendererStates();
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetTexture(0, nullptr);
    device->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    uint32_t seed = 12345;
    const auto next = [&](int range)
    {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % uint32_t(range));
    };
    for (int n = 0; n < 300; ++n)
    {
        int64_t X[3], Y[3];
        for (int i = 0; i < 3; ++i)
        {
            // Every third on whole pixels, the rest anywhere, some outside.
            const int step = n % 3 == 0 ? 16 : 1;
            X[i] = int64_t(next((size + 8) * 16 / step) * step) - 4 * 16;
            Y[i] = int64_t(next((size + 8) * 16 / step) * step) - 4 * 16;
        }
        if (n % 5 == 1)
            Y[1] = Y[1] / 16 * 16; // a corner on a row
        Screen v[3];
        for (int i = 0; i < 3; ++i)
            v[i] = {float(X[i]) / 16, float(Y[i]) / 16, 0, 1, 0xFFFFFFFF};
        device.Clear(0xFF000000);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(Screen)), D3D_OK);
        const std::vector<uint32_t> pixels = device.Read();
        int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
        if (area < 0)
        {
            std::swap(X[1], X[2]);
            std::swap(Y[1], Y[2]);
        }
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
            {
                bool inside = area != 0;
                for (int i = 0; i < 3 && inside; ++i)
                {
                    const int j = (i + 1) % 3;
                    const int64_t dx = X[j] - X[i], dy = Y[j] - Y[i];
                    const int64_t e = dx * (16 * y - Y[i]) - dy * (16 * x - X[i]);
                    const bool topOrLeft = dy < 0 || (dy == 0 && dx > 0);
                    inside = e > 0 || (e == 0 && topOrLeft);
                }
                ASSERT_EQ(pixels[size_t(y) * size + x], inside ? 0xFFFFFFFFu : 0xFF000000u)
                    << "triangle " << n << " at " << x << "," << y;
            }
    }
}

TEST(Rasterizer, SharedEdgesAreDrawnOnce)
{
    // Half-transparent triangles meeting along shared edges: a pixel drawn
    // twice would come out darker, a pixel of an edge that belongs to no
    // triangle would be missing. The quads lie one above the other, each as
    // two triangles, with their horizontal edges through pixel centres.
    constexpr DWORD grey = 0x80FFFFFF;
    auto quad = [](float x0, float y0, float x1, float y1)
    {
        return std::vector<ColoredVertex>{{x0, y0, 0, grey}, {x1, y0, 0, grey}, {x1, y1, 0, grey},
                                          {x0, y0, 0, grey}, {x1, y1, 0, grey}, {x0, y1, 0, grey}};
    };
    std::vector<ColoredVertex> stacked = quad(4.5f, 2.5f, 20.5f, 10.5f);
    for (const ColoredVertex& v : quad(4.5f, 10.5f, 20.5f, 18.5f))
        stacked.push_back(v);
    const struct Case
    {
        const char* what;
        D3DPRIMITIVETYPE type;
        UINT primitives;
        std::vector<ColoredVertex> vertices;
        int drawn; // pixels, or -1: more than 500
    } cases[] = {
        {"fan",
         D3DPT_TRIANGLEFAN,
         4,
         {{16, 16, 0, grey},
          {3, 2, 0, grey},
          {29, 5, 0, grey},
          {30, 27, 0, grey},
          {4, 30, 0, grey},
          {3, 2, 0, grey}},
         -1},
        {"stacked quads", D3DPT_TRIANGLELIST, 4, stacked, 16 * 16},
    };
    TestDevice device(32, 32);
    device.SetRendererStates();
    device->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        device.Clear(0xFF000000);
        ASSERT_EQ(device->DrawPrimitiveUP(c.type, c.primitives, c.vertices.data(), sizeof(ColoredVertex)),
                  D3D_OK);
        auto pixels = device.Read();
        int drawn = 0;
        for (uint32_t p : pixels)
        {
            ASSERT_TRUE(p == 0xFF000000u || p == 0xBF808080u) << std::hex << p;
            drawn += p != 0xFF000000u;
        }
        if (c.drawn < 0)
            EXPECT_GT(drawn, 500);
        else
            EXPECT_EQ(drawn, c.drawn);
    }
}

TEST(Rasterizer, ViewportClipsDrawingAndClear)
{
    TestDevice device(16, 16);
    device.SetRendererStates();
    device.Clear(0xFF000000);
    D3DVIEWPORT8 viewport{4, 5, 6, 3, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&viewport), D3D_OK);
    device.FillRect(0, 0, 16, 16, 0xFFFF0000);
    D3DRECT rect{0, 0, 5, 16};
    ASSERT_EQ(device->Clear(1, &rect, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
    auto pixels = device.Read();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            bool inside = x >= 4 && x < 10 && y >= 5 && y < 8;
            uint32_t expected = !inside ? 0xFF000000u : (x < 5 ? 0xFF00FF00u : 0xFFFF0000u);
            ASSERT_EQ(pixels[y * 16 + x], expected) << x << "," << y;
        }
    // A viewport beyond the target is refused.
    D3DVIEWPORT8 tooLarge{10, 0, 7, 16, 0.0f, 1.0f};
    EXPECT_EQ(device->SetViewport(&tooLarge), D3DERR_INVALIDCALL);
}

// Vertices millions of pixels away are clipped, not the primitive dropped.
TEST(Rasterizer, FarVerticesAreClipped)
{
    TestDevice device(16, 16);
    device.SetRendererStates();
    device.SetBlend(D3DBLEND_ONE, D3DBLEND_ZERO);
    device.Clear(0);
    device.FillRect(-1.0e8f, -1.0e8f, 4, 1.0e8f, 0xFFFF0000);
    device.Lines(D3DPT_LINELIST, {{-3.0e9f, 10, 0, 0xFF00FF00}, {3.0e9f, 10, 0, 0xFF00FF00}});
    device.Lines(D3DPT_LINELIST, {{12, -1.0e7f, 0, 0xFF0000FF}, {12, 1.0e7f, 0, 0xFF0000FF}});
    // A triangle with one far corner: its near edge runs from (8, 2) to (8, 6).
    ColoredVertex fan[3] = {{8, 2, 0, 0xFFFFFFFF}, {5.0e7f, 4, 0, 0xFFFFFFFF}, {8, 6, 0, 0xFFFFFFFF}};
    device->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, fan, sizeof(ColoredVertex)), D3D_OK);
    auto pixels = device.Read();
    auto at = [&](int x, int y) { return pixels[size_t(y) * 16 + x]; };
    EXPECT_EQ(at(0, 0), 0xFFFF0000u);
    EXPECT_EQ(at(3, 15), 0xFFFF0000u);
    EXPECT_EQ(at(4, 0), 0u);
    EXPECT_EQ(at(0, 10), 0xFF00FF00u);
    EXPECT_EQ(at(15, 10), 0xFF00FF00u);
    EXPECT_EQ(at(12, 0), 0xFF0000FFu);
    EXPECT_EQ(at(12, 15), 0xFF0000FFu);
    EXPECT_EQ(at(8, 4), 0xFFFFFFFFu);
    EXPECT_EQ(at(15, 4), 0xFFFFFFFFu);
    EXPECT_EQ(at(7, 4), 0u);
    EXPECT_EQ(at(10, 1), 0u);
    // Not a number stays undrawn.
    device.Clear(0);
    device.FillRect(0, 0, std::nanf(""), 8, 0xFFFF0000);
    EXPECT_EQ(device.At(1, 1), 0u);
}

TEST(Rasterizer, LinesLeaveOutTheirLastPixel)
{
    struct Case
    {
        D3DPRIMITIVETYPE type;
        std::vector<ColoredVertex> vertices;
        std::vector<std::pair<int, int>> pixels;
    } cases[] = {
        {D3DPT_LINELIST, {{1, 2, 0, ~0u}, {5, 2, 0, ~0u}}, {{1, 2}, {2, 2}, {3, 2}, {4, 2}}},
        {D3DPT_LINELIST, {{5, 2, 0, ~0u}, {1, 2, 0, ~0u}}, {{5, 2}, {4, 2}, {3, 2}, {2, 2}}},
        {D3DPT_LINELIST, {{3, 1, 0, ~0u}, {3, 4, 0, ~0u}}, {{3, 1}, {3, 2}, {3, 3}}},
        {D3DPT_LINELIST, {{0, 0, 0, ~0u}, {4, 2, 0, ~0u}}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {D3DPT_LINESTRIP,
         {{1, 1, 0, ~0u}, {4, 1, 0, ~0u}, {4, 3, 0, ~0u}, {1, 3, 0, ~0u}, {1, 1, 0, ~0u}},
         {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {4, 2}, {4, 3}, {3, 3}, {2, 3}, {1, 3}, {1, 2}}},
    };
    TestDevice device(8, 8);
    device.SetRendererStates();
    for (const Case& c : cases)
    {
        device.Clear(0);
        device.Lines(c.type, c.vertices);
        auto pixels = device.Read();
        std::vector<uint32_t> expected(64, 0);
        for (auto [x, y] : c.pixels)
            expected[y * 8 + x] = 0xFFFFFFFF;
        EXPECT_EQ(pixels, expected) << "case starting at " << c.vertices[0].x << "," << c.vertices[0].y;
    }
}

TEST(Rasterizer, ColoursAreInterpolatedAcrossTheQuad)
{
    TestDevice device(256, 2);
    device.SetRendererStates();
    device.Clear(0);
    ColoredVertex v[4] = {
        {0, 0, 0, 0xFF000000}, {256, 0, 0, 0xFFFF00FF}, {256, 2, 0, 0xFFFF00FF}, {0, 2, 0, 0xFF000000}};
    device->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(ColoredVertex)), D3D_OK);
    auto pixels = device.Read();
    for (int x = 0; x < 256; ++x)
    {
        // The pixel centre lies (x + 0.5) / 256 of the way across.
        uint32_t c = uint32_t(std::floor(255.0 * (x + 0.5) / 256.0 + 0.5));
        ASSERT_EQ(pixels[x], 0xFF000000u | c << 16 | c) << x;
        ASSERT_EQ(pixels[256 + x], pixels[x]);
    }
}

TEST(Rasterizer, TextureStageOperations)
{
    // Texel 0x80204060, vertex colour 0xC0FF8040.
    struct Case
    {
        bool texture;
        D3DTEXTUREOP colorOp;
        DWORD arg1, arg2;
        uint32_t expected;
    } cases[] = {
        {false, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xC0FF8040}, // no texture: opaque white
        {true, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x60202018},
        {true, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x60204060},
        // The renderer's mode 1: the texture's shape filled with the vertex colour.
        {true, D3DTOP_BLENDFACTORALPHA, D3DTA_DIFFUSE, D3DTA_TEXTURE, 0x60FF8040},
    };
    TestDevice device(4, 4);
    device.SetRendererStates();
    device.SetBlend(D3DBLEND_ONE, D3DBLEND_ZERO);
    IDirect3DTexture8* texture = device.MakeTexture(1, 1, {0x80204060});
    for (const Case& c : cases)
    {
        device->SetTexture(0, c.texture ? texture : nullptr);
        device->SetTextureStageState(0, D3DTSS_COLOROP, c.colorOp);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, c.arg1);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, c.arg2);
        device.Clear(0);
        device.TexturedRect(0, 0, 4, 4, 0xC0FF8040);
        EXPECT_EQ(device.At(1, 2), c.expected) << c.colorOp;
    }
    device->SetTexture(0, nullptr);
    texture->Release();
}

// An 8x8 texture whose levels are red, green, blue and white, in turn.
IDirect3DTexture8* LevelColouredTexture(TestDevice& device)
{
    IDirect3DTexture8* texture = device.MakeTexture(8, 8, std::vector<uint32_t>(64, 0xFFFF0000), 4);
    const uint32_t colors[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    for (UINT level = 1; level < 4; ++level)
    {
        D3DLOCKED_RECT locked;
        EXPECT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
        UINT size = 8 >> level;
        for (UINT y = 0; y < size; ++y)
            for (UINT x = 0; x < size; ++x)
                static_cast<uint32_t*>(locked.pBits)[y * (locked.Pitch / 4) + x] = colors[level];
        texture->UnlockRect(level);
    }
    return texture;
}

TEST(Rasterizer, MinificationChoosesMipLevels)
{
    TestDevice device(8, 8);
    device.SetRendererStates();
    device.SetBlend(D3DBLEND_ONE, D3DBLEND_ZERO);
    IDirect3DTexture8* texture = LevelColouredTexture(device);
    device->SetTexture(0, texture);
    struct Case
    {
        DWORD mipFilter;
        float size; // on screen
        uint32_t expected;
    } cases[] = {
        {D3DTEXF_POINT, 8, 0xFFFF0000},
        {D3DTEXF_POINT, 4, 0xFF00FF00},
        {D3DTEXF_POINT, 2, 0xFF0000FF},
        {D3DTEXF_POINT, 1, 0xFFFFFFFF},
        {D3DTEXF_NONE, 2, 0xFFFF0000},
        {D3DTEXF_POINT, 16, 0xFFFF0000},
        // 8 texels over 6 pixels: a third of a level down, 106/256 of level 1.
        {D3DTEXF_LINEAR, 6, 0xFF956A00},
    };
    for (const Case& c : cases)
    {
        device->SetTextureStageState(0, D3DTSS_MIPFILTER, c.mipFilter);
        device.Clear(0);
        device.TexturedRect(0, 0, c.size, c.size, 0xFFFFFFFF);
        EXPECT_EQ(device.At(0, 0), c.expected) << c.mipFilter << " " << c.size;
    }
    device->SetTexture(0, nullptr);
    texture->Release();
}

// Rectangles of one state share a sampler while their scale stays the same:
// one queue of sprites of several sizes still samples each from its level.
TEST(Rasterizer, RectanglesOfOneQueueKeepTheirOwnLevels)
{
    TestDevice device(32, 8);
    device.SetRendererStates();
    device.SetBlend(D3DBLEND_ONE, D3DBLEND_ZERO);
    device->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_POINT);
    IDirect3DTexture8* texture = LevelColouredTexture(device);
    device->SetTexture(0, texture);
    device.Clear(0);
    const struct
    {
        float x, size;
        uint32_t expected;
    } cases[] = {{0, 8, 0xFFFF0000},  {8, 4, 0xFF00FF00},  {12, 4, 0xFF00FF00},
                 {16, 2, 0xFF0000FF}, {20, 1, 0xFFFFFFFF}, {24, 8, 0xFFFF0000}};
    for (const auto& c : cases)
        device.TexturedRect(c.x, 0, c.x + c.size, c.size, 0xFFFFFFFF);
    std::vector<uint32_t> frame = device.Read();
    for (const auto& c : cases)
        EXPECT_EQ(frame[size_t(c.x)], c.expected) << "at " << c.x;
    device->SetTexture(0, nullptr);
    texture->Release();
}

TEST(Rasterizer, DepthTestsOnlyWithADepthSurface)
{
    for (bool depth : {false, true})
    {
        TestDevice device(8, 8, D3DFMT_A8R8G8B8, depth);
        device.SetRendererStates();
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
        device.SetBlend(D3DBLEND_ONE, D3DBLEND_ZERO);
        DWORD flags = D3DCLEAR_TARGET | (depth ? D3DCLEAR_ZBUFFER : 0);
        ASSERT_EQ(device->Clear(0, nullptr, flags, 0, 1.0f, 0), D3D_OK);
        ColoredVertex nearQuad[4] = {{0, 0, 0.25f, 0xFFFF0000},
                                     {8, 0, 0.25f, 0xFFFF0000},
                                     {8, 8, 0.25f, 0xFFFF0000},
                                     {0, 8, 0.25f, 0xFFFF0000}};
        ColoredVertex farQuad[4] = {{0, 0, 0.5f, 0xFF00FF00},
                                    {8, 0, 0.5f, 0xFF00FF00},
                                    {8, 8, 0.5f, 0xFF00FF00},
                                    {0, 8, 0.5f, 0xFF00FF00}};
        device->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        // The projection maps z to -z; draw with the identity instead.
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        D3DXMATRIX flip;
        D3DXMatrixScaling(&flip, 1.0f, 1.0f, -1.0f);
        D3DXMATRIX projection;
        device->GetTransform(D3DTS_PROJECTION, &projection);
        D3DXMATRIX keepDepth = flip * projection;
        device->SetTransform(D3DTS_PROJECTION, &keepDepth);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, nearQuad, sizeof(ColoredVertex)), D3D_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, farQuad, sizeof(ColoredVertex)), D3D_OK);
        EXPECT_EQ(device.At(4, 4), depth ? 0xFFFF0000u : 0xFF00FF00u) << depth;
        // Clearing depth without a depth surface is refused.
        EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0),
                  depth ? D3D_OK : D3DERR_INVALIDCALL);
    }
}

// A busy frame: rotated and scaled sprites, gradients, every blend mode,
// lines and circles.
std::vector<uint32_t> BusyFrame(unsigned threads)
{
    D3D8StandIn::SetThreadCount(threads);
    D3D8StandIn::SetThreadAdaptation(false);
    TestDevice device(320, 240, D3DFMT_X8R8G8B8);
    device.SetRendererStates();
    device.Clear(0xFF203040);
    std::vector<uint32_t> pixels(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            pixels[y * 64 + x] = uint32_t((x * 4) << 24 | (y * 4) << 16 | ((x + y) * 2) << 8 | 0x40);
    IDirect3DTexture8* texture = device.MakeTexture(64, 64, pixels, 0);
    D3DXFilterTexture(texture, nullptr, 0, D3DX_DEFAULT);
    const D3DBLEND modes[][2] = {
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},  {D3DBLEND_SRCALPHA, D3DBLEND_ONE},
        {D3DBLEND_DESTCOLOR, D3DBLEND_INVSRCALPHA}, {D3DBLEND_DESTCOLOR, D3DBLEND_ONE},
        {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO},        {D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR}};
    for (int i = 0; i < 60; ++i)
    {
        device.SetBlend(modes[i % 6][0], modes[i % 6][1]);
        device->SetTexture(0, texture);
        D3DXMATRIX scale, rotate, move, world;
        float size = 8.0f + float(i % 7) * 9.0f;
        D3DXMatrixScaling(&scale, 1.0f + float(i % 3) * 0.3f, 1.0f, 1.0f);
        D3DXMatrixRotationZ(&rotate, float(i) * 0.37f);
        D3DXMatrixTranslation(&move, float((i * 53) % 320), float((i * 31) % 240), 0.0f);
        world = scale * rotate * move;
        device->SetTransform(D3DTS_WORLD, &world);
        DWORD color = 0xFF000000u | uint32_t(i * 4111) % 0xFFFFFFu | uint32_t(128 + i) << 24;
        device.TexturedRect(-size, -size, size, size, color);
    }
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    device->SetTransform(D3DTS_WORLD, &identity);
    device.SetBlend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    for (int i = 0; i < 40; ++i)
    {
        float a = float(i) * 0.157f;
        device.Lines(D3DPT_LINELIST, {{160, 120, 0, 0xFFFFFFFF},
                                      {160 + 150 * std::cos(a), 120 + 110 * std::sin(a), 0, 0x80FF0000}});
    }
    device->SetTexture(0, nullptr);
    texture->Release();
    auto frame = device.Read();
    D3D8StandIn::SetThreadCount(0);
    D3D8StandIn::SetThreadAdaptation(true);
    return frame;
}

// A sprite frame: axis-aligned sprites on and between pixel centres, white
// and tinted, in the blend modes of the scene, partly off the target; and
// lines whose ends lie far outside it.
std::vector<uint32_t> SpriteFrame(unsigned threads)
{
    D3D8StandIn::SetThreadCount(threads);
    D3D8StandIn::SetThreadAdaptation(false);
    TestDevice device(400, 300, D3DFMT_X8R8G8B8);
    device.SetRendererStates();
    device.Clear(0xFF302010);
    std::vector<uint32_t> pixels(32 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
        {
            int dx = 2 * x - 31, dy = 2 * y - 31, d = dx * dx + dy * dy;
            uint32_t alpha = d < 400 ? 255 : (d > 1000 ? 0 : uint32_t(255 * (1000 - d) / 600));
            pixels[y * 32 + x] = alpha << 24 | uint32_t(x * 8) << 16 | uint32_t(y * 8) << 8 | 0x80;
        }
    IDirect3DTexture8* texture = device.MakeTexture(32, 32, pixels);
    device->SetTexture(0, texture);
    const D3DBLEND modes[][2] = {{D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
                                 {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
                                 {D3DBLEND_SRCALPHA, D3DBLEND_ONE},
                                 {D3DBLEND_ONE, D3DBLEND_ZERO},
                                 {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO}};
    for (int i = 0; i < 400; ++i)
    {
        device.SetBlend(modes[i % 5][0], modes[i % 5][1]);
        float x = float((i * 97) % 440) - 20.0f, y = float((i * 61) % 340) - 20.0f;
        if (i % 3 == 1)
        {
            x += 0.25f * float(i % 4);
            y += 0.5f;
        }
        float size = i % 7 == 0 ? 48.0f : 32.0f;
        DWORD color = i % 2 ? 0xFFFFFFFFu : (0x80000000u | uint32_t(i * 2654435761u) >> 8);
        device.TexturedRect(x, y, x + size, y + size, color);
    }
    // Point sampled and enlarged: texel columns repeat.
    device.SetBlend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
    for (int i = 0; i < 40; ++i)
    {
        float x = float((i * 89) % 400) - 10.0f, y = float((i * 53) % 300) - 10.0f;
        float size = i % 2 ? 64.0f : 48.0f;
        DWORD color = i % 3 ? 0xFFFFFFFFu : 0xA0FF8040u;
        device.TexturedRect(x, y, x + size, y + size, color);
    }
    for (int i = 0; i < 12; ++i)
    {
        float a = float(i) * 0.53f;
        float far = 3.0e6f + float(i) * 1.0e5f;
        device.Lines(D3DPT_LINELIST, {{200 - far * std::cos(a), 150 - far * std::sin(a), 0, 0xC0FFFFFF},
                                      {200 + far * std::cos(a), 150 + far * std::sin(a), 0, 0x80FF8000}});
    }
    device->SetTexture(0, nullptr);
    texture->Release();
    auto frame = device.Read();
    D3D8StandIn::SetThreadCount(0);
    D3D8StandIn::SetThreadAdaptation(true);
    return frame;
}

// Every kernel width the processor has, forced in turn, on one and on
// several threads: the same bytes.
TEST(Rasterizer, SpriteFramesAreTheSameOnEveryThreadCountAndKernelWidth)
{
    std::vector<unsigned> widths = D3D8StandIn::KernelWidths();
    ASSERT_FALSE(widths.empty());
    EXPECT_EQ(widths.front(), 128u);
    EXPECT_FALSE(D3D8StandIn::SetKernelWidth(64));
    for (unsigned width : widths)
    {
        ASSERT_TRUE(D3D8StandIn::SetKernelWidth(width));
        for (unsigned threads : {1u, 8u, 3u})
        {
            auto frame = SpriteFrame(threads);
            EXPECT_EQ(Checksum(frame), 0x24e380215cafaab6ull)
                << width << " bits, " << threads << " threads: " << std::hex << Checksum(frame);
        }
        auto busy = BusyFrame(8);
        EXPECT_EQ(Checksum(busy), 0x11d521b07100e360ull) << width << " bits";
    }
    D3D8StandIn::SetKernelWidth(0);
}

// Bins of one row, of a few, the old fixed bands (a quarter of a thread's
// share), one bin for the whole target, and cache-sized ones: the same bytes.
TEST(Rasterizer, BinsOfAnyHeightGiveTheSameFrames)
{
    for (unsigned rows : {1u, 7u, 300u / 32u, 300u, 0u})
    {
        D3D8StandIn::SetBinRows(rows);
        for (unsigned threads : {1u, 8u})
            EXPECT_EQ(Checksum(SpriteFrame(threads)), 0x24e380215cafaab6ull) << rows << " rows, " << threads;
        EXPECT_EQ(Checksum(BusyFrame(4)), 0x11d521b07100e360ull) << rows << " rows";
    }
    D3D8StandIn::SetBinRows(0);
}

// The workers drawing the queue while it grows, handed every command on its
// own, a few at a time, or in the usual batches, with bins of any height,
// taken over from a worker that lags or all kept by the one worker of two
// threads: the same bytes as one thread drawing it at the end.
TEST(Rasterizer, QueuesDrawnWhileTheyGrowGiveTheSameFrames)
{
    for (unsigned commands : {1u, 5u, 64u, 0u})
    {
        D3D8StandIn::SetBatchCommands(commands);
        for (unsigned rows : {1u, 13u, 0u})
        {
            D3D8StandIn::SetBinRows(rows);
            for (unsigned threads : {8u, 3u, 2u})
                EXPECT_EQ(Checksum(SpriteFrame(threads)), 0x24e380215cafaab6ull)
                    << commands << " commands, " << rows << " rows, " << threads << " threads";
            EXPECT_EQ(Checksum(BusyFrame(8)), 0x11d521b07100e360ull)
                << commands << " commands, " << rows << " rows";
        }
    }
    D3D8StandIn::SetBinRows(0);
    D3D8StandIn::SetBatchCommands(0);
}

TEST(Rasterizer, FramesAreTheSameOnEveryRunThreadCountAndMachine)
{
    auto single = BusyFrame(1);
    auto many = BusyFrame(8);
    auto again = BusyFrame(3);
    EXPECT_EQ(single, many);
    EXPECT_EQ(single, again);
    // The same bytes on any machine: a change here means every reference
    // image changes too.
    EXPECT_EQ(Checksum(single), 0x11d521b07100e360ull) << std::hex << Checksum(single);
}
} // namespace
