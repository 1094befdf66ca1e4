#pragma once

#include <juce_core/juce_core.h>

/** What the recorder says of a running recording at one moment. */
struct RecordingProgress
{
    /** AudioRecorder::getSamplesReceived(): stands still while no sound arrives. */
    juce::int64 samplesReceived = 0;

    /** AudioRecorder::getSamplesDropped(): sound that could not be written in time. */
    juce::int64 samplesDropped = 0;

    /** AudioRecorder::wasInterrupted(): the device stopped. */
    bool deviceStopped = false;

    /** AudioRecorder::wasWriteRefused(): the disk refused the recording (it is full). */
    bool writeRefused = false;
};

/** Watches a running recording from the wizard's tick, so that one that has
    stopped mid-way is noticed at once, not when the user comes to look at
    the files a quarter of an hour later: the sound card stopped, or goes on
    running but delivers nothing (its stream ended); the disk refused the
    recording; or sound could not be written in time and was lost.

    Time is the caller's, in milliseconds on a 32-bit counter that may wrap.
    No sound is a fault once kQuietLimitMs have passed without any, looked at
    tick by tick; a single look counts for at most kMaxLookMs of it, so that
    a message loop that stalled for seconds (or a clock that jumps) does not
    make a card that was never watched that long look stopped: it must be
    seen quiet on several looks. The other faults count at once.

    One thread at a time; pure. */
class RecordingWatch final
{
public:
    enum class Fault
    {
        none,
        deviceStopped, /**< the sound card stopped */
        nothingArrives, /**< the sound card runs, but no sound has come for kQuietLimitMs */
        writeRefused, /**< the disk refused the recording */
        soundLost /**< sound could not be written in time */
    };

    static constexpr juce::uint32 kQuietLimitMs = 1000;
    static constexpr juce::uint32 kMaxLookMs = 250;

    /** A recording has started, with nothing received yet. */
    void start (juce::uint32 nowMs) noexcept;

    /** One look at the recording. Once a fault has been seen, the
        recording should end; looking again gives the first fault found. */
    [[nodiscard]] Fault look (juce::uint32 nowMs, const RecordingProgress& progress) noexcept;

private:
    juce::uint32 lastLookMs = 0;
    juce::uint32 quietMs = 0;
    juce::int64 lastReceived = 0;
    Fault found = Fault::none;
};
