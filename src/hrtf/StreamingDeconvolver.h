#pragma once

#include "audio/ReferenceSweep.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <complex>
#include <functional>
#include <vector>

/*  The two microphone signals of a recording, deconvolved with the inverse of
    the reference sweep as they stream past: the impulse response of
    loudspeaker, room, head and microphone, once per period of the stimulus.

    Fast convolution by overlap-save, block by block, so that a recording of
    any length is never held in memory as floating point: 8192-point
    transforms, each giving 6818 output samples of both ears at once (the
    left ear in the real part of one complex transform, the right in its
    imaginary part, which the real filter keeps apart).
*/

/** The sweep's inverse: the time-reversed sweep with an exponentially falling
    amplitude, so that sweep and inverse convolve to a pulse flat from 300 Hz
    to 22 kHz. ReferenceSweep::kLength taps at 48 kHz. Pure; any thread. */
[[nodiscard]] std::vector<float> inverseReferenceSweep();

/** Convolves a stereo stream with the sweep's inverse, pushed in blocks of
    any size; the output comes in hops of kHop samples per ear, the last one
    shorter after flush().

    Output sample n is the full linear convolution at input sample n (inputs
    before the first taken as silence): a sweep that reaches the microphones
    at input sample s gives its pulse at output sample s + kPulseDelay.

    One thread at a time; allocates only when constructed. */
class StreamingDeconvolver final
{
public:
    static constexpr int kFftSize = 8192;
    static constexpr int kFilterLength = ReferenceSweep::kLength;
    static constexpr int kHop = kFftSize - kFilterLength + 1;
    static constexpr int kPulseDelay = kFilterLength - 1;

    /** Receives each finished stretch of output: both ears, count samples,
        valid until it returns. Returning false stops the stream: push() and
        flush() then return false too. */
    using Sink = std::function<bool (const float* left, const float* right, int count)>;

    StreamingDeconvolver();

    /** Feeds count frames of both ears; hands every completed hop to sink. */
    bool push (const float* left, const float* right, int count, const Sink& sink);

    /** Hands over what the pushed input has produced but not yet delivered
        (outputs up to the last input sample) and starts a new stream. */
    bool flush (const Sink& sink);

    /** Starts a new stream, forgetting everything pushed. */
    void reset() noexcept;

private:
    bool runBlock (int newSamples, const Sink& sink);

    std::vector<std::complex<float>> filterSpectrum; // scaled by 1 / kFftSize
    std::vector<std::complex<float>> input, spectrum, output;
    std::vector<float> outLeft, outRight;
    int filled = kFilterLength - 1; // input samples in the block so far, history included

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StreamingDeconvolver)
};

/** Reads frames [start, start + length) of a stereo recording in blocks,
    deconvolves them and hands the output to sink: output sample i of the
    excerpt belongs to recording sample start + i (its first kPulseDelay
    samples miss the input before start). progress (may be empty) is told
    the share of the excerpt read, and shouldStop (may be empty) is asked
    between blocks; a stop, a sink returning false or a read error ends it
    early and returns false. */
bool deconvolveRecording (juce::AudioFormatReader& reader, juce::int64 start, juce::int64 length,
                          const StreamingDeconvolver::Sink& sink, const std::function<void (double)>& progress = {},
                          const std::function<bool()>& shouldStop = {});
