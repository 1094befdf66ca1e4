#pragma once

#include <cmath>
#include <limits>

/** The float nearest to a double, as IEEE arithmetic rounds it: a value
    beyond the float range becomes the largest float or, from half a float
    step past it on, the infinity of its sign; NaN stays NaN.

    Use it wherever a double of outside origin (a number read from text, the
    result of a fit) is narrowed: static_cast<float> is undefined behaviour
    for a value the float range cannot hold, so an overflowing input would
    otherwise be at the compiler's mercy rather than reliably infinite, which
    the readers then reject. Pure; any thread. */
[[nodiscard]] inline float roundToFloat (double value) noexcept
{
    constexpr auto kLargest = std::numeric_limits<float>::max();
    constexpr auto kInfinity = std::numeric_limits<float>::infinity();

    // Halfway between the largest float and 2^128; ties round to the even
    // neighbour, which is 2^128, i.e. infinity.
    constexpr double kFirstValueRoundingToInfinity = 0x1.ffffffp127;

    const auto magnitude = std::abs (value);

    if (magnitude <= static_cast<double> (kLargest) || std::isnan (value))
        return static_cast<float> (value);

    if (magnitude < kFirstValueRoundingToInfinity)
        return value > 0.0 ? kLargest : -kLargest;

    return value > 0.0 ? kInfinity : -kInfinity;
}
