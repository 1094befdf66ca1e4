#include "quality/MeasurementReplay.h"

#include "tracker/Bridge.h"
#include "tracker/HeadOrientation.h"
#include "tracker/OrientationFilter.h"
#include "tracker/TrackerLineParser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace
{
// The live filter runs at its start-up gain for the first 5 s after the port
// opens, then at the settled one; a measurement starts later than that. The
// replay settles the same way, at the tracker's 100 steps a second.
constexpr float kStartUpGain = 5.0f;
constexpr int kStartUpSteps = 500;
constexpr int kSettledSteps = 500;

constexpr double kNominalRateHz = 100.0;

// The sample rate is measured over this many steps: long enough (about a
// quarter of a second) that the logged times' rounding, up to 4 ms each,
// moves it by a few per cent at most; short enough to follow a stall. Until
// that many steps are logged, the nominal rate stands in.
constexpr Eigen::Index kRateWindow = 25;

/** The sample rate at column j, in steps per second of host time. */
[[nodiscard]] float sampleRateAt (const LoggedSamples& samples, Eigen::Index j) noexcept
{
    if (j < kRateWindow)
        return static_cast<float> (kNominalRateHz);

    const auto span = loggedMicrosecondsBetween (samples (0, j - kRateWindow), samples (0, j));

    // Times that do not advance (a log that is not one) say nothing about the rate.
    if (! (span > 0.0))
        return static_cast<float> (kNominalRateHz);

    return static_cast<float> (1.0e6 * static_cast<double> (kRateWindow) / span);
}

/** What the line parser hands the filter for one logged column. */
struct FilterInputs
{
    Eigen::Vector3f gyroscope, accelerometer, magnetometer;
};

[[nodiscard]] FilterInputs filterInputsAt (const LoggedSamples& samples, Eigen::Index j,
                                           const MagnetometerCalibration& calibration) noexcept
{
    const auto column = samples.col (j);
    const Eigen::Vector3f field (column[kMagnetometerField], column[kMagnetometerField + 1], column[kMagnetometerField + 2]);

    // The accelerometer enters the filter negated, as in the line parser.
    return { { column[kGyroscopeField], column[kGyroscopeField + 1], column[kGyroscopeField + 2] },
             { -column[kAccelerometerField], -column[kAccelerometerField + 1], -column[kAccelerometerField + 2] },
             applyMagnetometerCalibration (calibration, field) };
}

void step (Quaternion& filter, float gain, const Eigen::Vector3f& gyroscope, const FilterInputs& inputs) noexcept
{
    const auto& a = inputs.accelerometer;
    const auto& m = inputs.magnetometer;
    filterUpdate (filter, gain, gyroscope.x(), gyroscope.y(), gyroscope.z(), a.x(), a.y(), a.z(), m.x(), m.y(), m.z());
}

[[nodiscard]] Quaternion normalised (const Quaternion& q) noexcept
{
    // As HeadOrientation::updateAngles() does before anything reads the orientation.
    const auto length = std::sqrt (q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    return { q.w / length, q.x / length, q.y / length, q.z / length };
}
} // namespace

double loggedMicrosecondsBetween (float earlierUs, float laterUs) noexcept
{
    // The logged host time wraps at 10^11 microseconds (10^8 ms, about 28 hours).
    constexpr double wrapUs = 1.0e11;
    auto difference = static_cast<double> (laterUs) - static_cast<double> (earlierUs);

    if (difference < -0.5 * wrapUs)
        difference += wrapUs;

    return difference;
}

Eigen::Vector3f loudspeakerDirection (const Quaternion& unitHeadOrientation) noexcept
{
    // At the heading's zero a level head has the orientation Rz (180 degrees):
    // its face, body +y, looks along the world's -y, where the loudspeaker is.
    // Seen from the head that is R^T (0, -1, 0), minus the matrix's middle row.
    // The tracker's body axes (x right, y forward, z up) then become the head
    // view's (x left, y up, z forward).
    const Eigen::Matrix3f rotation = unitHeadOrientation.toEigen().toRotationMatrix();
    return { rotation (1, 0), -rotation (1, 2), -rotation (1, 1) };
}

std::vector<ReplayedSample> replayMeasurementLog (const LoggedSamples& samples, const MagnetometerCalibration& calibration)
{
    std::vector<ReplayedSample> replayed;
    const auto count = samples.cols();

    if (count == 0)
        return replayed;

    replayed.reserve (static_cast<std::size_t> (count));

    Quaternion filter;
    const auto first = filterInputsAt (samples, 0, calibration);

    for (int i = 0; i < kStartUpSteps + kSettledSteps; ++i)
        step (filter, i < kStartUpSteps ? kStartUpGain : Bridge::kSettledFilterGain, Eigen::Vector3f::Zero(), first);

    // The measurement's start: the heading re-zeroed on the pose just before
    // its first sample.
    HeadOrientation head;
    head.setCurrentOrientation (head.computeOrientation (filter));
    head.updateAngles();
    head.resetHeading();

    std::array<double, 5> speedHistory {}; // as the line parser keeps it
    double displayedSpeed = 0.0;
    ReplayedSample sample;

    for (Eigen::Index j = 0; j < count; ++j)
    {
        const auto inputs = filterInputsAt (samples, j, calibration);
        const auto saved = filter;
        step (filter, Bridge::kSettledFilterGain, inputs.gyroscope, inputs);

        const auto check = TrackerLineParser::checkFilterStep (saved, filter, sampleRateAt (samples, j));

        if (check.finite)
        {
            std::rotate (speedHistory.begin(), speedHistory.begin() + 1, speedHistory.end());
            speedHistory.back() = static_cast<double> (check.speed);
            displayedSpeed = std::accumulate (speedHistory.begin(), speedHistory.end(), 0.0) / static_cast<double> (speedHistory.size());
        }

        sample.accepted = check.accepted;
        sample.rotationSpeed = static_cast<float> (displayedSpeed);

        if (check.accepted)
            sample.loudspeaker = loudspeakerDirection (normalised (head.computeOrientation (filter)));
        else
            filter = saved;

        replayed.push_back (sample);
    }

    return replayed;
}
