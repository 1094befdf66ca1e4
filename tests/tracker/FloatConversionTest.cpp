/*
 * Checks that roundToFloat turns a double into the nearest float with ties going to the even
 * neighbour, overflows to signed infinity, underflows to zero and keeps NaN, using a table of
 * named cases.
 */
#include "tracker/FloatConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST (FloatConversion, RoundsLikeIeeeUpToAndBeyondTheFloatRange)
{
    constexpr auto kLargest = std::numeric_limits<float>::max();
    constexpr auto kInfinity = std::numeric_limits<float>::infinity();
    // This value lies exactly halfway between the largest float, 0x1.fffffep127, and 2^128. The
    // tie goes to the even neighbour, which is 2^128, so the result overflows to infinity.
    constexpr double kHalfStepPastLargest = 0x1.ffffffp127;

    const struct
    {
        const char* name;
        double value;
        float expected;
    } cases[] = {
        { "an ordinary value", 45.3809, 45.3809f },
        { "the largest float", static_cast<double> (kLargest), kLargest },
        { "just past it, still rounding down", std::nextafter (kHalfStepPastLargest, 0.0), kLargest },
        { "half a step past it, a tie rounding to even", kHalfStepPastLargest, kInfinity },
        { "1e39", 1.0e39, kInfinity },
        { "-1e39", -1.0e39, -kInfinity },
        { "the largest double", std::numeric_limits<double>::max(), kInfinity },
        { "infinity", std::numeric_limits<double>::infinity(), kInfinity },
        { "below the smallest float", 1.0e-50, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (roundToFloat (c.value), c.expected);
    }

    EXPECT_TRUE (std::isnan (roundToFloat (std::numeric_limits<double>::quiet_NaN())));
}
