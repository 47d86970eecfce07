// The memory manager against the C library's malloc on an engine-like load
// (many small objects, short strings, and vectors that grow by doubling) and
// on a mixed load of sizes 8 to 4096 over 4096 live slots per thread, each at
// 1 and 4 threads, where the manager's one lock is contended.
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

// Each thread: 1M operations, each freeing a random slot's block (when it
// holds one) and putting a block of a random size from 8 to 4096 bytes there.
template <class A> void MixedLoad(benchmark::State& state)
{
    BenchHeap();
    const int slotCount = 4096;
    const int operations = 1000000;
    std::vector<void*> slots(slotCount, nullptr);
    std::mt19937 random(77 + state.thread_index());
    std::vector<std::pair<uint32_t, uint32_t>> steps(operations);
    for (auto& step : steps)
        step = {static_cast<uint32_t>(random() % slotCount), static_cast<uint32_t>(8 + random() % 4089)};
    for (auto _ : state)
    {
        for (const auto& step : steps)
        {
            void*& slot = slots[step.first];
            A::Free(slot);
            slot = A::Allocate(step.second);
            static_cast<char*>(slot)[0] = 1;
        }
        for (void*& slot : slots)
        {
            A::Free(slot);
            slot = nullptr;
        }
    }
    state.SetItemsProcessed(state.iterations() * operations);
}

// The machine may be shared: each load runs five times, and the ratios
// below compare the fastest runs, the ones least disturbed by others.
double Fastest(const std::vector<double>& times)
{
    return *std::min_element(times.begin(), times.end());
}

benchmark::internal::Benchmark* Repeated(benchmark::internal::Benchmark* bench)
{
    return bench->Repetitions(5)->ComputeStatistics("min", Fastest);
}

BENCHMARK_TEMPLATE(EngineLoad, Malloc)->Name("EngineLoad/malloc")->Apply([](auto* b) { Repeated(b); });
BENCHMARK_TEMPLATE(EngineLoad, Manager)
    ->Name("EngineLoad/MemoryManager")
    ->Apply([](auto* b) { Repeated(b); });
BENCHMARK_TEMPLATE(EngineLoad, Malloc)
    ->Name("EngineLoad/malloc")
    ->Threads(4)
    ->Apply([](auto* b) { Repeated(b); });
BENCHMARK_TEMPLATE(EngineLoad, Manager)
    ->Name("EngineLoad/MemoryManager")
    ->Threads(4)
    ->Apply([](auto* b) { Repeated(b); });
BENCHMARK_TEMPLATE(MixedLoad, Malloc)
    ->Name("MixedLoad/malloc")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Apply([](auto* b) { Repeated(b); });
BENCHMARK_TEMPLATE(MixedLoad, Manager)
    ->Name("MixedLoad/MemoryManager")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Apply([](auto* b) { Repeated(b); });
BENCHMARK_TEMPLATE(MixedLoad, Malloc)
    ->Name("MixedLoad/malloc")
    ->Threads(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Apply([](auto* b) { Repeated(b); });
BENCHMARK_TEMPLATE(MixedLoad, Manager)
    ->Name("MixedLoad/MemoryManager")
    ->Threads(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Apply([](auto* b) { Repeated(b); });

// Prints the console report, then each manager run's time against malloc's.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min")
                times[run.run_name.str()] = run.GetAdjustedRealTime();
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
