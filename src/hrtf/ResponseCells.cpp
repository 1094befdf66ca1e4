#include "hrtf/ResponseCells.h"

#include <unsupported/Eigen/FFT>

#include <algorithm>
#include <cmath>

struct ResponseCells::Transforms
{
    Transforms() { fft.SetFlag (Eigen::FFT<float>::Unscaled); }

    Eigen::FFT<float> fft;
    std::vector<std::complex<float>> signal = std::vector<std::complex<float>> (kFftSize);
    std::vector<std::complex<float>> spectrum, product, correlation, turns;
};

namespace
{
/** The vertex of the parabola through three equally spaced values, -0.5 to 0.5. */
[[nodiscard]] double parabolicOffset (double before, double peak, double after) noexcept
{
    const auto curvature = before - 2.0 * peak + after;
    return curvature < 0.0 ? std::clamp (0.5 * (before - after) / curvature, -0.5, 0.5) : 0.0;
}
} // namespace

ResponseCells::ResponseCells()
    : transforms (std::make_unique<Transforms>())
    , cells (static_cast<std::size_t> (SphereGrid::kCellCount))
{
}

ResponseCells::~ResponseCells() = default;

void ResponseCells::add (const float* left, const float* right, const Eigen::Vector3f& direction)
{
    auto& t = *transforms;
    const auto index = SphereGrid::cellOf (direction);
    auto& cell = cells[static_cast<std::size_t> (index)];

    constexpr double degreesPerRadian = 57.29577951308232;
    const auto offCentre = std::acos (std::clamp (static_cast<double> (direction.dot (SphereGrid::centreOf (index))), -1.0, 1.0)) * degreesPerRadian;
    const auto weight = std::exp (-0.5 * (offCentre * offCentre) / (kCentreWeightDeg * kCentreWeightDeg));

    for (int n = 0; n < ResponseFrame::kLength; ++n)
        t.signal[static_cast<std::size_t> (n)] = { left[n], right[n] };

    std::fill (t.signal.begin() + ResponseFrame::kLength, t.signal.end(), std::complex<float> {});
    t.fft.fwd (t.spectrum, t.signal);

    cell.directionSum += weight * direction.cast<double>();
    cell.weightSum += weight;
    ++cell.count;

    if (cell.plainSum.empty())
    {
        cell.plainSum = t.spectrum;
        cell.weightedSum = t.spectrum;

        for (auto& bin : cell.weightedSum)
            bin *= static_cast<float> (weight);

        return;
    }

    // The cross-correlation of the pair with the cell's sum, both ears
    // together: the real part of the packed product's inverse holds the
    // left-with-left and right-with-right terms.
    t.product.resize (t.spectrum.size());

    for (std::size_t k = 0; k < t.spectrum.size(); ++k)
        t.product[k] = t.spectrum[k] * std::conj (cell.plainSum[k]);

    t.fft.inv (t.correlation, t.product);

    const auto valueAt = [&t] (int lag)
    { return static_cast<double> (t.correlation[static_cast<std::size_t> ((lag + kFftSize) % kFftSize)].real()); };

    auto best = 0;

    for (int lag = -kLargestShift; lag <= kLargestShift; ++lag)
        if (valueAt (lag) > valueAt (best))
            best = lag;

    auto shift = static_cast<double> (best);

    if (std::abs (best) < kLargestShift)
        shift += parabolicOffset (valueAt (best - 1), valueAt (best), valueAt (best + 1));

    // Moved back by the lag it is late: a phase that turns with frequency,
    // the same for both ears, stepped from bin to bin by one complex factor.
    // Bins above half the rate stand for negative frequencies and turn the
    // other way; the bin at half the rate takes the mean of both.
    constexpr double twoPi = 6.283185307179586;
    const auto step = std::polar (1.0, twoPi * shift / kFftSize);
    std::complex<double> positive (1.0, 0.0);
    t.turns.resize (kFftSize);

    for (int k = 0; k < kFftSize / 2; ++k)
    {
        t.turns[static_cast<std::size_t> (k)] = std::complex<float> (positive);
        t.turns[static_cast<std::size_t> (k == 0 ? 0 : kFftSize - k)] = std::conj (std::complex<float> (positive));
        positive *= step;
    }

    t.turns[kFftSize / 2] = static_cast<float> (std::cos (0.5 * twoPi * shift));

    for (int k = 0; k < kFftSize; ++k)
    {
        const auto turn = t.turns[static_cast<std::size_t> (k)];
        const auto aligned = t.spectrum[static_cast<std::size_t> (k)] * turn;
        cell.plainSum[static_cast<std::size_t> (k)] += aligned;
        cell.weightedSum[static_cast<std::size_t> (k)] += static_cast<float> (weight) * aligned;
    }
}

void ResponseCells::meanSpectra (const Cell& cell, std::vector<std::complex<float>>& left,
                                 std::vector<std::complex<float>>& right) const
{
    constexpr int half = kFftSize / 2;
    left.assign (half + 1, {});
    right.assign (half + 1, {});

    if (cell.count == 0)
        return;

    const auto scale = static_cast<float> (1.0 / cell.weightSum);
    const std::complex<float> minusHalfI (0.0f, -0.5f);

    for (int k = 0; k <= half; ++k)
    {
        const auto x = cell.weightedSum[static_cast<std::size_t> (k)] * scale;
        const auto mirrored = std::conj (cell.weightedSum[static_cast<std::size_t> ((kFftSize - k) % kFftSize)] * scale);
        left[static_cast<std::size_t> (k)] = 0.5f * (x + mirrored);
        right[static_cast<std::size_t> (k)] = minusHalfI * (x - mirrored);
    }
}
