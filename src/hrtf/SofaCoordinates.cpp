#include "hrtf/SofaCoordinates.h"

#include <algorithm>
#include <cmath>

SofaSourcePosition toSofaSourcePosition (const Eigen::Vector3f& headDirection, double distanceM) noexcept
{
    constexpr double degreesPerRadian = 57.29577951308232;
    const Eigen::Vector3d d = headDirection.cast<double>().normalized();

    // SOFA's axes in head coordinates: front = z, left = x, up = y.
    const auto front = d.z(), left = d.x(), up = d.y();

    auto azimuth = std::atan2 (left, front) * degreesPerRadian;

    if (azimuth < 0.0)
        azimuth += 360.0;

    // atan2 of a tiny negative left gives just under 360, which rounds to it.
    if (azimuth >= 360.0)
        azimuth -= 360.0;

    return { azimuth, std::asin (std::clamp (up, -1.0, 1.0)) * degreesPerRadian, distanceM };
}
