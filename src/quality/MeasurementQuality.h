#pragma once

/*  quality/: what a finished measurement says about itself, with no window.
    The replay of its log through the tracker chain (MeasurementReplay), the
    coverage grid (SphereCoverage), the stream-health figures and their
    verdict (this header), and what the user is told about a recording that
    went wrong (RecordingReport). The wizard shows them; the HRTF extraction
    reuses the replay and the grid. Files here may include tracker/,
    calibration/ and each other, never wizard/ or anything above it.
*/

#include "quality/MeasurementReplay.h"
#include "quality/ReportColours.h"
#include "quality/SphereCoverage.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

/*  The quality report on a finished HRTF measurement: whether the quarter of
    an hour the user just spent is usable, told at once rather than days later
    when the remote processing fails.

    When a measurement stops (by the user or after 900 s), after the WAV is
    complete and the log written:

        const auto quality = assessMeasurement (measurementLog.samples.leftCols (n), magnetometerCalibration.load(), facts);
        const auto summary = summariseMeasurement (quality);    // the step's text and its colour
        writeQualityReportFile (quality, summary, wav, csv);    // beside the WAV and CSV

    The figures, and the limits that decide whether each is good enough:

    - Coverage: the loudspeaker's direction seen from the head, at every
      sample the tracker chain accepted, counted on a grid of 5-degree cells
      of equal area (SphereCoverage); the share covered of the whole sphere
      and of the directions a seated person can reach (elevation -45 to +45
      degrees), and the largest uncovered patch of that region.
    - The tracker's stream: its sample rate over the measurement and its
      longest gap; the time spent turning faster than the speed display's red
      mark.
    - The audio: samples the recorder lost, whether the sound card stopped,
      and the WAV's length against the measurement's duration.

    Pure functions apart from the file reading and writing said so; any
    thread. The log is the message thread's, so in the app they run there;
    assessing a whole 15-minute log takes a few tens of milliseconds.
*/

//==============================================================================
// The limits, and why.

/** At least this share of the reachable region must be covered. At 5 degrees
    the region has 1200 cells; 15 minutes at a comfortable 20 degrees per
    second sweep 18000 degrees of path, enough to cross each of them three
    times over, so a careful measurement covers nearly all of it, while one
    under 80 % has left out whole bands of directions. */
constexpr double kMinReachableCoverage = 0.8;

/** No uncovered patch of the reachable region may reach farther than this
    from its centre (30 degrees across). HRTF sets are measured on grids of 5
    to 15 degrees; a patch twice as wide as the coarsest of these has to be
    filled by interpolating over more than the processing can trust. */
constexpr double kMaxGapRadiusDeg = 15.0;

/** The tracker sends 100 samples a second and the app keeps at most one per
    10 ms poll; losing a few to the poll's jitter is normal, losing a fifth
    means the link or the computer struggled. */
constexpr double kMinTrackerRateHz = 80.0;

/** The longest tolerable pause in the tracker's samples: the head view's
    coverage tick. At the fastest allowed turn (50 degrees per second) the
    head moves 15 degrees, three cells, in that time; over a longer pause the
    orientation between the samples either side of it is guesswork, and the
    screen has shown coverage that was not measured. */
constexpr double kMaxTrackerGapSeconds = 0.3;

/** The speed above which the speed display turns red, in degrees per second. */
constexpr double kTooFastDegreesPerSecond = 50.0;

/** At most this share of the measurement may be spent turning faster: audio
    recorded then is smeared over more than a cell per tenth of a second. A
    twentieth (45 s of 900) is tolerable, as the same directions are passed
    again more slowly. */
constexpr double kMaxFastShare = 0.05;

/** Any audio lost to the recorder's FIFO is too much: the WAV then lacks
    blocks the log's times count on, so every direction after the loss would
    be matched with the wrong sound. */
constexpr juce::int64 kMaxAudioSamplesLost = 0;

/** The WAV's length may differ from the measurement's duration by this much:
    starting and stopping a recording costs a few device blocks (tens of
    milliseconds), and at the fastest allowed turn the head moves 5 degrees,
    one cell, in a tenth of a second. A larger difference means audio went
    missing, and the WAV no longer lines up with the log. */
constexpr double kMaxRecordingMismatchSeconds = 0.1;

//==============================================================================
/** A WAV file's length as its header gives it. */
struct WavFigures
{
    bool readable = false;
    double sampleRate = 0.0;
    juce::int64 lengthInSamples = 0;

    [[nodiscard]] double seconds() const noexcept { return sampleRate > 0.0 ? static_cast<double> (lengthInSamples) / sampleRate : 0.0; }
};

/** Reads the header of a WAV file; not readable when it is missing or not a
    WAV. Reads the disk. */
[[nodiscard]] WavFigures readWavFigures (const juce::File& wav);

/** What the app knows about a measurement besides its log. */
struct MeasurementFacts
{
    /** From the start of the recording to its stop, by the app's clock. */
    double measurementSeconds = 0.0;

    /** AudioRecorder::getSamplesDropped() and wasInterrupted() after stop(). */
    juce::int64 audioSamplesLost = 0;
    bool audioInterrupted = false;

    /** AudioRecorder::wasWriteRefused(): the disk filled, and the recording
        stops where it did. */
    bool diskFull = false;

    /** The measurement's WAV, completed (readWavFigures). */
    WavFigures recording;
};

/** The figures of one measurement. */
struct MeasurementQuality
{
    int loggedSamples = 0;
    int acceptedSamples = 0;
    CoverageFigures coverage;

    /** Logged samples per second of the measurement. */
    double trackerRateHz = 0.0;

    /** The longest time without a logged sample, in seconds, and when it
        began (seconds after the first sample). A tracker that went quiet
        before the end counts from its last sample to the end. */
    double longestTrackerGapSeconds = 0.0;
    double longestTrackerGapStartSeconds = 0.0;

    /** The time the speed display showed red, and its share of the whole. */
    double fastSeconds = 0.0;
    double fastShare = 0.0;

    juce::int64 audioSamplesLost = 0;
    bool audioInterrupted = false;
    bool diskFull = false;
    bool recordingReadable = false;
    double recordingSampleRate = 0.0;
    double recordingSeconds = 0.0;
    double measurementSeconds = 0.0;
};

/** Assesses a finished measurement: replays its log (the columns of this
    measurement, as the CSV holds them) through the tracker chain with the
    calibration in use while it ran, and weighs the facts. */
[[nodiscard]] MeasurementQuality assessMeasurement (const LoggedSamples& samples, const MagnetometerCalibration& calibration,
                                                    const MeasurementFacts& facts);

//==============================================================================
/** The figures a summary can find wanting, in the order they are judged:
    first the equipment (sound card, then tracker), whose failure makes the
    rest meaningless, then how the user moved. */
enum class QualityFigure
{
    none,
    audioInterrupted,
    diskFull,
    audioLost,
    recordingLength,
    trackerRate,
    trackerGap,
    reachableCoverage,
    largestGap,
    turningSpeed
};

/** The first figure outside its limit, or none. */
[[nodiscard]] QualityFigure firstFailingFigure (const MeasurementQuality& quality) noexcept;

/** What the measurement step shows when a measurement ends. */
struct QualitySummary
{
    /** Light green when every figure is within its limit, orange otherwise. */
    juce::Colour colour;

    /** Plain sentences with the numbers: the verdict, naming the first figure
        outside its limit and what to do about it, then all the figures. */
    juce::String text;

    QualityFigure failing = QualityFigure::none;
};

[[nodiscard]] QualitySummary summariseMeasurement (const MeasurementQuality& quality);

//==============================================================================
/** The report's file for a measurement WAV: the same name with ".txt", so that
    "PinnavoxMeasurement(3).wav" gets "PinnavoxMeasurement(3).txt" beside it.
    Should that name be taken, the free-name rule goes on from there
    ("PinnavoxMeasurement(4).txt"); the report names its WAV and CSV inside,
    so the pair is never lost. Never an existing file. Reads the disk. */
[[nodiscard]] juce::File qualityReportFileFor (const juce::File& measurementWav);

/** The report's text: the summary, then every figure with its limit, and the
    files it describes. */
[[nodiscard]] juce::String formatQualityReport (const MeasurementQuality& quality, const QualitySummary& summary,
                                                const juce::File& measurementWav, const juce::File& measurementCsv);

/** Writes the report to qualityReportFileFor (measurementWav). Returns the
    file, or an empty juce::File if it could not be written completely; then
    no part of it is left behind. */
juce::File writeQualityReportFile (const MeasurementQuality& quality, const QualitySummary& summary,
                                   const juce::File& measurementWav, const juce::File& measurementCsv);

//==============================================================================
/** What the measurement step shows, all in one text area, when a measurement
    ends. */
struct MeasurementEndNotice
{
    juce::Colour colour;
    juce::String text;
};

/** The recording's problems (describeRecordingProblems(); empty when there
    are none) come first: they name the equipment that failed and how to put
    it right, which must be seen before anything else, and the summary's
    figures then show what it cost. Then the summary, and where its report is
    kept; reportFile empty: it could not be written, which is said instead.
    Orange when the recording had problems, else the summary's colour. Pure. */
[[nodiscard]] MeasurementEndNotice describeMeasurementEnd (const juce::String& recordingProblems, const QualitySummary& summary,
                                                           const juce::File& reportFile);
