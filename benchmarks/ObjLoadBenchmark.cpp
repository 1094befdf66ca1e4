#include "headview/ObjModel.h"
#include "resources/EmbeddedResources.h"

#include <benchmark/benchmark.h>

#if PINNAVOX_HAS_TINYOBJLOADER
 #include <sstream>
 #include <tiny_obj_loader.h>
#endif

// Loading the embedded head model from its text, as the head view does once
// per OpenGL context (twice: the head and the coverage store), beside
// tinyobjloader reading the same text from memory with its defaults. Ours
// also shares the corners of each shape, which tinyobjloader leaves to its
// caller.

namespace
{
[[nodiscard]] std::string headModelText()
{
    int size = 0;
    const auto* data = findEmbeddedResource ("Character_Head_Model_obj", size);
    return data != nullptr ? std::string (data, static_cast<size_t> (size)) : std::string();
}

void BM_ObjLoadHead (benchmark::State& state)
{
    const auto text = headModelText();

    for (auto _ : state)
    {
        auto model = loadObjModel (text);
        benchmark::DoNotOptimize (model);
    }

    state.SetBytesProcessed (state.iterations() * static_cast<int64_t> (text.size()));
}

#if PINNAVOX_HAS_TINYOBJLOADER
void BM_TinyObjLoadHead (benchmark::State& state)
{
    const auto text = headModelText();

    for (auto _ : state)
    {
        tinyobj::ObjReader reader;
        const auto ok = reader.ParseFromString (text, {});
        benchmark::DoNotOptimize (ok);
        benchmark::DoNotOptimize (reader.GetShapes().data());
    }

    state.SetBytesProcessed (state.iterations() * static_cast<int64_t> (text.size()));
}
#endif
} // namespace

BENCHMARK (BM_ObjLoadHead)->Unit (benchmark::kMillisecond);

#if PINNAVOX_HAS_TINYOBJLOADER
BENCHMARK (BM_TinyObjLoadHead)->Unit (benchmark::kMillisecond);
#endif
