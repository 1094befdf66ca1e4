#include "hrtf/FreeFieldEqualiser.h"

#include "hrtf/ResponseCells.h"

#include <unsupported/Eigen/FFT>

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kRateHz = 48000.0;
constexpr double kPi = 3.141592653589793;

// The equaliser is designed on a fine grid, so that its minimum-phase
// response, found through the cepstrum, does not fold onto itself.
constexpr int kDesignSize = 4096;

// Inside the sweep's band the chain may be boosted by up to 30 dB over its
// loudest frequency; outside, the boost fades to none over an octave.
constexpr double kBandLowHz = 350.0;
constexpr double kBandHighHz = 20000.0;
constexpr double kInBandRegularisation = 1.0e-3;

// The minimum-phase equaliser is kept to a response's length, fading out
// over its last quarter.
constexpr int kEqualiserLength = kHrirLength;
constexpr int kEqualiserFade = kHrirLength / 4;

// A reflection is strong when it comes within 20 dB of the direct sound and
// rises 6 dB above the quietest moment between the two.
constexpr double kReflectionShare = 0.01;
constexpr double kReflectionRise = 4.0;
constexpr int kReflectionSearchFrom = 120; // 2.5 ms
constexpr int kReflectionSearchTo = 288; // 6 ms
constexpr int kReflectionMargin = 12; // the window ends a quarter millisecond before it

[[nodiscard]] double regularisationShare (double hz) noexcept
{
    const auto fade = [] (double octavesOutside)
    { return octavesOutside >= 1.0 ? 1.0 : kInBandRegularisation + (1.0 - kInBandRegularisation) * 0.5 * (1.0 - std::cos (kPi * octavesOutside)); };

    if (hz < kBandLowHz)
        return fade (hz > 0.0 ? std::log2 (kBandLowHz / hz) : 1.0);

    if (hz > kBandHighHz)
        return fade (std::log2 (hz / kBandHighHz) / std::log2 (23000.0 / kBandHighHz));

    return kInBandRegularisation;
}

/** The causal, minimum-phase filter of a given magnitude (bins 0 to
    kDesignSize / 2), as its first kEqualiserLength taps. */
[[nodiscard]] std::vector<float> minimumPhaseFilter (const std::vector<double>& magnitude)
{
    Eigen::FFT<double> fft;
    std::vector<std::complex<double>> logSpectrum (kDesignSize), cepstrum, folded (kDesignSize), spectrum, response;
    const auto largest = *std::max_element (magnitude.begin(), magnitude.end());

    for (int k = 0; k < kDesignSize; ++k)
    {
        const auto bin = static_cast<std::size_t> (k <= kDesignSize / 2 ? k : kDesignSize - k);
        logSpectrum[static_cast<std::size_t> (k)] = std::log (std::max (magnitude[bin], 1.0e-8 * largest));
    }

    fft.inv (cepstrum, logSpectrum);

    // Folding the cepstrum onto its causal half gives the minimum phase that
    // belongs to the magnitude.
    folded[0] = cepstrum[0].real();
    folded[kDesignSize / 2] = cepstrum[kDesignSize / 2].real();

    for (int n = 1; n < kDesignSize / 2; ++n)
        folded[static_cast<std::size_t> (n)] = 2.0 * cepstrum[static_cast<std::size_t> (n)].real();

    fft.fwd (spectrum, folded);

    for (auto& bin : spectrum)
        bin = std::exp (bin);

    fft.inv (response, spectrum);

    std::vector<float> taps (kEqualiserLength);

    for (int n = 0; n < kEqualiserLength; ++n)
    {
        auto weight = 1.0;

        if (n >= kEqualiserLength - kEqualiserFade)
            weight = 0.5 + 0.5 * std::cos (kPi * (n - (kEqualiserLength - kEqualiserFade) + 0.5) / kEqualiserFade);

        taps[static_cast<std::size_t> (n)] = static_cast<float> (weight * response[static_cast<std::size_t> (n)].real());
    }

    return taps;
}
} // namespace

void SystemResponseAverage::add (const DeconvolvedHistory& history, juce::int64 anchor)
{
    const auto start = anchor - ResponseFrame::kAnchor;

    for (int ear = 0; ear < 2; ++ear)
        for (int n = 0; n < kKeptLength; ++n)
            kept[static_cast<std::size_t> (ear)].push_back (history.at (ear, start + n));

    ++count;
}

int SystemResponseAverage::firstReflectionSamples() const
{
    if (count == 0)
        return -1;

    // The mean energy of both microphones around the direct sound, smoothed
    // over a fifth of a millisecond.
    std::vector<double> energy (kKeptLength, 0.0);

    for (int period = 0; period < count; ++period)
        for (int ear = 0; ear < 2; ++ear)
            for (int n = 0; n < kKeptLength; ++n)
            {
                const auto value = static_cast<double> (kept[static_cast<std::size_t> (ear)][static_cast<std::size_t> (period * kKeptLength + n)]);
                energy[static_cast<std::size_t> (n)] += value * value;
            }

    constexpr int smoothing = 4;
    std::vector<double> envelope (kKeptLength, 0.0);

    for (int n = smoothing; n < kKeptLength - smoothing; ++n)
        for (int i = -smoothing; i <= smoothing; ++i)
            envelope[static_cast<std::size_t> (n)] += energy[static_cast<std::size_t> (n + i)];

    const auto direct = *std::max_element (envelope.begin() + ResponseFrame::kAnchor - 6, envelope.begin() + ResponseFrame::kAnchor + 12);
    auto quietest = direct;

    for (int n = ResponseFrame::kAnchor + 12; n < ResponseFrame::kAnchor + kReflectionSearchTo && n < kKeptLength - smoothing - 1; ++n)
    {
        const auto value = envelope[static_cast<std::size_t> (n)];
        quietest = std::min (quietest, value);

        const auto isPeak = value >= envelope[static_cast<std::size_t> (n - 1)] && value > envelope[static_cast<std::size_t> (n + 1)];

        if (n - ResponseFrame::kAnchor >= kReflectionSearchFrom && isPeak && value >= kReflectionShare * direct
            && value >= kReflectionRise * quietest)
        {
            // Back from the peak to where it began to rise: half its height.
            auto onset = n;

            while (onset > ResponseFrame::kAnchor && envelope[static_cast<std::size_t> (onset - 1)] > 0.5 * value)
                --onset;

            return onset - ResponseFrame::kAnchor;
        }
    }

    return -1;
}

FreeFieldEqualiser SystemResponseAverage::makeEqualiser() const
{
    FreeFieldEqualiser equaliser;
    equaliser.periodsAveraged = count;

    const auto reflection = firstReflectionSamples();
    equaliser.windowEndSamples = reflection < 0 ? ResponseFrame::kLongestEnd
                                                : std::clamp (reflection - kReflectionMargin, ResponseFrame::kShortestEnd, ResponseFrame::kLongestEnd);

    const auto window = ResponseFrame::window (equaliser.windowEndSamples);

    // Each microphone's mean power spectrum over the periods.
    Eigen::FFT<float> fft;
    std::vector<std::complex<float>> signal (kDesignSize), spectrum;
    std::array<std::vector<double>, 2> power { std::vector<double> (kDesignSize / 2 + 1, 0.0), std::vector<double> (kDesignSize / 2 + 1, 0.0) };

    for (int period = 0; period < count; ++period)
    {
        for (int n = 0; n < ResponseFrame::kLength; ++n)
        {
            const auto at = static_cast<std::size_t> (period * kKeptLength + n);
            const auto w = window[static_cast<std::size_t> (n)];
            signal[static_cast<std::size_t> (n)] = { w * kept[0][at], w * kept[1][at] };
        }

        fft.fwd (spectrum, signal);

        for (int k = 0; k <= kDesignSize / 2; ++k)
        {
            const auto x = spectrum[static_cast<std::size_t> (k)];
            const auto mirrored = std::conj (spectrum[static_cast<std::size_t> ((kDesignSize - k) % kDesignSize)]);
            power[0][static_cast<std::size_t> (k)] += std::norm (0.5f * (x + mirrored));
            power[1][static_cast<std::size_t> (k)] += std::norm (0.5f * (x - mirrored));
        }
    }

    Eigen::FFT<float> frameFft;

    for (std::size_t ear = 0; ear < 2; ++ear)
    {
        std::vector<double> magnitude (kDesignSize / 2 + 1);
        double loudest = 0.0;

        for (std::size_t k = 0; k < magnitude.size(); ++k)
        {
            magnitude[k] = std::sqrt (power[ear][k] / std::max (count, 1));
            const auto hz = static_cast<double> (k) * kRateHz / kDesignSize;

            if (hz >= 300.0 && hz <= kBandHighHz)
                loudest = std::max (loudest, magnitude[k]);
        }

        std::vector<double> inverse (magnitude.size());

        for (std::size_t k = 0; k < magnitude.size(); ++k)
        {
            const auto hz = static_cast<double> (k) * kRateHz / kDesignSize;
            const auto floor = loudest * loudest * regularisationShare (hz);
            inverse[k] = magnitude[k] / (magnitude[k] * magnitude[k] + floor);
        }

        const auto taps = minimumPhaseFilter (inverse);
        std::vector<std::complex<float>> padded (kFinishingFftSize), transform;

        for (std::size_t n = 0; n < taps.size(); ++n)
            padded[n] = taps[n];

        frameFft.fwd (transform, padded);
        transform.resize (kFinishingFftSize / 2 + 1);
        equaliser.spectra[ear] = std::move (transform);
    }

    return equaliser;
}

void extendBelowTheSweep (std::vector<std::complex<float>>& spectrum) noexcept
{
    // At the finishing transform's 46.875 Hz spacing: bin 10 is 469 Hz, the
    // lowest the sweep reaches at full level; bins 10 to 20 show the delay.
    // Below 250 Hz the extension alone, up to 420 Hz blended.
    constexpr int reference = 10, slopeTo = 20, blendFrom = 5;

    if (static_cast<int> (spectrum.size()) <= slopeTo)
        return;

    double slope = 0.0;

    for (int k = reference; k < slopeTo; ++k)
        slope += std::arg (spectrum[static_cast<std::size_t> (k + 1)] * std::conj (spectrum[static_cast<std::size_t> (k)]));

    slope /= (slopeTo - reference);

    const auto level = std::abs (spectrum[reference]);
    const auto phase = std::arg (spectrum[reference]);

    for (int k = 0; k < reference; ++k)
    {
        // At 0 Hz a real signal's spectrum is real: the level, unturned.
        const auto target = k == 0 ? std::complex<float> (level, 0.0f)
                                   : std::polar (level, static_cast<float> (phase + (k - reference) * slope));
        const auto share = k <= blendFrom ? 1.0f : static_cast<float> (reference - k) / static_cast<float> (reference - blendFrom);
        auto& bin = spectrum[static_cast<std::size_t> (k)];
        bin = share * target + (1.0f - share) * bin;
    }
}
