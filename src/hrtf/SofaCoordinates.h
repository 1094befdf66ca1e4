#pragma once

#include "hrtf/SofaFile.h"

#include <Eigen/Core>

/** The one place where the head's axes meet SOFA's.

    In: a direction in head coordinates, as loudspeakerDirection() gives the
    loudspeaker's: x towards the left ear, y up, z out of the face.
    Out: SOFA's spherical coordinates of the listener's frame (x to the
    front, y to the left, z up): azimuth counter-clockwise seen from above,
    0 straight ahead and 90 at the left ear, within [0, 360); elevation up
    from the plane through the ears and the front, -90 to 90; and the
    distance given.

    So a head turned to the left hears the loudspeaker on its right, at
    azimuth 270, and a head looking up hears it below, at a negative
    elevation. Pure; any thread. */
[[nodiscard]] SofaSourcePosition toSofaSourcePosition (const Eigen::Vector3f& headDirection, double distanceM) noexcept;
