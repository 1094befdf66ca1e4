#include "AllocationCounter.h"

#include "audio/AudioCheckAnalysis.h"
#include "demo/SyntheticRoom.h"

#include <benchmark/benchmark.h>

#include <complex>
#include <vector>

// One pass of the audio check, as the trigger button runs it on the message
// thread between two one-second captures, next to the unit it is budgeted in:
// one forward transform of the 4125-sample segment. A pass makes four such
// transforms (a forward and an inverse one per microphone; the inverse
// filter's spectrum is kept from when the filter was prepared) and four short
// ones of 5 ms windows; the goal is at most eight transforms' worth in all.

namespace
{
constexpr double kRate = 48000.0;

// A second of the small dry room, as the recorder stores it.
[[nodiscard]] CaptureMatrix dryRoomCapture()
{
    SyntheticRoom room;
    room.prepare (kRate);

    std::vector<float> left ((size_t) kCaptureLength), right ((size_t) kCaptureLength);
    float* channels[] = { left.data(), right.data() };
    room.render (channels, 2, kCaptureLength);

    CaptureMatrix capture (2, kCaptureLength);

    for (int column = 0; column < kCaptureLength; ++column)
    {
        capture (0, column) = left[(size_t) column];
        capture (1, column) = right[(size_t) column];
    }

    return capture;
}

void BM_FFT4125 (benchmark::State& state)
{
    const auto capture = dryRoomCapture();
    std::vector<double> segment ((size_t) AudioCheckAnalysis::kFftSize);

    for (size_t j = 0; j < segment.size(); ++j)
        segment[j] = capture (0, (Eigen::Index) j + 1000);

    // Full spectrum, as the analysis asks for it; the first call makes the plan.
    Eigen::FFT<double> fft;
    std::vector<std::complex<double>> spectrum;
    fft.fwd (spectrum, segment);

    for (auto _ : state)
    {
        fft.fwd (spectrum, segment);
        benchmark::DoNotOptimize (spectrum.data());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations());
}

void BM_AudioCheckPass (benchmark::State& state)
{
    const auto capture = dryRoomCapture();
    AudioCheckAnalysis analysis;

    // The first pass of a check makes the transforms' plans; later ones reuse them.
    analysis.resetCheck();
    analysis.runPass (capture, kRate);

    const auto allocationsBefore = allocationCount();

    for (auto _ : state)
    {
        analysis.runCount = 0;
        const auto ran = analysis.runPass (capture, kRate);
        benchmark::DoNotOptimize (ran);
        benchmark::DoNotOptimize (analysis.directMarginDb);
    }

    const auto allocations = allocationCount() - allocationsBefore;
    state.counters["allocs_per_pass"] = static_cast<double> (allocations) / static_cast<double> (state.iterations());
    state.SetItemsProcessed (state.iterations());
}
} // namespace

BENCHMARK (BM_FFT4125)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_AudioCheckPass)->Unit (benchmark::kMicrosecond);
