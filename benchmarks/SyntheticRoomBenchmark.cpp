#include "AllocationCounter.h"

#include "demo/SyntheticRoom.h"

#include <benchmark/benchmark.h>

#include <vector>

// One block of the simulated microphones, as a simulated sound card asks for
// it on its own thread every 42.7 ms: the reverberant room, whose tail is
// longest, in the card's 2048-sample blocks. Render must not allocate.

namespace
{
void BM_SyntheticRoomRender (benchmark::State& state)
{
    SyntheticRoom room (SyntheticRoomSettings::reverberantRoom());
    room.prepare (48000.0);

    constexpr int blockSize = 2048;
    std::vector<float> left (blockSize), right (blockSize);
    float* channels[] = { left.data(), right.data() };
    const auto allocationsBefore = allocationCount();

    for (auto _ : state)
    {
        room.render (channels, 2, blockSize);
        benchmark::DoNotOptimize (left.data());
        benchmark::ClobberMemory();
    }

    const auto allocations = allocationCount() - allocationsBefore;

    if (allocations != 0)
        state.SkipWithError ("render allocated");

    state.counters["allocs_per_block"] = static_cast<double> (allocations) / static_cast<double> (state.iterations());
    state.SetItemsProcessed (state.iterations() * blockSize);
}
} // namespace

BENCHMARK (BM_SyntheticRoomRender)->Unit (benchmark::kMicrosecond);
