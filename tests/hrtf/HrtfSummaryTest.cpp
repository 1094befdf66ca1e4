/*
 * Tests interauralTimeDifference and summariseHrirs on band-limited clicks placed at fractional
 * sample positions. The delay between the ears must have the right sign, come out well under a
 * sample and not depend on the level of either ear. The summary must keep every direction, keep
 * only the directions near the horizontal plane in its horizontal list, ordered by signed azimuth,
 * and span its frequencies from 200 Hz to 20 kHz.
 */
#include "hrtf/HrtfExtraction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
/** A band-limited click at a fractional position. */
[[nodiscard]] std::vector<float> clickAt (double position, int length)
{
    std::vector<float> taps (static_cast<std::size_t> (length));

    for (int n = 0; n < length; ++n)
    {
        const auto x = n - position;
        // The sinc is set to 1 at zero to avoid 0/0; the Gaussian window exp(-x²/200) keeps the
        // click short enough to fit in 256 taps.
        const auto sinc = std::abs (x) < 1.0e-9 ? 1.0 : std::sin (3.141592653589793 * x) / (3.141592653589793 * x);
        taps[static_cast<std::size_t> (n)] = static_cast<float> (sinc * std::exp (-x * x / 200.0));
    }

    return taps;
}
} // namespace

// The interaural time difference is positive when the sound reaches the left
// ear first, whatever the level of either ear, to well under a sample.
TEST (HrtfSummary, TimesTheDelayBetweenTheEarsPositiveWhenTheLeftLeads)
{
    const struct
    {
        double left, right, rightGain, microseconds;
    } cases[] = {
        { 40.0, 40.0, 1.0, 0.0 },
        { 40.0, 50.0, 0.3, 10.0 / 48000.0 * 1.0e6 },
        { 62.5, 40.0, 1.0, -22.5 / 48000.0 * 1.0e6 },
        { 40.0, 42.5, 0.5, 2.5 / 48000.0 * 1.0e6 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.microseconds);
        const auto left = clickAt (c.left, 256);
        auto right = clickAt (c.right, 256);

        for (auto& value : right)
            value *= static_cast<float> (c.rightGain);

        EXPECT_NEAR (1.0e6 * interauralTimeDifference (left.data(), right.data(), 256, 48000.0), c.microseconds, 2.0);
    }
}

TEST (HrtfSummary, ShowsTheHorizontalPlaneFromBehindOnTheRightRoundToBehindOnTheLeft)
{
    SofaHrirSet set;
    set.irLength = 256;

    // Azimuths as SOFA keeps them (0 to 360), some off the horizontal plane.
    for (const auto& [azimuth, elevation] : { std::pair { 90.0, 0.0 }, { 350.0, 2.0 }, { 180.0, -3.0 }, { 10.0, 40.0 }, { 270.0, 0.0 } })
    {
        set.sourcePositions.push_back ({ azimuth, elevation, 1.5 });
        // The right click lags by azimuth / 10 samples: 90 degrees gives 9 samples, as checked
        // below.
        const auto left = clickAt (40.0, 256), right = clickAt (40.0 + azimuth / 10.0, 256);
        set.impulseResponses.insert (set.impulseResponses.end(), left.begin(), left.end());
        set.impulseResponses.insert (set.impulseResponses.end(), right.begin(), right.end());
    }

    const auto summary = summariseHrirs (set);
    EXPECT_EQ (summary.directions.size(), 5u);
    // Four of the five are horizontal: the one at 40 degrees elevation is left out, while those at
    // 2 and -3 degrees count.
    ASSERT_EQ (summary.horizontal.size(), 4u);

    // The SOFA azimuths 270 and 350 become -90 and -10.
    const double azimuths[] { -90.0, -10.0, 90.0, 180.0 };

    for (std::size_t i = 0; i < 4; ++i)
    {
        EXPECT_DOUBLE_EQ (summary.horizontal[i].azimuthDeg, azimuths[i]);
        EXPECT_EQ (summary.horizontal[i].leftLevelDb.size(), summary.frequenciesHz.size());
    }

    EXPECT_NEAR (summary.horizontal[2].itdMicroseconds, 9.0 / 48000.0 * 1.0e6, 2.0);
    EXPECT_NEAR (summary.frequenciesHz.front(), 200.0f, 1.0f);
    EXPECT_NEAR (summary.frequenciesHz.back(), 20000.0f, 1.0f);
}
