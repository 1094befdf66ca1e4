#pragma once

#include "tracker/OrientationMaths.h"

#include <juce_core/juce_core.h>

/** Turns the filter's sensor orientation into the head orientation the user
    sees: the sensor frame is turned by a fixed mount rotation, the heading is
    measured from a direction the user can re-zero, and the result is
    decomposed into EulerDegrees.

    The tracker poller owns one and, after every sample the filter accepted,
    calls acceptFilterStep() (computeOrientation() followed by updateAngles());
    the wizard calls resetHeading() when the user should face the loudspeaker.

    Message thread only, like the filter state it reads; an instance that is
    only given filter orientations of its own (a replay's) may be used on any
    one thread. */
class HeadOrientation final
{
public:
    HeadOrientation();

    /** The head orientation implied by filterQuaternion now:
        headingCorrection^-1 * R(filterQuaternion) * mountRotation, as a quaternion
        (not normalised). Changes nothing. */
    [[nodiscard]] Quaternion computeOrientation() const noexcept;

    /** The same for a filter orientation of the caller's own, such as a
        replay's, which leaves the live filter alone. */
    [[nodiscard]] Quaternion computeOrientation (const Quaternion& sensorOrientation) const noexcept;

    /** Replaces the current orientation (what computeOrientation() returned). */
    void setCurrentOrientation (const Quaternion& orientation) noexcept { currentOrientation = orientation; }

    /** Normalises the current orientation in place and recomputes the angles
        relative to the reference orientation. */
    void updateAngles() noexcept;

    /** currentOrientation = computeOrientation(), then updateAngles(): the
        poller's step after an accepted sample. */
    void acceptFilterStep() noexcept;

    /** Re-zeroes the heading at the current orientation: from the next accepted
        sample on, this orientation reads heading +-180 (exactly for a level
        head), with aboutY and aboutX unchanged. The angles themselves change
        only with that next sample, so two resets without a sample between them
        apply the correction twice.

        When the head's forward axis points straight up or down there is no
        horizontal direction to zero on; the call then changes nothing. */
    void resetHeading() noexcept;

    [[nodiscard]] const Quaternion& getCurrentOrientation() const noexcept { return currentOrientation; }
    [[nodiscard]] const EulerDegrees& getAngles() const noexcept { return angles; }
    [[nodiscard]] const Eigen::Matrix3f& getHeadingCorrection() const noexcept { return headingCorrection; }

    /** The fixed rotation from the sensor's frame to the head's: +90 degrees
        about x, rows (1, 0, 0), (0, 0, -1), (0, 1, 0). */
    [[nodiscard]] static Eigen::Matrix3f mountRotation() noexcept;

private:
    Eigen::Matrix3f headingCorrection = Eigen::Matrix3f::Identity();
    Quaternion referenceOrientation;
    Quaternion currentOrientation;
    EulerDegrees angles;

    JUCE_LEAK_DETECTOR (HeadOrientation)
};
