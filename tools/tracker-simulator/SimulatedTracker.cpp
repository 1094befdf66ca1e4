#include "SimulatedTracker.h"

#include "tracker/HeadOrientation.h"

#include <charconv>
#include <cmath>

namespace
{
constexpr double kRadiansPerDegree = 0.017453292519943295;

void appendField (std::string& line, double value, int decimals)
{
    // Fixed decimals whatever the locale: a tracker knows no decimal comma.
    // Rounding first and adding 0.0 writes a value that rounds to zero as
    // "0" rather than "-0".
    const auto scale = std::pow (10.0, decimals);
    const auto rounded = std::round (value * scale) / scale + 0.0;
    char text[48];
    const auto result = std::to_chars (std::begin (text), std::end (text), rounded, std::chars_format::fixed, decimals);
    line.append (text, result.ptr);
    line += ',';
}
} // namespace

SimulatedTracker::SimulatedTracker (Path headPath)
    : SimulatedTracker (std::move (headPath), Magnetometer {})
{
}

SimulatedTracker::SimulatedTracker (Path headPath, Magnetometer distortion)
    : path (std::move (headPath))
    , magnetometer (std::move (distortion))
{
}

Eigen::Quaterniond SimulatedTracker::headRotation (const HeadAngles& a)
{
    return Eigen::AngleAxisd (-a.heading * kRadiansPerDegree, Eigen::Vector3d::UnitZ())
        * Eigen::AngleAxisd (a.aboutX * kRadiansPerDegree, Eigen::Vector3d::UnitX())
        * Eigen::AngleAxisd (a.aboutY * kRadiansPerDegree, Eigen::Vector3d::UnitY());
}

Eigen::Quaterniond SimulatedTracker::sensorRotation (const HeadAngles& a)
{
    return headRotation (a) * Eigen::Quaterniond (HeadOrientation::mountRotation().cast<double>()).conjugate();
}

SimulatedTracker::HeadAngles SimulatedTracker::lookingAround (double t)
{
    constexpr double twoPi = 6.283185307179586;
    return { 15.0 * std::sin (twoPi * t / 17.0),
             30.0 * std::sin (twoPi * t / 11.0),
             70.0 * std::sin (twoPi * t / 23.0) };
}

Eigen::Vector3d SimulatedTracker::worldFieldDirection()
{
    return Eigen::Vector3d (0.55, 0.0, -0.83).normalized();
}

std::string SimulatedTracker::lineAt (double seconds) const
{
    const auto body = sensorRotation (path (seconds));

    // At rest the accelerometer feels the floor pushing up: +1 g along the
    // world's up axis, seen in the sensor frame.
    const Eigen::Vector3d up = body.conjugate() * Eigen::Vector3d::UnitZ();
    const Eigen::Vector3d field = body.conjugate() * worldFieldDirection();

    // The body rate from the turn over one line interval around t.
    const auto before = sensorRotation (path (seconds - 0.5 * kLineIntervalSeconds));
    const auto after = sensorRotation (path (seconds + 0.5 * kLineIntervalSeconds));
    const Eigen::AngleAxisd turn (before.conjugate() * after);
    const Eigen::Vector3d rate = turn.axis() * (turn.angle() / kLineIntervalSeconds);

    const Eigen::Vector3d rawField = magnetometer.centre + magnetometer.shape * field;

    // The tracker's units and signs: time in microseconds, accelerometer in
    // thousandths of g with y and z reversed, gyroscope in degrees per second
    // with y and z reversed, magnetometer in raw units.
    std::string line;
    line.reserve (96);
    appendField (line, seconds * 1.0e6, 0);
    appendField (line, 1000.0 * up.x(), 0);
    appendField (line, -1000.0 * up.y(), 0);
    appendField (line, -1000.0 * up.z(), 0);
    appendField (line, rate.x() / kRadiansPerDegree, 2);
    appendField (line, -rate.y() / kRadiansPerDegree, 2);
    appendField (line, -rate.z() / kRadiansPerDegree, 2);
    appendField (line, rawField.x(), 1);
    appendField (line, rawField.y(), 1);
    appendField (line, rawField.z(), 1);
    line += "\r\n";
    return line;
}

std::string SimulatedTracker::nextLine()
{
    auto line = lineAt (nextSeconds);
    nextSeconds += kLineIntervalSeconds;
    return line;
}
