#include "../TestFiles.h"

#include "hrtf/StreamingDeconvolver.h"
#include "hrtf/SweepPeriod.h"
#include "measurement-simulator/SimulatedMeasurement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
/** Deconvolves a whole two-channel signal and looks for its period, as the
    extraction does: leaving out the outputs that lack the input before. */
[[nodiscard]] std::optional<SweepPeriod> periodOf (const juce::AudioBuffer<float>& signal)
{
    StreamingDeconvolver deconvolver;
    std::vector<float> left, right;
    const auto sink = [&] (const float* l, const float* r, int count)
    {
        left.insert (left.end(), l, l + count);
        right.insert (right.end(), r, r + count);
        return true;
    };

    deconvolver.push (signal.getReadPointer (0), signal.getReadPointer (1), signal.getNumSamples(), sink);
    deconvolver.flush (sink);

    constexpr int settle = StreamingDeconvolver::kPulseDelay;
    return detectSweepPeriod (left.data() + settle, right.data() + settle, static_cast<int> (left.size()) - settle, settle);
}

[[nodiscard]] juce::AudioBuffer<float> readAll (const juce::File& wav)
{
    juce::WavAudioFormat format;
    const std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.createInputStream().release(), true));
    juce::AudioBuffer<float> buffer (2, static_cast<int> (reader->lengthInSamples));
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}
} // namespace

// The player's clock runs off the sound card's, so the period in the
// recording is the stimulus's stretched by a few parts per million; over a
// quarter of an hour of sweeps back to back that adds up to dozens of
// samples, so it must be found to a small fraction of one.
TEST (SweepPeriod, FindsTheStimulusPeriodToAFractionOfASample)
{
    const auto head = makeSphericalHeadHrirSource();

    const struct
    {
        const char* name;
        int stimulusPeriod;
        double playerPpm;
        double tolerance;
    } cases[] = {
        { "back to back", 1375, 30.0, 0.01 },
        { "back to back, slow player", 1375, -80.0, 0.01 },
        { "300 ms apart", 1375 + 14400, 30.0, 0.2 },
        { "a second apart", 1375 + 48000, -50.0, 0.5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScratchFolder scratch;
        SimulatedMeasurementSettings settings;
        settings.head = head.get();
        settings.headPath = SimulatedHeadPaths::brisk;
        settings.seconds = 10.0;
        settings.stimulusPeriodSamples = c.stimulusPeriod;
        settings.playerClockPpm = c.playerPpm;
        ASSERT_TRUE (writeSimulatedRecording (settings, scratch / "take.wav").wasOk());

        const auto period = periodOf (readAll (scratch / "take.wav"));
        ASSERT_TRUE (period.has_value());
        EXPECT_NEAR (period->periodSamples, c.stimulusPeriod / (1.0 + 1.0e-6 * c.playerPpm), c.tolerance);
        EXPECT_GT (period->clarityDb, 30.0);
    }
}

TEST (SweepPeriod, FindsNoneWhereNoSweepRepeats)
{
    constexpr int length = 8 * 48000;
    std::mt19937 random (9);
    std::normal_distribution<float> gaussian;

    const struct
    {
        const char* name;
        std::function<float (int channel, int n)> sample;
    } cases[] = {
        { "silence", [] (int, int)
          { return 0.0f; } },
        { "noise", [&] (int, int)
          { return 0.1f * gaussian (random); } },
        { "a steady tone", [] (int, int n)
          { return 0.3f * static_cast<float> (std::sin (0.1 * n)); } },
        // Clicks at random moments, such as speech or footsteps make.
        { "irregular clicks", [&] (int, int)
          { return gaussian (random) > 3.5f ? 0.8f : 0.001f * gaussian (random); } },
        // One sweep, never repeated.
        { "a single sweep", [] (int, int n)
          { return n >= 90000 && n < 90000 + ReferenceSweep::kLength ? static_cast<float> (ReferenceSweep::valueAt ((n - 90000) / 48000.0)) : 0.0f; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::AudioBuffer<float> signal (2, length);

        for (int n = 0; n < length; ++n)
            for (int channel = 0; channel < 2; ++channel)
                signal.setSample (channel, n, c.sample (channel, n));

        EXPECT_FALSE (periodOf (signal).has_value());
    }
}
