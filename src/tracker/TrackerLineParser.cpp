#include "tracker/TrackerLineParser.h"

#include "tracker/OrientationFilter.h"
#include "tracker/SensorStores.h"
#include "tracker/TrackerClock.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace
{
constexpr float kAccelerometerScale = 0.001f; // device units per g
constexpr float kRadiansPerDegree = 0.017453292f;

// The first samples come while the device clock may still jump (reconnection,
// start-up), so the speed check assumes the nominal rate until ten have passed.
constexpr std::uint32_t kRateWarmUpSamples = 10;
constexpr float kNominalRateHz = 100.0f;

[[nodiscard]] float medianOfThree (float a, float b, float c) noexcept
{
    return std::max (std::min (a, b), std::min (std::max (a, b), c));
}

[[nodiscard]] Eigen::Vector3f sensorVector (const TrackerSample& sample, std::size_t firstField) noexcept
{
    return { sample[firstField], sample[firstField + 1], sample[firstField + 2] };
}

void scaleToSensorUnits (TrackerSample& sample) noexcept
{
    sample[kAccelerometerField] *= -kAccelerometerScale;
    sample[kAccelerometerField + 1] *= kAccelerometerScale;
    sample[kAccelerometerField + 2] *= kAccelerometerScale;
    sample[kGyroscopeField] *= kRadiansPerDegree;
    sample[kGyroscopeField + 1] *= -kRadiansPerDegree;
    sample[kGyroscopeField + 2] *= -kRadiansPerDegree;
}

// The angle between two orientations, from the turn dq = a * conj (b) that
// leads from one to the other; neither needs to be of unit length.
[[nodiscard]] float angleBetween (const Quaternion& a, const Quaternion& b) noexcept
{
    const auto turn = a * conjugate (b);
    const auto axisLength = std::sqrt (turn.x * turn.x + turn.y * turn.y + turn.z * turn.z);
    return 2.0f * std::atan2 (axisLength, std::abs (turn.w));
}
} // namespace

TrackerLineParser::FilterStepCheck TrackerLineParser::checkFilterStep (const Quaternion& before, const Quaternion& after,
                                                                       float sampleRateHz) noexcept
{
    FilterStepCheck check;
    check.speed = angleBetween (after, before) * sampleRateHz;

    // A non-finite step (a zero calibration radius, an overflowing value) would
    // stay in the filter for good, since nothing ever resets it; a step at an
    // infinite rate (two equal device time stamps) has no meaningful speed,
    // even when it does not turn (0 * inf). Neither may reach the average.
    check.finite = after.isFinite() && std::isfinite (check.speed);
    check.accepted = check.finite && ! (check.speed > kMaxRotationSpeed);
    return check;
}

bool TrackerLineParser::parseChunk (std::string_view chunk) noexcept
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto raw = framer.frameChunk (chunk);
    return raw.has_value() && processSample (*raw);
}

bool TrackerLineParser::processSample (const TrackerSample& raw) noexcept
{
    currentSample = raw;
    ++sampleCounter;
    lastSampleTimeMs = TrackerClock::millisecondCounterHiRes();

    scaleToSensorUnits (currentSample);

    if (sampleCounter == 1)
    {
        filteredSample = currentSample;
        previousSample = currentSample;
    }

    // Measured before the smoothing below shifts the time stamps on.
    sampleRateHz = sampleCounter <= kRateWarmUpSamples
        ? kNominalRateHz
        : 1000000.0f / (previousSample[kTimeStampField] - filteredSample[kTimeStampField]);

    // A median of three removes a single-sample spike in any sensor value and
    // delays the rest by one sample, time stamp included.
    for (auto field = kAccelerometerField; field < kTrackerFieldCount; ++field)
        filteredSample[field] = medianOfThree (filteredSample[field], previousSample[field], currentSample[field]);

    filteredSample[kTimeStampField] = previousSample[kTimeStampField];
    previousSample = currentSample;

    captureMagnetometerSample (magnetometerCapture, sensorVector (filteredSample, kMagnetometerField));
    appendToMeasurementLog (measurementLog, filteredSample, lastSampleTimeMs);

    accelerometer = sensorVector (filteredSample, kAccelerometerField);
    gyroscope = sensorVector (filteredSample, kGyroscopeField);
    magnetometer = applyMagnetometerCalibration (magnetometerCalibration.load(), sensorVector (filteredSample, kMagnetometerField));

    const auto saved = filterQuaternion;
    filterUpdate (gyroscope.x(), gyroscope.y(), gyroscope.z(),
                  -accelerometer.x(), -accelerometer.y(), -accelerometer.z(),
                  magnetometer.x(), magnetometer.y(), magnetometer.z());

    const auto check = checkFilterStep (saved, filterQuaternion, sampleRateHz);

    if (check.finite)
    {
        std::rotate (speedHistory.begin(), speedHistory.begin() + 1, speedHistory.end());
        speedHistory.back() = static_cast<double> (check.speed);
        rotationSpeed = std::accumulate (speedHistory.begin(), speedHistory.end(), 0.0) / static_cast<double> (speedHistory.size());
    }

    if (! check.accepted)
        filterQuaternion = saved;

    return check.accepted;
}
