// A plain save (a new temporary beside the file, renamed over it) into a
// folder of 40,000 files beside the same save into a folder of 100: a save
// must not cost more for what else its folder holds.
#include "Common/BundleSystem.h"
#include "Common/Utils.h"
#include "bench/RatioReporter.h"
#include "tests/support/TestSupport.h"
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace
{
// A mounted folder of `count` small files; the first save into it, which
// looks once for what killed runs left, is made here.
struct Folder
{
    QelTest::TemporaryDirectory directory{"qel_bench_save_"};

    explicit Folder(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            char name[32];
            std::snprintf(name, sizeof(name), "level%05d.txt", i);
            directory.Write(name, "level data");
        }
        Qel::BundleSystem::GetInstance()->MountDirectory(directory.Path());
        Qel::BundleSystem::GetInstance()->SetBundlePathForWriting(directory.Path());
        Qel::SaveStringToFile("Save.txt", "first");
    }
};

Folder& GetFolder(int count)
{
    static std::map<int, std::unique_ptr<Folder>> folders;
    std::unique_ptr<Folder>& folder = folders[count];
    if (!folder)
        folder.reset(new Folder(count));
    Qel::BundleSystem::GetInstance()->SetBundlePathForWriting(folder->directory.Path());
    return *folder;
}

void BM_SaveIntoFolderOf(benchmark::State& state)
{
    GetFolder(int(state.range(0)));
    const std::string text(2000, 's');
    for (auto _ : state)
        Qel::SaveStringToFile("save.txt", text);
}
} // namespace

// CPU time: each save waits for the disk twice (the temporary's data and
// the folder after the rename), which says nothing of the folder's size.
BENCHMARK(BM_SaveIntoFolderOf)->Arg(100)->Arg(40000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double time = 0, peer = 0;
    if (reporter.CpuTimes("BM_SaveIntoFolderOf/40000", "BM_SaveIntoFolderOf/100", time, peer))
        std::printf("A save into a folder of 40000 files: %.1f us of CPU, %.2f x a save into 100\n", time,
                    time / peer);
    if (reporter.Times("BM_SaveIntoFolderOf/40000", "BM_SaveIntoFolderOf/100", time, peer))
        std::printf("In real time: %.1f us, %.2f x a save into 100\n", time, time / peer);
    benchmark::Shutdown();
    return 0;
}
