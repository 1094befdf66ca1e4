#pragma once

#include "SimulatedTracker.h"

/*  Heads for the simulated tracker to follow: paths of head angles over
    device time, and the magnetometer a fresh installation expects.
    Pure functions; any thread.
*/

namespace HeadPaths
{
/** A user doing what the wizard asks: turning on the swivel chair from one
    side to the other and back (up to 175 degrees either way, about once a
    minute), nodding up to 55 degrees up and down and tilting up to 35 degrees
    to either side, each at a pace of its own. No turn is ever faster than
    about 30 degrees a second, well below what the wizard calls too fast; any
    30 seconds of it make a magnetometer calibration run the fit accepts, and
    a quarter of an hour of it faces the loudspeaker from every side. Starts
    level, facing the loudspeaker. */
[[nodiscard]] SimulatedTracker::HeadAngles followingInstructions (double seconds);

/** A head held level, facing the loudspeaker. */
[[nodiscard]] SimulatedTracker::HeadAngles still (double seconds);
} // namespace HeadPaths

/** A magnetometer distorted exactly as the app's default calibration undoes,
    so that an app that has never been calibrated shows a steady head. */
[[nodiscard]] SimulatedTracker::Magnetometer defaultCalibratedMagnetometer();
