/*
 * Tests that StreamingDeconvolver, fed a stereo recording through push in blocks of any size and
 * then flush, emits the plain linear convolution with the inverse reference sweep, and that a
 * sweep's pulse lands kPulseDelay samples after the sweep arrives. A helper gathers whatever the
 * deconvolver hands its sink, so length and content can be compared against an expectation
 * computed directly.
 */
#include "hrtf/StreamingDeconvolver.h"
#include "audio/ReferenceSweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
struct Stereo
{
    std::vector<float> left, right;
};

// Pushes the input in blocks of blockSize, with the last block shorter when needed: 20011 samples
// in blocks of 1375 make 14 full blocks and one of 761. It then flushes, and returns everything
// the sink received, in order.
[[nodiscard]] Stereo deconvolveInBlocks (const Stereo& input, int blockSize)
{
    StreamingDeconvolver deconvolver;
    Stereo output;
    const auto sink = [&output] (const float* l, const float* r, int count)
    {
        output.left.insert (output.left.end(), l, l + count);
        output.right.insert (output.right.end(), r, r + count);
        return true;
    };

    const auto total = static_cast<int> (input.left.size());

    for (int start = 0; start < total; start += blockSize)
    {
        const auto count = std::min (blockSize, total - start);
        EXPECT_TRUE (deconvolver.push (input.left.data() + start, input.right.data() + start, count, sink));
    }

    // The size check below needs flush to hand over the tail that push held back.
    EXPECT_TRUE (deconvolver.flush (sink));
    return output;
}
} // namespace

// The recording streams through in whatever blocks the file reader hands
// over; the result must be the plain linear convolution, sample for sample,
// across every seam between the transform's hops.
TEST (StreamingDeconvolver, EqualsTheLinearConvolutionWhateverTheBlocks)
{
    std::mt19937 random (3);
    std::normal_distribution<float> noise;
    Stereo input;

    // With this length, blocks of 7 and of 1375 both end in a partial block.
    for (int n = 0; n < 20011; ++n)
    {
        input.left.push_back (noise (random));
        // Each channel gets its own draws, so output taken from the wrong channel fails the
        // comparison.
        input.right.push_back (0.5f * noise (random));
    }

    const auto inverse = inverseReferenceSweep();
    std::vector<double> expectedLeft (input.left.size()), expectedRight (input.right.size());
    double largest = 0.0;

    // Direct convolution in double, cut to the input's length: output n sums inverse[j] * input[n
    // - j] for j up to n, so early outputs use only part of the inverse.
    for (std::size_t n = 0; n < input.left.size(); ++n)
    {
        for (std::size_t j = 0; j < inverse.size() && j <= n; ++j)
        {
            expectedLeft[n] += static_cast<double> (inverse[j]) * input.left[n - j];
            expectedRight[n] += static_cast<double> (inverse[j]) * input.right[n - j];
        }

        largest = std::max ({ largest, std::abs (expectedLeft[n]), std::abs (expectedRight[n]) });
    }

    // Sizes of one sample, an odd size, exactly one hop and the whole signal at once put the seams
    // at many offsets within the hops.
    for (const auto blockSize : { 1, 7, 1375, StreamingDeconvolver::kHop, 20011 })
    {
        SCOPED_TRACE (blockSize);
        const auto output = deconvolveInBlocks (input, blockSize);
        ASSERT_EQ (output.left.size(), input.left.size());

        double worst = 0.0;

        for (std::size_t n = 0; n < output.left.size(); ++n)
            worst = std::max ({ worst, std::abs (output.left[n] - expectedLeft[n]), std::abs (output.right[n] - expectedRight[n]) });

        // The tolerance is relative to the largest expected magnitude.
        EXPECT_LT (worst, 2.0e-5 * largest);
    }
}

TEST (StreamingDeconvolver, PutsASweepsPulseItsDelayAfterTheSweepArrives)
{
    // The sweep reaches the left microphone at sample 3000 and the right one
    // 5 samples later, quieter.
    Stereo input { std::vector<float> (9000, 0.0f), std::vector<float> (9000, 0.0f) };

    for (int n = 0; n < ReferenceSweep::kLength; ++n)
    {
        const auto value = static_cast<float> (ReferenceSweep::valueAt (n / ReferenceSweep::kRateHz));
        input.left[static_cast<std::size_t> (3000 + n)] = value;
        input.right[static_cast<std::size_t> (3005 + n)] = 0.5f * value;
    }

    const auto output = deconvolveInBlocks (input, 4096);
    // Index of the largest magnitude; max_element returns the first index on a tie.
    const auto peakOf = [] (const std::vector<float>& x)
    { return std::max_element (x.begin(), x.end(), [] (float a, float b)
                               { return std::abs (a) < std::abs (b); })
          - x.begin(); };

    EXPECT_EQ (peakOf (output.left), 3000 + StreamingDeconvolver::kPulseDelay);
    EXPECT_EQ (peakOf (output.right), 3005 + StreamingDeconvolver::kPulseDelay);
}
