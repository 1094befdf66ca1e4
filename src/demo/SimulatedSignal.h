#pragma once

/** What a simulated sound card's microphones hear: a signal that a simulated
    audio device plays into the real device callback path, block by block.

    prepare() is called on the message thread before the device starts;
    render() on the device's thread, and must not allocate or block. */
class SimulatedSignal
{
public:
    virtual ~SimulatedSignal() = default;

    /** The device is about to start at this rate; rewind to the beginning. */
    virtual void prepare (double sampleRate) = 0;

    /** Writes the next numSamples samples of every channel (the device has
        two inputs). */
    virtual void render (float* const* channels, int numChannels, int numSamples) noexcept = 0;
};
