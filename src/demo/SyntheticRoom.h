#pragma once

#include "demo/SimulatedSignal.h"

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

/*  What the in-ear microphones hear when a music player plays the
    measurement stimulus through a loudspeaker in a room: the reference sweep
    repeated back to back, through a direct path, a few reflections and a
    reverberant tail, plus the microphones' own noise.

    The stimulus repeats the sweep with no gap, one period every 1375 samples
    at 48 kHz (28.6 ms). That is the period the audio check is built for: its
    4125-sample segment holds exactly three periods wherever it starts, so
    the circular deconvolution of the segment equals the steady-state linear
    one, and it recovers the room's impulse response folded at one period
    (what arrives later than 28.6 ms after the direct sound lands on the next
    period's response, as it does in the real room). The check's 6 to 11 ms
    before each direct sound are then the previous period's reflections 17.6
    to 22.6 ms after it, plus everything folded onto them and the noise:
    little in a dry room, a lot in a reverberant one.

    A steady-state stimulus through a linear room is periodic too, so the
    room computes one period of each ear's signal when it is prepared and
    render() only reads it out and adds noise: no allocation, no lock.
    Deterministic: the same settings give the same samples after every
    prepare(), the noise included.
*/

/** One reflection, arriving some time after the direct sound. */
struct SyntheticReflection
{
    /** After the direct sound, seconds. */
    double delaySeconds = 0.0;

    /** Amplitude at the left and the right ear (input channels 0 and 1). */
    std::array<float, 2> gain { 0.0f, 0.0f };
};

/** How the room sounds. The defaults are a small, dry room. */
struct SyntheticRoomSettings
{
    /** Loudspeaker to ears, seconds (about 2.9 ms per metre). */
    double delaySeconds = 0.003;

    /** Amplitude of the direct sound at the left and the right ear: the
        loudspeaker's level, the ear's distance and the microphone's sensitivity. */
    std::array<float, 2> directGain { 0.2f, 0.18f };

    /** Early reflections: the floor, a desk, the walls. */
    std::vector<SyntheticReflection> reflections { { 0.0012, { 0.06f, 0.05f } }, { 0.0045, { -0.04f, -0.045f } } };

    /** Time in which the reverberant tail falls by 60 dB (RT60), seconds. */
    double tailDecaySeconds = 0.1;

    /** The tail's RMS level where it starts, at the direct sound, relative to
        each ear's direct amplitude, dB. */
    double tailLevelDb = -50.0;

    /** RMS of each microphone's noise, full scale 1.0. */
    float noiseLevel = 1.0e-4f;

    /** Seeds the tail's and the noise's random numbers. */
    juce::int64 seed = 1;

    /** A living room with hard walls: a long tail that starts loud. */
    [[nodiscard]] static SyntheticRoomSettings reverberantRoom();
};

class SyntheticRoom final : public SimulatedSignal
{
public:
    explicit SyntheticRoom (SyntheticRoomSettings settings = {});

    /** Builds one period of both ears' signals at this rate and rewinds.
        Message thread, before the device starts; allocates. */
    void prepare (double sampleRate) override;

    /** Channels 0 and 1 get the left and the right ear; any further channel
        silence. Device thread; allocation-free. Before prepare(), silence. */
    void render (float* const* channels, int numChannels, int numSamples) noexcept override;

    /** The stimulus period in samples at the prepared rate: 1375 at 48 kHz.
        At a rate where it is not a whole number of samples it is rounded,
        which shifts the sweep's frequencies by at most half a sample in a period. */
    [[nodiscard]] int getPeriodSamples() const noexcept { return periodSamples; }

    /** The direct sound's delay in samples at the prepared rate. */
    [[nodiscard]] int getDelaySamples() const noexcept { return delaySamples; }

    [[nodiscard]] const SyntheticRoomSettings& getSettings() const noexcept { return settings; }

private:
    SyntheticRoomSettings settings;
    std::array<std::vector<float>, 2> period;
    int periodSamples = 0;
    int delaySamples = 0;
    int position = 0;
    juce::Random noise;
    float noiseScale = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SyntheticRoom)
};
