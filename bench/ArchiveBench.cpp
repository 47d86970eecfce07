// Loading and writing a generated text archive of about 10,000 objects:
// a root with 100 groups of 99 samples, every sample with a few fields set.
#include "Common/MemoryStream.h"
#include "Common/Object.h"
#include "Common/TextArchive.h"
#include "tests/object/TestClasses.h"
#include <benchmark/benchmark.h>
#include <memory>
#include <string>

namespace
{
// Builds a tree of one root, 100 groups and 99 samples per group, and times two things: reading
// its text archive back into objects, and writing the tree to CRLF text in memory. The load
// benchmark reuses text that ArchiveText writes once. The write benchmark builds its own tree
// before its timed loop.
const int Groups = 100;
const int SamplesPerGroup = 99;
// 1 root + 100 × (1 group + 99 samples) = 10,001 objects, the per-iteration item count.
const int ObjectCount = 1 + Groups * (1 + SamplesPerGroup);

std::unique_ptr<QelTest::Node> MakeTree()
{
    auto root = std::make_unique<QelTest::Node>();
    root->name = "root";
    for (int g = 0; g < Groups; ++g)
    {
        auto* group = new QelTest::Node;
        group->name = "group" + std::to_string(g);
        for (int i = 0; i < SamplesPerGroup; ++i)
        {
            auto* sample = new QelTest::Sample;
            sample->name = "sample" + std::to_string(i);
            sample->count = i;
            sample->weight = float(i) * 0.25f;
            sample->position = Qel::Vector2(float(i), float(g));
            // The product wraps in 32-bit unsigned arithmetic. Shifting it right 8 leaves 24
            // colour bits, and the OR sets the top byte to 0xFF. For example, i = 1 gives
            // 0xFF9E3779.
            sample->color = Qel::Color(0xFF000000u | uint32_t(i * 2654435761u >> 8));
            sample->text = "Text of sample " + std::to_string(i);
            group->children.Add(sample);
        }
        root->children.Add(group);
    }
    return root;
}

std::string WriteText(Qel::Object& object)
{
    // The stream starts empty and grows as the archive writes.
    Qel::MemoryStream stream(0, Qel::MemoryStream::FLAG_AUTO_RESIZE);
    Qel::OTextArchive archive(&stream, Qel::OTextArchive::FLAG_CRLF);
    object.WriteToArchive(archive);
    return stream.GetDataAsString();
}

const std::string& ArchiveText()
{
    // A function-local static, so the tree is built and written on the first call only. The
    // temporary tree is destroyed once the text exists.
    static const std::string text = WriteText(*MakeTree());
    return text;
}

void BM_LoadArchive(benchmark::State& state)
{
    const std::string& text = ArchiveText();
    for (auto _ : state)
    {
        // A fresh stream over the same text each iteration, so every load starts at its beginning.
        Qel::MemoryStream stream(text.data(), int(text.size()), 0);
        Qel::ITextArchive archive(&stream, "bench");
        // The unique_ptr frees the loaded tree inside the loop, so its destruction is timed too.
        std::unique_ptr<Qel::Object> object(Qel::Object::CreateFromArchive(archive));
        benchmark::DoNotOptimize(object.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.SetItemsProcessed(int64_t(state.iterations()) * ObjectCount);
    state.counters["objects"] = ObjectCount;
    state.counters["bytes"] = double(text.size());
}
BENCHMARK(BM_LoadArchive)->Unit(benchmark::kMillisecond);

void BM_WriteArchive(benchmark::State& state)
{
    std::unique_ptr<QelTest::Node> tree = MakeTree();
    size_t bytes = 0;
    for (auto _ : state)
    {
        const std::string text = WriteText(*tree);
        // Keeps the last size, which the byte rate below multiplies by the iteration count.
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.SetItemsProcessed(int64_t(state.iterations()) * ObjectCount);
}
BENCHMARK(BM_WriteArchive)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
