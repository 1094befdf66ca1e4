#pragma once

#include <Eigen/Geometry>

#include <cmath>
#include <random>

/*  Magnetometer readings of a calibration run, made up with a known answer.

    The earth's field has a fixed direction in the room. Turning the head
    turns it in the sensor's frame; hard iron displaces the reading and soft
    iron scales and shears it, so the readings lie on an ellipsoid with a known
    centre, known axes and known semi-axis lengths. Sizes are those of the
    tracker: a field of about 50 units, hard iron of 30 to 50, soft iron of up
    to 10 %.
*/
namespace SyntheticMagnetometer
{
constexpr double kDegrees = 3.14159265358979323846 / 180.0;

/** The ellipsoid the readings lie on. */
struct Ellipsoid
{
    Eigen::Vector3d centre;
    Eigen::Matrix3d axes; // orthonormal; column k is the axis of radius k
    Eigen::Vector3d radii;

    /** The reading for a unit field direction in the sensor's frame. */
    [[nodiscard]] Eigen::Vector3d reading (const Eigen::Vector3d& direction) const
    {
        return centre + axes * radii.asDiagonal() * axes.transpose() * direction;
    }
};

[[nodiscard]] inline Ellipsoid sphere (const Eigen::Vector3d& centre, double radius)
{
    return { centre, Eigen::Matrix3d::Identity(), Eigen::Vector3d::Constant (radius) };
}

/** Soft iron along rotated axes, radii within 10 % of the 50-unit field. */
[[nodiscard]] inline Ellipsoid typicalTracker()
{
    const Eigen::Matrix3d axes = Eigen::AngleAxisd (0.6, Eigen::Vector3d (1.0, 2.0, -1.0).normalized()).toRotationMatrix();
    return { Eigen::Vector3d (40.0, -35.0, 30.0), axes, Eigen::Vector3d (46.0, 50.0, 52.0) };
}

/** How the user moved during the run. Angles in degrees. */
struct Motion
{
    double pitchMin, pitchMax; // nodding
    double rollMax; // tilting towards a shoulder, either way
    double wobble; // standard deviation added to pitch and roll
};

/** A good run as a person does it: the chair turns all the way round, the
    neck nods and tilts as far as it comfortably goes. */
constexpr Motion kHeadAndChair { -60.0, 60.0, 40.0, 0.0 };

/** A good but lopsided run: little tilting, nodding more down than up. */
constexpr Motion kStiffNeck { -30.0, 45.0, 20.0, 0.0 };

/** Only the chair turns; the head is held still. */
constexpr Motion kChairOnly { 0.0, 0.0, 0.0, 0.0 };

/** Only the chair turns, and the head wobbles a little as it does. */
constexpr Motion kChairOnlyWobbling { 0.0, 0.0, 0.0, 4.0 };

/** n readings (one row each) of a run with the given motion, with Gaussian
    sensor noise of the given standard deviation on each axis. */
[[nodiscard]] inline Eigen::MatrixX3d run (const Ellipsoid& ellipsoid, const Motion& motion, double noise,
                                           int n = 3000, unsigned seed = 1)
{
    // Inclination 65 degrees, as in central Europe.
    const Eigen::Vector3d field (std::cos (65.0 * kDegrees), 0.0, -std::sin (65.0 * kDegrees));

    std::mt19937 random (seed);
    std::uniform_real_distribution<double> uniform (0.0, 1.0);
    std::normal_distribution<double> normal;

    Eigen::MatrixX3d samples (n, 3);

    for (int i = 0; i < n; ++i)
    {
        const auto heading = 360.0 * uniform (random);
        const auto pitch = motion.pitchMin + (motion.pitchMax - motion.pitchMin) * uniform (random) + motion.wobble * normal (random);
        const auto roll = motion.rollMax * (2.0 * uniform (random) - 1.0) + motion.wobble * normal (random);

        const Eigen::Matrix3d head = (Eigen::AngleAxisd (heading * kDegrees, Eigen::Vector3d::UnitZ())
                                      * Eigen::AngleAxisd (pitch * kDegrees, Eigen::Vector3d::UnitY())
                                      * Eigen::AngleAxisd (roll * kDegrees, Eigen::Vector3d::UnitX()))
                                         .toRotationMatrix();

        const Eigen::Vector3d sensorNoise (normal (random), normal (random), normal (random));
        samples.row (i) = (ellipsoid.reading (head.transpose() * field) + noise * sensorNoise).transpose();
    }

    return samples;
}

/** n readings in random directions, the whole ellipsoid covered evenly. */
[[nodiscard]] inline Eigen::MatrixX3d everywhere (const Ellipsoid& ellipsoid, double noise, int n = 3000, unsigned seed = 1)
{
    std::mt19937 random (seed);
    std::normal_distribution<double> normal;
    Eigen::MatrixX3d samples (n, 3);

    for (int i = 0; i < n; ++i)
    {
        const Eigen::Vector3d direction = Eigen::Vector3d (normal (random), normal (random), normal (random)).normalized();
        const Eigen::Vector3d sensorNoise (normal (random), normal (random), normal (random));
        samples.row (i) = (ellipsoid.reading (direction) + noise * sensorNoise).transpose();
    }

    return samples;
}
} // namespace SyntheticMagnetometer
