#include "calibration/EllipsoidFit.h"
#include "headview/HeadViewGeometry.h"
#include "tracker-simulator/HeadPaths.h"
#include "tracker/TrackerLineFramer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

namespace
{
constexpr double kMeasurementSeconds = 900.0;
constexpr double kRadiansPerDegree = juce::MathConstants<double>::pi / 180.0;

/** The direction a coverage point marks for the head at these angles, as
    the wizard's timer turns the head view (unit length, model frame). */
[[nodiscard]] Eigen::Vector3f coverageDirection (const SimulatedTracker::HeadAngles& head)
{
    const auto point = makeCoveragePoint (modelMatrixFromAngles (static_cast<float> (head.aboutY),
                                                                 static_cast<float> (-head.aboutX),
                                                                 static_cast<float> (180.0 - head.heading)));
    return Eigen::Vector3f (point.position[0], point.position[1], point.position[2]).normalized();
}

/** The direction at this azimuth and elevation in the head model's frame
    (+y up, +z where the face looks). */
[[nodiscard]] Eigen::Vector3f modelDirection (double azimuthDegrees, double elevationDegrees)
{
    const auto azimuth = azimuthDegrees * kRadiansPerDegree;
    const auto elevation = elevationDegrees * kRadiansPerDegree;
    return Eigen::Vector3d (std::cos (elevation) * std::sin (azimuth), std::sin (elevation), std::cos (elevation) * std::cos (azimuth)).cast<float>();
}
} // namespace

// The simulated tracker's head, in the demonstration mode and in
// pinnavox-tracker-sim. It is only convincing if the wizard accepts what the
// simulated user does: never too fast, the loudspeaker heard from every side
// over the measurement, and a calibration that takes whenever it is run.
TEST (DemonstrationHead, TurnsSlowlyAndFacesTheLoudspeakerFromEverySide)
{
    // The wizard shows the rotation speed in red above this.
    constexpr double kTooFastDegreesPerSecond = 50.0;
    constexpr double kStep = 0.01;

    double fastest = 0.0;

    for (double t = 0.0; t < kMeasurementSeconds; t += kStep)
    {
        const auto before = SimulatedTracker::headRotation (HeadPaths::followingInstructions (t));
        const auto after = SimulatedTracker::headRotation (HeadPaths::followingInstructions (t + kStep));
        fastest = std::max (fastest, Eigen::AngleAxisd (before.conjugate() * after).angle() / kRadiansPerDegree / kStep);
    }

    EXPECT_LT (fastest, kTooFastDegreesPerSecond);

    // One coverage point every 0.3 s, as during a measurement.
    std::vector<Eigen::Vector3f> points;

    for (double t = 0.0; t < kMeasurementSeconds; t += 0.3)
        points.push_back (coverageDirection (HeadPaths::followingInstructions (t)));

    const auto nearestPointDegrees = [&points] (const Eigen::Vector3f& direction)
    {
        float closest = -1.0f;

        for (const auto& point : points)
            closest = std::max (closest, point.dot (direction));

        return std::acos (std::min (closest, 1.0f)) / kRadiansPerDegree;
    };

    // Every direction within 40 degrees of the horizon has a point within 10
    // degrees; further up and down, where necks stop, most have.
    for (double elevation = -60.0; elevation <= 60.0; elevation += 20.0)
    {
        SCOPED_TRACE ("elevation " + juce::String (elevation));
        int covered = 0, total = 0;

        for (double azimuth = 0.0; azimuth < 360.0; azimuth += 10.0, ++total)
            if (nearestPointDegrees (modelDirection (azimuth, elevation)) < 10.0)
                ++covered;

        if (std::abs (elevation) <= 40.0)
            EXPECT_EQ (covered, total);
        else
            EXPECT_GE (covered, total * 2 / 3);
    }
}

TEST (DemonstrationHead, EveryCalibrationRunIsAccepted)
{
    // The user clicks the calibration button whenever they like: try a run
    // starting every ten seconds of a measurement's length.
    constexpr int kRunSamples = 3000;
    SimulatedTracker tracker (HeadPaths::followingInstructions, defaultCalibratedMagnetometer());

    for (double start = 1.0; start < kMeasurementSeconds; start += 10.0)
    {
        SCOPED_TRACE ("run starting at " + juce::String (start) + " s");

        // Decoded as the app decodes them, raw, as the calibration run takes them.
        TrackerLineFramer framer;
        Eigen::MatrixX3d samples (kRunSamples, 3);

        for (int i = 0; i < kRunSamples; ++i)
        {
            const auto sample = framer.frameChunk (tracker.lineAt (start + i * SimulatedTracker::kLineIntervalSeconds));
            ASSERT_TRUE (sample.has_value());
            samples.row (i) << (*sample)[kMagnetometerField], (*sample)[kMagnetometerField + 1], (*sample)[kMagnetometerField + 2];
        }

        std::ostringstream diagnostics;
        const auto fit = fitEllipsoidToSamples (samples, diagnostics);
        EXPECT_EQ (fit.outcome, EllipsoidFitOutcome::accepted) << "spread " << fit.spread;
    }
}
