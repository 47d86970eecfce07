// Opening and reading many small files: from a package and from a
// directory, through the bundle system as the engine does; and a save
// rewritten in a package.
#include "Common/BundleSystem.h"
#include "Common/FileSystem.h"
#include "Common/PackedBundle.h"
#include "tests/support/TestSupport.h"
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
const int FileCount = 1000;
const int FileSize = 2048;

struct Fixture
{
    QelTest::TemporaryDirectory directory{"qel_bench_"};
    std::string root = directory.Path();
    std::vector<std::string> names;

    Fixture()
    {
        mkdir((root + "/dir").c_str(), 0755);
        mkdir((root + "/dir/Data").c_str(), 0755);
        const std::string content(FileSize, 'x');
        Qel::PackedBundle package(root + "/contents.dat", Qel::OPEN_TRUNCATE);
        for (int i = 0; i < FileCount; ++i)
        {
            const std::string name = "Data/file" + std::to_string(i) + ".bin";
            names.push_back(name);
            std::ofstream(root + "/dir/" + name, std::ios::binary) << content;
            Qel::FileHandle* handle = package.OpenFile(name, Qel::OPEN_TRUNCATE | Qel::OPEN_CREATE_PATH);
            package.WriteFile(handle, content.data(), FileSize);
            package.CloseFile(handle);
        }
    }
};

Fixture& GetFixture()
{
    static Fixture fixture;
    return fixture;
}

void ReadAll(benchmark::State& state, bool fromPackage)
{
    Fixture& fixture = GetFixture();
    Qel::BundleSystem bundles;
    if (fromPackage)
        bundles.MountPackage(fixture.root + "/contents.dat", Qel::OPEN_READ);
    else
        bundles.MountDirectory(fixture.root + "/dir");
    std::vector<char> buffer(FileSize);
    for (auto _ : state)
    {
        for (const std::string& name : fixture.names)
        {
            Qel::FileHandle* handle = bundles.OpenFile(name, Qel::OPEN_READ);
            benchmark::DoNotOptimize(bundles.ReadFile(handle, buffer.data(), FileSize));
            bundles.CloseFile(handle);
        }
    }
    state.SetItemsProcessed(state.iterations() * FileCount);
    state.SetBytesProcessed(state.iterations() * FileCount * int64_t(FileSize));
}

void BM_ReadSmallFilesFromPackage(benchmark::State& state)
{
    ReadAll(state, true);
}

void BM_ReadSmallFilesFromDirectory(benchmark::State& state)
{
    ReadAll(state, false);
}

void BM_MountPackage(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    for (auto _ : state)
    {
        Qel::PackedBundle package(fixture.root + "/contents.dat", Qel::OPEN_READ);
        benchmark::DoNotOptimize(package.GetHeader());
    }
}
// A save: one 10,000-byte file rewritten in a package mounted for writing.
void BM_RewriteFileInPackage(benchmark::State& state)
{
    QelTest::TemporaryDirectory directory{"qel_bench_"};
    Qel::PackedBundle package(directory.Path() + "/save.pak", Qel::OPEN_TRUNCATE);
    const std::string content(10000, 's');
    for (auto _ : state)
    {
        Qel::FileHandle* handle = package.OpenFile("save.txt", Qel::OPEN_TRUNCATE);
        package.WriteFile(handle, content.data(), static_cast<int>(content.size()));
        package.CloseFile(handle);
    }
    state.SetItemsProcessed(state.iterations());
}
} // namespace

BENCHMARK(BM_ReadSmallFilesFromPackage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSmallFilesFromDirectory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MountPackage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RewriteFileInPackage)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
