#pragma once

#include "tracker/OrientationMaths.h"
#include "tracker/TrackerLineFramer.h"
#include "tracker/TrackerSample.h"

#include <juce_core/juce_core.h>

#include <Eigen/Core>

#include <array>
#include <cstdint>
#include <string_view>

/** Mean angular speed of the head over the last five tracker samples, in
    radians per second; 0 at start. Written by the line parser, read by the
    wizard's progress display. Message thread only. Defined with the other
    process-wide records in TrackerRecords.cpp. */
extern double rotationSpeed;

/** Turns the tracker's serial stream into orientation filter steps, one serial
    read at a time: the poller hands it every read, and after a true result
    reads the new filterQuaternion.

    Per decoded sample it scales the raw values to sensor units, smooths them
    with a three-sample median, hands the smoothed magnetometer to a running
    calibration capture and the smoothed sample to the measurement log,
    corrects the magnetometer with the current calibration, steps the
    orientation filter, and undoes any step that implies an impossible head
    speed (over 2000 degrees per second) or is not finite at all, so that the
    process-wide filter state can never be poisoned by one bad sample.

    Wire units and signs become the filter's: accelerometer (-x, y, z) / 1000
    in g, handed to the filter negated, so it sees (x, -y, -z) / 1000 pointing
    up at rest; gyroscope (x, -y, -z) in degrees per second, converted to
    radians per second; magnetometer as sent.

    The parser lives as long as the poller and is never reset: its text and
    smoothing state survive a reconnection. Message thread only. */
class TrackerLineParser final
{
public:
    /** 2000 degrees per second: no head turns faster, so a step implying more
        is a glitch and is undone. */
    static constexpr float kMaxRotationSpeed = 34.906586f;

    TrackerLineParser() = default;

    /** The verdict on one filter step, from the filter orientation before and
        after it and the sample rate it is taken at. */
    struct FilterStepCheck
    {
        /** The step's turn times the sample rate, in radians per second. */
        float speed = 0.0f;

        /** The step and its speed are finite, so the speed counts in
            rotationSpeed; a step that is not is undone. */
        bool finite = false;

        /** Finite and no faster than kMaxRotationSpeed: the step stands. */
        bool accepted = false;
    };

    /** How the parser judges every filter step it takes. Pure; any thread, so
        that a replay of logged samples can judge its steps the same way. */
    [[nodiscard]] static FilterStepCheck checkFilterStep (const Quaternion& before, const Quaternion& after,
                                                          float sampleRateHz) noexcept;

    /** Consumes one serial read, exactly the bytes received (possibly none).
        Returns true when it decoded a sample and the filter kept the step. */
    [[nodiscard]] bool parseChunk (std::string_view chunk) noexcept;

    /** Samples decoded since construction, rejected steps included. */
    [[nodiscard]] std::uint32_t getSampleCounter() const noexcept { return sampleCounter; }

    /** The host's high-resolution millisecond counter when the last sample
        was decoded (see TrackerClock). */
    [[nodiscard]] double getLastSampleTimeMs() const noexcept { return lastSampleTimeMs; }

    /** The last smoothed sample in sensor units. It carries the device time
        stamp of the sample before, to which the median delays it. */
    [[nodiscard]] const TrackerSample& getFilteredSample() const noexcept { return filteredSample; }

    /** The sample rate the last step's speed was measured with: 100 for the
        first ten samples, then one million over the device-time difference of
        the two samples before the last. Infinite after equal time stamps. */
    [[nodiscard]] float getSampleRateHz() const noexcept { return sampleRateHz; }

    /** The corrected magnetometer last handed to the filter. */
    [[nodiscard]] const Eigen::Vector3f& getCorrectedMagnetometer() const noexcept { return magnetometer; }

private:
    [[nodiscard]] bool processSample (const TrackerSample& raw) noexcept;

    TrackerLineFramer framer;

    std::uint32_t sampleCounter = 0;
    double lastSampleTimeMs = 0.0;
    float sampleRateHz = 0.0f;

    TrackerSample currentSample, previousSample, filteredSample;
    std::array<double, 5> speedHistory {}; // radians per second, oldest first

    // What the last sample handed to the filter (accelerometer before its
    // negation).
    Eigen::Vector3f accelerometer = Eigen::Vector3f::Zero();
    Eigen::Vector3f gyroscope = Eigen::Vector3f::Zero();
    Eigen::Vector3f magnetometer = Eigen::Vector3f::Zero();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackerLineParser)
};
