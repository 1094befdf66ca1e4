#include "TrackerTestSupport.h"

#include "tracker-simulator/SimulatedTracker.h"
#include "tracker/HeadOrientation.h"
#include "tracker/TrackerLineParser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

// The whole chain from wire text to head angles, fed with the lines a tracker
// would send while the head turns slowly about one axis at a time. The
// sensor readings are derived from the true orientation with the wire's
// units and signs, so a sign or axis mistake anywhere in the chain shows up
// as angles that do not follow the turn.

namespace
{
constexpr double kSampleIntervalSeconds = SimulatedTracker::kLineIntervalSeconds;
constexpr int kSettleSamples = 600; // 5 s at the start-up gain, 1 s at the running gain
constexpr int kTurnSamples = 600;

using HeadAngles = SimulatedTracker::HeadAngles;

[[nodiscard]] double wrappedDegrees (double angle)
{
    return std::remainder (angle, 360.0);
}

struct Trajectory
{
    const char* name;
    std::function<HeadAngles (double seconds)> angles; // held still for the settling time, then turning
};

class TrackerTrajectoryTest : public TrackerStateTest
{
protected:
    void SetUp() override
    {
        TrackerStateTest::SetUp();

        // A magnetometer with hard- and soft-iron errors, and the calibration
        // that undoes them.
        calibration.offset = -fieldCentre;
        calibration.radii = fieldRadii;
        magnetometerCalibration.store (calibration);
    }

    const Eigen::Vector3f fieldCentre { 120.0f, -80.0f, 40.0f };
    const Eigen::Vector3f fieldRadii { 400.0f, 450.0f, 380.0f };
    MagnetometerCalibration calibration;

    [[nodiscard]] SimulatedTracker trackerFor (const Trajectory& trajectory) const
    {
        SimulatedTracker::Magnetometer magnetometer;
        magnetometer.centre = fieldCentre.cast<double>();
        magnetometer.shape = fieldRadii.cast<double>().asDiagonal();
        return SimulatedTracker (trajectory.angles, magnetometer);
    }

    // Runs the trajectory through a fresh parser and head chain and returns
    // the largest angle error seen while turning.
    [[nodiscard]] HeadAngles largestErrorsWhileTurning (const Trajectory& trajectory)
    {
        filterQuaternion = {};
        filterGain = 5.0f;
        TrackerLineParser parser;
        HeadOrientation head;
        const auto tracker = trackerFor (trajectory);
        HeadAngles worst { 0.0, 0.0, 0.0 };

        for (int sample = 0; sample < kSettleSamples + kTurnSamples; ++sample)
        {
            // The poller lowers the gain once the tracker has streamed for 5 s.
            if (sample == 500)
                filterGain = 0.6f;

            const auto seconds = 1.0 + sample * kSampleIntervalSeconds;

            if (! parser.parseChunk (tracker.lineAt (seconds)))
            {
                ADD_FAILURE() << "sample " << sample << " was rejected";
                continue;
            }

            head.acceptFilterStep();

            if (sample < kSettleSamples)
                continue;

            // The median delays the readings by one sample; the smoothed
            // record carries the device time they belong to.
            const auto truth = trajectory.angles (parser.getFilteredSample()[kTimeStampField] * 1.0e-6);
            const auto& angles = head.getAngles();
            worst.aboutY = std::max (worst.aboutY, std::abs (angles.aboutY - truth.aboutY));
            worst.aboutX = std::max (worst.aboutX, std::abs (angles.aboutX - truth.aboutX));
            worst.heading = std::max (worst.heading, std::abs (wrappedDegrees (angles.heading - truth.heading)));
        }

        return worst;
    }
};

// Still until 7 s (the settling time), then a steady turn of 20 degrees per second.
[[nodiscard]] double ramp (double seconds, double from)
{
    return from + 20.0 * std::max (0.0, seconds - 1.0 - kSettleSamples * kSampleIntervalSeconds);
}
} // namespace

TEST_F (TrackerTrajectoryTest, AnglesFollowASlowTurnAboutEachAxis)
{
    const Trajectory trajectories[] = {
        { "turning about the vertical", [] (double t)
          { return HeadAngles { 0.0, 0.0, ramp (t, -60.0) }; } },
        { "nodding about x", [] (double t)
          { return HeadAngles { 0.0, ramp (t, -55.0), 30.0 }; } },
        { "tilting about y", [] (double t)
          { return HeadAngles { ramp (t, -60.0), 10.0, -20.0 }; } },
        { "turning while looking down", [] (double t)
          { return HeadAngles { 5.0, -35.0, ramp (t, 150.0) }; } },
    };

    for (const auto& trajectory : trajectories)
    {
        SCOPED_TRACE (trajectory.name);
        const auto worst = largestErrorsWhileTurning (trajectory);
        EXPECT_LT (worst.aboutY, 1.0);
        EXPECT_LT (worst.aboutX, 1.0);
        EXPECT_LT (worst.heading, 1.0);
    }
}
