#include "tracker/OrientationMaths.h"

#include <cmath>

namespace
{
constexpr float kDegreesPerRadian = 57.295776f;

// Where |x w + y z| passes this, aboutX is within ~0.11 degree of +-90 and
// asin loses all precision; compared in double so that the threshold itself is
// not rounded to the nearest float.
constexpr double kGimbalLockTest = 0.499999;
} // namespace

bool Quaternion::isFinite() const noexcept
{
    return std::isfinite (w) && std::isfinite (x) && std::isfinite (y) && std::isfinite (z);
}

Quaternion operator* (const Quaternion& a, const Quaternion& b) noexcept
{
    return { a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
             a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
             a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
             a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w };
}

Quaternion conjugate (const Quaternion& q) noexcept
{
    return { q.w, -q.x, -q.y, -q.z };
}

EulerDegrees toEulerDegrees (const Quaternion& p) noexcept
{
    const auto test = p.x * p.w + p.y * p.z;

    // In both singular branches the rotation is Rx(+-90) * Ry(phi) with
    // tan(phi / 2) = y / w, and R = Rz(-heading) * Rx(+-90) * Ry(0) gives
    // heading = -phi looking up and +phi looking down. Those signs keep the
    // heading continuous with the regular branch as the head passes the pole.
    if (static_cast<double> (test) > kGimbalLockTest)
        return { 0.0f, 90.0f, -2.0f * std::atan2 (p.y, p.w) * kDegreesPerRadian };

    if (static_cast<double> (test) < -kGimbalLockTest)
        return { 0.0f, -90.0f, 2.0f * std::atan2 (p.y, p.w) * kDegreesPerRadian };

    EulerDegrees angles;
    angles.aboutY = std::atan2 (2.0f * p.y * p.w - 2.0f * p.z * p.x, 1.0f - 2.0f * p.y * p.y - 2.0f * p.x * p.x) * kDegreesPerRadian;
    angles.aboutX = std::asin (2.0f * test) * kDegreesPerRadian;
    angles.heading = -std::atan2 (2.0f * p.z * p.w - 2.0f * p.y * p.x, 1.0f - 2.0f * p.z * p.z - 2.0f * p.x * p.x) * kDegreesPerRadian;
    return angles;
}
