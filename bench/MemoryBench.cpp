// The memory manager against the C library's malloc on an engine-like load:
// many small objects, short strings, and vectors that grow by doubling.
#include "Common/MemoryManager.h"
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{
struct Load
{
    std::vector<size_t> objectSizes;
    std::vector<size_t> stringSizes;
    std::vector<size_t> freeOrder; // over objects and strings together
    int vectors = 50;
    size_t vectorLimit = 16384;

    Load()
    {
        std::mt19937 random(1234);
        for (int i = 0; i < 2000; ++i)
            objectSizes.push_back(24 + random() % 73);
        for (int i = 0; i < 1000; ++i)
            stringSizes.push_back(9 + random() % 56);
        for (size_t i = 0; i < objectSizes.size() + stringSizes.size(); ++i)
            freeOrder.push_back(i);
        std::shuffle(freeOrder.begin(), freeOrder.end(), random);
    }
};

const Load& TheLoad()
{
    static const Load load;
    return load;
}

struct Malloc
{
    static void* Allocate(size_t size) { return std::malloc(size); }
    static void Free(void* p) { std::free(p); }
};

Qel::MemoryHeap* BenchHeap()
{
    // The heap the game's operator new uses.
    static Qel::MemoryHeap* heap = Qel::MemoryManager::CreateHeap(3, 314572800, "Common", 4, 11, 20);
    return heap;
}

struct Manager
{
    static void* Allocate(size_t size) { return Qel::MemoryManager::TryAllocate(size, 0); }
    static void Free(void* p) { Qel::MemoryManager::Deallocate(p); }
};

template <class A> void EngineLoad(benchmark::State& state)
{
    BenchHeap();
    const Load& load = TheLoad();
    std::vector<void*> blocks(load.objectSizes.size() + load.stringSizes.size());
    std::vector<void*> vectors(load.vectors);
    for (auto _ : state)
    {
        size_t n = 0;
        for (size_t size : load.objectSizes)
            blocks[n++] = A::Allocate(size);
        for (size_t size : load.stringSizes)
        {
            blocks[n] = A::Allocate(size);
            std::memset(blocks[n++], 's', size);
        }
        // Vectors grow the way std::vector does: a new block, a copy, the old block freed.
        for (size_t capacity = 16; capacity <= load.vectorLimit; capacity *= 2)
            for (void*& v : vectors)
            {
                void* grown = A::Allocate(capacity);
                if (v)
                {
                    std::memcpy(grown, v, capacity / 2);
                    A::Free(v);
                }
                v = grown;
            }
        for (void*& v : vectors)
        {
            A::Free(v);
            v = nullptr;
        }
        for (size_t i : load.freeOrder)
            A::Free(blocks[i]);
        benchmark::DoNotOptimize(blocks.data());
    }
    state.SetItemsProcessed(state.iterations() * (blocks.size() + vectors.size() * 11));
}

BENCHMARK_TEMPLATE(EngineLoad, Malloc)->Name("EngineLoad/malloc");
BENCHMARK_TEMPLATE(EngineLoad, Manager)->Name("EngineLoad/MemoryManager");
BENCHMARK_TEMPLATE(EngineLoad, Malloc)->Name("EngineLoad/malloc")->Threads(4);
BENCHMARK_TEMPLATE(EngineLoad, Manager)->Name("EngineLoad/MemoryManager")->Threads(4);

// Prints the console report, then each manager run's time against malloc's.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }

    void PrintRatios() const
    {
        for (const auto& entry : times)
        {
            std::string name = entry.first;
            const size_t at = name.find("MemoryManager");
            if (at == std::string::npos)
                continue;
            name.replace(at, 13, "malloc");
            const auto other = times.find(name);
            if (other != times.end() && other->second > 0)
                std::printf("%s: %.2f x the time of malloc\n", entry.first.c_str(),
                            entry.second / other->second);
        }
    }

private:
    std::map<std::string, double> times;
};
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
