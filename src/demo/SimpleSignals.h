#pragma once

#include "demo/SimulatedSignal.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/*  Simple things for a simulated sound card's microphones to hear: silence,
    recorded samples (from a buffer or a WAV file), or a signal a test
    computes sample by sample. Each rewinds when the device starts.
*/

/** A quiet room with switched-off microphones: zeros. */
class SilentSignal final : public SimulatedSignal
{
public:
    void prepare (double) override {}
    void render (float* const* channels, int numChannels, int numSamples) noexcept override;
};

/** Samples computed one at a time: function (channel, index), where index
    counts the samples since the device started. For tests that must know
    exactly what every sample was. The function is called on the device's
    thread and must neither allocate nor block. */
class FunctionSignal final : public SimulatedSignal
{
public:
    using SampleFunction = std::function<float (int channel, juce::int64 index)>;

    explicit FunctionSignal (SampleFunction function);

    void prepare (double) override { position = 0; }
    void render (float* const* channels, int numChannels, int numSamples) noexcept override;

private:
    const SampleFunction function;
    juce::int64 position = 0;
};

/** Recorded samples, played from the start each time the device starts,
    then silence, or over and over when looping. A mono recording reaches
    every input; of a recording with more channels, input c hears channel c.
    Recorded at another rate than the device's, the samples are resampled
    when the device starts. */
class BufferSignal final : public SimulatedSignal
{
public:
    BufferSignal (juce::AudioBuffer<float> samples, double sampleRate, bool loop);

    void prepare (double sampleRate) override;
    void render (float* const* channels, int numChannels, int numSamples) noexcept override;

private:
    const juce::AudioBuffer<float> recorded;
    const double recordedRate;
    const bool looping;

    juce::AudioBuffer<float> playing; // at the device's rate
    int position = 0;
};

/** The WAV file's samples as a BufferSignal, or nullptr when the file cannot
    be read as WAV or holds nothing. Reads the whole file; message thread. */
[[nodiscard]] std::unique_ptr<BufferSignal> loadWavFileSignal (const juce::File& file, bool loop);
