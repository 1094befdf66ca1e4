#include "TrackerTestSupport.h"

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
constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kSampleIntervalSeconds = 0.01;
constexpr int kSettleSamples = 600; // 5 s at the start-up gain, 1 s at the running gain
constexpr int kTurnSamples = 600;

struct HeadAngles
{
    double aboutY, aboutX, heading;
};

// The head orientation that reads the given angles: Rz (-heading) Rx (aboutX) Ry (aboutY).
[[nodiscard]] Eigen::Quaterniond headRotation (const HeadAngles& a)
{
    return Eigen::AngleAxisd (-a.heading * kRadiansPerDegree, Eigen::Vector3d::UnitZ())
        * Eigen::AngleAxisd (a.aboutX * kRadiansPerDegree, Eigen::Vector3d::UnitX())
        * Eigen::AngleAxisd (a.aboutY * kRadiansPerDegree, Eigen::Vector3d::UnitY());
}

// The sensor's orientation (body to world) when the head has the given one.
[[nodiscard]] Eigen::Quaterniond sensorRotation (const HeadAngles& a)
{
    const Eigen::Quaterniond mount (HeadOrientation::mountRotation().cast<double>());
    return headRotation (a) * mount.conjugate();
}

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

    // Earth's field in the world frame (x north, z up): pointing north and down.
    const Eigen::Vector3d worldField { 0.55, 0.0, -0.83 };
    const Eigen::Vector3f fieldCentre { 120.0f, -80.0f, 40.0f };
    const Eigen::Vector3f fieldRadii { 400.0f, 450.0f, 380.0f };
    MagnetometerCalibration calibration;

    // One wire line for the head at time t: readings in the sensor frame, then
    // the tracker's own units and signs, rounded as the device rounds.
    [[nodiscard]] std::string lineAt (const Trajectory& trajectory, double seconds) const
    {
        const auto body = sensorRotation (trajectory.angles (seconds));
        const Eigen::Vector3d up = body.conjugate() * Eigen::Vector3d::UnitZ();
        const Eigen::Vector3d field = body.conjugate() * worldField;

        // Body rate from the turn over one sample interval around t.
        const auto before = sensorRotation (trajectory.angles (seconds - 0.5 * kSampleIntervalSeconds));
        const auto after = sensorRotation (trajectory.angles (seconds + 0.5 * kSampleIntervalSeconds));
        const Eigen::AngleAxisd turn (before.conjugate() * after);
        const Eigen::Vector3d rate = turn.axis() * (turn.angle() / kSampleIntervalSeconds);

        const Eigen::Vector3d rawField = fieldCentre.cast<double>() + fieldRadii.cast<double>().cwiseProduct (field);
        const auto round = [] (double value, double step)
        { return std::round (value / step) * step; };

        return wireLine ({ std::round (seconds * 1.0e6),
                           round (1000.0 * up.x(), 1.0),
                           round (-1000.0 * up.y(), 1.0),
                           round (-1000.0 * up.z(), 1.0),
                           round (rate.x() / kRadiansPerDegree, 0.01),
                           round (-rate.y() / kRadiansPerDegree, 0.01),
                           round (-rate.z() / kRadiansPerDegree, 0.01),
                           round (rawField.x(), 0.1),
                           round (rawField.y(), 0.1),
                           round (rawField.z(), 0.1) });
    }

    // Runs the trajectory through a fresh parser and head chain and returns
    // the largest angle error seen while turning.
    [[nodiscard]] HeadAngles largestErrorsWhileTurning (const Trajectory& trajectory)
    {
        filterQuaternion = {};
        filterGain = 5.0f;
        TrackerLineParser parser;
        HeadOrientation head;
        HeadAngles worst { 0.0, 0.0, 0.0 };

        for (int sample = 0; sample < kSettleSamples + kTurnSamples; ++sample)
        {
            // The poller lowers the gain once the tracker has streamed for 5 s.
            if (sample == 500)
                filterGain = 0.6f;

            const auto seconds = 1.0 + sample * kSampleIntervalSeconds;

            if (! parser.parseChunk (lineAt (trajectory, seconds)))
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
