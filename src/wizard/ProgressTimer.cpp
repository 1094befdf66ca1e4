// The wizard panel's 50 ms tick: it feeds the head view, refreshes the three
// countdown bars, adds the measurement's coverage points, ends the timed
// activities by posting clicks of their buttons, hides the finished packaging
// bar and shows the head's rotation speed. It is the only place where time
// and other threads' progress turn into wizard transitions, and it makes them
// through the button handler, never by itself.
//
// Every condition is evaluated afresh on each tick, so a value another thread
// has not yet published is simply acted on 50 ms later.

#include "wizard/MainComponent.h"

#include "calibration/TrackerSettings.h"
#include "tracker/TrackerClock.h"
#include "tracker/TrackerLineParser.h"
#include "wizard/ProgressDisplay.h"
#include "wizard/WizardTexts.h"

#include <cmath>

namespace
{
/** Seconds from startMs to nowMs on the 32-bit millisecond counter; the
    unsigned difference survives the counter's wrap. */
[[nodiscard]] double secondsSince (juce::uint32 startMs, juce::uint32 nowMs) noexcept
{
    return static_cast<double> (static_cast<juce::uint32> (nowMs - startMs)) / 1000.0;
}
} // namespace

void MainComponent::timerCallback()
{
    const auto nowMs = TrackerClock::millisecondCounter();

    // The head on screen follows the tracker's: a person facing the user.
    headView.zRotationDeg = bridge.getAboutY();
    headView.xRotationDeg = -bridge.getAboutX();
    headView.yRotationDeg = 180.0f - bridge.getHeading();

    const auto calibrationSamples = magnetometerCapture.sampleCount.load();
    calibrationProgress = calibrationSamples / static_cast<double> (kCalibrationSampleCount);
    calibrationProgressBar.setTextToDisplay (countdownText (30.0 - 30.0 * calibrationProgress));

    const auto measurementSeconds = secondsSince (measurementStartMs, nowMs);

    // One point per tick at most: after a stall of the message thread (a
    // slow disk, a busy machine) the cloud does not jump.
    if (hrtfButton.getToggleState())
    {
        const auto tick = static_cast<int> (std::floor (measurementSeconds / kCoveragePointSeconds));

        if (tick > lastCoverageTick)
        {
            headView.addCoveragePoint();
            lastCoverageTick = tick;
        }
    }

    measurementProgress = measurementSeconds / kMeasurementSeconds;
    measurementProgressBar.setTextToDisplay (countdownText (kMeasurementSeconds - measurementSeconds));

    const auto systemResponseSeconds = secondsSince (systemCalibrationStartMs, nowMs);
    systemCalibrationProgress = systemResponseSeconds / kSystemResponseSeconds;
    systemCalibrationProgressBar.setTextToDisplay (countdownText (kSystemResponseSeconds - systemResponseSeconds));

    if (magnetometerCapture.fitDone.load (std::memory_order_acquire) && calibrationSamples == kCalibrationSampleCount
        && calibrationButton.getToggleState())
        postClick (calibrationButton);

    if (captureComplete.load (std::memory_order_acquire) && step3Button.getToggleState())
        postClick (spectrumTrigger);

    if (systemCalibrationProgress > 1.0 && systemCalibrationButton.getToggleState())
        postClick (systemCalibrationButton);

    if (measurementProgress > 1.0 && hrtfButton.getToggleState())
        postClick (hrtfButton);

    watchRecording (nowMs);

    refreshZipProgress();
    refreshHrtfProgress();

    const auto degreesPerSecond = rotationSpeedDegreesPerSecond (rotationSpeed);
    rotationSpeedSlider.setColour (juce::Slider::trackColourId, rotationSpeedTrackColour (degreesPerSecond));
    rotationSpeedSlider.setValue (degreesPerSecond, juce::dontSendNotification);

    // A disabled button ignores a posted click, so the check's button is
    // enabled for the click that evaluates the check.
    if (spectrum.runCount == AudioCheckAnalysis::kPassesPerCheck && checkAudioButton.getToggleState())
    {
        checkAudioButton.setEnabled (true);
        postClick (checkAudioButton);
    }

    watchAudioCheck (nowMs);
    watchTracker();
    keepAwakeWhileBusy();

    // A run the user accepted before its fit had finished: say how it went
    // once it has, if step 2 is still shown.
    if (calibrationOutcomePending && magnetometerCapture.fitDone.load (std::memory_order_acquire))
    {
        calibrationOutcomePending = false;

        // The click saved the calibration the fit had not yet replaced; the
        // new one must reach the file too, or the next start loses it.
        const auto saved = saveTrackerSettings();

        if (step2Button.getToggleState() && ! calibrationButton.getToggleState())
        {
            if (! saved)
                showWarning (step2Text, WizardTexts::calibrationNotSavedText);

            showCalibrationOutcome();
        }
    }

    appendMeasurementLog();
}

void MainComponent::postClick (juce::Button& button)
{
    // Removed again when the click arrives, whatever it then does.
    if (clicksInFlight.contains (&button))
        return;

    clicksInFlight.add (&button);

    // The analysis guards itself: it reads only a capture that is complete.
    if (&button == &spectrumTrigger)
    {
        button.triggerClick();
        return;
    }

    juce::MessageManager::callAsync ([panel = juce::Component::SafePointer<MainComponent> (this), target = &button, run = activityRun]
                                     {
                                         if (panel != nullptr)
                                             panel->deliverPostedClick (*target, run); });
}

void MainComponent::deliverPostedClick (juce::Button& button, int run)
{
    clicksInFlight.removeAllInstancesOf (&button);

    // As JUCE delivers a posted click, a disabled button ignores it; and a
    // button that is off has no run left to end.
    if (run != activityRun || ! button.getToggleState() || ! button.isEnabled())
        return;

    buttonClicked (&button);
}

void MainComponent::keepAwakeWhileBusy()
{
    // A quarter of an hour in which nobody touches the laptop: a sleep timer
    // or a dark screen would end the measurement, or hide it.
    // The step 6 jobs count from their start until the panel has taken
    // their end, not while their threads live: a short job's thread may be
    // gone before the first look.
    const auto busy = calibrationButton.getToggleState() || checkAudioButton.getToggleState() || recorder.isRecording()
        || pendingPackagingReport.archive != juce::File() || hrtfJobPending;

    if (busy != keptAwake)
    {
        keptAwake = busy;
        hostPlatform->keepAwake (busy);
    }
}

void MainComponent::watchRecording (juce::uint32 nowMs)
{
    auto& button = hrtfButton.getToggleState() ? hrtfButton : systemCalibrationButton;

    // An end already on its way (the time is up) is the usual end.
    if (! recorder.isRecording() || ! button.getToggleState() || clicksInFlight.contains (&button))
        return;

    RecordingProgress progress;
    progress.samplesReceived = recorder.getSamplesReceived();
    progress.samplesDropped = recorder.getSamplesDropped();
    progress.deviceStopped = recorder.wasInterrupted();
    progress.writeRefused = recorder.wasWriteRefused();

    recordingFault = recordingWatch.look (nowMs, progress);

    if (recordingFault != RecordingWatch::Fault::none)
        postClick (button);
}

void MainComponent::watchAudioCheck (juce::uint32 nowMs)
{
    // A check whose passes stop coming (the card went, or runs at a rate the
    // analysis refuses) would keep every step button disabled for good. After
    // a generous time without a pass, the check is ended like a finished one,
    // through its button, and says why.
    if (! checkAudioButton.getToggleState() || spectrum.runCount >= AudioCheckAnalysis::kPassesPerCheck)
        return;

    if (spectrum.runCount != audioCheckPassesSeen)
    {
        audioCheckPassesSeen = spectrum.runCount;
        audioCheckProgressMs = nowMs;
        return;
    }

    if (static_cast<juce::uint32> (nowMs - audioCheckProgressMs) > kAudioCheckStallMs)
    {
        checkAudioButton.setEnabled (true);
        postClick (checkAudioButton);
    }
}
