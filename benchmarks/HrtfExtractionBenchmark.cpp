#include "ProcessFigures.h"

#include "hrtf/HrtfExtraction.h"
#include "hrtf/StreamingDeconvolver.h"
#include "measurement-simulator/HrirComparison.h"
#include "measurement-simulator/SimulatedMeasurement.h"
#include "tracker-simulator/HeadPaths.h"

#include <benchmark/benchmark.h>

#include <juce_audio_formats/juce_audio_formats.h>

// The user's HRTF from a whole 15-minute measurement (the sweep back to back,
// the head following the app's instructions, the README's room), beside the
// bare streaming fast convolution of the same recording with the sweep's
// inverse, which any extraction has to do. Each reports its seconds, the
// processor time it took (cpu_s), and the extraction also how far this
// process's resident memory grew over what it was before (peak_MB) and how
// close the result comes to the head it was measured from. The extraction
// is timed from the files to its SOFA file on the disk.
//
// The inputs (190 MB) take some seconds to make, so they are kept in the
// build tree beside this program and made again only when missing or made
// by another edition of the simulator.

namespace
{
constexpr double kSeconds = 900.0;
constexpr int kSimulatorEdition = 1;

struct Inputs
{
    HrtfInputFiles files;
    std::unique_ptr<HrirSource> head;
    bool ok = false;
};

const Inputs& inputs()
{
    static const auto made = []
    {
        auto result = std::make_unique<Inputs>();
        result->head = openDefaultSofaHrirSource();

        if (result->head == nullptr)
            result->head = makeSphericalHeadHrirSource();

        SimulatedMeasurementSettings settings;
        settings.head = result->head.get();
        settings.headPath = HeadPaths::followingInstructions;
        settings.seconds = kSeconds;

        const auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("hrtf-benchmark-inputs");
        // What the files were made of; a change to the simulator that changes
        // its files should change kSimulatorEdition.
        const auto stamp = folder.getChildFile ("made-of.txt");
        const auto description = result->head->describe() + ", " + juce::String (kSeconds) + " s, simulator edition " + juce::String (kSimulatorEdition);

        result->files = { folder.getChildFile ("PinnavoxMeasurement.wav"), folder.getChildFile ("PinnavoxMeasurement.csv"),
                          folder.getChildFile ("PinnavoxCalibration.wav"), folder.getChildFile ("HeadTrackerSettings.csv") };

        if (stamp.loadFileAsString() == description)
        {
            result->ok = true;
            return result;
        }

        folder.deleteRecursively();
        folder.createDirectory();
        HrtfInputFiles files;
        result->ok = writeSimulatedMeasurement (settings, folder, files).wasOk() && stamp.replaceWithText (description);
        return result;
    }();

    return *made;
}

void BM_DeconvolveOnly15min (benchmark::State& state)
{
    const auto& in = inputs();

    if (! in.ok)
    {
        state.SkipWithError ("could not make the measurement's files");
        return;
    }

    for (auto _ : state)
    {
        const auto cpuStart = threadCpuSeconds();
        juce::WavAudioFormat format;
        const std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (in.files.measurementWav.createInputStream().release(), true));
        float loudest = 0.0f;
        deconvolveRecording (*reader, 0, reader->lengthInSamples,
                             [&loudest] (const float* left, const float* right, int count)
                             {
                                 loudest = std::max ({ loudest, std::abs (left[count - 1]), std::abs (right[count - 1]) });
                                 return true;
                             });
        benchmark::DoNotOptimize (loudest);
        state.counters["cpu_s"] = threadCpuSeconds() - cpuStart;
    }
}

void BM_HrtfExtract15min (benchmark::State& state)
{
    const auto& in = inputs();

    if (! in.ok)
    {
        state.SkipWithError ("could not make the measurement's files");
        return;
    }

    // Written where the inputs are, and removed again after each run, so
    // that every run makes its file under the same name.
    const auto destination = in.files.measurementWav.getSiblingFile ("BenchmarkHRTF.sofa");
    HrtfFile made;

    for (auto _ : state)
    {
        state.PauseTiming();
        destination.deleteFile();
        const auto residentBefore = statusKilobytes ("VmRSS");
        const auto peakKnown = resetPeakResidentSet();
        state.ResumeTiming();

        const auto cpuStart = threadCpuSeconds();
        made = makeHrtfFile (in.files, destination);
        const auto cpu = threadCpuSeconds() - cpuStart;

        state.PauseTiming();
        state.counters["cpu_s"] = cpu;
        state.counters["peak_MB"] = peakKnown ? static_cast<double> (statusKilobytes ("VmHWM") - residentBefore) / 1024.0 : -1.0;
        state.counters["file_MB"] = static_cast<double> (destination.getSize()) / 1.0e6;

        if (made.result.failed())
            state.SkipWithError (made.result.getErrorMessage().toRawUTF8());

        destination.deleteFile();
        state.ResumeTiming();
    }

    if (made.result.wasOk())
    {
        // The file holds what the extraction made; compared here, untimed.
        const auto extraction = extractHrtf (in.files);
        auto& head = *const_cast<Inputs&> (in).head;
        const auto accuracy = compareWithTruth (extraction.hrirs, head);
        state.counters["directions"] = made.directionCount;
        state.counters["used_sweeps"] = made.figures.used;
        state.counters["lsd_median_dB"] = accuracy.medianLsdDb;
        state.counters["lsd_p95_dB"] = accuracy.p95LsdDb;
        state.counters["itd_error_us"] = accuracy.medianItdErrorUs;
    }
}
} // namespace

BENCHMARK (BM_DeconvolveOnly15min)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_HrtfExtract15min)->Unit (benchmark::kMillisecond);
