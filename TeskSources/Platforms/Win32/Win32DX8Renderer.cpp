/*
 * Implements the platform renderer over Direct3D 8 for 2D drawing. Init makes one DX8Device per
 * adapter and places it in the slot the video system gives for its monitor. Windows are matched to
 * devices by monitor, and a context's MakeCurrent selects the device that every draw goes to.
 * Draws send user-memory vertices through DrawPrimitiveUP under world and projection transforms
 * saved on a shared heap stack. Clipping is kept in the depth buffer, and the current texture and
 * render-target texture are held with reference counts through HoldTexture.
 */
#include "TeskSources/Platforms/Win32/Win32DX8Renderer.h"
#include "Common/Math.h"
#include "Common/Diagnostics.h"
#include "Common/Texture.h"
#include "Common/TextureManager.h"
#include "Platforms/Win32/WinApi.h"
#include "TeskSources/Common/GameRenderWindow.h"
#include "TeskSources/Platforms/Win32/Win32DX8Device.h"
#include "TeskSources/Platforms/Win32/Win32DX8RenderContext.h"
#include "TeskSources/Platforms/Win32/Win32VideoSystem.h"
#include <algorithm>
#include <cmath>
#include <new>

namespace
{
// The vertex structs below must match these flags field for field: position, diffuse colour, then
// one texture coordinate.
const uint32_t FVF_COLOURED = D3DFVF_XYZ | D3DFVF_DIFFUSE;
const uint32_t FVF_TEXTURED = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
const float DEGREES_TO_RADIANS = float(Qel::RadiansPerDegree);
// Above this a circle is no rounder on any screen, and the vertex array stays small.
const int MAX_CIRCLE_SEGMENTS = 4096;

struct ColouredVertex
{
    float x, y, z;
    uint32_t diffuse;
};

struct TexturedVertex
{
    float x, y, z;
    uint32_t diffuse;
    float u, v;
};

// Every vertex lies at z = 0, the depth that the clip mask is tested against.
ColouredVertex Coloured(const Qel::Vector2& p, const Qel::Color& color)
{
    return ColouredVertex{p.x, p.y, 0.0f, color.value};
}

// The part of a texture's storage its image covers.
Qel::Vector2 ImageExtent(const Qel::Texture* texture)
{
    // For example, a 100x50 image in 128x64 storage gives (0.78125, 0.78125). The texture must be
    // non-null.
    return Qel::Vector2(float(texture->width) / float(texture->texWidth),
                        float(texture->height) / float(texture->texHeight));
}

TexturedVertex Textured(const Qel::Vector2& p, const Qel::Color& color, const Qel::Vector2& uv,
                        const Qel::Vector2& extent)
{
    // Scaling by the extent makes 0..1 cover only the image; in that example, a u of 1 becomes
    // 0.78125.
    return TexturedVertex{p.x, p.y, 0.0f, color.value, uv.x * extent.x, uv.y * extent.y};
}

IDirect3DBaseTexture8* HandleOf(Qel::Texture* texture)
{
    // A null texture gives a null handle, which unbinds texture stage 0.
    return texture ? static_cast<IDirect3DBaseTexture8*>(
                         static_cast<IDirect3DTexture8*>(texture->GetSystemHandle()))
                   : nullptr;
}
} // namespace

PlatformRenderer* CreateDX8Renderer()
{
    // An allocation failure returns null rather than throwing an exception.
    return new (std::nothrow) DX8Renderer;
}

DX8Renderer::DX8Renderer() {}

DX8Renderer::~DX8Renderer()
{
    // Matrices left behind by unmatched pushes are freed here.
    for (D3DXMATRIX* matrix : transformStack)
        delete matrix;
    transformStack.clear();
}

DX8Device* DX8Renderer::GetCurrentDevice() const
{
    // Returns null when no device is at the index, as before Init or after Deinit empties the
    // list.
    return currentDevice < devices.size() ? devices[currentDevice] : nullptr;
}

IDirect3DDevice8* DX8Renderer::GetCurrentD3DDevice() const
{
    DX8Device* device = GetCurrentDevice();
    return device ? device->GetDevice() : nullptr;
}

void DX8Renderer::ResetViewport()
{
    // Only the viewport: a clip set by the game stays in force.
    GameRenderWindow* window = GameRenderWindowSubsystem.GetInstance();
    // The game window must exist, since it is read without a null check.
    SetViewport(Qel::IntVector2(0, 0), Qel::IntVector2(window->GetWidth(), window->GetHeight()));
}

void DX8Renderer::SetFVF(uint32_t fvf)
{
    // In Direct3D 8, SetVertexShader also accepts a fixed-function vertex format code. Every call
    // reaches the device; the cached value is only recorded.
    if (FAILED(GetCurrentD3DDevice()->SetVertexShader(fvf)))
        QEL_PANIC_AT(522, "DX8Renderer::SetFVF failed");
    currentFVF = fvf;
}

void DX8Renderer::Draw(D3DPRIMITIVETYPE type, unsigned count, const void* vertices, unsigned stride,
                       const char* name, int line)
{
    // Vertices come from caller memory. The draw is counted even when it fails, and the name and
    // line go into the panic text.
    HRESULT result = GetCurrentD3DDevice()->DrawPrimitiveUP(type, count, vertices, stride);
    ++drawCalls;
    if (FAILED(result))
        QEL_PANIC_AT(line, std::string("DX8Renderer::") + name + " failed");
}

void DX8Renderer::SetProjection2D(float left, float top, float right, float bottom)
{
    IDirect3DDevice8* device = GetCurrentD3DDevice();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetTransform(D3DTS_VIEW, &identity);
    D3DXMATRIX projection;
    // The half-pixel shift lines pixel centres up with texel centres under Direct3D 8. Bottom and
    // top are passed in that order, so with top 0 and bottom 600, y grows downwards. A z range of
    // 0 to 1 keeps z = 0 geometry inside the depth range.
    D3DXMatrixOrthoOffCenterRH(&projection, left + 0.5f, right + 0.5f, bottom + 0.5f, top + 0.5f, 0.0f, 1.0f);
    device->SetTransform(D3DTS_PROJECTION, &projection);
}

void DX8Renderer::DrawAabb2d(const Qel::Vector2& min, const Qel::Vector2& max, const Qel::Color& color,
                             bool filled)
{
    SetCurrentTexture(nullptr, 0);
    SetFVF(FVF_COLOURED);
    // Five corners are used so the outline closes on min. A filled box uses the first four as a
    // two-triangle fan; an outline draws four segments.
    ColouredVertex v[5] = {Coloured(min, color), Coloured(Qel::Vector2(max.x, min.y), color),
                           Coloured(max, color), Coloured(Qel::Vector2(min.x, max.y), color),
                           Coloured(min, color)};
    if (filled)
        Draw(D3DPT_TRIANGLEFAN, 2, v, sizeof(ColouredVertex), "DrawAabb2d", 721);
    else
        Draw(D3DPT_LINESTRIP, 4, v, sizeof(ColouredVertex), "DrawAabb2d", 721);
}

void DX8Renderer::DrawTexturedQuad2D(Qel::Texture* texture, const Qel::Vector2 positions[4],
                                     const Qel::Vector2 uvs[4], const Qel::Color colors[4], int mode)
{
    // Positions are taken in fan order. Each call sets the colour mode, then puts it back to 0 so
    // later draws modulate again.
    SetCurrentTexture(texture, 0);
    SetFVF(FVF_TEXTURED);
    SetTextureColorMode(mode);
    TexturedVertex v[4];
    Qel::Vector2 extent = ImageExtent(texture);
    for (int i = 0; i < 4; ++i)
        v[i] = Textured(positions[i], colors[i], uvs[i], extent);
    Draw(D3DPT_TRIANGLEFAN, 2, v, sizeof(TexturedVertex), "DrawTexturedQuad2D", 810);
    if (textureColorMode != 0)
        SetTextureColorMode(0);
}

void DX8Renderer::DrawTexturedRect2d(Qel::Texture* texture, const Qel::Vector2& min, const Qel::Vector2& max,
                                     const Qel::Vector2& uvMin, const Qel::Vector2& uvMax, float angleDegrees,
                                     const Qel::Vector2& scale, const Qel::Color& color, int mode)
{
    SetCurrentTexture(texture, 0);
    SetFVF(FVF_TEXTURED);
    SetTextureColorMode(mode);
    IDirect3DDevice8* device = GetCurrentD3DDevice();

    // Turn and scale about the rectangle's own centre, under the caller's
    // transform. Unturned and unscaled, that product is the caller's
    // transform itself (with a finite centre), so it is left as it is.
    Qel::Vector2 c = (min + max) * 0.5f;
    bool local = !(angleDegrees == 0.0f && scale.x == 1.0f && scale.y == 1.0f && std::isfinite(c.x) &&
                   std::isfinite(c.y));
    D3DXMATRIX world;
    if (local)
    {
        D3DXMATRIX toOrigin, scaling, rotation, back, turned;
        // The current world matrix is saved so it can be put back after the draw.
        device->GetTransform(D3DTS_WORLD, &world);
        D3DXMatrixTranslation(&toOrigin, -c.x, -c.y, 0.0f);
        D3DXMatrixScaling(&scaling, scale.x, scale.y, 1.0f);
        D3DXMatrixRotationZ(&rotation, angleDegrees * DEGREES_TO_RADIANS);
        D3DXMatrixTranslation(&back, c.x, c.y, 0.0f);
        // D3DX uses row vectors, so the product applies the steps left to right: move to the
        // origin, scale, turn, move back to the centre, then apply the caller's world. For min
        // (0,0), max (10,10) and 90 degrees, the corner (10,0) turns about (5,5) to (10,10).
        D3DXMatrixMultiply(&turned, &toOrigin, &scaling);
        D3DXMatrixMultiply(&turned, &turned, &rotation);
        D3DXMatrixMultiply(&turned, &turned, &back);
        D3DXMatrixMultiply(&turned, &turned, &world);
        device->SetTransform(D3DTS_WORLD, &turned);
    }

    Qel::Vector2 extent = ImageExtent(texture);
    // Corners go min, (max.x, min.y), max, (min.x, max.y), so the fan covers the rectangle with
    // two triangles.
    TexturedVertex v[4] = {
        Textured(min, color, uvMin, extent),
        Textured(Qel::Vector2(max.x, min.y), color, Qel::Vector2(uvMax.x, uvMin.y), extent),
        Textured(max, color, uvMax, extent),
        Textured(Qel::Vector2(min.x, max.y), color, Qel::Vector2(uvMin.x, uvMax.y), extent),
    };
    Draw(D3DPT_TRIANGLEFAN, 2, v, sizeof(TexturedVertex), "DrawTexturedRect2d", 480);
    // The saved world matrix is restored so the turn applies to this rectangle only.
    if (local)
        device->SetTransform(D3DTS_WORLD, &world);
    if (textureColorMode != 0)
        SetTextureColorMode(0);
}

void DX8Renderer::SetTextureColorMode(int mode)
{
    // The mode is cached, so repeating it costs no state changes. Values other than 0 and 1 are
    // recorded but set no states.
    if (mode == textureColorMode)
        return;
    textureColorMode = mode;
    IDirect3DDevice8* device = GetCurrentD3DDevice();
    if (mode == 0)
    {
        // Mode 0 multiplies the texture colour by the vertex colour.
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    }
    else if (mode == 1)
    {
        // The texture's shape filled with the vertex colour.
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BLENDFACTORALPHA);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    }
}

void DX8Renderer::Resize(uint32_t width, uint32_t height, bool fullscreen)
{
    if (!defaultRenderContext)
        return;
    // Only the default context is resized. Afterwards each device is polled and reset if it
    // reports itself lost.
    static_cast<DX8RenderContext*>(defaultRenderContext)->Resize(width, height, fullscreen);
    for (DX8Device* device : devices)
    {
        device->TestCooperativeLevel();
        if (device->IsLost())
            device->Reset();
    }
}

void DX8Renderer::GetViewport(Qel::IntVector2& origin, Qel::IntVector2& size)
{
    D3DVIEWPORT8 viewport = {};
    GetCurrentD3DDevice()->GetViewport(&viewport);
    origin = Qel::IntVector2(int(viewport.X), int(viewport.Y));
    size = Qel::IntVector2(int(viewport.Width), int(viewport.Height));
}

void DX8Renderer::SetViewport(const Qel::IntVector2& origin, const Qel::IntVector2& size)
{
    // A depth range of 0 to 1 matches the one SetProjection2D uses.
    D3DVIEWPORT8 viewport = {DWORD(origin.x), DWORD(origin.y), DWORD(size.x), DWORD(size.y), 0.0f, 1.0f};
    GetCurrentD3DDevice()->SetViewport(&viewport);
}

void DX8Renderer::SetClipRect(const Qel::IntVector2& origin, const Qel::IntVector2& size)
{
    // Geometry lies at z = 0: a depth of 0 outside the rectangle rejects it
    // there, 1 inside lets it pass. A rectangle over the whole window clips
    // nothing: depth testing goes off, and sprites keep their fast path.
    IDirect3DDevice8* device = GetCurrentD3DDevice();
    // The rectangle is stored even when it clips nothing, so ApplyClipRect always uses the latest
    // one.
    clipOrigin = origin;
    clipSize = size;
    if (ClipsWholeWindow(origin, size))
    {
        clipPending = false;
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        return;
    }
    // Depth writes stay off so drawn geometry never changes the mask. With LESS, z = 0 passes
    // against 1 inside the rectangle and fails against 0 outside it.
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    // A texture target has no depth buffer: the clip waits for the frame.
    clipPending = !ApplyClipRect();
}

bool DX8Renderer::ClipsWholeWindow(const Qel::IntVector2& origin, const Qel::IntVector2& size) const
{
    GameRenderWindow* window = GameRenderWindowSubsystem.GetInstance();
    // Sums are taken in 64 bits so large sizes cannot overflow. With an 800x600 window, origin
    // (0,0) and size (800,600) clip nothing, while origin (10,0) is a real clip. With no window,
    // every rectangle counts as a clip.
    return window && origin.x <= 0 && origin.y <= 0 && int64_t(origin.x) + size.x >= window->GetWidth() &&
           int64_t(origin.y) + size.y >= window->GetHeight();
}

bool DX8Renderer::ApplyClipRect()
{
    IDirect3DDevice8* device = GetCurrentD3DDevice();
    // The whole depth buffer is cleared to 0 first. If that fails, the current target is taken to
    // have no depth buffer and false is returned.
    if (FAILED(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.0f, 0)))
        return false;
    // Right and bottom are exclusive: origin (10,20) and size (100,50) give (10,20)-(110,70),
    // which is set to depth 1.
    D3DRECT rect = {LONG(clipOrigin.x), LONG(clipOrigin.y), LONG(clipOrigin.x + clipSize.x),
                    LONG(clipOrigin.y + clipSize.y)};
    device->Clear(1, &rect, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    return true;
}

void DX8Renderer::ClearScreen(const Qel::Color& color)
{
    IDirect3DDevice8* device = GetCurrentD3DDevice();
    // Only the colour target is cleared, so a clip mask in the depth buffer survives. The same
    // clear is tried twice before asserting.
    if (FAILED(device->Clear(0, nullptr, D3DCLEAR_TARGET, color.value, 1.0f, 0)) &&
        FAILED(device->Clear(0, nullptr, D3DCLEAR_TARGET, color.value, 1.0f, 0)))
        QEL_ASSERT_AT(316, false, "DX8Renderer::ClearScreen failed");
}

void DX8Renderer::MultiplyTransform(const Qel::Matrix32& m)
{
    IDirect3DDevice8* device = GetCurrentD3DDevice();
    D3DXMATRIX world;
    device->GetTransform(D3DTS_WORLD, &world);
    D3DXMATRIX local;
    D3DXMatrixIdentity(&local);
    // The 2x3 affine matrix goes into a 4x4 one: the linear part at the top left and the
    // translation in the fourth row, as D3DX row vectors expect.
    local._11 = m._11;
    local._12 = m._12;
    local._21 = m._21;
    local._22 = m._22;
    local._41 = m._31;
    local._42 = m._32;
    // Multiplying local by world applies the new transform before the existing one, in the
    // object's own space.
    D3DXMatrixMultiply(&world, &local, &world);
    device->SetTransform(D3DTS_WORLD, &world);
}

void DX8Renderer::PushTransform(bool projection)
{
    // Saves a heap copy of either the projection or the world matrix. Both kinds share one stack,
    // so pops must mirror pushes with the same flag.
    D3DXMATRIX* saved = new D3DXMATRIX;
    GetCurrentD3DDevice()->GetTransform(projection ? D3DTS_PROJECTION : D3DTS_WORLD, saved);
    transformStack.push_back(saved);
}

void DX8Renderer::PopTransform(bool projection)
{
    QEL_ASSERT(!transformStack.empty());
    D3DXMATRIX* saved = transformStack.back();
    GetCurrentD3DDevice()->SetTransform(projection ? D3DTS_PROJECTION : D3DTS_WORLD, saved);
    delete saved;
    transformStack.pop_back();
}

void DX8Renderer::HoldTexture(Qel::Texture*& slot, Qel::Texture* texture)
{
    // The new texture gains its reference before the old one loses its reference, so passing the
    // texture already held cannot free it in between. Only managed textures are counted; others
    // are stored as plain pointers.
    if (auto* managed = dynamic_cast<Qel::ManagedTexture*>(texture))
        managed->AddRef();
    if (auto* managed = dynamic_cast<Qel::ManagedTexture*>(slot))
        managed->Release();
    slot = texture;
}

void DX8Renderer::SetCurrentTexture(Qel::Texture* texture, int, int)
{
    // If the texture is already bound, neither the reference nor the device changes. The two
    // trailing int parameters are not used.
    if (texture == currentTexture)
        return;
    HoldTexture(currentTexture, texture);
    if (FAILED(GetCurrentD3DDevice()->SetTexture(0, HandleOf(texture))))
        QEL_PANIC_AT(513, "DX8Renderer::SetCurrentTexture failed");
}

void DX8Renderer::DrawVector2d(const Qel::Vector2& from, const Qel::Vector2& to, const Qel::Color& fromColor,
                               const Qel::Color& toColor, float)
{
    SetCurrentTexture(nullptr, 0);
    SetFVF(FVF_COLOURED);
    ColouredVertex v[2] = {Coloured(from, fromColor), Coloured(to, toColor)};
    // Draws a single line; the width argument is not used.
    Draw(D3DPT_LINELIST, 1, v, sizeof(ColouredVertex), "DrawVector2d", 560);
}

int DX8Renderer::CircleSegments(float radius, int segments, bool capped)
{
    // Fewer than three segments is no circle: such counts choose automatically.
    if (segments < 3)
    {
        // Radius 100 gives 28 segments, and radius 10 gives 10, which is raised to 12. A huge
        // radius gives 4096, or 32 when capped. Explicit counts are only held to 4096.
        float automatic = 8.0f + 0.2f * radius;
        segments =
            automatic < float(MAX_CIRCLE_SEGMENTS) ? std::max(int(automatic), 12) : MAX_CIRCLE_SEGMENTS;
        if (capped)
            segments = std::min(segments, 32);
    }
    return std::min(segments, MAX_CIRCLE_SEGMENTS);
}

void DX8Renderer::DrawCircle2d(const Qel::Vector2& centre, float radius, const Qel::Color& color,
                               int segments)
{
    SetCurrentTexture(nullptr, 0);
    SetFVF(FVF_COLOURED);
    int n = CircleSegments(radius, segments, false);
    // Uses n + 1 vertices, with the last repeating the first, so the n segments of the strip close
    // the circle.
    std::vector<ColouredVertex> v(size_t(n) + 1);
    for (int i = 0; i < n; ++i)
    {
        // The angle is i/n of a full turn, 2 pi, in radians.
        float a = float(i) / float(n) * 6.2831854820251465f;
        v[i] = Coloured(centre + Qel::Vector2(std::cos(a), std::sin(a)) * radius, color);
    }
    v[n] = v[0];
    Draw(D3DPT_LINESTRIP, unsigned(n), v.data(), sizeof(ColouredVertex), "DrawCircle2d", 605);
}

void DX8Renderer::DrawGradientCircle2d(const Qel::Vector2& centre, float radius,
                                       const Qel::Color& centreColor, const Qel::Color& rimColor,
                                       int segments)
{
    SetCurrentTexture(nullptr, 0);
    SetFVF(FVF_COLOURED);
    int n = CircleSegments(radius, segments, true);
    // Centre, n rim points, and the first rim point again: n + 2 vertices make n fan triangles.
    std::vector<ColouredVertex> v(size_t(n) + 2);
    v[0] = Coloured(centre, centreColor);
    for (int i = 0; i < n; ++i)
    {
        float a = float(i) / float(n) * 6.2831854820251465f;
        v[i + 1] = Coloured(centre + Qel::Vector2(std::cos(a), std::sin(a)) * radius, rimColor);
    }
    v[n + 1] = v[1];
    Draw(D3DPT_TRIANGLEFAN, unsigned(n), v.data(), sizeof(ColouredVertex), "DrawGradientCircle2d", 660);
}

void DX8Renderer::DrawLines(const Qel::Vector2* positions, int numPositions, int width,
                            const Qel::Color& color)
{
    // Positions come in pairs, and each pair is drawn as its own line. An empty or negative count
    // draws nothing; an odd count panics. The width is passed to DrawVector2d, which does not use
    // it.
    if (numPositions < 1)
        return;
    if (numPositions % 2 != 0)
        QEL_PANIC_AT(729, "DX8Renderer::DrawLines : numPositions must be an even number");
    for (int k = 0; k + 1 < numPositions; k += 2)
        DrawVector2d(positions[k], positions[k + 1], color, color, float(width));
}

void DX8Renderer::SetBlendFunc(int sourceFactor, int destinationFactor)
{
    // Goes to the current device, which must exist.
    GetCurrentDevice()->SetBlendFunc(sourceFactor, destinationFactor);
}

int DX8Renderer::GetDeviceIndexForWindow(HWND window)
{
    // The window is mapped to its nearest monitor; -1 means no device was created for that
    // monitor.
    HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    for (size_t i = 0; i < devices.size(); ++i)
        if (devices[i] && devices[i]->GetMonitor() == monitor)
            return int(i);
    return -1;
}

bool DX8Renderer::HasDeviceChanged(RenderContext* context)
{
    auto* dx8 = static_cast<DX8RenderContext*>(context);
    int index = GetDeviceIndexForWindow(dx8->GetWindow());
    // Returns true when the window's monitor now belongs to another device or to none, for example
    // after the window moves to another screen.
    return !(index >= 0 && size_t(index) < devices.size() && devices[index] == dx8->GetDevice());
}

void DX8Renderer::SetRenderTargetTexture(Qel::Texture* texture)
{
    // If the texture is already the target, nothing changes. The slot holds a counted reference,
    // as the current texture does.
    if (texture == renderTargetTexture)
        return;
    HoldTexture(renderTargetTexture, texture);
    IDirect3DDevice8* device = GetCurrentD3DDevice();
    if (texture)
    {
        IDirect3DTexture8* handle = static_cast<IDirect3DTexture8*>(texture->GetSystemHandle());
        IDirect3DSurface8* surface = nullptr;
        if (!handle || FAILED(handle->GetSurfaceLevel(0, &surface)))
            QEL_PANIC_AT(862, "DX8Renderer::SetRenderTargetTexture failed");
        if (FAILED(device->SetRenderTarget(surface, nullptr)))
            QEL_PANIC_AT(865, "DX8Renderer::SetRenderTargetTexture failed");
        // A new texture target starts cleared to transparent black. No depth surface is set, so
        // clipping waits until the frame comes back.
        if (FAILED(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000u, 1.0f, 0)))
            QEL_PANIC_AT(868, "DX8Renderer::SetRenderTargetTexture failed");
        // GetSurfaceLevel added a reference, which is dropped here; the device keeps its own while
        // the surface is the target.
        surface->Release();
        return;
    }
    // The frame's depth buffer comes back with it: the clip lives there.
    auto* context = static_cast<DX8RenderContext*>(currentRenderContext);
    // A current context is required. Its depth surface is tried first, then the colour surface
    // alone.
    if (!context ||
        (FAILED(device->SetRenderTarget(context->GetColourSurface(), context->GetDepthSurface())) &&
         FAILED(device->SetRenderTarget(context->GetColourSurface(), nullptr))))
        QEL_PANIC_AT(877, "DX8Renderer::SetRenderTargetTexture failed");
    // A clip that was set while a texture was the target is applied now.
    if (clipPending)
        clipPending = !ApplyClipRect();
}

void DX8Renderer::Init()
{
    // Any failure here panics, since nothing can be drawn without the interface.
    d3d = Direct3DCreate8(D3D_SDK_VERSION);
    if (!d3d)
        QEL_PANIC_AT(132, "Failed to create DX8 interface instance");
    UINT count = d3d->GetAdapterCount();
    // One slot per adapter, all empty at first.
    devices.assign(count, nullptr);
    auto* video = dynamic_cast<Win32VideoSystem*>(VideoSubsystem.instance);
    for (UINT adapter = 0; adapter < count; ++adapter)
    {
        DX8Device* device = new DX8Device(d3d, adapter);
        int index = video ? video->FindDeviceByMonitor(device->GetMonitor()) : -1;
        // Without the video system's answer the adapter order stands.
        if (index < 0 || size_t(index) >= devices.size() || devices[index])
            index = int(adapter);
        // Taken slots are skipped forwards, wrapping at the end. With three adapters whose
        // monitors the video system places at 2, 2 and nowhere: adapter 0 takes slot 2, adapter 1
        // falls back to slot 1, and adapter 2 finds 2 taken and wraps to 0. There are as many
        // slots as adapters, so the probe always finds one.
        while (devices[index])
            index = (index + 1) % int(count);
        devices[index] = device;
    }
}

void DX8Renderer::Deinit()
{
    // Held textures are released before the devices that created them, and each device releases
    // its Direct3D device before the interface goes.
    HoldTexture(currentTexture, nullptr);
    HoldTexture(renderTargetTexture, nullptr);
    for (DX8Device* device : devices)
        delete device;
    devices.clear();
    if (d3d)
        d3d->Release();
    d3d = nullptr;
    defaultRenderContext = nullptr;
}

void DX8Renderer::HandleDeviceState(bool frameSucceeded)
{
    // A failed frame marks the device lost before it is polled, and TestCooperativeLevel then
    // resets it once Direct3D allows.
    DX8Device* device = GetCurrentDevice();
    if (!device)
        return;
    if (!frameSucceeded)
        device->SetLost(true);
    device->TestCooperativeLevel();
}

void DX8Renderer::RemoveRenderContext(RenderContext* context)
{
    // Every device is asked, but only the one holding the context changes. The context object
    // itself is not deleted.
    for (DX8Device* device : devices)
        device->RemoveContext(static_cast<DX8RenderContext*>(context));
    if (context == defaultRenderContext)
        defaultRenderContext = nullptr;
}

bool DX8Renderer::IsDeviceReady()
{
    DX8Device* device = GetCurrentDevice();
    // Ready means a device is selected, its Direct3D device exists, and it is not marked lost.
    return device && device->GetDevice() && !device->IsLost();
}

RenderContext* DX8Renderer::NewRenderContext(HWND window, bool fullscreen)
{
    // The window's monitor must have a device; this is asserted before the index is used.
    int index = GetDeviceIndexForWindow(window);
    QEL_ASSERT_AT(237, index >= 0, "index >= 0");
    auto* context = new DX8RenderContext(this, devices[index], window, fullscreen);
    GameRenderWindow* gameWindow = GameRenderWindowSubsystem.instance;
    // The context for the game window becomes the default render context, which Resize works on.
    if (gameWindow && gameWindow->GetWindowHandle() == window)
        defaultRenderContext = context;
    return context;
}

void DX8Renderer::SelectDevice(DX8Device* device)
{
    // A device this renderer does not hold is ignored, and reselecting the current device changes
    // nothing.
    auto found = std::find(devices.begin(), devices.end(), device);
    if (found == devices.end())
        return;
    uint32_t index = uint32_t(found - devices.begin());
    if (index == currentDevice)
        return;
    // Their device objects belong to the old device.
    HoldTexture(currentTexture, nullptr);
    HoldTexture(renderTargetTexture, nullptr);
    // From here on, texture binds go to the new device.
    currentDevice = index;
}
