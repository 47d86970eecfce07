// File attributes through the Windows stand-in, which finds names in any
// case, against a plain stat of the same names: names as they are on disk,
// names in another case, and names that do not exist (the texture lookup
// tries ".dds" and ".pvr" before ".png").
#include "Platforms/Linux/WinApi/WinApi.h"
#include "bench/RatioReporter.h"
#include "tests/support/TestSupport.h"
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
// Each benchmark reports its rate per name, so this count also scales SetItemsProcessed.
const int FileCount = 1000;

// Makes 1000 empty files spread over ten subfolders and keeps three lists of full paths. Only the
// part below the temporary directory is lowercased, so the directory itself always resolves. The
// ".dds" names are never written.
struct Fixture
{
    QelTest::TemporaryDirectory directory{"qel_bench_names_"};
    std::vector<std::string> exact, otherCase, missing;

    Fixture()
    {
        for (int i = 0; i < FileCount; ++i)
        {
            // For example, i = 13 gives "Gfx/Level3/Picture13", whose lowercased forms are
            // "gfx/level3/picture13.png" and "gfx/level3/picture13.dds".
            const std::string name = "Gfx/Level" + std::to_string(i % 10) + "/Picture" + std::to_string(i);
            directory.Write(name + ".png", "");
            exact.push_back(directory.Path() + "/" + name + ".png");
            std::string lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](char c) { return char(std::tolower(c)); });
            otherCase.push_back(directory.Path() + "/" + lower + ".png");
            missing.push_back(directory.Path() + "/" + lower + ".dds");
        }
    }
};

// The fixture is a function-local static, built on the first call and shared by every benchmark in
// the run, so the files are written only once.
Fixture& GetFixture()
{
    static Fixture fixture;
    return fixture;
}

void Attributes(benchmark::State& state, const std::vector<std::string>& names)
{
    // Each pass asks for the attributes of every name. DoNotOptimize keeps the call from being
    // dropped even though its result is unused.
    for (auto _ : state)
        for (const std::string& name : names)
            benchmark::DoNotOptimize(GetFileAttributesA(name.c_str()));
    state.SetItemsProcessed(state.iterations() * FileCount);
}

void BM_StatExactNames(benchmark::State& state)
{
    // One stat buffer is reused for every call; only the return value is kept.
    struct stat info;
    for (auto _ : state)
        for (const std::string& name : GetFixture().exact)
            benchmark::DoNotOptimize(stat(name.c_str(), &info));
    state.SetItemsProcessed(state.iterations() * FileCount);
}

void BM_AttributesExactNames(benchmark::State& state)
{
    Attributes(state, GetFixture().exact);
}

void BM_AttributesOtherCase(benchmark::State& state)
{
    Attributes(state, GetFixture().otherCase);
}

void BM_AttributesMissing(benchmark::State& state)
{
    Attributes(state, GetFixture().missing);
}
} // namespace

BENCHMARK(BM_StatExactNames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AttributesExactNames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AttributesOtherCase)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AttributesMissing)->Unit(benchmark::kMicrosecond);

// Each attribute benchmark is divided by the stat of the on-disk names. A line is printed only
// when the reporter has times for both, so a filtered-out benchmark prints nothing.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* name : {"BM_AttributesExactNames", "BM_AttributesOtherCase", "BM_AttributesMissing"})
    {
        double time = 0, peer = 0;
        if (reporter.Times(name, "BM_StatExactNames", time, peer))
            std::printf("%s: %.2f x a plain stat of the names as on disk\n", name, time / peer);
    }
    benchmark::Shutdown();
    return 0;
}
