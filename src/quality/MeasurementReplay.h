#pragma once

#include "tracker/OrientationMaths.h"
#include "tracker/SensorStores.h"

#include <Eigen/Core>

#include <vector>

/*  Where the loudspeaker was, seen from the head, at every sample of a finished
    measurement: the tracker chain the app ran live, run again over the
    measurement log.

    Head coordinates are those of the head view's model: x towards the head's
    left ear, y up, z out of the face. The loudspeaker is the direction the
    head faced when the measurement started (the heading is re-zeroed there),
    so its direction in head coordinates is the point the head view adds to
    its coverage cloud for the same pose.
*/

/** Logged tracker samples, one per column, rows as in MeasurementLog: host
    time in microseconds (wrapping every 10^11), then the smoothed, scaled
    accelerometer and gyroscope and the smoothed, uncorrected magnetometer.
    A block of MeasurementLog::samples binds to it without a copy. */
using LoggedSamples = Eigen::Ref<const Eigen::Matrix<float, static_cast<int> (kTrackerFieldCount), Eigen::Dynamic>>;

/** The time from one logged host time to a later one, in microseconds,
    across the log time's wrap at 10^11. Pure; any thread. */
[[nodiscard]] double loggedMicrosecondsBetween (float earlierUs, float laterUs) noexcept;

/** The loudspeaker's direction in head coordinates, a unit vector, for a head
    orientation of unit length as HeadOrientation computes it (its world
    frame turned so that the head faced the loudspeaker when the heading was
    re-zeroed). The same direction as the head view's coverage point for the
    head angles of that orientation. Pure; any thread. */
[[nodiscard]] Eigen::Vector3f loudspeakerDirection (const Quaternion& unitHeadOrientation) noexcept;

/** One logged sample as the live chain treated it. */
struct ReplayedSample
{
    /** The time from one logged host time to a later one, in microseconds,
    across the log time's wrap at 10^11. Pure; any thread. */
    [[nodiscard]] double loggedMicrosecondsBetween (float earlierUs, float laterUs) noexcept;

    /** The loudspeaker's direction in head coordinates after this sample; for
        a sample whose filter step was rejected, the direction of the last
        accepted one (the head view, too, keeps the last accepted pose). */
    Eigen::Vector3f loudspeaker = Eigen::Vector3f::UnitZ();

    /** The head's rotation speed as the speed display showed it after this
        sample (TrackerLineParser's rotationSpeed), in radians per second. */
    float rotationSpeed = 0.0f;

    /** Whether the filter kept this sample's step. */
    bool accepted = false;
};

/** Replays a measurement log through the chain the app ran while it was
    recorded, on a filter state of its own, so the live head is not touched:
    the magnetometer corrected with the given calibration (the one in use
    during the measurement), the orientation filter at the gain the tracker
    poller settles on, the speed check that rejects implausible steps, and the
    head orientation with its heading re-zeroed on the first sample, as the
    start of a measurement does.

    What the log does not hold is rebuilt as follows. The filter state when
    the measurement started: the filter is first settled, without rotation,
    on the first sample's gravity and field, as the live filter had settled
    on the samples before it. The tracker's own time stamps, which the live
    speed check uses: the sample rate is taken from the host times over the
    last 25 samples instead (the logged times are single-precision floats,
    which hours after the computer started hold only whole multiples of up to
    8 ms). A measurement started within 5 s of connecting the tracker ran
    its first seconds at the start-up gain; the replay assumes the settled one.

    Returns one entry per column, in order. Allocates the result; any thread,
    given a log that nothing writes meanwhile. */
[[nodiscard]] std::vector<ReplayedSample> replayMeasurementLog (const LoggedSamples& samples,
                                                                const MagnetometerCalibration& calibration);
