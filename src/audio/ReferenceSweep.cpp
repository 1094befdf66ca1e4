#include "audio/ReferenceSweep.h"

#include <cmath>

namespace ReferenceSweep
{
double timeConstantSeconds() noexcept
{
    // 7.5 / 300 s = 25 ms; 7.5 / ln (22000 / 300) = 1.746, rounded to 2 steps of 1/300 s.
    return std::round (7.5 / std::log (22000.0 / 300.0)) / 300.0;
}

double valueAt (double seconds) noexcept
{
    // 1884.9555921538758 = 2π × 300: the phase of a sweep starting at 300 Hz.
    const auto timeConstant = timeConstantSeconds();
    return std::sin (timeConstant * 1884.9555921538758 * (std::exp (seconds / timeConstant) - 1.0));
}
} // namespace ReferenceSweep
