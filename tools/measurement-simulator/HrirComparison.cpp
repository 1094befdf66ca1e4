/*
 * Scores a measured HRIR set against a reference head. compareWithTruth turns each of the set's
 * source positions into a unit direction and takes the pair's third-octave band levels and ITD. It
 * then asks the truth head for its pair at that direction, and at the left-right and front-back
 * mirrored ones, and measures those the same way. distortions removes one mean gain per ear over
 * all pairs and gives each pair and ear the RMS band difference, and quantile turns those lists
 * into medians and 95th percentiles. BandAnalyser's bin ranges depend only on the sample rate, so
 * one analyser serves every pair.
 */
#include "HrirComparison.h"

#include "hrtf/HrtfExtraction.h"

#include <unsupported/Eigen/FFT>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

namespace
{
constexpr double kPi = 3.141592653589793;
constexpr int kTransformSize = 2048;
// b runs from 0 to 15 and the centre is 500·2^(b/3), so band 15 sits at 500·32 = 16 kHz.
constexpr int kBandCount = 16; // third octaves, 500 Hz to 16 kHz

/** A pair's levels in the third-octave bands, dB, per ear. */
using BandLevels = std::array<std::array<double, kBandCount>, 2>;

// Maps each band's edges, a sixth of an octave either side of its centre, to an inclusive range of
// FFT bins for one sample rate.
class BandAnalyser
{
public:
    explicit BandAnalyser (double sampleRateHz)
    {
        for (int b = 0; b < kBandCount; ++b)
        {
            const auto centre = 500.0 * std::pow (2.0, b / 3.0);
            // At 48 kHz the 500 Hz band spans 445 to 561 Hz, which is bins 19.0 to 23.9, so bins
            // 20 to 23 are summed.
            const auto low = centre * std::pow (2.0, -1.0 / 6.0) * kTransformSize / sampleRateHz;
            const auto high = centre * std::pow (2.0, 1.0 / 6.0) * kTransformSize / sampleRateHz;
            first[static_cast<std::size_t> (b)] = static_cast<int> (std::ceil (low));
            // A band narrower than one bin would end before it starts; the max keeps at least its
            // first bin.
            last[static_cast<std::size_t> (b)] = std::max (first[static_cast<std::size_t> (b)], static_cast<int> (std::floor (high)));
        }
    }

    // Both ears go through one complex FFT, the left as the real part and the right as the
    // imaginary. Each band's level is its mean power per bin, in dB.
    [[nodiscard]] BandLevels levels (const float* left, const float* right, int length)
    {
        std::vector<std::complex<double>> packed (kTransformSize), spectrum;

        // Responses longer than 2048 taps are cut; shorter ones are zero-padded.
        for (int n = 0; n < std::min (length, kTransformSize); ++n)
            packed[static_cast<std::size_t> (n)] = { left[n], right[n] };

        fft.fwd (spectrum, packed);
        BandLevels result {};

        for (int b = 0; b < kBandCount; ++b)
        {
            double power[2] {};

            for (int k = first[static_cast<std::size_t> (b)]; k <= last[static_cast<std::size_t> (b)]; ++k)
            {
                // A real signal's spectrum is conjugate-symmetric. So half the sum of x and the
                // conjugate of bin N−k is the left spectrum, and half their difference is the
                // right one times i, which has the same magnitude.
                const auto x = spectrum[static_cast<std::size_t> (k)];
                const auto mirrored = std::conj (spectrum[static_cast<std::size_t> (kTransformSize - k)]);
                power[0] += std::norm (0.5 * (x + mirrored));
                power[1] += std::norm (0.5 * (x - mirrored));
            }

            const auto bins = last[static_cast<std::size_t> (b)] - first[static_cast<std::size_t> (b)] + 1;

            for (std::size_t ear = 0; ear < 2; ++ear)
                result[ear][static_cast<std::size_t> (b)] = 10.0 * std::log10 (power[ear] / bins + 1.0e-20);
        }

        return result;
    }

private:
    Eigen::FFT<double> fft;
    std::array<int, kBandCount> first {}, last {};
};

/** Distortions per pair and ear against one set of truths, with the best gain per ear. */
[[nodiscard]] std::vector<double> distortions (const std::vector<BandLevels>& measured, const std::vector<BandLevels>& truth, double* gains)
{
    // gain[ear] becomes the mean difference over every pair and band, the one offset that
    // minimises the squared residuals. truth must hold at least as many entries as measured. With
    // no pairs, no loop runs, the result is empty and the gains are 0.
    double gain[2] {};
    const auto count = static_cast<double> (measured.size() * kBandCount);

    for (std::size_t m = 0; m < measured.size(); ++m)
        for (std::size_t ear = 0; ear < 2; ++ear)
            for (std::size_t b = 0; b < kBandCount; ++b)
                gain[ear] += (measured[m][ear][b] - truth[m][ear][b]) / count;

    std::vector<double> result;

    for (std::size_t m = 0; m < measured.size(); ++m)
        for (std::size_t ear = 0; ear < 2; ++ear)
        {
            double sum = 0.0;

            for (std::size_t b = 0; b < kBandCount; ++b)
            {
                const auto d = measured[m][ear][b] - truth[m][ear][b] - gain[ear];
                sum += d * d;
            }

            // Results go pair by pair, left then right, the order HrirAccuracy::lsdDb describes.
            result.push_back (std::sqrt (sum / kBandCount));
        }

    if (gains != nullptr)
    {
        gains[0] = gain[0];
        gains[1] = gain[1];
    }

    return result;
}
} // namespace

// values is taken by copy, so sorting leaves the caller's list alone.
double quantile (std::vector<double> values, double q)
{
    if (values.empty())
        return 0.0;

    std::sort (values.begin(), values.end());
    // Interpolates between ranks. For {1, 2, 3, 4} and q = 0.5 the position is 1.5, giving 2 +
    // 0.5·(3 − 2) = 2.5. At q = 1, above is clamped to the last element.
    const auto position = q * static_cast<double> (values.size() - 1);
    const auto below = static_cast<std::size_t> (std::floor (position));
    const auto above = std::min (below + 1, values.size() - 1);
    return values[below] + (position - static_cast<double> (below)) * (values[above] - values[below]);
}

HrirAccuracy compareWithTruth (const SofaHrirSet& measured, HrirSource& truth)
{
    HrirAccuracy accuracy;
    BandAnalyser bands (measured.sampleRateHz);
    const auto length = truth.length();
    std::vector<float> left (static_cast<std::size_t> (length)), right (left.size());
    std::vector<BandLevels> ours, exact, leftRight, frontBack;
    std::vector<double> mirrorItdErrors;

    for (std::size_t m = 0; m < measured.sourcePositions.size(); ++m)
    {
        const auto& position = measured.sourcePositions[m];
        const auto azimuth = position.azimuthDeg * kPi / 180.0, elevation = position.elevationDeg * kPi / 180.0;
        // The SOFA frame: azimuth 90° at elevation 0 gives (0, 1, 0), straight to the left.
        const Eigen::Vector3d direction (std::cos (elevation) * std::cos (azimuth), std::cos (elevation) * std::sin (azimuth), std::sin (elevation));
        // The set stores each position's left response and then its right, irLength taps each, one
        // position after another.
        const auto* pair = measured.impulseResponses.data() + m * 2 * static_cast<std::size_t> (measured.irLength);
        const auto ourItd = interauralTimeDifference (pair, pair + measured.irLength, measured.irLength, measured.sampleRateHz);
        ours.push_back (bands.levels (pair, pair + measured.irLength, measured.irLength));

        truth.pairFor (direction, left.data(), right.data());
        exact.push_back (bands.levels (left.data(), right.data(), length));
        const auto trueItd = interauralTimeDifference (left.data(), right.data(), length, measured.sampleRateHz);
        accuracy.itdErrorUs.push_back (1.0e6 * std::abs (ourItd - trueItd));

        // Negating y gives the left-right mirror image of the direction; negating x, below, gives
        // the front-back one.
        truth.pairFor ({ direction.x(), -direction.y(), direction.z() }, left.data(), right.data());
        leftRight.push_back (bands.levels (left.data(), right.data(), length));
        const auto mirroredItd = interauralTimeDifference (left.data(), right.data(), length, measured.sampleRateHz);
        mirrorItdErrors.push_back (1.0e6 * std::abs (ourItd - mirroredItd));

        truth.pairFor ({ -direction.x(), direction.y(), direction.z() }, left.data(), right.data());
        frontBack.push_back (bands.levels (left.data(), right.data(), length));
    }

    // Only this first comparison asks for the gains, so gainDb holds the gains against the head's
    // own directions.
    accuracy.lsdDb = distortions (ours, exact, accuracy.gainDb);
    accuracy.medianLsdDb = quantile (accuracy.lsdDb, 0.5);
    accuracy.p95LsdDb = quantile (accuracy.lsdDb, 0.95);
    accuracy.medianItdErrorUs = quantile (accuracy.itdErrorUs, 0.5);
    accuracy.leftRightMirrorLsdDb = quantile (distortions (ours, leftRight, nullptr), 0.5);
    accuracy.frontBackMirrorLsdDb = quantile (distortions (ours, frontBack, nullptr), 0.5);
    accuracy.leftRightMirrorItdErrorUs = quantile (mirrorItdErrors, 0.5);
    return accuracy;
}
