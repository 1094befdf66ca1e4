#pragma once

#include "quality/MeasurementReplay.h"

#include <juce_core/juce_core.h>

#include <Eigen/Core>

#include <vector>

/*  A measurement's head-orientation log as the HRTF extraction reads it:
    the CSV file back into the columns the app logged, and when, in the
    recording's time, each sample was taken.
*/

/** The log's columns: host time in microseconds, then the tracker's nine
    sensor values, one column per logged sample. */
using MeasurementLogSamples = Eigen::Matrix<float, static_cast<int> (kTrackerFieldCount), Eigen::Dynamic>;

/** A log file read back. */
struct MeasurementLogContents
{
    juce::Result result = juce::Result::ok();
    MeasurementLogSamples samples;
};

/** Reads a head-orientation log (the format MeasurementLogFile writes: ten
    numbers per line, each followed by ", "). A last line without its line
    feed (a log whose writing stopped partway) is left out; any other line
    that does not hold ten numbers makes the file unusable, with a reason
    that names the file and the line. Reads the disk; any thread. */
[[nodiscard]] MeasurementLogContents readMeasurementLogFile (const juce::File& file);

/** When each logged sample was taken, in seconds from the start of the
    recording.

    The logged host times are the moments the app read each sample from the
    serial port, stored as single-precision floats: hours after the
    computer started they keep only multiples of 4 or 8 ms, and each read
    waits up to a 10 ms poll. The tracker itself samples at a steady pace.
    So the times are fitted rather than taken: a straight line through all
    of them (the tracker's rate against the host's clock, over the whole
    log), plus the running median, over half a second either side, of how
    far the stamps stray from it, which follows the steps that samples a
    poll drops leave without letting one stamp's rounding through.

    The recording and the log both start at the start click; the first
    sample is read within a poll of it. Each logged sample is the median of
    three, so it shows the tracker one sample (10 ms) before it arrived.
    Pure; any thread. */
[[nodiscard]] std::vector<double> fitLoggedSampleTimes (const LoggedSamples& samples);

/** The head, sample by sample, at the recording's times. */
class HeadTimeline final
{
public:
    /** Replays the log through the tracker chain with the calibration that
        was in use, and fits its times. */
    HeadTimeline (const LoggedSamples& samples, const MagnetometerCalibration& calibration);

    /** The first and last sample's time, seconds into the recording. */
    [[nodiscard]] double startSeconds() const noexcept;
    [[nodiscard]] double endSeconds() const noexcept;

    /** The log's duration: from its first sample to one typical interval
        after its last, which is when the next would have come. */
    [[nodiscard]] double durationSeconds() const noexcept;

    /** The head over a stretch of the recording. */
    struct Stretch
    {
        /** The loudspeaker's direction in head coordinates (unit length) at
            the stretch's middle, between the samples either side of it. */
        Eigen::Vector3f loudspeaker = Eigen::Vector3f::UnitZ();

        /** The fastest the speed display showed over the stretch, radians per second. */
        float fastestRotation = 0.0f;

        /** False when the stretch lies outside the log, in a pause of the
            tracker longer than the quality report tolerates, or next to a
            sample whose filter step was rejected: where the head pointed
            then is guesswork. */
        bool known = false;
    };

    /** The head from `from` to `to` seconds into the recording. */
    [[nodiscard]] Stretch stretch (double fromSeconds, double toSeconds) const noexcept;

    [[nodiscard]] int sampleCount() const noexcept { return static_cast<int> (times.size()); }

private:
    std::vector<ReplayedSample> replayed;
    std::vector<double> times;
    double interval = 0.01;
};
