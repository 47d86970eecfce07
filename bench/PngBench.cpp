// PNG loading through the engine (bundle read, libpng decode into the
// engine's image, Direct3D texture upload on the stand-in) against libpng's
// own simplified-API decode of the same files from memory. Reports megapixels
// per second and the engine's time as a multiple of libpng's.
#include "Common/BundleSystem.h"
#include "Common/MemoryManager.h"
#include "Platforms/Win32/Win32Texture.h"
#include "tests/render/RenderingLayer.h"
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <png.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
const int sizes[] = {256, 1024};
std::string directory;
double libpngSeconds[2] = {0, 0};

// A picture that compresses like game art: smooth gradients, soft alpha and some noise.
std::vector<uint8_t> MakePng(int size)
{
    std::mt19937 random(7);
    std::vector<uint8_t> rgba(size_t(size) * size * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            uint8_t* p = &rgba[(size_t(y) * size + x) * 4];
            p[0] = uint8_t(x * 255 / size);
            p[1] = uint8_t(y * 255 / size);
            p[2] = uint8_t((x ^ y) + (random() & 7));
            p[3] = uint8_t(255 - ((x - size / 2) * (x - size / 2) + (y - size / 2) * (y - size / 2)) * 255 /
                                     (size * size / 2 + 1));
        }
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(size);
    image.height = png_uint_32(size);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t bytes = 0;
    png_image_write_to_memory(&image, nullptr, &bytes, 0, rgba.data(), 0, nullptr);
    std::vector<uint8_t> file(bytes);
    png_image_write_to_memory(&image, file.data(), &bytes, 0, rgba.data(), 0, nullptr);
    file.resize(bytes);
    return file;
}

std::string FileName(int size)
{
    return "image" + std::to_string(size) + ".png";
}

void Report(benchmark::State& state, int slot, double seconds, bool isLibpng)
{
    double pixels = double(sizes[slot]) * sizes[slot];
    state.counters["Mpixel/s"] = pixels / seconds / 1e6;
    if (isLibpng)
        libpngSeconds[slot] = seconds;
    else if (libpngSeconds[slot] > 0)
        state.counters["time_vs_libpng"] = seconds / libpngSeconds[slot];
}

void LibpngDecode(benchmark::State& state)
{
    int slot = int(state.range(0));
    std::ifstream in(directory + "/" + FileName(sizes[slot]), std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> pixels(size_t(sizes[slot]) * sizes[slot] * 4);
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        png_image image;
        std::memset(&image, 0, sizeof(image));
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, file.data(), file.size());
        image.format = PNG_FORMAT_BGRA;
        png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Report(state, slot, seconds / double(state.iterations()), true);
}

void EngineLoad(benchmark::State& state)
{
    int slot = int(state.range(0));
    std::string name = FileName(sizes[slot]);
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        Qel::Win32::PlainTexture texture;
        texture.LoadFromFile(name);
        benchmark::DoNotOptimize(texture.GetSystemHandle());
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Report(state, slot, seconds / double(state.iterations()), false);
}

// libpng first, so that each engine run has its peer's time.
BENCHMARK(LibpngDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(EngineLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    // The heap the process entry makes, from which libpng allocates.
    Qel::MemoryManager::CreateHeap(3, 314572800, "Common", 4, 11, 20);
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    directory = (std::filesystem::temp_directory_path() / ("bench_png_" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(directory);
    for (int size : sizes)
    {
        std::vector<uint8_t> file = MakePng(size);
        std::ofstream(directory + "/" + FileName(size), std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    Qel::BundleSystem::GetInstance()->MountDirectory(directory);
    RenderTest::StartRenderingLayer(64, 48);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    RenderTest::StopRenderingLayer();
    Qel::BundleSystem::GetInstance()->Unmount(directory);
    std::filesystem::remove_all(directory);
    // Singletons of the benchmark library and the stand-ins live until static
    // destruction, after the heap's leak report; they are not this run's leaks.
    std::fflush(nullptr);
    std::_Exit(0);
}
