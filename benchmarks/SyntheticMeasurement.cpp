/*
 * Makes repeatable benchmark inputs: a tracker log filled from slow sinusoidal head motion plus
 * seeded Gaussian noise, and a stereo WAV of a repeating exponential sweep as two ears would hear
 * it while the head turns. Fixed seeds give the same numbers on every run. The shared log is built
 * on its first request and then reused.
 */
#include "SyntheticMeasurement.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double kTwoPi = 6.283185307179586;
constexpr double kSampleRate = 48000.0;
} // namespace

void fillSyntheticMeasurementLog (MeasurementLog& log, std::uint32_t count)
{
    std::mt19937 random (11);
    std::normal_distribution<float> noise;
    const auto startMs = 52345678.9; // the host clock some hours after boot

    for (std::uint32_t j = 0; j < count; ++j)
    {
        // Seconds at 100 samples per second, so j = 250 gives t = 2.5.
        const auto t = j / 100.0;
        const auto turn = 1.2 * std::sin (kTwoPi * t / 40.0); // head yaw, radians
        const auto tilt = 0.3 * std::sin (kTwoPi * t / 17.0);
        const auto turnRate = 1.2 * kTwoPi / 40.0 * std::cos (kTwoPi * t / 40.0);

        auto column = log.samples.col (static_cast<Eigen::Index> (j));
        column[0] = measurementLogTime (startMs + 10.0 * j);
        column[1] = static_cast<float> (std::sin (tilt)) + 0.004f * noise (random);
        column[2] = 0.017f + 0.004f * noise (random);
        column[3] = static_cast<float> (-std::cos (tilt)) + 0.004f * noise (random);
        column[4] = 0.02f * noise (random);
        column[5] = static_cast<float> (0.3 * kTwoPi / 17.0 * std::cos (kTwoPi * t / 17.0)) + 0.02f * noise (random);
        column[6] = static_cast<float> (turnRate) + 0.02f * noise (random);
        // As the turn swings through ±1.2 rad, columns 7 and 8 trace part of a circle of radius
        // 260 around (180, -75).
        column[7] = static_cast<float> (180.0 + 260.0 * std::cos (turn)) + 1.5f * noise (random);
        column[8] = static_cast<float> (-75.0 + 260.0 * std::sin (turn)) + 1.5f * noise (random);
        column[9] = static_cast<float> (-310.0 + 40.0 * tilt) + 1.5f * noise (random);
    }

    // The count is set only after every column up to count - 1 is written.
    log.sampleCount = count;
}

bool writeSyntheticRecording (const juce::File& file, double seconds)
{
    // JUCE's createOutputStream appends to an existing file, so any old file is removed first.
    file.deleteFile();
    auto stream = file.createOutputStream();

    if (stream == nullptr)
        return false;

    juce::WavAudioFormat format;
    const std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), kSampleRate, 2, 16, {}, 0));

    if (writer == nullptr)
        return false;

    // The stream is released only once the writer exists; if createWriterFor fails, the unique_ptr
    // still frees it.
    stream.release(); // the writer owns it now

    // The stimulus: an exponential sweep from 50 Hz to 20 kHz every 4 seconds.
    constexpr double sweepSeconds = 4.0, lowHz = 50.0, highHz = 20000.0;
    // ln(400) / 4 ≈ 1.498 per second: the frequency 50·e^(rate·t) reaches 20 kHz at t = 4 s.
    const auto sweepRate = std::log (highHz / lowHz) / sweepSeconds;

    // What reaches each ear: the direct sound plus one wall reflection 3.1 ms
    // later, the far ear up to 0.6 ms late, quieter and duller as the head
    // turns away; under it -60 dBFS of room and microphone noise.
    constexpr int maxDelay = 256;
    // A ring of the last 256 source samples; every delay read must stay below 256 or it wraps onto
    // newer samples.
    std::vector<float> history (maxDelay, 0.0f);
    std::size_t historyPosition = 0;
    float rightShadow = 0.0f;

    std::mt19937 random (5);
    std::normal_distribution<float> noise (0.0f, 0.001f);

    constexpr int blockSize = 48000;
    juce::AudioBuffer<float> block (2, blockSize);
    const auto totalFrames = static_cast<juce::int64> (seconds * kSampleRate);

    for (juce::int64 start = 0; start < totalFrames; start += blockSize)
    {
        // Frame counts that are not multiples of 48000 get a short last block: 2.5 s is 120000
        // frames, written as 48000, 48000 and 24000.
        const auto frames = static_cast<int> (juce::jmin (static_cast<juce::int64> (blockSize), totalFrames - start));

        for (int i = 0; i < frames; ++i)
        {
            const auto n = start + i;
            const auto t = static_cast<double> (n) / kSampleRate;
            const auto tInSweep = std::fmod (t, sweepSeconds);
            // The integral of 2π·f over the sweep so far; fmod restarts the phase at each new
            // sweep.
            const auto phase = kTwoPi * lowHz / sweepRate * (std::exp (sweepRate * tInSweep) - 1.0);
            const auto source = static_cast<float> (0.25 * std::sin (phase));

            history[historyPosition] = source;
            // Reads the sample written `samples` steps ago; adding maxDelay before subtracting
            // keeps the unsigned index from going below zero.
            const auto delayed = [&] (int samples)
            { return history[(historyPosition + maxDelay - static_cast<std::size_t> (samples)) % maxDelay]; };

            const auto turn = std::sin (kTwoPi * t / 40.0); // -1 .. 1: which ear faces the speaker
            // At turn = 1, itd is 28: the left ear gets no delay and the right 28 samples (0.58
            // ms); at turn = -1 it is the reverse.
            const auto itd = static_cast<int> (std::lround (14.0 + 14.0 * turn)); // 0 to 28 samples
            const auto reflection = 0.3f * delayed (149);

            const auto left = delayed (28 - itd) * static_cast<float> (0.8 - 0.3 * turn) + reflection;
            const auto shadow = static_cast<float> (0.6 + 0.35 * turn); // one-pole low pass: more with the ear away
            // The coefficient runs from 0.25 at turn = -1 (heaviest smoothing) to 0.95 at turn =
            // 1; rightShadow carries over between samples and blocks.
            rightShadow += shadow * (delayed (itd) - rightShadow);
            const auto right = rightShadow * static_cast<float> (0.8 + 0.3 * turn) + reflection;

            block.setSample (0, i, left + noise (random));
            block.setSample (1, i, right + noise (random));

            // The ring advances only after both ears have read, so delayed (0) is this step's
            // source.
            historyPosition = (historyPosition + 1) % maxDelay;
        }

        // Only `frames` samples are written, so a short last block does not write stale samples
        // from the previous one.
        if (! writer->writeFromAudioSampleBuffer (block, 0, frames))
            return false;
    }

    return true;
}

const MeasurementLog& sharedSyntheticMeasurementLog()
{
    // A function-local static, so the lambda runs once even with concurrent first calls.
    static const auto log = []
    {
        auto filled = std::make_unique<MeasurementLog>();
        fillSyntheticMeasurementLog (*filled, kMeasurementSampleCount);
        return filled;
    }();

    return *log;
}
