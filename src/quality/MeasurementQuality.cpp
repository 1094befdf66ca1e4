/*
 * Turns a finished measurement's log and the app's own facts into quality figures, judges them
 * against the header's limits, and renders them as the step's text and as a report file.
 * assessMeasurement replays the log through replayMeasurementLog, adds each accepted sample's
 * loudspeaker direction to a SphereCoverage, counts fast samples, and scans the logged times for
 * the longest pause. firstFailingFigure checks the figures in a fixed order. The first failing one
 * picks the verdict that summariseMeasurement places above one sentence per figure.
 * writeQualityReportFile stores formatQualityReport's text beside the WAV and removes it if it is
 * incomplete, and describeMeasurementEnd puts any recording problems ahead of the summary.
 */
#include "quality/MeasurementQuality.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

namespace
{
// Converts the speed limit into the unit of the replay's rotationSpeed, which assessMeasurement
// compares in radians per second.
constexpr double kRadiansPerDegree = 3.141592653589793 / 180.0;

//==============================================================================
// Numbers as the texts show them: always with a full stop, whatever the
// locale (juce::String formats in the classic locale). A figure judged
// against a lower limit is shown rounded down and one judged against an upper
// limit rounded up, so that a figure that fails never reads as its limit.
// The tiny nudge keeps 0.29 * 100 from rounding down to 28; adding 0.0 turns
// a rounded -0 into 0.

[[nodiscard]] juce::String roundedDown (double value, int decimals)
{
    // Worked example: roundedDown (12.349, 1) scales to 123.49, floors to 123 and shows "12.3";
    // juce::String (double, decimals) always prints that many decimals.
    const auto scale = std::pow (10.0, decimals);
    return juce::String (std::floor (value * scale + 1.0e-9) / scale + 0.0, decimals);
}

[[nodiscard]] juce::String roundedUp (double value, int decimals)
{
    // Worked example: a 0.301 s pause against the 0.3 s limit gives roundedUp (0.301, 2) = ceil
    // (30.1) / 100, which shows "0.31" and not "0.30".
    const auto scale = std::pow (10.0, decimals);
    return juce::String (std::ceil (value * scale - 1.0e-9) / scale + 0.0, decimals);
}

[[nodiscard]] juce::String percentDown (double share)
{
    // A share of 0.7996 shows as "79 %", never as the 80 % it fails to reach.
    return roundedDown (100.0 * share, 0) + " %";
}

[[nodiscard]] juce::String percentUp (double share, int decimals = 0)
{
    // A fast share of 0.0501 with one decimal gives ceil (50.1) = 51, shown as "5.1 %" against the
    // 5 % limit.
    return roundedUp (100.0 * share, decimals) + " %";
}

[[nodiscard]] juce::String degrees (double value)
{
    // Only the magnitude is printed; the callers add "up", "down", "left" or "right" for the sign.
    return juce::String (juce::roundToInt (std::abs (value))) + " degrees";
}

/** Where a direction lies, as seen by the user: "30 degrees up and 120
    degrees to your left". */
[[nodiscard]] juce::String describeDirection (const HeadDirection& direction)
{
    // Rounding comes before the zero test, so an elevation of -0.4 reads "level" rather than "0
    // degrees down".
    const auto elevation = juce::roundToInt (direction.elevationDeg);
    const auto azimuth = juce::roundToInt (direction.azimuthDeg);

    const auto vertical = elevation == 0 ? juce::String ("level")
                                         : degrees (elevation) + (elevation > 0 ? " up" : " down");
    // Azimuth is positive to the left. Any rounded magnitude of 180 or more reads "straight
    // behind", so -179.6 does too.
    const auto horizontal = azimuth == 0 ? juce::String ("straight ahead")
        : std::abs (azimuth) >= 180      ? juce::String ("straight behind")
                                         : degrees (azimuth) + (azimuth > 0 ? " to your left" : " to your right");

    return vertical + " and " + horizontal;
}

/** How the user gets the loudspeaker into a direction that was missed: the
    head tilted down brings it above, turned to the right brings it to the
    left. */
[[nodiscard]] juce::String movementTowards (const HeadDirection& direction)
{
    // Worked example: a gap centred at elevation 35 and azimuth 90 gives "tilt your head further
    // down while turned to your right", because a head turned right sees the loudspeaker on its
    // left.
    constexpr float tiltFrom = 20.0f, besideFrom = 30.0f, behindFrom = 150.0f;
    const auto elevation = direction.elevationDeg;
    const auto azimuth = direction.azimuthDeg;

    const auto tilt = elevation >= tiltFrom ? "tilt your head further down"
        : elevation <= -tiltFrom            ? "tilt your head further up"
                                            : "keep your head level";
    // The behind test has to precede the sign test; otherwise an azimuth of 170 would read "turned
    // to your right".
    const auto turn = std::abs (azimuth) <= besideFrom ? "while you face the loudspeaker"
        : std::abs (azimuth) >= behindFrom             ? "with your back to the loudspeaker"
        : azimuth > 0.0f                               ? "while turned to your right"
                                                       : "while turned to your left";

    return juce::String ("Measure again, and ") + tilt + " " + turn + ".";
}

//==============================================================================
// The figures, one sentence each.

[[nodiscard]] juce::String coverageLine (const MeasurementQuality& q)
{
    const auto& c = q.coverage;
    auto line = "Directions covered: " + percentDown (c.reachableShare) + " of those you can reach (elevation -45 to +45 degrees) and "
        + percentDown (c.sphereShare) + " of the whole sphere; ";

    // With no covered cell, the gap's size and centre are left out of the sentence.
    if (c.coveredCells == 0)
        return line + "nothing at all was covered.";

    // A radius of zero or less is taken to mean that nothing in the reachable band is uncovered,
    // so no centre is described.
    if (c.largestGapRadiusDeg <= 0.0)
        return line + "no gap is left where you can reach.";

    return line + "the largest gap, around " + describeDirection (c.largestGapCentre) + ", reaches "
        + roundedUp (c.largestGapRadiusDeg, 0) + " degrees from its centre.";
}

[[nodiscard]] juce::String trackerLine (const MeasurementQuality& q)
{
    // With no samples, the rate and the pause are not shown.
    if (q.loggedSamples == 0)
        return "Head tracker: no samples arrived.";

    return "Head tracker: " + roundedDown (q.trackerRateHz, 1) + " samples per second; the longest pause was "
        + roundedUp (q.longestTrackerGapSeconds, 2) + " s.";
}

[[nodiscard]] juce::String speedLine (const MeasurementQuality& q)
{
    // The fast time is rounded up to whole seconds and the share to one decimal, matching the
    // failing direction of the turningSpeed limit.
    return "Turning too fast (red speed bar): " + roundedUp (q.fastSeconds, 0) + " s, " + percentUp (q.fastShare, 1)
        + " of the time.";
}

[[nodiscard]] juce::String lostAudio (const MeasurementQuality& q)
{
    // An unreadable recording has a sample rate of 0; the guard then shows the lost time as 0 s
    // instead of dividing by zero.
    const auto seconds = q.recordingSampleRate > 0.0 ? static_cast<double> (q.audioSamplesLost) / q.recordingSampleRate : 0.0;
    return juce::String (q.audioSamplesLost) + " samples (" + roundedUp (seconds, 2) + " s)";
}

[[nodiscard]] juce::String diskFullAfter (const MeasurementQuality& q)
{
    return "your Documents folder ran out of space, so the recording stops after " + juce::String (q.recordingSeconds, 2) + " s";
}

[[nodiscard]] juce::String audioLine (const MeasurementQuality& q)
{
    auto line = juce::String ("Audio: ");

    if (q.audioInterrupted)
        line << "the sound card stopped during the recording; ";

    if (q.diskFull)
        line << "your Documents folder ran out of space; ";

    // "nothing lost" appears only when neither the card stopping nor a full disk has already been
    // reported.
    if (q.audioSamplesLost > 0)
        line << lostAudio (q) << " lost; ";
    else if (! q.audioInterrupted && ! q.diskFull)
        line << "nothing lost; ";

    // An unreadable recording has no length to show, because its recordingSeconds stays 0.
    if (! q.recordingReadable)
        return line + "the recording cannot be read.";

    return line + "the recording lasts " + juce::String (q.recordingSeconds, 2) + " s and the measurement "
        + juce::String (q.measurementSeconds, 2) + " s.";
}

/** The verdict on a failing figure and what to do. */
struct Verdict
{
    juce::String problem, advice;
};

// Each problem continues the sentence "The measurement is not good enough: ", so it starts in
// lower case and ends with a full stop.
[[nodiscard]] Verdict verdictOn (QualityFigure figure, const MeasurementQuality& q)
{
    const auto checkSoundCard = "Check the sound card and its cable, then measure again.";
    const auto checkTracker = "Check the head tracker's cable and close all other programs, then measure again.";
    const auto& c = q.coverage;

    switch (figure)
    {
        case QualityFigure::audioInterrupted:
            return { "the sound card stopped during the recording.", checkSoundCard };
        case QualityFigure::diskFull:
            // With a readable WAV, the diskFull problem names the length at which the recording
            // stops.
            return { (q.recordingReadable ? diskFullAfter (q) : juce::String ("your Documents folder ran out of space during the recording")) + ".",
                     "Make free space in your Documents folder, then measure again." };
        case QualityFigure::audioLost:
            return { lostAudio (q) + " of audio were lost, because the computer could not store them in time.",
                     "Close all other programs, then measure again." };
        case QualityFigure::recordingLength:
            // firstFailingFigure also reports recordingLength for an unreadable recording, so that
            // case gets its own wording.
            if (! q.recordingReadable)
                return { "the recording cannot be read.", checkSoundCard };
            return { "the recording lasts " + juce::String (q.recordingSeconds, 2) + " s, but the measurement took "
                         + juce::String (q.measurementSeconds, 2) + " s.",
                     checkSoundCard };
        case QualityFigure::trackerRate:
            // With no samples, trackerRateHz stays 0, so trackerRate is the figure that fails.
            if (q.loggedSamples == 0)
                return { "no samples arrived from the head tracker.", checkTracker };
            return { "the head tracker sent only " + roundedDown (q.trackerRateHz, 1) + " samples per second, and at least "
                         + juce::String (kMinTrackerRateHz, 0) + " are needed.",
                     checkTracker };
        case QualityFigure::trackerGap:
            return { "the head tracker paused for " + roundedUp (q.longestTrackerGapSeconds, 2)
                         + " s, and pauses of at most " + juce::String (kMaxTrackerGapSeconds, 1) + " s can be bridged.",
                     checkTracker };
        case QualityFigure::reachableCoverage:
            // The advice for both coverage figures steers the user towards the largest gap's
            // centre.
            return { "only " + percentDown (c.reachableShare) + " of the directions you can reach were covered, and at least "
                         + percentDown (kMinReachableCoverage) + " are needed.",
                     movementTowards (c.largestGapCentre) };
        case QualityFigure::largestGap:
            return { "nothing was measured within " + roundedUp (c.largestGapRadiusDeg, 0) + " degrees of "
                         + describeDirection (c.largestGapCentre) + ", and at most " + juce::String (kMaxGapRadiusDeg, 0)
                         + " degrees can be filled in.",
                     movementTowards (c.largestGapCentre) };
        case QualityFigure::turningSpeed:
            return { "you turned too fast during " + percentUp (q.fastShare, 1) + " of the time, and at most "
                         + percentDown (kMaxFastShare) + " is allowed.",
                     "Measure again, and turn more slowly: keep the speed bar black." };
        // summariseMeasurement returns before it would call this with none; an empty Verdict
        // results.
        case QualityFigure::none:
            break;
    }

    return {};
}

// Used only for the verdict line of the report file.
[[nodiscard]] juce::String figureName (QualityFigure figure)
{
    switch (figure)
    {
        case QualityFigure::none: return "none";
        case QualityFigure::audioInterrupted: return "sound card stopped";
        case QualityFigure::diskFull: return "disk full";
        case QualityFigure::audioLost: return "audio lost";
        case QualityFigure::recordingLength: return "recording length";
        case QualityFigure::trackerRate: return "tracker sample rate";
        case QualityFigure::trackerGap: return "tracker pause";
        case QualityFigure::reachableCoverage: return "coverage of the reachable directions";
        case QualityFigure::largestGap: return "largest gap";
        case QualityFigure::turningSpeed: return "turning speed";
    }

    return {};
}
} // namespace

//==============================================================================
WavFigures readWavFigures (const juce::File& wav)
{
    // JUCE's reader dereferences the stream it is given: none for a missing file.
    auto stream = wav.createInputStream();

    // A missing file yields default WavFigures: not readable, rate 0, length 0.
    if (stream == nullptr)
        return {};

    juce::WavAudioFormat format;
    // Passing true lets the format delete the released stream if it cannot open a reader;
    // otherwise the reader owns the stream.
    const std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (stream.release(), true));

    if (reader == nullptr)
        return {};

    // The fields follow WavFigures' order: readable, sampleRate, lengthInSamples.
    return { true, reader->sampleRate, reader->lengthInSamples };
}

MeasurementQuality assessMeasurement (const LoggedSamples& samples, const MagnetometerCalibration& calibration,
                                      const MeasurementFacts& facts)
{
    MeasurementQuality q;
    // Each column is one logged sample; row 0 holds its host time in microseconds, as the gap scan
    // below reads it.
    const auto count = samples.cols();
    q.loggedSamples = static_cast<int> (count);
    q.audioSamplesLost = facts.audioSamplesLost;
    q.audioInterrupted = facts.audioInterrupted;
    q.diskFull = facts.diskFull;
    q.recordingReadable = facts.recording.readable;
    q.recordingSampleRate = facts.recording.sampleRate;
    q.recordingSeconds = facts.recording.seconds();

    SphereCoverage coverage;
    int fastSamples = 0;
    // 50 degrees per second becomes about 0.873 radians per second, computed once as a float to
    // match rotationSpeed.
    const auto tooFast = static_cast<float> (kTooFastDegreesPerSecond * kRadiansPerDegree);

    // The replay yields one sample per column, in order. Only accepted samples add coverage, but
    // every sample's displayed speed counts towards the fast share, including rejected samples,
    // which carry the last shown speed.
    for (const auto& sample : replayMeasurementLog (samples, calibration))
    {
        if (sample.accepted)
        {
            ++q.acceptedSamples;
            coverage.add (sample.loudspeaker);
        }

        if (sample.rotationSpeed > tooFast)
            ++fastSamples;
    }

    q.coverage = coverage.measure();

    double elapsedUs = 0.0;

    // Each gap needs a predecessor; with 0 or 1 sample, elapsedUs stays 0 and no pause is found.
    for (Eigen::Index j = 1; j < count; ++j)
    {
        const auto gapUs = loggedMicrosecondsBetween (samples (0, j - 1), samples (0, j));

        // Worked example: times 0, 10000, 20000 and 350000 us give gaps of 0.01, 0.01 and 0.33 s,
        // so the longest is 0.33 s, starting at 0.02 s. With a strict > the earliest of equal gaps
        // is kept.
        if (gapUs > 1.0e6 * q.longestTrackerGapSeconds)
        {
            q.longestTrackerGapSeconds = gapUs * 1.0e-6;
            q.longestTrackerGapStartSeconds = elapsedUs * 1.0e-6;
        }

        elapsedUs += gapUs;
    }

    // The app's own clock says how long the measurement took; the log says so
    // only as far as the tracker kept sending.
    const auto loggedSeconds = elapsedUs * 1.0e-6;
    // The log's span stands in only when the app's clock gave no duration.
    q.measurementSeconds = facts.measurementSeconds > 0.0 ? facts.measurementSeconds : loggedSeconds;

    // A silent tail counts as a pause: a 900 s measurement whose log spans 899.5 s gets a 0.5 s
    // pause starting at 899.5 s.
    if (q.measurementSeconds - loggedSeconds > q.longestTrackerGapSeconds)
    {
        q.longestTrackerGapSeconds = q.measurementSeconds - loggedSeconds;
        q.longestTrackerGapStartSeconds = loggedSeconds;
    }

    // Worked example: 72000 samples over 900 s give exactly 80 Hz, which passes because the limit
    // test is >=. With zero duration the rate stays 0 and fails.
    if (q.measurementSeconds > 0.0)
        q.trackerRateHz = static_cast<double> (count) / q.measurementSeconds;

    if (count > 0)
    {
        // This is a share of samples, and fastSeconds converts it to time as though the samples
        // were evenly spread.
        q.fastShare = fastSamples / static_cast<double> (count);
        q.fastSeconds = q.fastShare * q.measurementSeconds;
    }

    return q;
}

//==============================================================================
QualityFigure firstFailingFigure (const MeasurementQuality& q) noexcept
{
    // The first matching test decides, so a stopped sound card hides every later figure, including
    // coverage.
    if (q.audioInterrupted)
        return QualityFigure::audioInterrupted;

    if (q.diskFull)
        return QualityFigure::diskFull;

    if (q.audioSamplesLost > kMaxAudioSamplesLost)
        return QualityFigure::audioLost;

    // The negated <= also fails on NaN. Worked example: a recording of 899.85 s against a 900 s
    // measurement differs by 0.15 s, more than 0.1 s, and fails.
    if (! q.recordingReadable || ! (std::abs (q.recordingSeconds - q.measurementSeconds) <= kMaxRecordingMismatchSeconds))
        return QualityFigure::recordingLength;

    // The negated form fails a NaN rate as well as one below 80.
    if (! (q.trackerRateHz >= kMinTrackerRateHz))
        return QualityFigure::trackerRate;

    if (q.longestTrackerGapSeconds > kMaxTrackerGapSeconds)
        return QualityFigure::trackerGap;

    if (! (q.coverage.reachableShare >= kMinReachableCoverage))
        return QualityFigure::reachableCoverage;

    if (q.coverage.largestGapRadiusDeg > kMaxGapRadiusDeg)
        return QualityFigure::largestGap;

    if (q.fastShare > kMaxFastShare)
        return QualityFigure::turningSpeed;

    return QualityFigure::none;
}

QualitySummary summariseMeasurement (const MeasurementQuality& q)
{
    QualitySummary summary;
    summary.failing = firstFailingFigure (q);

    // All four figure lines appear whether or not the measurement passes.
    const auto figures = coverageLine (q) + "\n" + trackerLine (q) + "\n" + speedLine (q) + "\n" + audioLine (q);

    if (summary.failing == QualityFigure::none)
    {
        summary.colour = juce::Colour (kPassedTextColour);
        summary.text = "The measurement is good.\n\n" + figures + "\n\nYou can go on to step 5.";
        return summary;
    }

    const auto verdict = verdictOn (summary.failing, q);
    summary.colour = juce::Colour (kProblemTextColour);
    // The verdict's problem finishes the opening sentence; its advice stands as its own paragraph
    // ahead of the figures.
    summary.text = "The measurement is not good enough: " + verdict.problem + "\n\n" + verdict.advice + "\n\n" + figures;
    return summary;
}

//==============================================================================
juce::File qualityReportFileFor (const juce::File& measurementWav)
{
    return measurementWav.getParentDirectory().getNonexistentChildFile (measurementWav.getFileNameWithoutExtension(), ".txt", true);
}

juce::String formatQualityReport (const MeasurementQuality& q, const QualitySummary& summary,
                                  const juce::File& measurementWav, const juce::File& measurementCsv)
{
    const auto& c = q.coverage;
    juce::String text;
    // Each call appends one line ending in "\n"; line ({}) gives a blank line.
    const auto line = [&text] (const juce::String& s)
    { text << s << "\n"; };

    line ("PinnavoxApp measurement quality report");
    line ("Recording: " + measurementWav.getFileName());
    line ("Head-orientation log: " + measurementCsv.getFileName());
    line ("Verdict: " + juce::String (summary.failing == QualityFigure::none ? "good" : "not good enough (" + figureName (summary.failing) + ")"));
    line ({});
    line (summary.text);
    line ({});
    line ("Coverage, on an equal-area grid of " + juce::String (SphereGrid::kCellCount) + " cells of about 4.9 degrees");
    line ("  Directions: azimuth from straight ahead, positive to the left; elevation, positive up (degrees)");
    // The report prints the raw figures with fixed decimals, not the rounded-down or rounded-up
    // forms used in the on-screen text.
    line ("  Whole sphere: " + juce::String (100.0 * c.sphereShare, 1) + " % (" + juce::String (c.coveredCells) + " of "
          + juce::String (SphereGrid::kCellCount) + " cells)");
    line ("  Reachable, elevation -45 to +45: " + juce::String (100.0 * c.reachableShare, 1) + " % ("
          + juce::String (c.coveredReachableCells) + " of " + juce::String (SphereGrid::reachableCellCount())
          + " cells); limit: at least " + juce::String (100.0 * kMinReachableCoverage, 0) + " %");
    line ("  Largest gap in the reachable region: radius " + juce::String (c.largestGapRadiusDeg, 1) + " degrees around azimuth "
          + juce::String (c.largestGapCentre.azimuthDeg, 1) + ", elevation " + juce::String (c.largestGapCentre.elevationDeg, 1)
          + "; limit: radius at most " + juce::String (kMaxGapRadiusDeg, 0) + " degrees");
    line ("  Samples: " + juce::String (q.loggedSamples) + " logged, " + juce::String (q.acceptedSamples) + " accepted by the orientation filter");
    line ("Head tracker");
    line ("  Sample rate: " + juce::String (q.trackerRateHz, 2) + " per second; limit: at least " + juce::String (kMinTrackerRateHz, 0));
    line ("  Longest pause: " + juce::String (q.longestTrackerGapSeconds, 3) + " s, from " + juce::String (q.longestTrackerGapStartSeconds, 2)
          + " s; limit: at most " + juce::String (kMaxTrackerGapSeconds, 1) + " s");
    line ("  Turning faster than " + juce::String (kTooFastDegreesPerSecond, 0) + " degrees per second: " + juce::String (q.fastSeconds, 1)
          + " s, " + juce::String (100.0 * q.fastShare, 2) + " %; limit: at most " + juce::String (100.0 * kMaxFastShare, 0) + " %");
    line ("Audio");
    line ("  Sound card stopped: " + juce::String (q.audioInterrupted ? "yes" : "no") + "; limit: no");
    line ("  Documents folder full: " + juce::String (q.diskFull ? "yes" : "no") + "; limit: no");
    line ("  Samples lost: " + juce::String (q.audioSamplesLost) + "; limit: " + juce::String (kMaxAudioSamplesLost));
    // When unreadable, only the measurement's duration is given beside the limit.
    line ("  Recording: " + (q.recordingReadable ? juce::String (q.recordingSeconds, 3) + " s at " + juce::String (q.recordingSampleRate, 0) + " Hz" : juce::String ("cannot be read"))
          + "; measurement: " + juce::String (q.measurementSeconds, 3) + " s; limit: a difference of at most "
          + juce::String (kMaxRecordingMismatchSeconds, 1) + " s");
    return text;
}

juce::File writeQualityReportFile (const MeasurementQuality& quality, const QualitySummary& summary,
                                   const juce::File& measurementWav, const juce::File& measurementCsv)
{
    // qualityReportFileFor never returns an existing file, so the stream starts empty and the size
    // check below measures this text alone.
    const auto file = qualityReportFileFor (measurementWav);
    const auto text = formatQualityReport (quality, summary, measurementWav, measurementCsv);

    auto written = false;

    {
        // The stream lives in its own block, so it is destroyed, closing the file, before
        // file.getSize() is read.
        juce::FileOutputStream stream (file);
        // The text is written as UTF-8 without a byte-order mark and with "\n" endings, which is
        // why its size is compared with getNumBytesAsUTF8().
        written = stream.openedOk() && stream.writeText (text, false, false, "\n");
        stream.flush();
        written = written && stream.getStatus().wasOk();
    }

    // A report cut short (a full disk) would pass for the whole of it.
    if (written && file.getSize() == static_cast<juce::int64> (text.getNumBytesAsUTF8()))
        return file;

    // On any failure the partial file is removed, and the empty juce::File returned has an empty
    // path, which describeMeasurementEnd tests for.
    file.deleteFile();
    return {};
}

MeasurementEndNotice describeMeasurementEnd (const juce::String& recordingProblems, const QualitySummary& summary,
                                             const juce::File& reportFile)
{
    // An empty path means writeQualityReportFile could not save the report.
    const auto kept = reportFile.getFullPathName().isNotEmpty()
        ? "This report is kept beside the recording, in " + reportFile.getFileName() + "."
        : juce::String ("This report could not be saved beside the recording: make sure that there is free space in your Documents folder.");

    const auto report = summary.text + "\n\n" + kept;

    // Without recording problems, the summary keeps its own green or orange.
    if (recordingProblems.isEmpty())
        return { summary.colour, report };

    // Recording problems come first and force orange, even when every figure passed.
    return { juce::Colour (kProblemTextColour), recordingProblems + "\n\n" + report };
}
