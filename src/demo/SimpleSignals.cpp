/*
 * Sources of test audio that fill an output block one call at a time: silence, a function of
 * channel and running sample index, or a recording. Playback positions carry over between render
 * calls, so consecutive blocks continue the signal. BufferSignal needs prepare with the device's
 * sample rate before render, because render plays only the resampled copy prepare builds; prepare
 * also rewinds it. loadWavFileSignal reads a whole WAV file into such a BufferSignal.
 */
#include "demo/SimpleSignals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>

void SilentSignal::render (float* const* channels, int numChannels, int numSamples) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::clear (channels[c], numSamples);
}

FunctionSignal::FunctionSignal (SampleFunction functionToUse)
    : function (std::move (functionToUse))
{
    jassert (function != nullptr);
}

void FunctionSignal::render (float* const* channels, int numChannels, int numSamples) noexcept
{
    // Every channel is evaluated at the same sample indices; position advances once per block,
    // after all channels.
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            channels[c][i] = function (c, position + i);

    position += numSamples;
}

BufferSignal::BufferSignal (juce::AudioBuffer<float> samples, double sampleRate, bool loop)
    : recorded (std::move (samples))
    , recordedRate (sampleRate)
    , looping (loop)
{
    jassert (recordedRate > 0.0);
}

void BufferSignal::prepare (double sampleRate)
{
    position = 0;

    if (sampleRate == recordedRate || recorded.getNumSamples() == 0)
    {
        playing.makeCopyOf (recorded);
        return;
    }

    // A 48 kHz recording played at 44.1 kHz gives a ratio of about 1.088, so 48000 samples become
    // 44100; jmax keeps at least one sample.
    const auto ratio = recordedRate / sampleRate;
    const auto length = juce::jmax (1, static_cast<int> (recorded.getNumSamples() / ratio));
    playing.setSize (recorded.getNumChannels(), length);

    for (int c = 0; c < recorded.getNumChannels(); ++c)
    {
        // Runs past the end of the recording by the interpolator's few
        // samples of look-ahead; it reads zeros there.
        juce::AudioBuffer<float> padded (1, recorded.getNumSamples() + 8);
        padded.clear();
        padded.copyFrom (0, 0, recorded, c, 0, recorded.getNumSamples());

        juce::LagrangeInterpolator interpolator;
        interpolator.process (ratio, padded.getReadPointer (0), playing.getWritePointer (c), length);
    }
}

void BufferSignal::render (float* const* channels, int numChannels, int numSamples) noexcept
{
    const auto length = playing.getNumChannels() > 0 ? playing.getNumSamples() : 0;

    for (int done = 0; done < numSamples;)
    {
        // A looping recording restarts whenever it reaches its end, even in the middle of a block.
        if (position >= length && looping && length > 0)
            position = 0;

        const auto count = juce::jmin (numSamples - done, juce::jmax (0, length - position));

        for (int c = 0; c < numChannels; ++c)
        {
            // Output channels beyond the recording's reuse its last channel, so a mono recording
            // feeds every output.
            if (count > 0)
                juce::FloatVectorOperations::copy (channels[c] + done,
                                                   playing.getReadPointer (juce::jmin (c, playing.getNumChannels() - 1), position),
                                                   count);
            else
                juce::FloatVectorOperations::clear (channels[c] + done, numSamples - done);
        }

        // Once a non-looping recording is used up, the rest of the block is silence, as is every
        // later call.
        if (count == 0)
            return;

        position += count;
        done += count;
    }
}

std::unique_ptr<BufferSignal> loadWavFileSignal (const juce::File& file, bool loop)
{
    auto stream = file.createInputStream();

    if (stream == nullptr)
        return nullptr;

    juce::WavAudioFormat wav;
    // The reader takes ownership of the stream, hence the release.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));

    // An empty file, or one longer than an AudioBuffer's int length can hold, gives no signal.
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->lengthInSamples > std::numeric_limits<int>::max())
        return nullptr;

    juce::AudioBuffer<float> samples (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));

    if (! reader->read (&samples, 0, samples.getNumSamples(), 0, true, true))
        return nullptr;

    return std::make_unique<BufferSignal> (std::move (samples), reader->sampleRate, loop);
}
