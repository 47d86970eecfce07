// The engine's own sprite path against SDL2's software renderer on the same
// frame: N alpha-blended 32x32 sprites of one texture into 800x600, drawn
// by the renderer (DX8Renderer::DrawTexturedRect2d, bilinear, as scenes
// draw them) over the Direct3D stand-in, and by SDL_RenderCopy. The two run
// in turn, frame by frame, in one benchmark, so a busy machine slows both
// alike. Each reports sprites per 60 Hz frame by wall time and by CPU time
// (all threads of the process), and the engine's speed as a multiple of
// SDL's, and how long issuing the draws took (wall time and the calling
// thread's CPU time): the part no worker can take over. The last runs keep
// all threads at work on every frame, which shows what they give on an idle
// machine and cost on a busy one.
#include "Platforms/Win32/Win32Texture.h"
#include "tests/render/RenderingLayer.h"
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <ctime>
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

// Wall and CPU seconds of one piece of work (the process's or a thread's).
struct Clocks
{
    double wall = 0, cpu = 0;

    struct Mark
    {
        timespec wall, cpu;
        clockid_t cpuClock;
    };
    static Mark Now(clockid_t cpuClock)
    {
        Mark m{};
        m.cpuClock = cpuClock;
        clock_gettime(CLOCK_MONOTONIC, &m.wall);
        clock_gettime(cpuClock, &m.cpu);
        return m;
    }
    static double Seconds(const timespec& from, const timespec& to)
    {
        return double(to.tv_sec - from.tv_sec) + double(to.tv_nsec - from.tv_nsec) * 1e-9;
    }
    // Adds the time since `start`.
    void Add(const Mark& start)
    {
        Mark end = Now(start.cpuClock);
        wall += Seconds(start.wall, end.wall);
        cpu += Seconds(start.cpu, end.cpu);
    }

    template <class Work> void Add(Work work)
    {
        Mark start = Now(CLOCK_PROCESS_CPUTIME_ID);
        work();
        Add(start);
    }
};

class SdlFrame
{
public:
    explicit SdlFrame(const std::vector<uint32_t>& pixels)
    {
        target = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
        renderer = SDL_CreateSoftwareRenderer(target);
        image = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels.data()), size, size, 32,
                                                   size * 4, SDL_PIXELFORMAT_ARGB8888);
        texture = SDL_CreateTextureFromSurface(renderer, image);
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
    }
    ~SdlFrame()
    {
        SDL_DestroyTexture(texture);
        SDL_FreeSurface(image);
        SDL_DestroyRenderer(renderer);
        SDL_FreeSurface(target);
    }
    void Draw(const std::vector<Sprite>& sprites)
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

private:
    SDL_Surface* target = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Surface* image = nullptr;
    SDL_Texture* texture = nullptr;
};

class EngineFrame
{
public:
    explicit EngineFrame(const std::vector<uint32_t>& pixels)
    {
        RenderTest::StartRenderingLayer(width, height);
        renderer = static_cast<DX8Renderer*>(RendererSubsystem.instance);
        Qel::MemoryTexture image(size, size, Qel::PIXEL_FORMAT_A8R8G8B8, 1.0f, 1.0f, 1);
        uint8_t* data = image.GetLevelData(0);
        for (size_t i = 0; i < pixels.size(); ++i)
            for (int b = 0; b < 4; ++b)
                data[i * 4 + b] = uint8_t(pixels[i] >> (8 * b));
        texture.CreateFromImage(image, 0);
        renderer->SetProjection2D(0, 0, float(width), float(height));
        renderer->SetBlendFunc(4, 5);
    }
    ~EngineFrame()
    {
        renderer->SetCurrentTexture(nullptr, 0);
        RenderTest::StopRenderingLayer();
    }
    void Draw(const std::vector<Sprite>& sprites)
    {
        Clocks::Mark issueStart = Clocks::Now(CLOCK_THREAD_CPUTIME_ID);
        renderer->ClearScreen(Qel::Color(0xFF000000u));
        for (const Sprite& s : sprites)
            renderer->DrawTexturedRect2d(&texture, Qel::Vector2(float(s.x), float(s.y)),
                                         Qel::Vector2(float(s.x + size), float(s.y + size)),
                                         Qel::Vector2(0, 0), Qel::Vector2(1, 1), 0.0f, Qel::Vector2(1, 1),
                                         Qel::Color(0xFFFFFFFFu), 0);
        issued.Add(issueStart);
        // Reading the back buffer carries out the queued frame.
        IDirect3DDevice8* device = renderer->GetCurrentD3DDevice();
        IDirect3DSurface8* back = nullptr;
        device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back);
        D3DLOCKED_RECT locked;
        back->LockRect(&locked, nullptr, D3DLOCK_READONLY);
        benchmark::DoNotOptimize(*static_cast<uint32_t*>(locked.pBits));
        back->UnlockRect();
        back->Release();
    }

    Clocks issued; // issuing the draws, cpu of the calling thread

private:
    DX8Renderer* renderer = nullptr;
    Qel::Win32::PlainTexture texture;
};

void SpritesAgainstSdl(benchmark::State& state)
{
    unsigned threads = unsigned(state.range(1));
    D3D8StandIn::SetThreadCount(threads); // 0: one per core, at most 8
    // forced: every frame on all the threads, even when one alone is faster
    D3D8StandIn::SetThreadAdaptation(state.range(2) == 0);
    auto pixels = SpritePixels();
    auto sprites = Sprites(int(state.range(0)));
    SdlFrame sdl(pixels);
    EngineFrame engine(pixels);
    Clocks sdlTime, engineTime;
    for (auto _ : state)
    {
        Clocks frame;
        frame.Add([&] { engine.Draw(sprites); });
        state.SetIterationTime(frame.wall);
        engineTime.wall += frame.wall;
        engineTime.cpu += frame.cpu;
        sdlTime.Add([&] { sdl.Draw(sprites); });
    }
    double n = double(state.iterations()), count = double(sprites.size());
    auto perFrame = [&](double seconds) { return count / (seconds / n * 60.0); };
    state.counters["engine@60Hz"] = perFrame(engineTime.wall);
    state.counters["engine@60Hz_cpu"] = perFrame(engineTime.cpu);
    state.counters["SDL@60Hz"] = perFrame(sdlTime.wall);
    state.counters["SDL@60Hz_cpu"] = perFrame(sdlTime.cpu);
    state.counters["issue_ms"] = engine.issued.wall / n * 1e3;
    state.counters["issue_cpu_ms"] = engine.issued.cpu / n * 1e3;
    state.counters["x_SDL"] = sdlTime.wall / engineTime.wall;
    state.counters["x_SDL_cpu"] = sdlTime.cpu / engineTime.cpu;
    D3D8StandIn::SetThreadCount(0);
    D3D8StandIn::SetThreadAdaptation(true);
}
} // namespace

BENCHMARK(SpritesAgainstSdl)
    ->ArgsProduct({{10000}, {1, 2, 4, 8}, {0}})
    ->ArgsProduct({{10000}, {2, 4, 8}, {1}})
    ->ArgNames({"sprites", "threads", "forced"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK_MAIN();
