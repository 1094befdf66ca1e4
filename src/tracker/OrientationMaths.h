#pragma once

#include <Eigen/Geometry>

/** An orientation quaternion in single precision; w is the scalar part.

    A unit quaternion q stands for the rotation R(q) that turns body
    coordinates into world coordinates: v_world = R(q) * v_body. The filter's
    quaternion is only close to unit length (its normalisation is approximate),
    so code that needs a true rotation normalises first.

    A plain value: copy it freely, from any thread. */
struct Quaternion
{
    float w = 1.0f, x = 0.0f, y = 0.0f, z = 0.0f;

    [[nodiscard]] static Quaternion fromEigen (const Eigen::Quaternionf& q) noexcept { return { q.w(), q.x(), q.y(), q.z() }; }
    [[nodiscard]] Eigen::Quaternionf toEigen() const noexcept { return { w, x, y, z }; }

    [[nodiscard]] bool isFinite() const noexcept;
};

/** Hamilton product a * b: the rotation b followed by a. */
[[nodiscard]] Quaternion operator* (const Quaternion& a, const Quaternion& b) noexcept;

/** (w, -x, -y, -z): the inverse rotation of a unit quaternion. */
[[nodiscard]] Quaternion conjugate (const Quaternion& q) noexcept;

/** The head angles shown to the user, in degrees.

    An orientation R is decomposed as R = Rz(-heading) * Rx(aboutX) * Ry(aboutY)
    with right-handed rotations about the named axes: aboutY is applied first
    (-180 to 180), aboutX second (-90 to 90), and heading is minus the final
    turn about the world's vertical z axis (-180 to 180). */
struct EulerDegrees
{
    float aboutY = 0.0f;
    float aboutX = 0.0f;
    float heading = 0.0f;
};

/** Decomposes a unit quaternion into head angles.

    Within about 0.1 degree of aboutX = +-90 the decomposition is singular
    (only the sum of the turns about y and about the vertical is defined);
    there aboutY is 0 and the whole turn goes into heading, continuous with the
    regular case on either side. */
[[nodiscard]] EulerDegrees toEulerDegrees (const Quaternion& unitQuaternion) noexcept;
