#include "audio/AudioCheckAnalysis.h"

#include "audio/ReferenceSweep.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace
{
/** Samples in one millisecond at this rate (Q). */
[[nodiscard]] int samplesPerMillisecond (double rateHz) noexcept
{
    return (int) std::round (rateHz * 0.001);
}

/** Capture samples searched for the loudest moment: half a second. */
[[nodiscard]] int envelopeLength (double rateHz) noexcept
{
    return (int) std::ceil (rateHz * 0.5);
}

/** How far the loudest moment lies into the analysed segment: 30 ms. */
[[nodiscard]] int segmentLead (double rateHz) noexcept
{
    return (int) std::ceil (rateHz * 0.03);
}

// Added to every bin's magnitude before taking its logarithm, so that an
// empty bin reads -120 dB rather than minus infinity: the single-precision
// constant, widened.
constexpr double kMagnitudeFloor = (double) 1.0e-6f;

// The Lagrange interpolator reads as many input samples as the ratio asks
// for, which rounding can take one past the sweep's end; these zeros are
// what it reads there.
constexpr int kInterpolatorSlack = 8;
} // namespace

AudioCheckAnalysis::AudioCheckAnalysis()
    : sweepInverse ((size_t) kSweepLength)
    , inverseFilter ((size_t) kFftSize)
    , filterSpectrum ((size_t) kFftSize)
    , segmentSpectrum ((size_t) kFftSize)
    , windowBins ((size_t) kSpectrumColumns)
    , segment ((size_t) kFftSize)
    , window ((size_t) kSpectrumColumns)
{
    for (auto& response : impulseResponses)
        response.resize ((size_t) kFftSize);

    synthesiseSweep();
    prepareInverseFilter();
}

void AudioCheckAnalysis::resetCheck() noexcept
{
    directMarginDb = 0.0f;
    runCount = 0;
    capturePeak = { 0.0f, 0.0f };
    impulsePeak = { 0.0f, 0.0f };
    checkHadUnusablePass = false;
}

bool AudioCheckAnalysis::canAnalyseAt (double sampleRateHz) noexcept
{
    // Written to be false for NaN as well.
    if (! (sampleRateHz > 0.0) || ! std::isfinite (sampleRateHz))
        return false;

    // With no whole sample in a millisecond the windows would be empty.
    if (std::round (sampleRateHz * 0.001) < 1.0)
        return false;

    // The segment starts at most envelopeLength - 1 columns in; the envelope
    // itself ends segmentLead columns further on than it starts.
    const auto half = std::ceil (sampleRateHz * 0.5);
    const auto lead = std::ceil (sampleRateHz * 0.03);
    const auto lastSegmentColumn = half - 1.0 + (kFftSize - 1);
    const auto lastEnvelopeColumn = lead + half - 1.0;
    return std::max (lastSegmentColumn, lastEnvelopeColumn) <= kCaptureLength - 1;
}

std::array<double, 2> AudioCheckAnalysis::capturePeaks (const CaptureMatrix& capture) noexcept
{
    std::array<double, 2> peaks { 0.0, 0.0 };

    for (Eigen::Index column = 0; column < capture.cols(); ++column)
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto magnitude = std::abs (capture (channel, column));

            if (magnitude > peaks[(size_t) channel])
                peaks[(size_t) channel] = magnitude;
        }
    }

    return peaks;
}

bool AudioCheckAnalysis::runPass (const CaptureMatrix& capture, double deviceRateHz)
{
    jassert (capture.cols() == kCaptureLength);

    if (runCount >= kPassesPerCheck || ! canAnalyseAt (deviceRateHz))
        return false;

    if (deviceRateHz != analysisSampleRate)
    {
        analysisSampleRate = deviceRateHz;
        prepareInverseFilter();
    }

    analyse (capture);
    return true;
}

void AudioCheckAnalysis::addPassMargin (double marginDb, bool usable) noexcept
{
    const auto n = runCount;

    if (n == 0)
        checkHadUnusablePass = false;

    // A NaN would stay in the running mean for good, and every comparison
    // with it is false: "margin below 20 dB" too, so the check would pass.
    if (! usable || ! std::isfinite (marginDb))
    {
        marginDb = 0.0;
        checkHadUnusablePass = true;
    }

    directMarginDb = ((float) marginDb + (float) n * directMarginDb) / (float) (n + 1);

    // A second in which the microphones gave nothing to analyse is reason
    // enough to rerun the check, however good the other four seconds were.
    if (checkHadUnusablePass)
        directMarginDb = std::min (directMarginDb, 0.0f);

    runCount = n + 1;
}

float AudioCheckAnalysis::snrMeterValue (int channel) const noexcept
{
    // Channel 0 is shown at column 2, channel 1 at column 3.
    const auto column = channel == 0 ? 2 : 3;
    const auto difference = directSpectrum (channel, column) - priorSpectrum (channel, column);
    return std::isfinite (difference) ? std::max (0.0f, difference) : 0.0f;
}

void AudioCheckAnalysis::synthesiseSweep()
{
    std::vector<double> sweep ((size_t) kSweepLength);

    for (int n = 0; n < kSweepLength; ++n)
        sweep[(size_t) n] = ReferenceSweep::valueAt (n / ReferenceSweep::kRateHz);

    // The time-reversed sweep, falling by 6 dB per octave it sweeps through,
    // so that sweep and inverse together have a flat magnitude.
    const auto timeConstant = ReferenceSweep::timeConstantSeconds();

    for (int j = 0; j < kSweepLength; ++j)
        sweepInverse[(size_t) j] = (300.0 / timeConstant) * std::exp (-j / ReferenceSweep::kRateHz / timeConstant)
            * sweep[(size_t) (kSweepLength - 1 - j)];
}

void AudioCheckAnalysis::prepareInverseFilter()
{
    const auto ratio = ReferenceSweep::kRateHz / analysisSampleRate;
    const auto count = (int) std::ceil (kSweepLength / ratio);
    jassert (count <= kFftSize);

    std::vector<float> input ((size_t) (kSweepLength + kInterpolatorSlack), 0.0f);
    std::transform (sweepInverse.begin(), sweepInverse.end(), input.begin(), [] (double v)
                    { return (float) v; });

    std::vector<float> output ((size_t) count);
    juce::LagrangeInterpolator interpolator;
    interpolator.process (ratio, input.data(), output.data(), count);

    std::fill (inverseFilter.begin(), inverseFilter.end(), 0.0);
    std::copy (output.begin(), output.end(), inverseFilter.begin());

    // The filter's spectrum changes only with the filter: computed here once
    // rather than in every pass, with the same transform and the same result.
    fft.fwd (filterSpectrum, inverseFilter);
}

void AudioCheckAnalysis::analyse (const CaptureMatrix& capture)
{
    const auto rate = analysisSampleRate;
    const auto q = samplesPerMillisecond (rate);
    const auto half = envelopeLength (rate);
    const auto lead = segmentLead (rate);

    // The loudest moment of both microphones within the half second after the
    // first 30 ms; the earliest one wins a tie.
    int loudest = 0;
    double loudestMagnitude = -1.0;

    for (int i = 0; i < half; ++i)
    {
        const auto magnitude = std::max (std::abs (capture (0, lead + i)), std::abs (capture (1, lead + i)));

        if (magnitude > loudestMagnitude)
        {
            loudestMagnitude = magnitude;
            loudest = i;
        }
    }

    const auto peaks = capturePeaks (capture);

    for (size_t channel = 0; channel < 2; ++channel)
        capturePeak[channel] = std::max (capturePeak[channel], (float) peaks[channel]);

    // The segment starts 30 ms before the loudest moment. The microphone that
    // is louder there goes first, and its impulse peak becomes the reference.
    const auto segmentStart = loudest;
    const auto secondFirst = std::abs (capture (1, lead + loudest)) > std::abs (capture (0, lead + loudest));
    const std::array<int, 2> order { secondFirst ? 1 : 0, secondFirst ? 0 : 1 };

    directSpectrum.setZero();
    priorSpectrum.setZero();

    const auto searchStart = 15 * q;
    const auto searchEnd = kFftSize - 10 * q; // one past the last index searched
    const auto windowLength = 5 * q;
    double referencePeak = 0.0;
    bool normalised = true;

    for (int k = 0; k < 2; ++k)
    {
        const auto channel = order[(size_t) k];

        for (int j = 0; j < kFftSize; ++j)
            segment[(size_t) j] = capture (channel, segmentStart + j);

        // Circular convolution of the segment with the inverse filter: the
        // stimulus repeats every sweep length and the segment holds three
        // periods, so this is the response to one period, folded at 28.6 ms.
        fft.fwd (segmentSpectrum, segment);

        for (int i = 0; i < kFftSize; ++i)
            segmentSpectrum[(size_t) i] *= filterSpectrum[(size_t) i];

        auto& response = impulseResponses[(size_t) k];
        fft.inv (response, segmentSpectrum);

        // The direct sound: the first index of the largest magnitude, at
        // least 15 ms in and 10 ms before the end, so that both windows fit.
        auto peakIndex = searchStart;
        auto peak = std::abs (response[(size_t) searchStart]);

        for (int i = searchStart + 1; i < searchEnd; ++i)
        {
            const auto magnitude = std::abs (response[(size_t) i]);

            if (magnitude > peak)
            {
                peak = magnitude;
                peakIndex = i;
            }
        }

        impulsePeak[(size_t) k] = (float) peak;
        lastPass.peakIndex[(size_t) k] = peakIndex;

        if (k == 0)
        {
            referencePeak = peak;

            // Nothing to normalise by when the first microphone's response is
            // silent (0 / 0); the pass is then not usable.
            normalised = peak > 0.0 && std::isfinite (peak);
        }

        if (normalised)
            for (auto& value : response)
                value = value / referencePeak;

        // From 1 ms before to 4 ms after the peak, and from 11 ms to 6 ms before it.
        windowSpectrum (response, peakIndex - q, windowLength, directSpectrum, channel);
        windowSpectrum (response, peakIndex - 11 * q, windowLength, priorSpectrum, channel);
    }

    // Eight floats summed in double are summed exactly, in any order.
    const auto meanOfBins = [] (const SpectrumMatrix& spectrum)
    {
        double sum = 0.0;

        for (int row = 0; row < 2; ++row)
            for (int column = 1; column <= 4; ++column)
                sum += (double) spectrum (row, column);

        return sum * 0.125;
    };

    const auto marginDb = meanOfBins (directSpectrum) - meanOfBins (priorSpectrum);

    lastPass.segmentStart = segmentStart;
    lastPass.channelOrder = order;
    lastPass.usable = normalised && std::isfinite (marginDb);
    lastPass.marginDb = lastPass.usable ? (float) marginDb : 0.0f;

    addPassMargin (marginDb, normalised);
}

void AudioCheckAnalysis::windowSpectrum (const std::vector<double>& response, int first, int length,
                                         SpectrumMatrix& spectrum, int channel)
{
    // No window function: the windows are short and the figures compare like with like.
    window.resize ((size_t) length);
    std::copy (response.begin() + first, response.begin() + first + length, window.begin());
    fft.fwd (windowBins, window);

    for (int m = 0; m < length; ++m)
    {
        const auto& bin = windowBins[(size_t) m];
        spectrum (channel, m) = (float) (20.0 * std::log10 (std::hypot (bin.real(), bin.imag()) + kMagnitudeFloor));
    }
}
