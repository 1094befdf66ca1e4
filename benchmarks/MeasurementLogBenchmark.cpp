#include "SyntheticMeasurement.h"

#include "wizard/MeasurementLogFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

// Writing the head-orientation log of a whole 15-minute measurement, as the
// message thread does when the measurement stops (the user interface waits
// meanwhile), beside the same file written with C stdio's fprintf ("%.5f, ")
// through a buffer of the same size. Each iteration writes a new file and
// the file is deleted untimed.

namespace
{
const MeasurementLog& synthesisedLog()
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
    const auto& log = synthesisedLog();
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
    const auto& log = synthesisedLog();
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
} // namespace

BENCHMARK (BM_MeasurementLogWrite)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_FprintfCsvBaseline)->Unit (benchmark::kMillisecond)->UseRealTime();
