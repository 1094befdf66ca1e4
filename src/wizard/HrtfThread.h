#pragma once

#include "hrtf/HrtfExtraction.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>

/** What a job of HrtfThread left: the SOFA file (or why there is none), and
    its picture, which the panel draws and, where its name is free, writes
    beside it once it takes the end (JUCE's glyph cache, which drawing text
    uses, is not for two threads at once). */
struct HrtfJobEnd
{
    HrtfFile made;

    /** Empty when no HRTF was made. */
    juce::Image picture;

    /** The PNG written beside the SOFA file; empty when none was (its name
        was taken, the disk refused it, or the job was stopped). */
    juce::File pictureFile;
};

/** Makes the user's HRTF from the newest measurement's files on a thread of
    its own, named "HRTF Thread", while the message thread stays free: the
    SOFA file under the name it is given.

    The wizard panel owns one for its whole life. Destroying it stops a
    running job within milliseconds and waits for it: a stop leaves no
    partial file (the SOFA file and the picture each appear only once whole).
    juce::Thread is a private base so that every job goes through startJob(). */
class HrtfThread final : private juce::Thread
{
public:
    HrtfThread();

    /** Stops a running job, and waits until it has ended. */
    ~HrtfThread() override;

    /** Starts a job making destination (which must not exist) from inputs.
        Returns false, and changes nothing, while the previous job still
        runs. Message thread only. */
    bool startJob (const HrtfInputFiles& inputs, const juce::File& destination);

    /** The running job's share done, 0 to 1. Any thread. */
    [[nodiscard]] double getProgress() const noexcept { return progress.load (std::memory_order_relaxed); }

    /** Whether a job has ended whose end nobody has taken yet. Any thread. */
    [[nodiscard]] bool hasEnded() const noexcept { return ended.load (std::memory_order_acquire); }

    /** Hands over how the last job ended, once hasEnded() says it has; from
        then on hasEnded() is false until the next job ends. Message thread only. */
    [[nodiscard]] HrtfJobEnd takeEnd();

    using juce::Thread::isThreadRunning;

private:
    void run() override;

    // Set by startJob() before the thread starts, read by the job.
    HrtfInputFiles jobInputs;
    juce::File jobDestination;

    std::atomic<double> progress { 0.0 };

    // Written by the job before it sets ended (release); read by the message
    // thread once it has seen ended (acquire).
    HrtfJobEnd lastEnd;
    std::atomic<bool> ended { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HrtfThread)
};
