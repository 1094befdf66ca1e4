#include "hrtf/HrtfExtraction.h"

#include "calibration/TrackerSettings.h"
#include "hrtf/DirectSound.h"
#include "hrtf/FreeFieldEqualiser.h"
#include "hrtf/MeasurementTimeline.h"
#include "hrtf/ResponseCells.h"
#include "hrtf/SofaCoordinates.h"
#include "hrtf/StreamingDeconvolver.h"
#include "hrtf/SweepPeriod.h"
#include "quality/MeasurementQuality.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <unsupported/Eigen/FFT>

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
constexpr double kRateHz = 48000.0;
constexpr double kPi = 3.141592653589793;

// The period is found in ten seconds from the middle of a recording, where
// the stimulus plays if it plays at all: three periods of the longest
// period looked for, and hundreds of the shortest.
constexpr double kDetectionSeconds = 10.0;

// The deconvolved stream is kept for 5.5 s: a whole period of the longest
// kind with the hops around it.
constexpr int kHistoryCapacity = 1 << 18;

// Once found, each direct sound is looked for within 2.5 ms of where the
// last ones predict it, and that prediction follows a tenth of each
// deviation: enough for the head leaning in and out and the clocks'
// drift, never fooled by one odd period. After eight unclear periods in a
// row (the player paused, a cough) whole periods are searched again.
constexpr int kTrackingReach = 120;
constexpr double kTrackingGain = 0.1;
constexpr int kLostAfterUnclear = 8;

// Needed after a period's search stretch: its frame and what the system
// response keeps.
constexpr int kAfterSearch = ResponseFrame::kLength + SystemResponseAverage::kKeptAfterAnchor;

// The log must cover the recording, and the recording the log, to within
// half a second: starting and stopping cost a few device blocks, a crash
// costs the recording up to its last second.
constexpr double kLengthToleranceSeconds = 0.5;

// A system response of fewer clear sweeps than this is not one; more than
// a minute's worth (back to back) lowers its noise no further than the
// measurement's own, and would only take memory.
constexpr int kMinSystemPeriods = 10;
constexpr int kMaxSystemPeriods = 2000;

// The delay between the ears must follow the side the log puts the
// loudspeaker on: a correlation of at least this, over pairs whose
// loudspeaker moved from side to side by at least kMinLateralSpread (the
// standard deviation of its leftward component, about 9 degrees).
constexpr double kMinAgreement = 0.6;
constexpr double kMinLateralSpread = 0.15;
constexpr int kMinAgreementPairs = 20;

// The last taps of each impulse response fade out.
constexpr int kOutputFade = 64;

/** A share of the work, reported as a share of the whole. */
struct ProgressStage
{
    const HrtfJob& job;
    double from = 0.0, to = 1.0;

    void operator() (double share) const
    {
        if (job.progress)
            job.progress (from + (to - from) * std::clamp (share, 0.0, 1.0));
    }
};

[[nodiscard]] bool stopRequested (const HrtfJob& job)
{
    return job.shouldStop && job.shouldStop();
}

[[nodiscard]] juce::String quoted (const juce::File& file)
{
    return "\"" + file.getFileName() + "\"";
}

[[nodiscard]] juce::String seconds (double value)
{
    return juce::String (value, 1) + " s";
}

struct Recording
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 length = 0;
    juce::Result result = juce::Result::ok();
};

/** Opens a recording the app made: a WAV at 48 kHz with one channel per
    ear, whole. what names it in messages ("The measurement recording"). */
[[nodiscard]] Recording openRecording (const juce::File& file, const juce::String& what, const juce::String& whereToRedo)
{
    Recording recording;

    if (! file.existsAsFile())
    {
        recording.result = juce::Result::fail (what + " " + quoted (file) + " was not found. " + whereToRedo);
        return recording;
    }

    juce::WavAudioFormat wav;
    recording.reader.reset (wav.createReaderFor (file.createInputStream().release(), true));

    if (recording.reader == nullptr)
    {
        recording.result = juce::Result::fail (what + " " + quoted (file) + " is not a WAV recording.");
        return recording;
    }

    const auto& reader = *recording.reader;

    if (reader.sampleRate != kRateHz || reader.numChannels != 2)
    {
        recording.result = juce::Result::fail (what + " " + quoted (file) + " has " + juce::String (reader.numChannels)
                                               + (reader.numChannels == 1 ? " channel" : " channels") + " at "
                                               + juce::String (juce::roundToInt (reader.sampleRate)) + " Hz, "
                                               + "but the app records two channels (one per ear) at 48000 Hz. Use the app's own recording.");
        return recording;
    }

    // The header says how much sound follows it; a file that holds less was
    // cut off while it was written or copied.
    const auto bytesPerFrame = static_cast<juce::int64> (reader.numChannels * reader.bitsPerSample / 8);
    const auto announced = reader.lengthInSamples * bytesPerFrame;

    if (file.getSize() < announced + 44)
    {
        const auto present = juce::jmax<juce::int64> (0, file.getSize() - 44) / juce::jmax<juce::int64> (1, bytesPerFrame);
        recording.result = juce::Result::fail (what + " " + quoted (file) + " is cut short: its header announces "
                                               + seconds (static_cast<double> (reader.lengthInSamples) / kRateHz) + " of sound, but the file holds only "
                                               + seconds (static_cast<double> (present) / kRateHz)
                                               + ". It was damaged while it was written or copied. " + whereToRedo);
        return recording;
    }

    recording.length = reader.lengthInSamples;

    if (recording.length <= 0)
        recording.result = juce::Result::fail (what + " " + quoted (file) + " holds no sound. " + whereToRedo);

    return recording;
}

/** The stimulus's period, found in ten seconds from the middle of the recording. */
[[nodiscard]] std::optional<SweepPeriod> findPeriod (Recording& recording, const HrtfJob& job, bool& stopped)
{
    const auto length = std::min (recording.length, static_cast<juce::int64> (kDetectionSeconds * kRateHz));
    const auto start = (recording.length - length) / 2;
    std::vector<float> left, right;
    left.reserve (static_cast<std::size_t> (length));
    right.reserve (static_cast<std::size_t> (length));

    const auto kept = deconvolveRecording (
        *recording.reader, start, length,
        [&] (const float* l, const float* r, int count)
        {
            left.insert (left.end(), l, l + count);
            right.insert (right.end(), r, r + count);
            return true;
        },
        {}, job.shouldStop);

    if (! kept)
    {
        stopped = stopRequested (job);
        return std::nullopt;
    }

    // The first outputs lack the input before the excerpt.
    constexpr int settle = StreamingDeconvolver::kPulseDelay;

    if (static_cast<int> (left.size()) <= settle)
        return std::nullopt;

    return detectSweepPeriod (left.data() + settle, right.data() + settle, static_cast<int> (left.size()) - settle, start + settle);
}

/** Walks a deconvolved stream period by period as it arrives: finds each
    period's direct sound and follows the pulses from one to the next. */
class PeriodWalker final
{
public:
    using Visit = std::function<void (const std::optional<DirectSound>&)>;

    PeriodWalker (const SweepPeriod& sweepPeriod, Visit visitPeriod)
        : period (sweepPeriod.periodSamples)
        , visit (std::move (visitPeriod))
    {
        // The first pulse far enough in for the noise before it.
        expected = sweepPeriod.pulseAtOrAfter (ResponseFrame::kNoiseFrom + reach());
    }

    /** Visits every period whose stretch the history now holds. */
    void consume (const DeconvolvedHistory& history)
    {
        for (;;)
        {
            const auto centre = static_cast<juce::int64> (std::llround (expected));
            const auto from = centre - reach(), to = centre + reach();

            if (to + kAfterSearch > history.end())
                return;

            const auto sound = history.holds (from - ResponseFrame::kNoiseFrom, to + kAfterSearch)
                ? findDirectSound (history, from, to)
                : std::nullopt;

            if (sound.has_value() && sound->isClear())
            {
                const auto found = static_cast<double> (sound->anchor);
                expected = locked ? expected + kTrackingGain * (found - expected) : found;
                locked = true;
                unclearInARow = 0;
            }
            else if (++unclearInARow > kLostAfterUnclear)
            {
                locked = false;
            }

            visit (sound);
            expected += period;
        }
    }

private:
    [[nodiscard]] juce::int64 reach() const noexcept
    {
        return locked ? kTrackingReach : static_cast<juce::int64> (0.5 * period);
    }

    double period;
    Visit visit;
    double expected = 0.0;
    bool locked = false;
    int unclearInARow = 0;
};

/** Streams a whole recording through the deconvolution and the walker. */
[[nodiscard]] bool walkRecording (Recording& recording, const SweepPeriod& period, const PeriodWalker::Visit& visit,
                                  const ProgressStage& progress, const HrtfJob& job, DeconvolvedHistory& history)
{
    PeriodWalker walker (period, visit);
    history.reset();

    return deconvolveRecording (
        *recording.reader, 0, recording.length,
        [&] (const float* left, const float* right, int count)
        {
            history.append (left, right, count);
            walker.consume (history);
            return true;
        },
        progress, job.shouldStop);
}

/** The Pearson correlation of two series; 0 when either does not vary. */
[[nodiscard]] double correlation (const std::vector<double>& a, const std::vector<double>& b, double& spreadOfB)
{
    const auto n = static_cast<double> (a.size());
    spreadOfB = 0.0;

    if (a.size() < 2)
        return 0.0;

    double meanA = 0.0, meanB = 0.0;

    for (std::size_t i = 0; i < a.size(); ++i)
    {
        meanA += a[i] / n;
        meanB += b[i] / n;
    }

    double sAA = 0.0, sBB = 0.0, sAB = 0.0;

    for (std::size_t i = 0; i < a.size(); ++i)
    {
        sAA += (a[i] - meanA) * (a[i] - meanA);
        sBB += (b[i] - meanB) * (b[i] - meanB);
        sAB += (a[i] - meanA) * (b[i] - meanB);
    }

    spreadOfB = std::sqrt (sBB / n);
    return sAA > 0.0 && sBB > 0.0 ? sAB / std::sqrt (sAA * sBB) : 0.0;
}

/** Splits a packed transform (left real, right imaginary) into each ear's
    bins 0 to size / 2. */
void unpack (const std::vector<std::complex<float>>& packed, std::vector<std::complex<float>>& left, std::vector<std::complex<float>>& right)
{
    const auto size = static_cast<int> (packed.size());
    left.resize (static_cast<std::size_t> (size / 2 + 1));
    right.resize (left.size());

    for (int k = 0; k <= size / 2; ++k)
    {
        const auto x = packed[static_cast<std::size_t> (k)];
        const auto mirrored = std::conj (packed[static_cast<std::size_t> ((size - k) % size)]);
        left[static_cast<std::size_t> (k)] = 0.5f * (x + mirrored);
        right[static_cast<std::size_t> (k)] = std::complex<float> (0.0f, -0.5f) * (x - mirrored);
    }
}

/** The reverse: both ears' bins 0 to size / 2 into one packed transform,
    each mirrored (conjugated) onto the negative frequencies. */
void pack (const std::vector<std::complex<float>>& left, const std::vector<std::complex<float>>& right, std::vector<std::complex<float>>& packed)
{
    const auto size = static_cast<int> (2 * (left.size() - 1));
    packed.resize (static_cast<std::size_t> (size));
    const std::complex<float> i (0.0f, 1.0f);

    for (int k = 0; k < size; ++k)
    {
        const auto mirrored = k > size / 2;
        const auto bin = static_cast<std::size_t> (mirrored ? size - k : k);
        const auto l = mirrored ? std::conj (left[bin]) : left[bin];
        const auto r = mirrored ? std::conj (right[bin]) : right[bin];
        packed[static_cast<std::size_t> (k)] = l + i * r;
    }
}

/** A cell's mean pair, equalised, with its bass, as kHrirLength taps per ear. */
void finishPair (const ResponseCells& cells, const ResponseCells::Cell& cell, const FreeFieldEqualiser& equaliser,
                 Eigen::FFT<float>& fft, float* left, float* right)
{
    // The mean frame, in the time domain, then into the longer transform
    // where the equaliser's response has room after it.
    std::vector<std::complex<float>> ears[2], packed, signal, spectrum;
    cells.meanSpectra (cell, ears[0], ears[1]);
    pack (ears[0], ears[1], packed);
    fft.inv (signal, packed);
    signal.resize (kFinishingFftSize);
    fft.fwd (spectrum, signal);
    unpack (spectrum, ears[0], ears[1]);

    for (std::size_t ear = 0; ear < 2; ++ear)
    {
        for (std::size_t k = 0; k < ears[ear].size(); ++k)
            ears[ear][k] *= equaliser.spectra[ear][k];

        extendBelowTheSweep (ears[ear]);
    }

    pack (ears[0], ears[1], packed);
    fft.inv (signal, packed);

    for (int n = 0; n < kHrirLength; ++n)
    {
        auto weight = 1.0f;

        if (n >= kHrirLength - kOutputFade)
            weight = static_cast<float> (0.5 + 0.5 * std::cos (kPi * (n - (kHrirLength - kOutputFade) + 0.5) / kOutputFade));

        left[n] = weight * signal[static_cast<std::size_t> (n)].real();
        right[n] = weight * signal[static_cast<std::size_t> (n)].imag();
    }
}

[[nodiscard]] HrtfExtraction failure (HrtfExtraction& extraction, const juce::String& reason)
{
    extraction.result = juce::Result::fail (reason);
    extraction.hrirs = {};
    return std::move (extraction);
}

[[nodiscard]] HrtfExtraction stoppedExtraction (HrtfExtraction& extraction)
{
    extraction.stopped = true;
    return failure (extraction, "The HRTF was not made: it was stopped.");
}
} // namespace

HrtfExtraction extractHrtf (const HrtfInputFiles& inputs, const HrtfSettings& settings, const HrtfJob& job)
{
    HrtfExtraction extraction;
    auto& figures = extraction.figures;
    const juce::String redoMeasurement = "Measure again in step 4.";
    const juce::String redoSystem = "Record the system response again in step 5.";

    //==========================================================================
    // The tracker calibration and the log.
    if (! inputs.trackerSettings.existsAsFile())
        return failure (extraction, "The tracker calibration " + quoted (inputs.trackerSettings) + " was not found. The app writes it when a measurement starts; use the one from the measurement's time.");

    juce::MemoryBlock settingsData;
    inputs.trackerSettings.loadFileAsData (settingsData);
    const auto calibration = parseTrackerSettings (decodeTrackerSettings (settingsData.getData(), settingsData.getSize()));

    if (! calibration.has_value())
        return failure (extraction, "The tracker calibration " + quoted (inputs.trackerSettings) + " does not hold a calibration the tracker can use.");

    const auto log = readMeasurementLogFile (inputs.measurementLog);

    if (log.result.failed())
        return failure (extraction, log.result.getErrorMessage());

    const HeadTimeline head (log.samples, *calibration);
    figures.logSeconds = head.durationSeconds();
    const auto interval = head.sampleCount() > 1 ? figures.logSeconds / head.sampleCount() : 0.0;

    if (head.sampleCount() < 2 || interval < 0.005 || interval > 0.05)
        return failure (extraction, "The head-orientation log " + quoted (inputs.measurementLog) + " does not hold a tracker's samples: its times do not advance at the tracker's pace of 100 a second.");

    if (stopRequested (job))
        return stoppedExtraction (extraction);

    ProgressStage { job, 0.0, 0.02 }(1.0);

    //==========================================================================
    // The system response: the equaliser and the window.
    auto system = openRecording (inputs.systemResponseWav, "The system response", redoSystem);

    if (system.result.failed())
        return failure (extraction, system.result.getErrorMessage());

    bool stopped = false;
    const auto systemPeriod = findPeriod (system, job, stopped);

    if (stopped)
        return stoppedExtraction (extraction);

    if (! systemPeriod.has_value())
        return failure (extraction, "The system response " + quoted (inputs.systemResponseWav) + " is silent or holds no repeating sweep: the stimulus was not playing, or the microphones were not connected. " + redoSystem);

    figures.systemPeriodSamples = systemPeriod->periodSamples;
    DeconvolvedHistory history (kHistoryCapacity);
    SystemResponseAverage average;

    const auto systemWalked = walkRecording (
        system, *systemPeriod,
        [&] (const std::optional<DirectSound>& sound)
        {
            if (sound.has_value() && sound->isClear() && average.periodCount() < kMaxSystemPeriods)
                average.add (history, sound->anchor);
        },
        { job, 0.02, 0.07 }, job, history);

    if (! systemWalked)
        return stopRequested (job) ? stoppedExtraction (extraction)
                                   : failure (extraction, "The system response " + quoted (inputs.systemResponseWav) + " could not be read to its end.");

    if (average.periodCount() < kMinSystemPeriods)
        return failure (extraction, "The system response " + quoted (inputs.systemResponseWav) + " holds only " + juce::String (average.periodCount()) + " sweeps that stand clear of the noise. " + redoSystem);

    const auto equaliser = average.makeEqualiser();
    figures.systemPeriods = equaliser.periodsAveraged;
    figures.windowMs = equaliser.windowEndSamples / kRateHz * 1000.0;
    system.reader.reset();

    //==========================================================================
    // The measurement.
    auto measurement = openRecording (inputs.measurementWav, "The measurement recording", redoMeasurement);

    if (measurement.result.failed())
        return failure (extraction, measurement.result.getErrorMessage());

    figures.recordingSeconds = static_cast<double> (measurement.length) / kRateHz;

    if (figures.recordingSeconds < figures.logSeconds - kLengthToleranceSeconds)
        return failure (extraction, "The measurement recording " + quoted (inputs.measurementWav) + " (" + seconds (figures.recordingSeconds) + ") is shorter than its head-orientation log " + quoted (inputs.measurementLog) + " (" + seconds (figures.logSeconds) + "): the recording was cut short, perhaps because the app or the computer " + "stopped during the measurement, or the two are from different measurements. " + redoMeasurement);

    if (figures.logSeconds < figures.recordingSeconds - kLengthToleranceSeconds)
        return failure (extraction, "The head-orientation log " + quoted (inputs.measurementLog) + " covers only " + seconds (figures.logSeconds) + " of the " + seconds (figures.recordingSeconds) + " of its recording " + quoted (inputs.measurementWav) + ": it is shorter than the recording, so it was cut short or belongs to another measurement.");

    const auto period = findPeriod (measurement, job, stopped);

    if (stopped)
        return stoppedExtraction (extraction);

    if (! period.has_value())
        return failure (extraction, "No repeating sweep was found in the measurement recording " + quoted (inputs.measurementWav) + ": the stimulus was not playing, was far too quiet, or is not the app's stimulus. Check the loudspeaker " + "and the microphones with the audio check of step 3, then measure again.");

    figures.periodSamples = period->periodSamples;
    ProgressStage { job, 0.07, 0.1 }(1.0);

    const auto window = ResponseFrame::window (equaliser.windowEndSamples);
    const auto tooFast = static_cast<float> (kTooFastDegreesPerSecond * kPi / 180.0);
    ResponseCells cells;
    std::vector<double> lags, sides;
    float left[ResponseFrame::kLength], right[ResponseFrame::kLength];

    const auto walked = walkRecording (
        measurement, *period,
        [&] (const std::optional<DirectSound>& sound)
        {
            ++figures.periods;

            if (! sound.has_value() || ! sound->isClear())
            {
                ++figures.unclear;
                return;
            }

            // The sweep reached the ears over the 1375 samples before its pulse.
            const auto anchor = static_cast<double> (sound->anchor);
            const auto stretch = head.stretch ((anchor - StreamingDeconvolver::kPulseDelay) / kRateHz, anchor / kRateHz);

            if (! stretch.known)
            {
                ++figures.unlogged;
                return;
            }

            lags.push_back (sound->interauralLagSamples);
            sides.push_back (stretch.loudspeaker.x());

            if (stretch.fastestRotation > tooFast)
            {
                ++figures.tooFast;
                return;
            }

            cutResponseFrame (history, sound->anchor, window, left, right);
            cells.add (left, right, stretch.loudspeaker);
            ++figures.used;
        },
        { job, 0.1, 0.97 }, job, history);

    if (! walked)
        return stopRequested (job) ? stoppedExtraction (extraction)
                                   : failure (extraction, "The measurement recording " + quoted (inputs.measurementWav) + " could not be read to its end.");

    measurement.reader.reset();

    //==========================================================================
    // Do the log and the recording belong together?
    double lateralSpread = 0.0;
    figures.logAgreement = correlation (lags, sides, lateralSpread);

    if (lags.size() < static_cast<std::size_t> (kMinAgreementPairs) || lateralSpread < kMinLateralSpread)
        figures.logAgreement = 0.0;
    else if (figures.logAgreement <= -kMinAgreement)
        return failure (extraction, "The left and right microphones seem swapped: in the measurement recording " + quoted (inputs.measurementWav) + ", the sound reached the right ear first whenever the head-orientation log puts the loudspeaker on the left. " + "Put the microphone of the first input in the left ear, then measure again (unless the log is from " + "another measurement).");
    else if (figures.logAgreement < kMinAgreement)
        return failure (extraction, "The head-orientation log " + quoted (inputs.measurementLog) + " does not match the measurement recording " + quoted (inputs.measurementWav) + ": the sound at the ears does not follow the head's turns that the log holds. " + "The two are from different measurements; use the log written with the recording.");

    if (figures.used == 0)
        return failure (extraction, "None of the " + juce::String (figures.periods) + " sweeps of the measurement recording " + quoted (inputs.measurementWav) + " could be used: " + juce::String (figures.unclear) + " did not stand clear of the noise, " + juce::String (figures.tooFast) + " were heard while the head turned too fast, and " + juce::String (figures.unlogged) + " fell outside the head-orientation log. " + redoMeasurement);

    if (stopRequested (job))
        return stoppedExtraction (extraction);

    //==========================================================================
    // One pair per cell.
    auto& hrirs = extraction.hrirs;
    hrirs.sampleRateHz = kRateHz;
    hrirs.irLength = kHrirLength;
    hrirs.listenerShortName = settings.listenerShortName;

    Eigen::FFT<float> fft;

    for (const auto& cell : cells.getCells())
    {
        if (cell.count == 0)
            continue;

        hrirs.impulseResponses.resize (hrirs.impulseResponses.size() + 2 * kHrirLength);
        auto* pair = hrirs.impulseResponses.data() + hrirs.impulseResponses.size() - 2 * kHrirLength;
        finishPair (cells, cell, equaliser, fft, pair, pair + kHrirLength);
        hrirs.sourcePositions.push_back (toSofaSourcePosition (cell.directionSum.normalized().cast<float>(), settings.listenerDistanceM));
    }

    figures.directions = static_cast<int> (hrirs.sourcePositions.size());

    hrirs.comment = "Measured at home with in-ear microphones and a head tracker while the head turned in front of one loudspeaker, "
                    "playing a repeated exponential sweep ("
        + juce::String (figures.periodSamples / kRateHz * 1000.0, 1) + " ms period). "
        + juce::String (figures.used) + " of " + juce::String (figures.periods) + " sweeps used ("
        + juce::String (figures.unclear) + " not clear of the noise, " + juce::String (figures.tooFast) + " turning too fast, "
        + juce::String (figures.unlogged) + " without head orientation); each windowed to "
        + juce::String (figures.windowMs, 1) + " ms after the direct sound, merged by direction into "
        + juce::String (figures.directions) + " cells of about 5 degrees (weighted towards each cell's centre), each at the mean "
        + "direction of its sweeps, "
        + "and equalised by the system response (" + juce::String (figures.systemPeriods)
        + " sweeps) to the free-field HRTF. Below 420 Hz, where the sweep has no energy, the response is extended "
        + "at the level and delay of the lowest measured frequencies. Files: " + inputs.measurementWav.getFileName() + ", "
        + inputs.measurementLog.getFileName() + ", " + inputs.systemResponseWav.getFileName() + ", "
        + inputs.trackerSettings.getFileName() + ".";

    ProgressStage { job, 0.97, 1.0 }(1.0);
    return extraction;
}
