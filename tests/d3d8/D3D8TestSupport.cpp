/*
 * Implements TestDevice, a windowed Direct3D 8 HAL device with a lockable back buffer that tests
 * draw into and read back, together with an FNV-1a checksum over pixel arrays. The constructor
 * throws std::runtime_error if Direct3D or the device cannot be created. The other helpers report
 * failed calls through gtest EXPECT checks and carry on. SetRendererStates fixes lighting, depth,
 * blending, filtering and the 2D projection. Read copies the render target into an A8R8G8B8 image
 * surface, so pixels compare as 0xAARRGGBB whatever the back buffer format is.
 */
#include "tests/d3d8/D3D8TestSupport.h"
#include <gtest/gtest.h>
#include <stdexcept>

namespace D3D8Test
{
TestDevice::TestDevice(UINT width_, UINT height_, D3DFORMAT format, bool depth, HWND window)
    : width(width_), height(height_)
{
    d3d = Direct3DCreate8(D3D_SDK_VERSION);
    if (!d3d)
        throw std::runtime_error("Direct3DCreate8");
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = format;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = depth;
    // Only used when depth is true.
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    // Needed so that the back buffer can be locked or copied for reading.
    pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    if (d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device) !=
        D3D_OK)
        throw std::runtime_error("CreateDevice");
}

TestDevice::~TestDevice()
{
    // Releases the device before the Direct3D object that created it.
    if (device)
        device->Release();
    if (d3d)
        d3d->Release();
}

void TestDevice::SetRendererStates()
{
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // The projection covers the whole target, using the size given to the constructor.
    SetProjection2D(float(width), float(height));
}

// World and view are set to identity so that vertex x and y are pixel coordinates. The projection
// maps x from 0.5 to w + 0.5 onto clip space -1 to 1. Because bottom is h + 0.5 and top is 0.5, y
// grows downwards on screen.
void TestDevice::SetProjection2D(float w, float h)
{
    D3DXMATRIX identity, projection;
    D3DXMatrixIdentity(&identity);
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetTransform(D3DTS_VIEW, &identity);
    // The renderer's half-pixel offset: texel and pixel centres line up.
    D3DXMatrixOrthoOffCenterRH(&projection, 0.5f, w + 0.5f, h + 0.5f, 0.5f, 0.0f, 1.0f);
    device->SetTransform(D3DTS_PROJECTION, &projection);
}

void TestDevice::SetBlend(D3DBLEND source, D3DBLEND destination)
{
    device->SetRenderState(D3DRS_SRCBLEND, source);
    device->SetRenderState(D3DRS_DESTBLEND, destination);
}

// Fills only level 0. Other levels are left to the caller, as the filter test does with
// D3DXFilterTexture. Rows are written using Pitch / 4 because locked rows may be padded. The
// caller releases the texture.
IDirect3DTexture8* TestDevice::MakeTexture(UINT w, UINT h, const std::vector<uint32_t>& pixels, UINT levels)
{
    IDirect3DTexture8* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(w, h, levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x)
            static_cast<uint32_t*>(locked.pBits)[y * (locked.Pitch / 4) + x] = pixels[y * w + x];
    texture->UnlockRect(0);
    return texture;
}

void TestDevice::FillRect(float x0, float y0, float x1, float y1, DWORD color)
{
    // Four corners in fan order, so two triangles cover the rectangle.
    ColoredVertex v[4] = {{x0, y0, 0, color}, {x1, y0, 0, color}, {x1, y1, 0, color}, {x0, y1, 0, color}};
    // Unbinds any texture so that only the diffuse colour is drawn.
    device->SetTexture(0, nullptr);
    device->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(ColoredVertex)), D3D_OK);
}

void TestDevice::TexturedRect(float x0, float y0, float x1, float y1, DWORD color, float u0, float v0,
                              float u1, float v1)
{
    TexturedVertex v[4] = {{x0, y0, 0, color, u0, v0},
                           {x1, y0, 0, color, u1, v0},
                           {x1, y1, 0, color, u1, v1},
                           {x0, y1, 0, color, u0, v1}};
    // Uses whichever texture the caller has bound to stage 0.
    device->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(TexturedVertex)), D3D_OK);
}

void TestDevice::Lines(D3DPRIMITIVETYPE type, const std::vector<ColoredVertex>& vertices)
{
    device->SetTexture(0, nullptr);
    device->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    // A line list uses two vertices per line, and a strip draws one line for each vertex after the
    // first. For example, 5 vertices give 2 lines as a list and 4 as a strip.
    UINT count = type == D3DPT_LINELIST ? UINT(vertices.size() / 2) : UINT(vertices.size() - 1);
    EXPECT_EQ(device->DrawPrimitiveUP(type, count, vertices.data(), sizeof(ColoredVertex)), D3D_OK);
}

void TestDevice::Clear(DWORD color)
{
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, color, 1.0f, 0), D3D_OK);
}

std::vector<uint32_t> TestDevice::Read()
{
    IDirect3DSurface8* target = nullptr;
    EXPECT_EQ(device->GetRenderTarget(&target), D3D_OK);
    D3DSURFACE_DESC desc;
    target->GetDesc(&desc);
    IDirect3DSurface8* image = nullptr;
    // D3DXLoadSurfaceFromSurface with no filter converts the target's format into A8R8G8B8. For
    // example, an X8R8G8B8 clear of 0x00123456 reads back as 0xFF123456.
    EXPECT_EQ(device->CreateImageSurface(desc.Width, desc.Height, D3DFMT_A8R8G8B8, &image), D3D_OK);
    EXPECT_EQ(
        D3DXLoadSurfaceFromSurface(image, nullptr, nullptr, target, nullptr, nullptr, D3DX_FILTER_NONE, 0),
        D3D_OK);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(image->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    std::vector<uint32_t> pixels(size_t(desc.Width) * desc.Height);
    for (UINT y = 0; y < desc.Height; ++y)
        for (UINT x = 0; x < desc.Width; ++x)
            pixels[y * desc.Width + x] =
                static_cast<const uint32_t*>(locked.pBits)[y * (locked.Pitch / 4) + x];
    image->UnlockRect();
    image->Release();
    // Drops the reference that GetRenderTarget added.
    target->Release();
    return pixels;
}

uint64_t Checksum(const std::vector<uint32_t>& pixels)
{
    // The 64-bit FNV-1a offset basis. Each pixel feeds its four bytes low byte first, each XORed
    // in and then multiplied by the FNV prime, so the result does not depend on the machine's byte
    // order.
    uint64_t hash = 14695981039346656037ull;
    for (uint32_t p : pixels)
        for (int i = 0; i < 4; ++i)
        {
            hash ^= (p >> (8 * i)) & 255;
            hash *= 1099511628211ull;
        }
    return hash;
}
} // namespace D3D8Test
