#include "demo/SyntheticRoom.h"

#include "audio/ReferenceSweep.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace
{
// A uniform random number in [-1, 1) times this has an RMS of 1.
const float kUniformToUnitRms = std::sqrt (3.0f);

// The tail is cut off where it has fallen by this much.
constexpr double kTailRangeDb = 100.0;

[[nodiscard]] int wrap (juce::int64 index, int length) noexcept
{
    const auto wrapped = (int) (index % length);
    return wrapped < 0 ? wrapped + length : wrapped;
}
} // namespace

SyntheticRoomSettings SyntheticRoomSettings::reverberantRoom()
{
    SyntheticRoomSettings room;
    room.directGain = { 0.1f, 0.09f };
    room.reflections = { { 0.0012, { 0.04f, 0.035f } }, { 0.0061, { 0.035f, -0.03f } }, { 0.0098, { -0.03f, 0.025f } }, { 0.0185, { 0.025f, 0.03f } } };
    room.tailDecaySeconds = 0.4;
    room.tailLevelDb = -30.0;
    room.noiseLevel = 3.0e-4f;
    return room;
}

SyntheticRoom::SyntheticRoom (SyntheticRoomSettings roomSettings)
    : settings (std::move (roomSettings))
{
}

void SyntheticRoom::prepare (double sampleRate)
{
    jassert (sampleRate > 0.0);
    periodSamples = juce::jmax (1, juce::roundToInt (ReferenceSweep::kLength * sampleRate / ReferenceSweep::kRateHz));
    delaySamples = juce::roundToInt (settings.delaySeconds * sampleRate);
    const auto length = periodSamples;

    // The room's impulse response per ear, folded onto one period: in the
    // steady state, what arrives a period late adds to the next period.
    std::array<std::vector<double>, 2> response;
    juce::Random tailRandom (settings.seed);
    const auto tailLength = (juce::int64) std::ceil (settings.tailDecaySeconds * sampleRate * kTailRangeDb / 60.0);
    const auto tailStart = std::pow (10.0, settings.tailLevelDb / 20.0);
    const auto tailDecayPerSample = std::pow (10.0, -3.0 / (settings.tailDecaySeconds * sampleRate));

    for (size_t ear = 0; ear < 2; ++ear)
    {
        auto& folded = response[ear];
        folded.assign ((size_t) length, 0.0);
        folded[(size_t) wrap (delaySamples, length)] += settings.directGain[ear];

        for (const auto& reflection : settings.reflections)
        {
            const auto arrival = juce::roundToInt ((settings.delaySeconds + reflection.delaySeconds) * sampleRate);
            folded[(size_t) wrap (arrival, length)] += reflection.gain[ear];
        }

        auto envelope = settings.directGain[ear] * tailStart;

        for (juce::int64 t = 1; t <= tailLength; ++t)
        {
            envelope *= tailDecayPerSample;
            const auto uniform = 2.0 * tailRandom.nextDouble() - 1.0;
            folded[(size_t) wrap (delaySamples + t, length)] += envelope * kUniformToUnitRms * uniform;
        }
    }

    // One period of the stimulus, and its circular convolution with each ear's folded response.
    std::vector<double> sweep ((size_t) length);

    for (int n = 0; n < length; ++n)
        sweep[(size_t) n] = ReferenceSweep::valueAt (n / sampleRate);

    for (size_t ear = 0; ear < 2; ++ear)
    {
        period[ear].assign ((size_t) length, 0.0f);

        for (int n = 0; n < length; ++n)
        {
            double sum = 0.0;

            for (int m = 0; m < length; ++m)
                sum += sweep[(size_t) m] * response[ear][(size_t) wrap (n - m, length)];

            period[ear][(size_t) n] = (float) sum;
        }
    }

    position = 0;
    noise.setSeed (settings.seed ^ 0x5eed);
    noiseScale = settings.noiseLevel * kUniformToUnitRms;
}

void SyntheticRoom::render (float* const* channels, int numChannels, int numSamples) noexcept
{
    const auto ears = juce::jmin (2, numChannels);

    for (int channel = ears; channel < numChannels; ++channel)
        if (channels[channel] != nullptr)
            juce::FloatVectorOperations::clear (channels[channel], numSamples);

    if (periodSamples == 0)
    {
        for (int channel = 0; channel < ears; ++channel)
            if (channels[channel] != nullptr)
                juce::FloatVectorOperations::clear (channels[channel], numSamples);

        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        // Both ears' noise is drawn for every sample, so the samples do not
        // depend on how many channels are asked for or on the block size.
        for (size_t ear = 0; ear < 2; ++ear)
        {
            const auto value = period[ear][(size_t) position] + noiseScale * (2.0f * noise.nextFloat() - 1.0f);

            if ((int) ear < ears && channels[ear] != nullptr)
                channels[ear][i] = value;
        }

        if (++position == periodSamples)
            position = 0;
    }
}
