/*
 * Summarises an HRIR set for the picture. Each direction within 5 degrees of the horizontal plane
 * gets a time difference between the ears and left-ear levels at 48 log-spaced frequencies, and
 * the results are sorted by azimuth. interauralTimeDifference puts both ears into one complex FFT,
 * weights their cross-spectrum to a band, and zero-pads it eightfold to find the correlation peak
 * at finer lag spacing.
 */
#include "hrtf/HrtfExtraction.h"

#include <unsupported/Eigen/FFT>

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
constexpr double kPi = 3.141592653589793;

// The cross-correlation is computed eight times finer than the samples.
constexpr int kUpsampling = 8;

// 500 Hz to 3 kHz, fading to nothing over half an octave either side.
constexpr double kItdLowHz = 500.0;
constexpr double kItdHighHz = 3000.0;

// This is a raised-cosine fade. For example, 420 Hz lies about a quarter octave below 500 Hz and
// gets 0.5; anything half an octave or more outside the band gets 0.
[[nodiscard]] double bandWeight (double hz) noexcept
{
    const auto fade = [] (double octavesOutside)
    { return octavesOutside >= 0.5 ? 0.0 : 0.5 + 0.5 * std::cos (kPi * octavesOutside / 0.5); };

    if (hz <= 0.0)
        return 0.0;

    if (hz < kItdLowHz)
        return fade (std::log2 (kItdLowHz / hz));

    if (hz > kItdHighHz)
        return fade (std::log2 (hz / kItdHighHz));

    return 1.0;
}

// The size is at least 64 and a power of two no smaller than twice the length, so the circular
// correlation does not wrap. For example, a length of 200 gives 512.
[[nodiscard]] int transformSizeFor (int length) noexcept
{
    int size = 64;

    while (size < 2 * length)
        size *= 2;

    return size;
}

[[nodiscard]] double azimuthAroundFront (double azimuthDeg) noexcept
{
    return azimuthDeg > 180.0 ? azimuthDeg - 360.0 : azimuthDeg;
}
} // namespace

double interauralTimeDifference (const float* left, const float* right, int length, double sampleRateHz)
{
    const auto size = transformSizeFor (length);
    const auto fine = size * kUpsampling;
    Eigen::FFT<double> fft;
    std::vector<std::complex<double>> packed (static_cast<std::size_t> (size)), spectrum, product (static_cast<std::size_t> (fine)), correlation;

    for (int n = 0; n < length; ++n)
        packed[static_cast<std::size_t> (n)] = { left[n], right[n] };

    fft.fwd (spectrum, packed);

    // The band's cross-spectrum, left times the conjugate of right, placed in
    // a transform eight times longer: its inverse is the cross-correlation
    // at an eighth of a sample's spacing.
    for (int k = 0; k <= size / 2; ++k)
    {
        const auto x = spectrum[static_cast<std::size_t> (k)];
        const auto mirrored = std::conj (spectrum[static_cast<std::size_t> ((size - k) % size)]);
        // The conjugate symmetry of real signals separates the two ears' spectra from the combined
        // one.
        const auto l = 0.5 * (x + mirrored);
        const auto r = std::complex<double> (0.0, -0.5) * (x - mirrored);
        const auto cross = l * std::conj (r) * bandWeight (k * sampleRateHz / size);
        product[static_cast<std::size_t> (k)] = cross;

        // The mirrored conjugates make the inverse real; DC and Nyquist have no mirror. The zeros
        // between the two halves are what upsample the correlation.
        if (k > 0 && k < size / 2)
            product[static_cast<std::size_t> (fine - k)] = std::conj (cross);
    }

    fft.inv (correlation, product);

    // A peak at lag m means the left ear lags the right by m.
    const auto reach = static_cast<int> (std::ceil (0.001 * sampleRateHz * kUpsampling));
    const auto valueAt = [&] (int lag)
    { return correlation[static_cast<std::size_t> ((lag + fine) % fine)].real(); };
    auto best = 0;

    for (int lag = -reach; lag <= reach; ++lag)
        if (valueAt (lag) > valueAt (best))
            best = lag;

    const auto before = valueAt (best - 1), peak = valueAt (best), after = valueAt (best + 1);
    const auto curvature = before - 2.0 * peak + after;
    // A parabola through the peak and its neighbours refines the lag. It is used only when the
    // three points curve downward, and the offset is held within half a fine step.
    const auto offset = curvature < 0.0 ? std::clamp (0.5 * (before - after) / curvature, -0.5, 0.5) : 0.0;

    // Dividing by the upsampled rate gives seconds. For example, at 48 kHz, best = 8 gives about
    // -20.8 microseconds, negative because the left ear lags.
    return -(best + offset) / (kUpsampling * sampleRateHz);
}

HrtfSummary summariseHrirs (const SofaHrirSet& hrirs)
{
    HrtfSummary summary;
    summary.directions = hrirs.sourcePositions;

    constexpr int frequencyCount = 48;

    for (int f = 0; f < frequencyCount; ++f)
        summary.frequenciesHz.push_back (static_cast<float> (200.0 * std::pow (100.0, f / (frequencyCount - 1.0))));

    const auto length = hrirs.irLength;

    if (length <= 0)
        return summary;

    const auto size = transformSizeFor (length);
    Eigen::FFT<double> fft;
    std::vector<double> padded (static_cast<std::size_t> (size));
    std::vector<std::complex<double>> spectrum;

    for (std::size_t m = 0; m < hrirs.sourcePositions.size(); ++m)
    {
        const auto& position = hrirs.sourcePositions[m];

        if (std::abs (position.elevationDeg) > 5.0)
            continue;

        // Each direction's block holds the left response followed by the right, each of irLength
        // samples.
        const auto* left = hrirs.impulseResponses.data() + m * 2 * static_cast<std::size_t> (length);
        const auto* right = left + length;

        HrtfSummary::HorizontalDirection direction;
        direction.azimuthDeg = azimuthAroundFront (position.azimuthDeg);
        direction.itdMicroseconds = 1.0e6 * interauralTimeDifference (left, right, length, hrirs.sampleRateHz);

        std::fill (padded.begin(), padded.end(), 0.0);
        std::copy (left, left + length, padded.begin());
        fft.fwd (spectrum, padded);

        for (const auto hz : summary.frequenciesHz)
        {
            // This takes the nearest bin, clamped to Nyquist. For example, with size 512 at 48
            // kHz, 1 kHz falls at 10.67 and rounds to bin 11.
            const auto bin = std::clamp (static_cast<int> (std::lround (hz * size / hrirs.sampleRateHz)), 0, size / 2);
            // The small offset keeps an empty bin from giving the log of zero, so levels floor
            // near -180 dB.
            direction.leftLevelDb.push_back (static_cast<float> (20.0 * std::log10 (std::abs (spectrum[static_cast<std::size_t> (bin)]) + 1.0e-9)));
        }

        summary.horizontal.push_back (std::move (direction));
    }

    // The picture's time-difference curve and LevelLookup both rely on this ascending azimuth
    // order.
    std::sort (summary.horizontal.begin(), summary.horizontal.end(),
               [] (const auto& a, const auto& b)
               { return a.azimuthDeg < b.azimuthDeg; });
    return summary;
}
