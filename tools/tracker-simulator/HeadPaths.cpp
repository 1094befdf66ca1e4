#include "HeadPaths.h"

#include "calibration/TrackerSettings.h"

#include <cmath>

namespace
{
[[nodiscard]] double swing (double amplitudeDegrees, double periodSeconds, double seconds)
{
    return amplitudeDegrees * std::sin (2.0 * juce::MathConstants<double>::pi * seconds / periodSeconds);
}
} // namespace

SimulatedTracker::HeadAngles HeadPaths::followingInstructions (double seconds)
{
    // Periods with no common divisor, so that the three movements keep
    // meeting in new combinations and the head does not retrace its path.
    return { swing (35.0, 23.0, seconds),
             swing (55.0, 17.0, seconds),
             swing (175.0, 61.0, seconds) };
}

SimulatedTracker::HeadAngles HeadPaths::still (double)
{
    return {};
}

SimulatedTracker::Magnetometer defaultCalibratedMagnetometer()
{
    const auto calibration = defaultMagnetometerCalibration();
    SimulatedTracker::Magnetometer magnetometer;
    magnetometer.centre = -calibration.offset.cast<double>();
    magnetometer.shape = (calibration.transform * calibration.radii.asDiagonal() * calibration.transform.transpose()).cast<double>();
    return magnetometer;
}
