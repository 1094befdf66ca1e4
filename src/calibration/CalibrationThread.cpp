#include "calibration/CalibrationThread.h"

#include <juce_events/juce_events.h>

CalibrationThread::CalibrationThread()
    : juce::Thread ("Calibration thread")
{
}

CalibrationThread::~CalibrationThread()
{
    // stopThread() raises the exit flag and wakes the one-second wait, so a
    // waiting thread ends at once; only a fit in progress takes any time.
    stopThread (kStopTimeoutMs);
}

bool CalibrationThread::startRun()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (isThreadRunning())
    {
        // juce::Thread::startThread() does nothing while the thread is alive,
        // and the old run's thread must not go on to fit the new run's
        // samples, so it is ended first. The exit flag makes it skip a fit
        // it has not begun; notify() cuts its wait short.
        signalThreadShouldExit();
        notify();

        if (! waitForThreadToExit (kRestartTimeoutMs))
            return false;
    }

    // The capture is reset here, on the message thread, rather than by the
    // new thread: the line parser and the wizard (abort, progress timer) then
    // see the fresh run the moment this returns. A reset made later by the
    // thread could undo an abort clicked in between, or let the timer accept
    // the previous run's fitDone once more.
    auto& capture = magnetometerCapture;
    fitOutcome.store (kNoOutcome, std::memory_order_relaxed);
    capture.fitDone.store (false, std::memory_order_relaxed);
    capture.sampleCount.store (0, std::memory_order_relaxed);
    capture.collecting.store (true, std::memory_order_release);

    const auto started = startThread();
    jassert (started);
    return started;
}

std::optional<EllipsoidFitOutcome> CalibrationThread::getFitOutcome() const noexcept
{
    const auto outcome = fitOutcome.load (std::memory_order_acquire);

    if (outcome == kNoOutcome)
        return std::nullopt;

    return static_cast<EllipsoidFitOutcome> (outcome);
}

void CalibrationThread::run()
{
    auto& capture = magnetometerCapture;

    // The acquire load pairs with the line parser's release store that clears
    // collecting, which makes every stored sample visible to the fit.
    while (capture.collecting.load (std::memory_order_acquire))
    {
        if (threadShouldExit())
            return;

        wait (kWaitStepMs);
    }

    // Asked to end (a restart or the owner's destruction): nobody is waiting
    // for this fit any more.
    if (threadShouldExit())
        return;

    // An abort clears collecting and resets the count; only a full run is fitted.
    if (capture.sampleCount.load (std::memory_order_acquire) != kCalibrationSampleCount)
        return;

    fitOutcome.store (static_cast<int> (fitEllipsoid()), std::memory_order_release);
    capture.fitDone.store (true, std::memory_order_release);
}
