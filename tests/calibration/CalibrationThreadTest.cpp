#include "../tracker/TrackerTestSupport.h"
#include "SyntheticMagnetometer.h"

#include "calibration/CalibrationThread.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>

namespace
{
namespace Synthetic = SyntheticMagnetometer;

// Generous: a waiting thread looks at the capture once a second.
constexpr int kRunTimeoutMs = 3000;

[[nodiscard]] bool waitUntil (const std::function<bool()>& condition, int timeoutMs = kRunTimeoutMs)
{
    const auto start = juce::Time::getMillisecondCounter();

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() - start > static_cast<juce::uint32> (timeoutMs))
            return false;

        juce::Thread::sleep (5);
    }

    return true;
}

[[nodiscard]] juce::uint32 millisecondsSince (juce::uint32 start)
{
    return juce::Time::getMillisecondCounter() - start;
}

/** A calibration run driven the way the wizard and the line parser drive it,
    on the process-wide capture and calibration. */
class CalibrationRun : public TrackerStateTest
{
protected:
    // The line parser's part: one stored sample per call, from the message thread.
    static void feed (const Eigen::MatrixX3d& samples, Eigen::Index first, Eigen::Index count)
    {
        for (auto i = first; i < first + count; ++i)
            captureMagnetometerSample (magnetometerCapture, samples.row (i).transpose().cast<float>());
    }

    // The whole run, and the sample after it that ends the collection.
    static void feedCompleteRun (const Eigen::MatrixX3d& samples)
    {
        feed (samples, 0, static_cast<Eigen::Index> (kCalibrationSampleCount));
        captureMagnetometerSample (magnetometerCapture, Eigen::Vector3f (900.0f, -900.0f, 900.0f));
    }

    // The wizard's abort action.
    static void abort()
    {
        magnetometerCapture.collecting = false;
        magnetometerCapture.sampleCount = 0;
    }

    // Gives a just-started thread time to reach its one-second wait, so that
    // what follows meets it there rather than before its first look.
    static void letThreadSettle() { juce::Thread::sleep (50); }

    static void expectFreshRun (const CalibrationThread& thread)
    {
        EXPECT_TRUE (magnetometerCapture.collecting.load());
        EXPECT_EQ (magnetometerCapture.sampleCount.load(), 0u);
        EXPECT_FALSE (magnetometerCapture.fitDone.load());
        EXPECT_FALSE (thread.getFitOutcome().has_value());
        EXPECT_TRUE (thread.isThreadRunning());
    }

    // What the fit makes of a run as the capture stores it, in single precision.
    [[nodiscard]] static MagnetometerCalibration fitOf (const Eigen::MatrixX3d& samples)
    {
        std::ostringstream diagnostics;
        const Eigen::MatrixX3d stored = samples.topRows (kCalibrationSampleCount).cast<float>().cast<double>();
        return fitEllipsoidToSamples (stored, diagnostics).calibration;
    }

    const Synthetic::Ellipsoid tracker = Synthetic::typicalTracker();
    const Eigen::MatrixX3d goodRun = Synthetic::run (tracker, Synthetic::kHeadAndChair, 0.3, kCalibrationSampleCount, 1);
    const Eigen::MatrixX3d chairOnlyRun = Synthetic::run (tracker, Synthetic::kChairOnly, 0.15, kCalibrationSampleCount, 2);
};
} // namespace

TEST_F (CalibrationRun, FitsExactlyTheRunOnceTheSampleAfterItArrives)
{
    CalibrationThread thread;
    EXPECT_EQ (thread.getThreadName(), "Calibration thread");

    ASSERT_TRUE (thread.startRun());
    expectFreshRun (thread);

    feed (goodRun, 0, kCalibrationSampleCount);
    EXPECT_EQ (magnetometerCapture.sampleCount.load(), kCalibrationSampleCount);
    EXPECT_TRUE (magnetometerCapture.collecting.load());

    // Full but still collecting: the thread wakes at least once and must not
    // fit yet, because the line parser may still be writing.
    juce::Thread::sleep (CalibrationThread::kWaitStepMs + 300);
    EXPECT_FALSE (magnetometerCapture.fitDone.load());
    EXPECT_EQ (magnetometerCalibration.load(), MagnetometerCalibration {});

    captureMagnetometerSample (magnetometerCapture, Eigen::Vector3f (900.0f, -900.0f, 900.0f));
    const auto cleared = juce::Time::getMillisecondCounter();
    EXPECT_FALSE (magnetometerCapture.collecting.load());
    EXPECT_EQ (magnetometerCapture.sampleCount.load(), kCalibrationSampleCount) << "the 3001st sample is not stored";

    ASSERT_TRUE (waitUntil ([]
                            { return magnetometerCapture.fitDone.load(); }));
    EXPECT_LT (millisecondsSince (cleared), static_cast<juce::uint32> (2 * CalibrationThread::kWaitStepMs))
        << "the fit starts at the first wake-up after the collection ends";

    EXPECT_EQ (thread.getFitOutcome(), EllipsoidFitOutcome::accepted);
    EXPECT_EQ (magnetometerCalibration.load(), fitOf (goodRun));
    EXPECT_TRUE (waitUntil ([&]
                            { return ! thread.isThreadRunning(); }));
}

TEST_F (CalibrationRun, AnAbortAtAnyCountEndsTheRunWithoutAFit)
{
    CalibrationThread thread;

    for (const auto count : { 0, 1500, static_cast<int> (kCalibrationSampleCount) - 1 })
    {
        SCOPED_TRACE (count);
        ASSERT_TRUE (thread.startRun());
        letThreadSettle();
        feed (goodRun, 0, count);
        abort();

        EXPECT_TRUE (waitUntil ([&]
                                { return ! thread.isThreadRunning(); }));
        EXPECT_FALSE (magnetometerCapture.fitDone.load());
        EXPECT_FALSE (thread.getFitOutcome().has_value());
        EXPECT_EQ (magnetometerCalibration.load(), MagnetometerCalibration {});
    }
}

TEST_F (CalibrationRun, AStartWhileTheLastRunsThreadLivesBeginsAFreshRun)
{
    const struct
    {
        const char* name;
        std::function<void (const Eigen::MatrixX3d&)> leaveRunBehind;
    } cases[] = {
        // The thread sleeps for up to a second after an abort before it notices.
        { "aborted a moment ago", [] (const Eigen::MatrixX3d& run)
          {
              feed (run, 0, 100);
              abort();
          } },
        // The user may accept as soon as 3000 samples are in; the wizard then
        // changes nothing in the capture, and the thread still waits for the
        // collection to end before it would fit.
        { "accepted before its fit", [] (const Eigen::MatrixX3d& run)
          { feed (run, 0, kCalibrationSampleCount); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        magnetometerCalibration.store (MagnetometerCalibration {});
        CalibrationThread thread;

        ASSERT_TRUE (thread.startRun());
        letThreadSettle();
        c.leaveRunBehind (goodRun);
        ASSERT_TRUE (thread.isThreadRunning());

        const auto start = juce::Time::getMillisecondCounter();
        ASSERT_TRUE (thread.startRun());
        EXPECT_LT (millisecondsSince (start), static_cast<juce::uint32> (CalibrationThread::kRestartTimeoutMs))
            << "the old thread is woken, not waited out";
        expectFreshRun (thread);

        // The new run is the one fitted: a chair-only run, rejected, so the
        // calibration stays as it was. Had the old run's samples been fitted,
        // the good run's calibration would be in use now.
        feedCompleteRun (chairOnlyRun);
        ASSERT_TRUE (waitUntil ([]
                                { return magnetometerCapture.fitDone.load(); }));
        EXPECT_EQ (thread.getFitOutcome(), EllipsoidFitOutcome::tooLittleSpread);
        EXPECT_EQ (magnetometerCalibration.load(), MagnetometerCalibration {});
    }
}

TEST_F (CalibrationRun, AStartAfterARejectedRunCanStillBeAccepted)
{
    CalibrationThread thread;

    ASSERT_TRUE (thread.startRun());
    feedCompleteRun (chairOnlyRun);
    ASSERT_TRUE (waitUntil ([]
                            { return magnetometerCapture.fitDone.load(); }));
    EXPECT_EQ (thread.getFitOutcome(), EllipsoidFitOutcome::tooLittleSpread);

    // The same instance runs every run; the old verdict must not linger.
    ASSERT_TRUE (thread.startRun());
    expectFreshRun (thread);
    feedCompleteRun (goodRun);
    ASSERT_TRUE (waitUntil ([]
                            { return magnetometerCapture.fitDone.load(); }));
    EXPECT_EQ (thread.getFitOutcome(), EllipsoidFitOutcome::accepted);
    EXPECT_EQ (magnetometerCalibration.load(), fitOf (goodRun));
}

TEST_F (CalibrationRun, DestructionDuringTheWaitEndsWithinTheOwnersLimit)
{
    auto thread = std::make_unique<CalibrationThread>();
    ASSERT_TRUE (thread->startRun());
    letThreadSettle();
    feed (goodRun, 0, 10);

    const auto start = juce::Time::getMillisecondCounter();
    thread.reset();
    EXPECT_LT (millisecondsSince (start), static_cast<juce::uint32> (CalibrationThread::kStopTimeoutMs));
    EXPECT_FALSE (magnetometerCapture.fitDone.load());
}
