// The Direct3D stand-in against SDL2's own software renderer on the same
// frame: N alpha-blended 32x32 sprites of one texture, point sampled, into an
// 800x600 target. Reports sprites per frame at 60 frames per second,
// megapixels per second and the ratio to SDL's time.
#include "TeskSources/Platforms/Win32/D3D8Api.h"
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

namespace
{
constexpr int width = 800, height = 600, size = 32;

struct Sprite
{
    int x, y;
};

std::vector<Sprite> Sprites(int count)
{
    std::mt19937 random(42);
    std::vector<Sprite> sprites{size_t(count)};
    for (Sprite& s : sprites)
        s = {int(random() % (width - size)), int(random() % (height - size))};
    return sprites;
}

// Opaque centre, soft edges, transparent corners: every blending case.
std::vector<uint32_t> SpritePixels()
{
    std::vector<uint32_t> pixels(size * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            int dx = 2 * x - size + 1, dy = 2 * y - size + 1, d = dx * dx + dy * dy;
            uint32_t alpha = d < 400 ? 255 : (d > 1000 ? 0 : uint32_t(255 * (1000 - d) / 600));
            pixels[y * size + x] = alpha << 24 | uint32_t(x * 8) << 16 | uint32_t(y * 8) << 8 | 0x80;
        }
    return pixels;
}

double sdlSecondsPerFrame[2] = {0, 0}; // by argument index

void Report(benchmark::State& state, double seconds, int slot, bool isSdl)
{
    double sprites = double(state.range(0));
    state.counters["sprites@60fps"] = sprites / (seconds * 60.0);
    state.counters["Mpixel/s"] = sprites * size * size / seconds / 1e6;
    if (isSdl)
        sdlSecondsPerFrame[slot] = seconds;
    else if (sdlSecondsPerFrame[slot] > 0)
        state.counters["speed_vs_SDL"] = sdlSecondsPerFrame[slot] / seconds;
}

int Slot(benchmark::State& state)
{
    return state.range(0) >= 10000 ? 1 : 0;
}

void SdlSoftwareRenderer(benchmark::State& state)
{
    SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(target);
    auto pixels = SpritePixels();
    SDL_Surface* image =
        SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), size, size, 32, size * 4, SDL_PIXELFORMAT_ARGB8888);
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, image);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
    auto sprites = Sprites(int(state.range(0)));
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        for (const Sprite& s : sprites)
        {
            SDL_Rect rect{s.x, s.y, size, size};
            SDL_RenderCopy(renderer, texture, nullptr, &rect);
        }
        SDL_RenderFlush(renderer);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Report(state, seconds / double(state.iterations()), Slot(state), true);
    SDL_DestroyTexture(texture);
    SDL_FreeSurface(image);
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(target);
}

struct TexturedVertex
{
    float x, y, z;
    DWORD color;
    float u, v;
};

void D3D8StandInRasterizer(benchmark::State& state)
{
    D3D8StandIn::SetThreadCount(unsigned(state.range(1))); // 0: one per core
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    IDirect3DDevice8* device = nullptr;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device);
    IDirect3DTexture8* texture = nullptr;
    device->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture);
    D3DLOCKED_RECT locked;
    texture->LockRect(0, &locked, nullptr, 0);
    auto pixels = SpritePixels();
    for (int y = 0; y < size; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, &pixels[y * size], size * 4);
    texture->UnlockRect(0);

    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
    D3DXMATRIX identity, projection;
    D3DXMatrixIdentity(&identity);
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetTransform(D3DTS_VIEW, &identity);
    D3DXMatrixOrthoOffCenterRH(&projection, 0.5f, width + 0.5f, height + 0.5f, 0.5f, 0.0f, 1.0f);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetTexture(0, texture);
    device->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);

    auto sprites = Sprites(int(state.range(0)));
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->BeginScene();
        for (const Sprite& s : sprites)
        {
            float x0 = float(s.x), y0 = float(s.y), x1 = x0 + size, y1 = y0 + size;
            TexturedVertex v[4] = {{x0, y0, 0, 0xFFFFFFFF, 0, 0},
                                   {x1, y0, 0, 0xFFFFFFFF, 1, 0},
                                   {x1, y1, 0, 0xFFFFFFFF, 1, 1},
                                   {x0, y1, 0, 0xFFFFFFFF, 0, 1}};
            device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(TexturedVertex));
        }
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr); // carries out the queued frame
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Report(state, seconds / double(state.iterations()), Slot(state), false);
    device->SetTexture(0, nullptr);
    texture->Release();
    device->Release();
    d3d->Release();
    D3D8StandIn::SetThreadCount(0);
}
} // namespace

// SDL first: the stand-in's run reports its speed against SDL's time.
BENCHMARK(SdlSoftwareRenderer)
    ->Arg(1000)
    ->Arg(10000)
    ->ArgNames({"sprites"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(D3D8StandInRasterizer)
    ->ArgsProduct({{1000, 10000}, {0, 1, 2, 4}})
    ->ArgNames({"sprites", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
