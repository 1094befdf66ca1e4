/*
 * Runs one HRTF job at a time on its own thread. startJob() stores the inputs and resets the end
 * on the message thread, run() makes the file and publishes how it ended, and takeEnd() collects
 * that end. The end crosses threads through ended: a release store on the job's thread, an acquire
 * load on the message thread.
 */
#include "wizard/HrtfThread.h"

#include <utility>

HrtfThread::HrtfThread()
    : juce::Thread ("HRTF Thread")
{
}

HrtfThread::~HrtfThread()
{
    // The extraction asks every few milliseconds whether to stop; the window
    // is closing, and what it has not finished it leaves behind it unmade.
    stopThread (-1);
}

bool HrtfThread::startJob (const HrtfInputFiles& inputs, const juce::File& destination)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (isThreadRunning())
        return false;

    jobInputs = inputs;
    jobDestination = destination;
    lastEnd = {};
    ended.store (false, std::memory_order_relaxed);
    progress.store (0.0, std::memory_order_relaxed);
    return startThread();
}

HrtfJobEnd HrtfThread::takeEnd()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! ended.load (std::memory_order_acquire))
        return {};

    ended.store (false, std::memory_order_relaxed);
    return std::exchange (lastEnd, {});
}

void HrtfThread::run()
{
    HrtfJob job;
    job.progress = [this] (double share)
    { progress.store (share, std::memory_order_relaxed); };
    job.shouldStop = [this]
    { return threadShouldExit(); };

    HrtfJobEnd end;
    end.made = makeHrtfFile (jobInputs, jobDestination, {}, job);

    // lastEnd must be written before ended's release store below, or the message thread could take
    // a half-written end.
    lastEnd = std::move (end);
    progress.store (1.0, std::memory_order_relaxed);
    ended.store (true, std::memory_order_release);
}
