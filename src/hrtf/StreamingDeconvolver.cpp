#include "hrtf/StreamingDeconvolver.h"

#include <unsupported/Eigen/FFT>

#include <algorithm>
#include <cmath>

namespace
{
using Fft = Eigen::FFT<float>;

[[nodiscard]] Fft& threadFft()
{
    // Eigen keeps its twiddle tables per transform object; one per thread
    // serves every block of every stream on it.
    thread_local Fft fft = []
    {
        Fft f;
        f.SetFlag (Fft::Unscaled);
        return f;
    }();
    return fft;
}

// Frames read from the file per block: a few hops' worth.
constexpr int kReadBlock = 16384;
} // namespace

std::vector<float> inverseReferenceSweep()
{
    const auto timeConstant = ReferenceSweep::timeConstantSeconds();
    const auto last = ReferenceSweep::kLength - 1;
    std::vector<float> inverse (static_cast<std::size_t> (ReferenceSweep::kLength));

    // The time-reversed sweep, falling as exp (-t / L): an exponential sweep
    // spends time in proportion to 1 / f at each frequency, and this weighting
    // (rising 6 dB per octave at the frequency each moment holds) makes the
    // product flat. The scale (300 / L) is the audio check's; the responses
    // are only ever compared with each other.
    for (int j = 0; j <= last; ++j)
    {
        const auto t = j / ReferenceSweep::kRateHz;
        inverse[static_cast<std::size_t> (j)] = static_cast<float> ((300.0 / timeConstant) * std::exp (-t / timeConstant)
                                                                    * ReferenceSweep::valueAt ((last - j) / ReferenceSweep::kRateHz));
    }

    return inverse;
}

StreamingDeconvolver::StreamingDeconvolver()
    : filterSpectrum (kFftSize)
    , input (kFftSize)
    , spectrum (kFftSize)
    , output (kFftSize)
    , outLeft (kHop)
    , outRight (kHop)
{
    const auto inverse = inverseReferenceSweep();
    std::vector<std::complex<float>> padded (kFftSize);

    for (std::size_t j = 0; j < inverse.size(); ++j)
        padded[j] = inverse[j] / static_cast<float> (kFftSize);

    threadFft().fwd (filterSpectrum, padded);
    reset();
}

void StreamingDeconvolver::reset() noexcept
{
    std::fill (input.begin(), input.end(), std::complex<float> {});
    filled = kFilterLength - 1;
}

bool StreamingDeconvolver::push (const float* left, const float* right, int count, const Sink& sink)
{
    while (count > 0)
    {
        const auto take = std::min (count, kFftSize - filled);

        for (int i = 0; i < take; ++i)
            input[static_cast<std::size_t> (filled + i)] = { left[i], right[i] };

        filled += take;
        left += take;
        right += take;
        count -= take;

        if (filled == kFftSize && ! runBlock (kHop, sink))
            return false;
    }

    return true;
}

bool StreamingDeconvolver::flush (const Sink& sink)
{
    const auto pending = filled - (kFilterLength - 1);
    auto ok = true;

    if (pending > 0)
    {
        std::fill (input.begin() + filled, input.end(), std::complex<float> {});
        ok = runBlock (pending, sink);
    }

    reset();
    return ok;
}

bool StreamingDeconvolver::runBlock (int newSamples, const Sink& sink)
{
    auto& fft = threadFft();
    fft.fwd (spectrum, input);

    for (std::size_t k = 0; k < spectrum.size(); ++k)
        spectrum[k] *= filterSpectrum[k];

    fft.inv (output, spectrum);

    // Overlap-save: the first kFilterLength - 1 outputs of the circular
    // convolution are wrapped around, the rest are the linear convolution.
    for (int i = 0; i < newSamples; ++i)
    {
        const auto& value = output[static_cast<std::size_t> (kFilterLength - 1 + i)];
        outLeft[static_cast<std::size_t> (i)] = value.real();
        outRight[static_cast<std::size_t> (i)] = value.imag();
    }

    // The block's last kFilterLength - 1 inputs are the next block's history.
    std::copy (input.end() - (kFilterLength - 1), input.end(), input.begin());
    filled = kFilterLength - 1;

    return sink (outLeft.data(), outRight.data(), newSamples);
}

bool deconvolveRecording (juce::AudioFormatReader& reader, juce::int64 start, juce::int64 length,
                          const StreamingDeconvolver::Sink& sink, const std::function<void (double)>& progress,
                          const std::function<bool()>& shouldStop)
{
    StreamingDeconvolver deconvolver;
    juce::AudioBuffer<float> block (2, kReadBlock);

    for (juce::int64 done = 0; done < length;)
    {
        if (shouldStop && shouldStop())
            return false;

        const auto count = static_cast<int> (std::min<juce::int64> (kReadBlock, length - done));

        if (! reader.read (&block, 0, count, start + done, true, true))
            return false;

        if (! deconvolver.push (block.getReadPointer (0), block.getReadPointer (1), count, sink))
            return false;

        done += count;

        if (progress)
            progress (static_cast<double> (done) / static_cast<double> (length));
    }

    return deconvolver.flush (sink);
}
