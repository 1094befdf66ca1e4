#include "../tracker/LiveMeasurement.h"

#include "quality/MeasurementReplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

// The report on a measurement must see the head exactly as the app saw it
// live, and put the loudspeaker where the head view drew its coverage points.

namespace
{
using MeasurementReplay = TrackerStateTest;

[[nodiscard]] double degreesBetween (const Eigen::Vector3f& a, const Eigen::Vector3f& b)
{
    return std::atan2 (a.cross (b).norm(), a.dot (b)) * 180.0 / 3.141592653589793;
}

[[nodiscard]] Quaternion headQuaternion (const SimulatedTracker::HeadAngles& angles)
{
    const auto q = SimulatedTracker::headRotation (angles).cast<float>();
    return { q.w(), q.x(), q.y(), q.z() };
}
} // namespace

TEST (LoudspeakerDirection, IsWhereTheHeadViewDrawsItsCoveragePoint)
{
    // The heading's zero faces the loudspeaker: there the head orientation is
    // a half turn about the vertical, and the point sits in front of the face.
    const struct
    {
        const char* name;
        SimulatedTracker::HeadAngles pose; // heading 180 faces the loudspeaker
        float azimuth, elevation; // of the loudspeaker, degrees: + left, + up
    } cases[] = {
        { "facing it", { 0.0, 0.0, 180.0 }, 0.0f, 0.0f },
        { "turned 90 degrees to the right", { 0.0, 0.0, -90.0 }, 90.0f, 0.0f },
        { "looking up 30 degrees", { 0.0, 30.0, 180.0 }, 0.0f, -30.0f },
        { "looking down 40 degrees", { 0.0, -40.0, 180.0 }, 0.0f, 40.0f },
        { "back turned", { 0.0, 0.0, 0.0 }, 180.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto direction = loudspeakerDirection (headQuaternion (c.pose));
        const auto azimuth = std::atan2 (direction.x(), direction.z()) * 57.29578f;
        const auto elevation = std::asin (direction.y()) * 57.29578f;
        EXPECT_NEAR (std::remainder (azimuth - c.azimuth, 360.0f), 0.0f, 1.0e-3f);
        EXPECT_NEAR (elevation, c.elevation, 1.0e-3f);
        EXPECT_LT (degreesBetween (direction, headViewPoint (toEulerDegrees (headQuaternion (c.pose)))), 1.0e-3);
    }

    // And for any pose away from the angles' singularity (looking straight up
    // or down), where the head view's angles lose the turn about y.
    std::mt19937 random (7);
    std::uniform_real_distribution<double> angle (-180.0, 180.0), tilt (-85.0, 85.0);

    for (int i = 0; i < 200; ++i)
    {
        const auto q = headQuaternion ({ angle (random), tilt (random), angle (random) });
        EXPECT_LT (degreesBetween (loudspeakerDirection (q), headViewPoint (toEulerDegrees (q))), 1.0e-3);
    }
}

TEST_F (MeasurementReplay, SeesTheHeadAsTheLiveChainSawIt)
{
    // The simulator's head looking around, the heading zeroed while it is
    // turned away from the world's axes, and the computer up for a day, so
    // the logged host times keep only multiples of 8 ms, or for long enough
    // that they wrap during the measurement.
    const struct
    {
        const char* name;
        double hostStartMs;
        double headingAtStart;
    } cases[] = {
        { "just after boot", 1000.0, 0.0 },
        { "a day after boot, turned", 8.64e7, 37.0 },
        { "across the logged time's wrap", 1.0e8 - 40000.0, -120.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MeasurementScript script;
        script.seconds = 60.0;
        script.hostStartMs = c.hostStartMs;
        const auto heading = c.headingAtStart;
        script.path = [heading] (double t)
        {
            auto angles = SimulatedTracker::lookingAround (t);
            angles.heading += heading;
            return angles;
        };

        const auto live = recordLiveMeasurement (script, clock);
        ASSERT_EQ (live.log.cols(), 6000);

        const auto liveFilter = filterQuaternion;
        const auto replayed = replayMeasurementLog (live.log, live.calibration);
        ASSERT_EQ (replayed.size(), live.headViewPoints.size());

        EXPECT_EQ (std::memcmp (&liveFilter, &filterQuaternion, sizeof (Quaternion)), 0) << "the replay moved the live head";

        double worstAngle = 0.0, worstSpeedError = 0.0;

        for (std::size_t j = 0; j < replayed.size(); ++j)
        {
            EXPECT_EQ (replayed[j].accepted, live.accepted[j]) << "sample " << j;
            worstAngle = std::max (worstAngle, degreesBetween (replayed[j].loudspeaker, live.headViewPoints[j]));
            const auto speedError = std::abs (replayed[j].rotationSpeed - live.rotationSpeeds[j]) / (live.rotationSpeeds[j] + 0.2);
            worstSpeedError = std::max (worstSpeedError, speedError);
        }

        // The replay starts from a settled filter, the live one from where the
        // samples before the start left it: they agree within a fraction of a
        // coverage cell (5 degrees) from the start.
        EXPECT_LT (worstAngle, 1.0);

        // The live speed is measured with the tracker's clock, the replayed one
        // with the host's, whose logged times may each be up to 4 ms off: a
        // few per cent (relative to the speed, or to 0.2 rad/s when slower).
        EXPECT_LT (worstSpeedError, 0.05);
    }
}

TEST_F (MeasurementReplay, RejectsTheStepsTheLiveChainRejected)
{
    // Two lines in a row with a gyroscope far beyond any head's speed survive
    // the median smoothing, and the filter steps they cause are undone live.
    MeasurementScript script;
    script.seconds = 5.0;
    script.path = [] (double)
    { return SimulatedTracker::HeadAngles {}; };
    script.alterLine = [] (double t, std::string line)
    {
        if (std::abs (t - 2.0) > 0.015)
            return line;

        // Field 4 is the gyroscope's x, in degrees per second.
        auto start = std::size_t { 0 };
        for (int comma = 0; comma < 4; ++comma)
            start = line.find (',', start) + 1;
        return line.replace (start, line.find (',', start) - start, "4000");
    };

    const auto live = recordLiveMeasurement (script, clock);
    const auto rejectedLive = std::count (live.accepted.begin(), live.accepted.end(), false);
    ASSERT_GT (rejectedLive, 0);

    const auto replayed = replayMeasurementLog (live.log, live.calibration);
    ASSERT_EQ (replayed.size(), live.accepted.size());

    for (std::size_t j = 0; j < replayed.size(); ++j)
        EXPECT_EQ (replayed[j].accepted, live.accepted[j]) << "sample " << j;
}

TEST_F (MeasurementReplay, AnEmptyLogReplaysToNothing)
{
    const Eigen::Matrix<float, 10, Eigen::Dynamic> empty (10, 0);
    EXPECT_TRUE (replayMeasurementLog (empty, MagnetometerCalibration {}).empty());
}
