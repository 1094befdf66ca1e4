#include "SyntheticMeasurement.h"

#include "wizard/MeasurementLogFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

// Writing the head-orientation log of a whole 15-minute measurement in one
// go, as the message thread would when the measurement stops (the user
// interface waits meanwhile), beside the same file written with C stdio's
// fprintf ("%.5f, ") through a buffer of the same size. Each iteration writes
// a new file and the file is deleted untimed.
//
// Then the log as the wizard writes it: into its file while the measurement
// runs, on the message thread at every 50 ms tick (5 samples) or, measured
// too, a second's 100 samples at a time; and what is left for the stop, the
// last tick's samples and the wait for the disk, to compare with the
// one-shot write it replaces. The appends report the slowest one, which on a
// busy machine is the thread losing the processor for a scheduler tick
// (4 ms at 250 Hz) rather than the file.

namespace
{
/** The same samples, in a log whose sampleCount the benchmark moves on. */
MeasurementLog& growingLog()
{
    static const auto log = []
    {
        auto filled = std::make_unique<MeasurementLog>();
        fillSyntheticMeasurementLog (*filled, kMeasurementSampleCount);
        return filled;
    }();

    return *log;
}

const juce::File& scratchFolder()
{
    // Removed when the program ends.
    static const struct Folder
    {
        Folder() { folder.createDirectory(); }
        ~Folder() { folder.deleteRecursively(); }

        const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                      .getNonexistentChildFile ("PinnavoxLogBenchmark", "", false);
    } scratch;

    return scratch.folder;
}

bool writeWithFprintf (const MeasurementLog& log, const juce::File& file)
{
    auto* stream = std::fopen (file.getFullPathName().toRawUTF8(), "w");

    if (stream == nullptr)
        return false;

    std::setvbuf (stream, nullptr, _IOFBF, kMeasurementLogBufferSize);

    for (std::uint32_t j = 0; j < log.sampleCount; ++j)
    {
        const auto* values = log.samples.col (static_cast<Eigen::Index> (j)).data();

        for (std::size_t i = 0; i < kTrackerFieldCount; ++i)
            std::fprintf (stream, "%.5f, ", static_cast<double> (values[i]));

        std::fputc ('\n', stream);
    }

    return std::fclose (stream) == 0;
}

void BM_MeasurementLogWrite (benchmark::State& state)
{
    const auto& log = sharedSyntheticMeasurementLog();
    const auto& folder = scratchFolder();

    for (auto _ : state)
    {
        const auto file = writeMeasurementLogFile (log, folder);

        state.PauseTiming();
        state.counters["file_MB"] = static_cast<double> (file.getSize()) / 1.0e6;
        if (! file.deleteFile() || file == juce::File())
            state.SkipWithError ("the log was not written");
        state.ResumeTiming();
    }

    state.SetItemsProcessed (state.iterations() * log.sampleCount);
}

void BM_FprintfCsvBaseline (benchmark::State& state)
{
    const auto& log = sharedSyntheticMeasurementLog();
    const auto file = scratchFolder().getChildFile ("fprintf.csv");

    // Only a comparison of the same bytes is fair.
    const auto ours = writeMeasurementLogFile (log, scratchFolder());
    const auto same = writeWithFprintf (log, file) && ours.hasIdenticalContentTo (file);
    ours.deleteFile();

    if (! same)
    {
        state.SkipWithError ("fprintf wrote another file than the log writer");
        return;
    }

    for (auto _ : state)
    {
        const auto written = writeWithFprintf (log, file);

        state.PauseTiming();
        if (! written || ! file.deleteFile())
            state.SkipWithError ("fprintf could not write the file");
        state.ResumeTiming();
    }

    state.SetItemsProcessed (state.iterations() * log.sampleCount);
}

void BM_LiveMeasurementLogAppend (benchmark::State& state)
{
    auto& log = growingLog();
    const auto perAppend = static_cast<std::uint32_t> (state.range (0));
    LiveMeasurementLog live;
    double slowestUs = 0.0;

    const auto restart = [&]
    {
        live.discard();
        log.sampleCount = 0;
        return live.start (scratchFolder());
    };

    if (! restart())
    {
        state.SkipWithError ("the log could not be created");
        return;
    }

    for (auto _ : state)
    {
        if (log.sampleCount + perAppend > kMeasurementSampleCount)
        {
            state.PauseTiming();
            if (! restart())
                state.SkipWithError ("the log could not be created");
            state.ResumeTiming();
        }

        log.sampleCount += perAppend;
        const auto start = juce::Time::getMillisecondCounterHiRes();

        if (! live.append (log))
            state.SkipWithError ("the append failed");

        slowestUs = juce::jmax (slowestUs, 1000.0 * (juce::Time::getMillisecondCounterHiRes() - start));
    }

    live.discard();
    state.counters["slowest_us"] = slowestUs;
    state.SetItemsProcessed (state.iterations() * perAppend);
}

void BM_LiveMeasurementLogFinish (benchmark::State& state)
{
    auto& log = growingLog();
    LiveMeasurementLog live;

    for (auto _ : state)
    {
        // A whole measurement but its last tick is in the file already.
        state.PauseTiming();
        log.sampleCount = kMeasurementSampleCount - 5;
        if (! live.start (scratchFolder()) || ! live.append (log))
            state.SkipWithError ("the log could not be written");
        log.sampleCount = kMeasurementSampleCount;
        state.ResumeTiming();

        const auto file = live.finish (log);

        state.PauseTiming();
        if (file == juce::File() || ! file.deleteFile())
            state.SkipWithError ("the log could not be finished");
        state.ResumeTiming();
    }
}
} // namespace

BENCHMARK (BM_MeasurementLogWrite)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_FprintfCsvBaseline)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_LiveMeasurementLogAppend)->Arg (5)->Arg (100)->Unit (benchmark::kMicrosecond)->UseRealTime();
BENCHMARK (BM_LiveMeasurementLogFinish)->Unit (benchmark::kMillisecond)->UseRealTime();
