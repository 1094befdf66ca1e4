#include "tracker/HeadOrientation.h"

#include "tracker/OrientationFilter.h"

#include <cmath>

HeadOrientation::HeadOrientation() = default;

Eigen::Matrix3f HeadOrientation::mountRotation() noexcept
{
    Eigen::Matrix3f rotation;
    rotation << 1.0f, 0.0f, 0.0f,
        0.0f, 0.0f, -1.0f,
        0.0f, 1.0f, 0.0f;
    return rotation;
}

Quaternion HeadOrientation::computeOrientation() const noexcept
{
    return computeOrientation (filterQuaternion);
}

Quaternion HeadOrientation::computeOrientation (const Quaternion& sensorOrientation) const noexcept
{
    // Eigen's conversions are used on purpose: toRotationMatrix() assumes a
    // unit quaternion (the filter's is within 0.2 % of one), and the matrix to
    // quaternion conversion picks the numerically safe branch by the trace.
    const Eigen::Matrix3f sensor = sensorOrientation.toEigen().toRotationMatrix();
    const Eigen::Matrix3f head = headingCorrection.inverse() * sensor * mountRotation();
    return Quaternion::fromEigen (Eigen::Quaternionf (head));
}

void HeadOrientation::updateAngles() noexcept
{
    auto& q = currentOrientation;
    const auto length = std::sqrt (q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    q = { q.w / length, q.x / length, q.y / length, q.z / length };

    angles = toEulerDegrees (conjugate (referenceOrientation) * currentOrientation);
}

void HeadOrientation::acceptFilterStep() noexcept
{
    setCurrentOrientation (computeOrientation());
    updateAngles();
}

void HeadOrientation::resetHeading() noexcept
{
    const Eigen::Matrix3f rotation = currentOrientation.toEigen().toRotationMatrix();

    // The negated first row, laid flat: the horizontal direction that is to
    // become heading 180.
    Eigen::Vector3f h (-rotation (0, 0), -rotation (0, 1), 0.0f);
    const auto squaredLength = h.squaredNorm();

    // Nothing horizontal to align with: the correction would be singular.
    if (! (squaredLength > 0.0f))
        return;

    h /= std::sqrt (squaredLength);

    Eigen::Matrix3f turn;
    turn.col (0) = h;
    turn.col (1) = Eigen::Vector3f (-h.y(), h.x(), 0.0f);
    turn.col (2) = Eigen::Vector3f::UnitZ();

    headingCorrection = headingCorrection * turn.inverse();
}
