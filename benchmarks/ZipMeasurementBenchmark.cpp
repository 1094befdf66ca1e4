#include "ProcessFigures.h"
#include "SyntheticMeasurement.h"

#include "archive/ArchiveCheck.h"
#include "wizard/MeasurementLogFile.h"
#include "wizard/ResultPackaging.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>

// Packing a whole 15-minute measurement as the zip thread does (its 173 MB
// recording, its log and a 30 s system response), beside Info-ZIP's
// `zip -9` on the same three files, run as a process of its own. Each
// reports its seconds (and, as cpu_s, the processor time it took, which
// other work on the machine disturbs less), the archive's size and its peak
// memory: for the zip thread, how far the resident set of this process grew
// over what it was before; for zip, the peak resident set of its process.
//
// Then the check the zip thread makes of the archive it has written before
// calling it ready (reading every entry back against its CRC and its file on
// disk), beside Info-ZIP's `unzip -t` of the same archive, which inflates
// every entry and checks its CRC.
//
// The inputs take a few seconds to make, so they are kept in the build tree
// beside this program and made again only when missing.

extern char** environ;

namespace
{
struct Measurement
{
    ResultFiles files;
    bool ok = false;
};

const Measurement& measurement()
{
    static const auto made = []
    {
        const auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                .getSiblingFile ("zip-benchmark-inputs");
        Measurement m;
        m.files = { folder.getChildFile ("PinnavoxMeasurement.wav"), folder.getChildFile ("PinnavoxMeasurement.csv"),
                    folder.getChildFile ("PinnavoxCalibration.wav") };

        // A WAV of 16-bit stereo at 48 kHz: its data, and a header of a few dozen bytes.
        const auto hasLength = [] (const juce::File& wav, double seconds)
        {
            const auto dataBytes = static_cast<juce::int64> (seconds * 48000.0) * 4;
            return wav.getSize() > dataBytes && wav.getSize() < dataBytes + 1024;
        };

        if (hasLength (m.files.measurementWav, 900.0) && hasLength (m.files.calibrationWav, 30.0)
            && m.files.measurementCsv.existsAsFile())
        {
            m.ok = true;
            return m;
        }

        folder.deleteRecursively();
        folder.createDirectory();

        auto log = std::make_unique<MeasurementLog>();
        fillSyntheticMeasurementLog (*log, kMeasurementSampleCount);

        // The recording last: it is the file whose size says that the set is complete.
        m.ok = writeMeasurementLogFile (*log, folder) == m.files.measurementCsv
            && writeSyntheticRecording (m.files.calibrationWav, 30.0)
            && writeSyntheticRecording (m.files.measurementWav, 900.0);
        return m;
    }();

    return made;
}

[[nodiscard]] double seconds (const timeval& time)
{
    return static_cast<double> (time.tv_sec) + 1.0e-6 * static_cast<double> (time.tv_usec);
}

void reportArchive (benchmark::State& state, const juce::File& archive, double peakMegabytes)
{
    const auto& files = measurement().files;
    const auto inputBytes = files.measurementWav.getSize() + files.measurementCsv.getSize() + files.calibrationWav.getSize();

    state.counters["archive_MB"] = static_cast<double> (archive.getSize()) / 1.0e6;
    state.counters["ratio"] = static_cast<double> (archive.getSize()) / static_cast<double> (inputBytes);
    state.counters["peak_MB"] = peakMegabytes;
}

void BM_ZipMeasurement (benchmark::State& state)
{
    const auto& m = measurement();

    if (! m.ok)
    {
        state.SkipWithError ("could not make the measurement's files");
        return;
    }

    const auto archive = m.files.measurementWav.getSiblingFile ("PinnavoxMeasurement.zip");
    archive.deleteFile();

    for (auto _ : state)
    {
        state.PauseTiming();
        const auto residentBefore = statusKilobytes ("VmRSS");
        const auto peakKnown = resetPeakResidentSet();
        state.ResumeTiming();

        const auto cpuStart = threadCpuSeconds();
        const auto outcome = writeResultArchive (m.files, archive, [] (double) {});
        const auto cpu = threadCpuSeconds() - cpuStart;

        state.PauseTiming();
        const auto peak = peakKnown ? static_cast<double> (statusKilobytes ("VmHWM") - residentBefore) / 1024.0 : -1.0;
        reportArchive (state, archive, peak);
        state.counters["cpu_s"] = cpu;

        if (outcome != ZipJobOutcome::written)
            state.SkipWithError ("the archive was not written");

        archive.deleteFile();
        state.ResumeTiming();
    }
}

void BM_ZipMeasurementInfoZipBaseline (benchmark::State& state)
{
    const auto& m = measurement();

    if (! m.ok)
    {
        state.SkipWithError ("could not make the measurement's files");
        return;
    }

    // The same entries in the same order, stored without folders or extra fields.
    const auto archive = m.files.measurementWav.getSiblingFile ("InfoZip.zip");
    archive.deleteFile();
    std::string arguments[] { "zip", "-9", "-q", "-j", "-X", archive.getFullPathName().toStdString(),
                              m.files.calibrationWav.getFullPathName().toStdString(),
                              m.files.measurementWav.getFullPathName().toStdString(),
                              m.files.measurementCsv.getFullPathName().toStdString() };
    char* argv[std::size (arguments) + 1] {};

    for (std::size_t i = 0; i < std::size (arguments); ++i)
        argv[i] = arguments[i].data();

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();

        pid_t child = 0;

        if (::posix_spawnp (&child, "zip", nullptr, nullptr, argv, environ) != 0)
        {
            state.SkipWithError ("could not start zip; is Info-ZIP's zip installed?");
            break;
        }

        // Not the child's ru_maxrss: Linux counts in it the resident set of
        // the process that started it (this one, over 100 MB after the zip
        // thread's run). The peak of zip's own memory is read while it runs;
        // it reaches its plateau within milliseconds.
        const auto pid = std::to_string (child);
        long peakKilobytes = 0;
        int status = 0;
        rusage usage {};
        pid_t ended = 0;

        while ((ended = ::wait4 (child, &status, WNOHANG, &usage)) == 0)
        {
            peakKilobytes = std::max (peakKilobytes, statusKilobytes ("VmHWM", pid));
            juce::Thread::sleep (5);
        }

        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());

        if (ended != child || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        {
            state.SkipWithError ("zip failed");
            break;
        }

        reportArchive (state, archive, static_cast<double> (peakKilobytes) / 1024.0);
        state.counters["cpu_s"] = seconds (usage.ru_utime) + seconds (usage.ru_stime);
        archive.deleteFile();
    }
}

/** The archive of the measurement, written once for the checks. */
const juce::File& checkedArchive()
{
    static const auto archive = []
    {
        const auto& m = measurement();
        const auto file = m.files.measurementWav.getSiblingFile ("Checked.zip");

        if (m.ok && ! file.existsAsFile())
            (void) writeResultArchive (m.files, file, [] (double) {});

        return file;
    }();

    return archive;
}

void BM_CheckMeasurementArchive (benchmark::State& state)
{
    const auto& m = measurement();

    if (! m.ok || ! checkedArchive().existsAsFile())
    {
        state.SkipWithError ("could not make the measurement's archive");
        return;
    }

    const auto logLines = static_cast<juce::int64> (kMeasurementSampleCount);

    for (auto _ : state)
    {
        const auto cpuStart = threadCpuSeconds();
        const auto check = checkResultArchive (checkedArchive(), m.files, logLines);
        state.counters["cpu_s"] = threadCpuSeconds() - cpuStart;

        if (! check.isReady())
            state.SkipWithError (check.problems.joinIntoString (" ").toRawUTF8());
    }
}

void BM_CheckMeasurementArchiveUnzipTestBaseline (benchmark::State& state)
{
    if (! measurement().ok || ! checkedArchive().existsAsFile())
    {
        state.SkipWithError ("could not make the measurement's archive");
        return;
    }

    std::string arguments[] { "unzip", "-tqq", checkedArchive().getFullPathName().toStdString() };
    char* argv[std::size (arguments) + 1] {};

    for (std::size_t i = 0; i < std::size (arguments); ++i)
        argv[i] = arguments[i].data();

    for (auto _ : state)
    {
        pid_t child = 0;

        if (::posix_spawnp (&child, "unzip", nullptr, nullptr, argv, environ) != 0)
        {
            state.SkipWithError ("could not start unzip; is Info-ZIP's unzip installed?");
            break;
        }

        int status = 0;
        rusage usage {};

        if (::wait4 (child, &status, 0, &usage) != child || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        {
            state.SkipWithError ("unzip -t failed");
            break;
        }

        state.counters["cpu_s"] = seconds (usage.ru_utime) + seconds (usage.ru_stime);
    }
}
} // namespace

BENCHMARK (BM_ZipMeasurement)->Unit (benchmark::kSecond)->UseRealTime();
BENCHMARK (BM_ZipMeasurementInfoZipBaseline)->Unit (benchmark::kSecond)->UseManualTime();
BENCHMARK (BM_CheckMeasurementArchive)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_CheckMeasurementArchiveUnzipTestBaseline)->Unit (benchmark::kMillisecond)->UseRealTime();
