// Opening and reading many small files: from a package and from a
// directory, through the bundle system as the engine does; a save
// rewritten in a package; and a save into a package of many files beside
// the same save into a small one.
#include "Common/BundleSystem.h"
#include "Common/FileSystem.h"
#include "Common/PackedBundle.h"
#include "bench/RatioReporter.h"
#include "tests/support/PackageBuilder.h"
#include "tests/support/TestSupport.h"
#include <benchmark/benchmark.h>
#include <cstdio>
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
void Save(benchmark::State& state, Qel::PackedBundle& package)
{
    const std::string content(10000, 's');
    for (auto _ : state)
    {
        Qel::FileHandle* handle = package.OpenFile("save.txt", Qel::OPEN_TRUNCATE);
        package.WriteFile(handle, content.data(), static_cast<int>(content.size()));
        package.CloseFile(handle);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RewriteFileInPackage(benchmark::State& state)
{
    QelTest::TemporaryDirectory directory{"qel_bench_"};
    Qel::PackedBundle package(directory.Path() + "/save.pak", Qel::OPEN_TRUNCATE);
    Save(state, package);
}

// The same save into a package that already holds `state.range(0)` small
// files. A save's own cost (the directory it writes) grows with the files;
// finding room for the data and the directory must not.
void BM_SaveIntoPackageOf(benchmark::State& state)
{
    QelTest::TemporaryDirectory directory{"qel_bench_"};
    const std::string package = directory.Path() + "/save.pak";
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < state.range(0); ++i)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "level%05d.txt", i);
        files.emplace_back(name, std::string(40, char('a' + i % 26)));
    }
    files.emplace_back("save.txt", "first");
    directory.Write("save.pak", QelTest::MakePackage(files));
    Qel::PackedBundle bundle(package, Qel::OPEN_READ | Qel::OPEN_WRITE);
    Save(state, bundle);
}
} // namespace

BENCHMARK(BM_ReadSmallFilesFromPackage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSmallFilesFromDirectory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MountPackage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RewriteFileInPackage)->Unit(benchmark::kMicrosecond);
// CPU time: both wait for the disk twice a save, which says nothing of the
// package's size.
BENCHMARK(BM_SaveIntoPackageOf)->Arg(100)->Arg(40000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double time = 0, peer = 0;
    if (reporter.CpuTimes("BM_SaveIntoPackageOf/40000", "BM_SaveIntoPackageOf/100", time, peer))
        std::printf("A save into 40000 files: %.2f ms of CPU, %.2f x a save into 100 (+%.2f ms)\n", time,
                    time / peer, time - peer);
    benchmark::Shutdown();
    return 0;
}
