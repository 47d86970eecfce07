// Opening and closing files through the Windows stand-in, which keeps every
// open's sharing mode beside the file's other opens, against a plain open and
// close of the same files. A game opens a file for each script, scene, image
// and sound it loads.
#include "Platforms/Linux/WinApi/WinApi.h"
#include "bench/RatioReporter.h"
#include "tests/support/TestSupport.h"
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
const int FileCount = 200;

struct Fixture
{
    QelTest::TemporaryDirectory directory{"qel_bench_open_"};
    std::vector<std::string> names;

    Fixture()
    {
        for (int i = 0; i < FileCount; ++i)
        {
            names.push_back(directory.Path() + "/Picture" + std::to_string(i) + ".png");
            directory.Write("Picture" + std::to_string(i) + ".png", "data");
        }
    }
};

Fixture& GetFixture()
{
    static Fixture fixture;
    return fixture;
}

void BM_PlainOpenClose(benchmark::State& state)
{
    for (auto _ : state)
        for (const std::string& name : GetFixture().names)
            close(open(name.c_str(), O_RDONLY | O_CLOEXEC));
    state.SetItemsProcessed(state.iterations() * FileCount);
}

// As the engine opens a file to read it.
void BM_CreateFileForReading(benchmark::State& state)
{
    for (auto _ : state)
        for (const std::string& name : GetFixture().names)
            CloseHandle(CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    state.SetItemsProcessed(state.iterations() * FileCount);
}

// While another handle holds each file, so that every open meets one.
void BM_CreateFileBesideAnotherReader(benchmark::State& state)
{
    std::vector<HANDLE> held;
    for (const std::string& name : GetFixture().names)
        held.push_back(CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    for (auto _ : state)
        for (const std::string& name : GetFixture().names)
            CloseHandle(CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    for (HANDLE handle : held)
        CloseHandle(handle);
    state.SetItemsProcessed(state.iterations() * FileCount);
}
} // namespace

BENCHMARK(BM_PlainOpenClose)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CreateFileForReading)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CreateFileBesideAnotherReader)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* name : {"BM_CreateFileForReading", "BM_CreateFileBesideAnotherReader"})
    {
        double time = 0, peer = 0;
        if (reporter.Times(name, "BM_PlainOpenClose", time, peer))
            std::printf("%s: %.2f x a plain open and close\n", name, time / peer);
    }
    benchmark::Shutdown();
    return 0;
}
