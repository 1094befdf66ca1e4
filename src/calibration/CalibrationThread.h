#pragma once

#include "calibration/EllipsoidFit.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <optional>

/** Runs magnetometer calibration runs: waits, on a thread of its own named
    "Calibration thread", until a run's 3000 samples are in, then fits the
    ellipsoid to them off the message thread.

    One run goes like this. The wizard calls startRun(), which resets
    magnetometerCapture and sets it collecting. The line parser stores each
    magnetometer sample into it; the first sample after the 3000th clears
    collecting. The thread, checking once a second, sees that and calls
    fitEllipsoid(), which publishes the new calibration if the fit is accepted,
    then sets fitDone. The wizard's timer watches sampleCount for its countdown
    and fitDone for the end of the run, and tells the user what
    getFitOutcome() says. To abort, the wizard clears collecting and sets
    sampleCount to 0; the thread then ends at its next check without fitting.

    The wizard owns one instance for its whole life and starts every run on it.
    Destroying it ends the thread within kStopTimeoutMs, even in the middle of
    a run. juce::Thread is a private base on purpose: startThread() alone would
    neither reset the capture nor replace a thread that is still alive. */
class CalibrationThread final : private juce::Thread
{
public:
    CalibrationThread();

    /** Tells the thread to end and waits for it (at most kStopTimeoutMs). */
    ~CalibrationThread() override;

    /** Starts a fresh run: clears fitDone and the outcome, sets sampleCount to
        0 and then collecting, and starts the thread.

        If the previous run's thread is still alive (up to a second after an
        abort, or when the run was accepted early and its fit is still to
        come), that thread is told to end first and the new run starts as soon
        as it has, normally within a few milliseconds; a fit it had not begun
        is dropped, since the new run replaces it. Returns false, and leaves
        everything as it was, only if that thread has not ended within
        kRestartTimeoutMs (a fit that has begun runs to its end).

        Message thread only. */
    [[nodiscard]] bool startRun();

    /** How the current run's fit ended: empty until fitDone is set (and for a
        run that was aborted), then the verdict. When it is anything but
        accepted, the previous calibration is still in use and the user should
        run the calibration again, turning the head more widely. Read fitDone
        first; this value is stored before fitDone is set. Safe from any thread. */
    [[nodiscard]] std::optional<EllipsoidFitOutcome> getFitOutcome() const noexcept;

    using juce::Thread::getThreadName;
    using juce::Thread::isThreadRunning;

    /** How often the waiting thread looks at collecting. */
    static constexpr int kWaitStepMs = 1000;

    /** The longest the destructor waits for the thread. */
    static constexpr int kStopTimeoutMs = 2000;

    /** The longest startRun() waits for the previous run's thread. */
    static constexpr int kRestartTimeoutMs = 500;

private:
    void run() override;

    static constexpr int kNoOutcome = -1;
    std::atomic<int> fitOutcome { kNoOutcome };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CalibrationThread)
};
