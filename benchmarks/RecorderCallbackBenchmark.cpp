#include "AllocationCounter.h"

#include "audio/AudioRecorder.h"
#include "audio/AudioRecords.h"
#include "demo/SimulatedAudioDeviceType.h"

#include <benchmark/benchmark.h>

#include <cmath>

// One 2048-sample block through the recorder's audio callback, the way the
// device calls it 23.4 times a second: into the one-second capture, and into
// the writer's FIFO during a recording. The budget is 1 % of the 42.7 ms
// block period, 427 us; the counter x_real_time says how many blocks the
// callback could take in one block period (at least 100 to stay within
// budget). Beside it, the floor any callback that keeps the block must pay:
// copying its two channels once.

namespace
{
constexpr int kBlock = 2048;
constexpr double kBlockPeriodSeconds = kBlock / 48000.0;

struct Microphones
{
    Microphones()
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlock; ++i)
                samples.setSample (c, i, 0.25f * std::sin (0.01f * static_cast<float> (i * (c + 1))));
    }

    juce::AudioBuffer<float> samples { 2, kBlock };
};

void setBlockCounters (benchmark::State& state)
{
    state.counters["x_real_time"] = benchmark::Counter (static_cast<double> (state.iterations()) * kBlockPeriodSeconds,
                                                        benchmark::Counter::kIsRate);
    state.SetItemsProcessed (state.iterations() * kBlock);
}

void BM_RecorderCallback (benchmark::State& state)
{
    const auto recording = state.range (0) != 0;

    // A device of the simulated card gives the recorder its rate.
    SimulatedAudioDeviceType card (true);
    card.scanForDevices();
    std::unique_ptr<juce::AudioIODevice> device (card.createDevice ({}, kSoundCardInputName));
    device->open (0b11, {}, 48000.0, kBlock);

    AudioRecorder recorder;
    recorder.audioDeviceAboutToStart (device.get());

    const Microphones microphones;
    juce::AudioBuffer<float> outputs (2, kBlock);
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("pinnavox-benchmark", ".wav");

    // The benchmark calls far faster than real time, faster than the writer
    // thread empties the FIFO; a fresh recording every 15 blocks keeps every
    // measured block on the path that writes into the FIFO, not the one
    // that drops.
    constexpr int kBlocksPerFile = 15;
    int blocksInFile = 0;
    captureComplete = false;

    if (recording && ! recorder.startRecording (file))
    {
        state.SkipWithError ("cannot record into the temporary folder");
        return;
    }

    juce::int64 dropped = 0;
    const auto allocationsBefore = allocationCount();

    for (auto _ : state)
    {
        if (recording && blocksInFile == kBlocksPerFile)
        {
            state.PauseTiming();
            dropped += recorder.getSamplesDropped();
            (void) recorder.startRecording (file);
            blocksInFile = 0;
            state.ResumeTiming();
        }

        recorder.audioDeviceIOCallbackWithContext (microphones.samples.getArrayOfReadPointers(), 2,
                                                   outputs.getArrayOfWritePointers(), 2, kBlock, {});
        ++blocksInFile;

        // The audio check takes each completed second at once.
        if (captureComplete.load (std::memory_order_acquire))
            captureComplete = false;
    }

    const auto allocations = allocationCount() - allocationsBefore;
    dropped += recorder.getSamplesDropped();
    recorder.stop();
    file.deleteFile();
    captureComplete = false;

    setBlockCounters (state);
    state.counters["dropped"] = static_cast<double> (dropped);

    // Only meaningful when capturing: restarting a recording between
    // measured blocks allocates outside the callback.
    if (! recording)
        state.counters["allocs_per_block"] = static_cast<double> (allocations) / static_cast<double> (state.iterations());
}

void BM_RecorderBaselineCopy (benchmark::State& state)
{
    const Microphones microphones;
    juce::AudioBuffer<float> kept (2, kBlock);

    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            kept.copyFrom (c, 0, microphones.samples, c, 0, kBlock);

        benchmark::DoNotOptimize (kept.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    setBlockCounters (state);
}
} // namespace

// Wall-clock time: the block period is wall-clock time, and the recording
// callback's wake-up of the writer thread costs time the thread waits.
BENCHMARK (BM_RecorderCallback)->ArgName ("recording")->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond)->UseRealTime();
BENCHMARK (BM_RecorderBaselineCopy)->Unit (benchmark::kMicrosecond)->UseRealTime();
