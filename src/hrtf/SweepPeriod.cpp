#include "hrtf/SweepPeriod.h"

#include <unsupported/Eigen/FFT>

#include <algorithm>
#include <cmath>
#include <complex>
#include <deque>
#include <vector>

namespace
{
// A pulse must rise this far above the median energy of the deconvolved
// signal: well above the largest values of plain noise, whose energy
// exceeds its median by 13 dB about once in a few hundred thousand samples.
constexpr double kMinClarityDb = 20.0;

// Of the energy's autocorrelation at lag 0, the share a steady pulse train
// keeps at its period. Noise keeps none; a train whose pulses come and go
// with the head's turns keeps well over half.
constexpr double kMinPeriodicity = 0.3;

// The first lag whose autocorrelation reaches this share of the largest in
// the range is the period, not a multiple of it.
constexpr double kFundamentalShare = 0.6;

// The rough period is looked for at this resolution, samples.
constexpr int kCoarseStep = 8;

// Pulses count when they come within this far of the loudest: the head's
// turns change the direct sound's level by less, and the room's echoes of
// each pulse fall further below it.
constexpr double kPulseRangeDb = 25.0;

/** The largest of values[i - reach .. i + reach] for each i (a sliding
    window's maximum, through a queue of candidates). */
[[nodiscard]] std::vector<float> slidingMaximum (const std::vector<float>& values, std::size_t reach)
{
    std::vector<float> result (values.size());
    std::deque<std::size_t> candidates; // indices of decreasing values

    for (std::size_t i = 0; i < values.size() + reach; ++i)
    {
        if (i < values.size())
        {
            while (! candidates.empty() && values[candidates.back()] <= values[i])
                candidates.pop_back();

            candidates.push_back (i);
        }

        if (i >= reach)
        {
            const auto centre = i - reach;

            while (candidates.front() + reach < centre)
                candidates.pop_front();

            result[centre] = values[candidates.front()];
        }
    }

    return result;
}

[[nodiscard]] double decibels (double ratio) noexcept
{
    return 10.0 * std::log10 (std::max (ratio, 1.0e-30));
}

[[nodiscard]] double median (std::vector<float> values)
{
    if (values.empty())
        return 0.0;

    const auto middle = values.begin() + static_cast<std::ptrdiff_t> (values.size() / 2);
    std::nth_element (values.begin(), middle, values.end());
    return static_cast<double> (*middle);
}

/** The autocorrelation of x at lags 0 to maxLag, through one transform of
    twice the length (so that no lag wraps onto another). */
[[nodiscard]] std::vector<double> autocorrelation (const std::vector<float>& x, int maxLag)
{
    int size = 1;

    while (size < static_cast<int> (x.size()) + maxLag + 1)
        size *= 2;

    std::vector<std::complex<float>> padded (static_cast<std::size_t> (size)), spectrum;

    for (std::size_t i = 0; i < x.size(); ++i)
        padded[i] = x[i];

    Eigen::FFT<float> fft;
    fft.fwd (spectrum, padded);

    for (auto& bin : spectrum)
        bin = std::norm (bin);

    fft.inv (padded, spectrum);

    std::vector<double> result (static_cast<std::size_t> (maxLag + 1));

    for (int lag = 0; lag <= maxLag; ++lag)
        result[static_cast<std::size_t> (lag)] = static_cast<double> (padded[static_cast<std::size_t> (lag)].real());

    return result;
}

/** The offset, -0.5 to 0.5, of the vertex of the parabola through three
    equally spaced values around a peak. */
[[nodiscard]] double parabolicOffset (double before, double peak, double after) noexcept
{
    const auto curvature = before - 2.0 * peak + after;
    return curvature < 0.0 ? std::clamp (0.5 * (before - after) / curvature, -0.5, 0.5) : 0.0;
}
} // namespace

double SweepPeriod::pulseAtOrAfter (double position) const noexcept
{
    return pulsePosition + std::ceil ((position - pulsePosition) / periodSamples) * periodSamples;
}

std::optional<SweepPeriod> detectSweepPeriod (const float* left, const float* right, int count, juce::int64 firstIndex)
{
    const auto maxLag = std::min (static_cast<int> (kLongestSweepPeriodSamples), count / 3);
    const auto minLag = static_cast<int> (kShortestSweepPeriodSamples);

    if (maxLag <= minLag)
        return std::nullopt;

    std::vector<float> energy (static_cast<std::size_t> (count));

    for (int i = 0; i < count; ++i)
        energy[static_cast<std::size_t> (i)] = left[i] * left[i] + right[i] * right[i];

    const auto floor = median (energy);
    const auto loudest = static_cast<double> (*std::max_element (energy.begin(), energy.end()));

    if (! (loudest > 0.0) || decibels (loudest / std::max (floor, 1.0e-30)) < kMinClarityDb)
        return std::nullopt;

    // The pulses alone: each moment that is the loudest within half the
    // shortest period either side and stands clear, in decibels above the
    // clear level, so that their rhythm counts rather than their level (which
    // the head's turns change) or the room's response that follows each
    // (which would make every pulse look like one repeating at any short lag).
    // Found on the loudest of every kCoarseStep samples, which is fine
    // enough to find the period roughly and makes its search cheap.
    const auto clearLevel = floor * std::pow (10.0, kMinClarityDb / 10.0);
    const auto strongLevel = std::max (clearLevel, loudest * std::pow (10.0, -kPulseRangeDb / 10.0));
    std::vector<float> coarse (energy.size() / kCoarseStep, 0.0f);

    for (std::size_t i = 0; i < coarse.size() * kCoarseStep; ++i)
        coarse[i / kCoarseStep] = std::max (coarse[i / kCoarseStep], energy[i]);

    const auto neighbourhoodMax = slidingMaximum (coarse, static_cast<std::size_t> (kShortestSweepPeriodSamples / 2.0 / kCoarseStep));
    std::vector<float> pulses (coarse.size(), 0.0f);

    for (std::size_t b = 0; b < coarse.size(); ++b)
        if (coarse[b] >= strongLevel && coarse[b] >= neighbourhoodMax[b])
            pulses[b] = static_cast<float> (decibels (coarse[b] / clearLevel)) + 1.0f;

    const auto correlation = autocorrelation (pulses, maxLag / kCoarseStep);

    if (! (correlation[0] > 0.0))
        return std::nullopt;

    const auto minStep = minLag / kCoarseStep, maxStep = maxLag / kCoarseStep;
    const auto strongest = *std::max_element (correlation.begin() + minStep, correlation.end());
    auto step = minStep;

    while (step < maxStep && correlation[static_cast<std::size_t> (step)] < kFundamentalShare * strongest)
        ++step;

    // The top of that peak: the pulses and the room's response after each
    // make it broad and jagged, so take the largest value up to half as far
    // again, short of the second period's peak.
    const auto end = correlation.begin() + std::min (maxStep, step + step / 2) + 1;
    step = static_cast<int> (std::max_element (correlation.begin() + step, end) - correlation.begin());

    if (correlation[static_cast<std::size_t> (step)] < kMinPeriodicity * correlation[0])
        return std::nullopt;

    const auto lag = step * kCoarseStep;

    // Each pulse where the rough period expects it: the loudest moment within
    // a fifth of a period, which the head's movements (a few dozen samples)
    // stay well inside. A straight line through them gives the period to a
    // small fraction of a sample.
    const auto roughPeriod = static_cast<double> (lag);
    const auto loudestAt = static_cast<int> (std::max_element (energy.begin(), energy.end()) - energy.begin());
    const auto firstPulse = std::fmod (static_cast<double> (loudestAt), roughPeriod);
    const auto reach = static_cast<int> (0.2 * roughPeriod);

    std::vector<double> indices, positions, peaks;

    for (int k = 0;; ++k)
    {
        const auto expected = static_cast<int> (std::lround (firstPulse + k * roughPeriod));

        if (expected + reach + 1 >= count)
            break;

        if (expected - reach - 1 < 0)
            continue;

        const auto begin = energy.begin() + (expected - reach);
        const auto peakAt = static_cast<int> (std::max_element (begin, begin + 2 * reach + 1) - energy.begin());
        const auto peak = static_cast<double> (energy[static_cast<std::size_t> (peakAt)]);

        if (peak < clearLevel)
            continue;

        const auto offset = parabolicOffset (energy[static_cast<std::size_t> (peakAt - 1)], peak,
                                             energy[static_cast<std::size_t> (peakAt + 1)]);
        indices.push_back (k);
        positions.push_back (peakAt + offset);
        peaks.push_back (peak);
    }

    if (indices.size() < 3)
        return std::nullopt;

    const auto n = static_cast<double> (indices.size());
    double meanK = 0.0, meanT = 0.0;

    for (std::size_t i = 0; i < indices.size(); ++i)
    {
        meanK += indices[i] / n;
        meanT += positions[i] / n;
    }

    double sKK = 0.0, sKT = 0.0;

    for (std::size_t i = 0; i < indices.size(); ++i)
    {
        sKK += (indices[i] - meanK) * (indices[i] - meanK);
        sKT += (indices[i] - meanK) * (positions[i] - meanT);
    }

    SweepPeriod period;
    period.periodSamples = sKT / sKK;

    if (! (std::abs (period.periodSamples - roughPeriod) < 0.05 * roughPeriod))
        return std::nullopt;

    period.pulsePosition = static_cast<double> (firstIndex) + meanT - meanK * period.periodSamples;

    std::vector<float> peakLevels (peaks.begin(), peaks.end());
    period.clarityDb = decibels (median (peakLevels) / std::max (floor, 1.0e-30));
    return period;
}
