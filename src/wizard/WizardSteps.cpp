// The wizard's controller: what every click does. A step button selects its
// step, first bringing up the devices the step needs; an action button
// starts, stops, aborts or evaluates its step's activity. The progress timer
// ends the timed activities by posting clicks of the same buttons, so every
// end of an activity passes through here as well.
//
// The wizard keeps no state variable of its own: the toggle states of the
// buttons (the current step's button, and an action button while its
// activity runs), the enabled state of the step buttons (off while an
// activity of steps 2 to 5 runs) and the other subsystems' flags are the state.
// Every toggle state is set here, without notification; no button toggles
// on a click by itself.

#include "wizard/MainComponent.h"

#include "audio/AudioDeviceSetup.h"
#include "calibration/TrackerSettings.h"
#include "tracker/TrackerClock.h"
#include "wizard/AudioCheckVerdict.h"
#include "wizard/DocumentsFolder.h"
#include "wizard/WizardTexts.h"

#include <cmath>

void MainComponent::buttonClicked (juce::Button* button)
{
    JUCE_ASSERT_MESSAGE_THREAD

    clicksInFlight.removeAllInstancesOf (button);

    juce::Button* const stepButtons[] = { &step1Button, &step2Button, &step3Button,
                                          &step4Button, &step5Button, &step6Button };

    for (int index = 0; index < kWizardStepCount; ++index)
    {
        if (button == stepButtons[index])
        {
            selectStep (index + 1);
            return;
        }
    }

    if (button == &hrtfButton)
        clickHrtfMeasurement();
    else if (button == &systemCalibrationButton)
        clickSystemCalibration();
    else if (button == &zipButton)
        packageResults();
    else if (button == &makeHrtfButton)
        makeHrtf();
    else if (button == &checkAudioButton)
        clickCheckAudio();
    else if (button == &calibrationButton)
        clickCalibration();

    // From the activity's first moment, not the next tick.
    keepAwakeWhileBusy();
}

//==============================================================================
void MainComponent::selectStep (int step)
{
    // The devices first: the step shows what it can do with what was found.
    // The tracker is looked for in the background; the step shows the search
    // until the progress timer has its result.
    switch (step)
    {
        case 2:
            connectTracker();
            bridge.resetHeading();
            break;
        case 3:
            initialiseAudio();
            break;
        case 4:
            initialiseAudio();
            connectTracker();
            headView.resetCoverage();
            break;
        case 5:
            initialiseAudio();
            connectTracker();
            break;
        default:
            break;
    }

    juce::Button* const stepButtons[] = { &step1Button, &step2Button, &step3Button,
                                          &step4Button, &step5Button, &step6Button };

    for (int index = 0; index < kWizardStepCount; ++index)
        stepButtons[index]->setToggleState (index + 1 == step, juce::dontSendNotification);

    for (size_t index = 0; index < kWizardChildCount; ++index)
    {
        const auto child = static_cast<WizardChild> (index);

        switch (visibilityOnSelecting (step, child))
        {
            case StepVisibility::shown:
                childFor (child).setVisible (true);
                break;
            case StepVisibility::hidden:
            case StepVisibility::deviceDependent:
                childFor (child).setVisible (false);
                break;
            case StepVisibility::unchanged:
                break;
        }
    }

    switch (step)
    {
        case 2:
        case 4:
            showTrackerStep (step);
            break;

        case 3:
            // A fresh one-second capture starts for the check's level bars.
            captureComplete.store (false, std::memory_order_release);
            recorder.captureCount = 0;

            if (soundCardFound)
            {
                checkAudioButton.setVisible (true);
                step3Text.setVisible (true);
            }
            else
            {
                // Orange like every problem; the text may have been green
                // from a check that passed before the card went.
                audioResultText.setColour (juce::TextEditor::textColourId, juce::Colour (kProblemTextColour));
                audioResultText.setText (withSoundCardProblem (WizardTexts::soundCardNotFoundText));
            }
            break;

        default:
            break;
    }
}

juce::Component& MainComponent::childFor (WizardChild child)
{
    switch (child)
    {
        case WizardChild::step1Text: return step1Text;
        case WizardChild::step2Text: return step2Text;
        case WizardChild::step3Text: return step3Text;
        case WizardChild::step4Text: return step4Text;
        case WizardChild::step5Text: return step5Text;
        case WizardChild::step6Text: return step6Text;
        case WizardChild::trackerMissingText: return trackerMissingText;
        case WizardChild::warningText: return warningText;
        case WizardChild::audioResultText: return audioResultText;
        case WizardChild::zipResultText: return zipResultText;
        case WizardChild::hrtfResultText: return hrtfResultText;
        case WizardChild::hrtfPicture: return hrtfPicture;
        case WizardChild::headView: return headView;
        case WizardChild::calibrationButton: return calibrationButton;
        case WizardChild::checkAudioButton: return checkAudioButton;
        case WizardChild::hrtfButton: return hrtfButton;
        case WizardChild::systemCalibrationButton: return systemCalibrationButton;
        case WizardChild::zipButton: return zipButton;
        case WizardChild::makeHrtfButton: return makeHrtfButton;
        case WizardChild::rotationSpeedSlider: return rotationSpeedSlider;
        case WizardChild::rotationSpeedLabel: return rotationSpeedLabel;
        case WizardChild::spectrum: return spectrum;
        case WizardChild::roomSetupImage: return roomSetupImage;
        case WizardChild::calibrationSetupImage: return calibrationSetupImage;
    }

    jassertfalse;
    return step1Text;
}

void MainComponent::setStepButtonsEnabled (bool enabled)
{
    for (auto* button : { &step1Button, &step2Button, &step3Button, &step4Button, &step5Button, &step6Button })
        button->setEnabled (enabled);
}

void MainComponent::showWarning (juce::Component& stepText, const juce::String& text)
{
    showNotice (stepText, text, juce::Colour (kProblemTextColour));
}

void MainComponent::showNotice (juce::Component& stepText, const juce::String& text, juce::Colour colour)
{
    // The colour first: the editor gives it to the text set after it. A
    // measurement's summary may have left it green.
    stepText.setVisible (false);
    warningText.setColour (juce::TextEditor::textColourId, colour);
    warningText.setText (text);
    warningText.setVisible (true);
}

void MainComponent::hideWarning (juce::Component& stepText)
{
    warningText.setVisible (false);
    stepText.setVisible (true);
}

//==============================================================================
void MainComponent::clickCalibration()
{
    if (! calibrationButton.getToggleState())
    {
        // startRun(), not startThread(): it also resets the capture, and ends
        // a previous run's thread that is still alive. It refuses only while
        // that thread is still fitting.
        if (! calibrationThread.startRun())
        {
            showWarning (step2Text, WizardTexts::calibrationStillFittingText);
            return;
        }

        hideWarning (step2Text);
        beginActivityRun();
        calibrationOutcomePending = false;
        calibrationButton.setToggleState (true, juce::dontSendNotification);
        calibrationButton.setButtonText (WizardTexts::abortCaption);
        headView.setVisible (false);
        rotationSpeedSlider.setVisible (false);
        rotateLabel.setVisible (true);
        calibrationProgressBar.setVisible (true);
        setStepButtonsEnabled (false);
        return;
    }

    // A full capture is accepted, whether its fit has finished (the timer's
    // click) or not (the user's); anything less is aborted.
    const auto full = magnetometerCapture.sampleCount.load() == kCalibrationSampleCount;

    if (! full)
    {
        magnetometerCapture.collecting.store (false, std::memory_order_release);
        magnetometerCapture.sampleCount.store (0);
    }

    calibrationButton.setButtonText (WizardTexts::calibrationCaption);
    headView.setVisible (true);
    rotationSpeedSlider.setVisible (true);
    calibrationProgressBar.setVisible (false);
    calibrationButton.setToggleState (false, juce::dontSendNotification);
    setStepButtonsEnabled (true);

    if (! full)
        return;

    // A calibration that could not be saved (a full disk) is lost at the
    // next start, however well the fit went.
    if (! saveTrackerSettings())
        showWarning (step2Text, WizardTexts::calibrationNotSavedText);

    // The fit may have judged the run too narrow to calibrate from; then the
    // previous calibration stays in use, and the user must know. A fit still
    // to come is reported by the timer when it has finished.
    if (magnetometerCapture.fitDone.load (std::memory_order_acquire))
        showCalibrationOutcome();
    else
        calibrationOutcomePending = true;
}

void MainComponent::showCalibrationOutcome()
{
    const auto outcome = calibrationThread.getFitOutcome();

    if (outcome.has_value() && *outcome != EllipsoidFitOutcome::accepted)
        showWarning (step2Text, WizardTexts::calibrationRejectedText);
}

//==============================================================================
void MainComponent::clickCheckAudio()
{
    if (! checkAudioButton.getToggleState())
    {
        captureComplete.store (false, std::memory_order_release);
        recorder.captureCount = 0;
        spectrum.getAnalysis().resetCheck();
        beginActivityRun();

        // The button stays disabled until the timer has seen the fifth pass
        // (or no pass for too long) and enables it for its own click.
        checkAudioButton.setToggleState (true, juce::dontSendNotification);
        checkAudioButton.setEnabled (false);
        setStepButtonsEnabled (false);

        audioResultText.setVisible (false);
        spectrum.setVisible (true);

        audioCheckPassesSeen = 0;
        audioCheckProgressMs = TrackerClock::millisecondCounter();
        return;
    }

    checkAudioButton.setToggleState (false, juce::dontSendNotification);
    setStepButtonsEnabled (true);
    spectrum.setVisible (false);
    audioResultText.setVisible (true);

    if (spectrum.runCount < AudioCheckAnalysis::kPassesPerCheck)
    {
        // Ended by the timer with passes missing: the card stopped
        // delivering. No pass runs from here until the next check starts.
        spectrum.runCount = AudioCheckAnalysis::kPassesPerCheck;
        audioResultText.setColour (juce::TextEditor::textColourId, juce::Colour (kProblemTextColour));
        audioResultText.setText (WizardTexts::audioCheckStalledText);
        return;
    }

    step3Text.setText (WizardTexts::step3CheckedText);

    const auto verdict = judgeAudioCheck (spectrum.capturePeak, spectrum.impulsePeak, spectrum.directMarginDb,
                                          spectrum.getAnalysis().hadSilentPass());
    audioResultText.setColour (juce::TextEditor::textColourId, verdict.colour);
    audioResultText.setText (verdict.text);
}

//==============================================================================
void MainComponent::clickHrtfMeasurement()
{
    // Chosen by the recorder, not by the toggle state: a stop must complete
    // the file that is open, whatever the button shows.
    if (! recorder.isRecording())
    {
        // Refused before anything is written, rather than cut short when the
        // disk fills in minute 12.
        if (! hasRoomFor (RecordingKind::measurement, step4Text))
            return;

        bridge.resetHeading();
        saveTrackerSettings();
        headView.resetCoverage();

        // The log's file comes first: a measurement without its log is no
        // use, and a recording that then fails to start takes it back.
        if (! startMeasurementLog())
        {
            showWarning (step4Text, describeRecordingNotStarted (RecordingKind::measurement, RecordingStartFailure::fileNotCreated));
            return;
        }

        hrtfButton.setToggleState (true, juce::dontSendNotification);

        if (! startWizardRecording())
        {
            // Stay in the step, and say why: the timer would otherwise count
            // down 15 minutes of a recording that does not exist.
            hrtfButton.setToggleState (false, juce::dontSendNotification);
            discardMeasurementLog();
            const auto failure = isSoundCardRunning() ? RecordingStartFailure::fileNotCreated
                                                      : RecordingStartFailure::soundCardNotRunning;
            showWarning (step4Text, describeRecordingNotStarted (RecordingKind::measurement, failure));
            return;
        }

        hideWarning (step4Text);
        beginActivityRun();
        setStepButtonsEnabled (false);
        measurementLog.active = true;
        measurementStartMs = TrackerClock::millisecondCounter();
        measurementProgressBar.setVisible (true);
        return;
    }

    // The user's stop and the timer's end at 900 s both come through here.
    const auto measuredSeconds = static_cast<double> (static_cast<juce::uint32> (TrackerClock::millisecondCounter() - measurementStartMs)) / 1000.0;
    lastCoverageTick = 0;
    stopWizardRecording();
    hrtfButton.setToggleState (false, juce::dontSendNotification);
    setStepButtonsEnabled (true);
    measurementLog.active = false;
    measurementProgressBar.setVisible (false);

    const auto log = writeMeasurementLog();
    const auto problems = withTrackerLossNote (describeRecordingProblems (RecordingKind::measurement, recordingOutcome (log != juce::File())));

    // After the stop: the recorder has completed the WAV and let go of it,
    // so its header can be read.
    reportMeasurementQuality (problems, measuredSeconds, log);
}

void MainComponent::clickSystemCalibration()
{
    if (! recorder.isRecording())
    {
        if (! hasRoomFor (RecordingKind::systemResponse, step5Text))
            return;

        systemCalibrationButton.setToggleState (true, juce::dontSendNotification);

        if (! startWizardRecording())
        {
            systemCalibrationButton.setToggleState (false, juce::dontSendNotification);
            const auto failure = isSoundCardRunning() ? RecordingStartFailure::fileNotCreated
                                                      : RecordingStartFailure::soundCardNotRunning;
            showWarning (step5Text, describeRecordingNotStarted (RecordingKind::systemResponse, failure));
            return;
        }

        hideWarning (step5Text);
        beginActivityRun();
        setStepButtonsEnabled (false);
        measurementLog.active = false;
        systemCalibrationStartMs = TrackerClock::millisecondCounter();
        systemCalibrationProgressBar.setVisible (true);
        return;
    }

    stopWizardRecording();
    systemCalibrationButton.setToggleState (false, juce::dontSendNotification);
    setStepButtonsEnabled (true);
    systemCalibrationProgressBar.setVisible (false);
    measurementLog.active = false;

    const auto problems = describeRecordingProblems (RecordingKind::systemResponse, recordingOutcome (true));

    if (problems.isNotEmpty())
        showWarning (step5Text, problems);
}

//==============================================================================
bool MainComponent::startWizardRecording()
{
    const auto measuring = hrtfButton.getToggleState();
    const auto file = documentsFolder().getNonexistentChildFile (measuring ? "PinnavoxMeasurement" : "PinnavoxCalibration",
                                                                 ".wav", true);

    if (! recorder.startRecording (file))
        return false;

    if (measuring)
        measurementWav = file;

    recordingStartMs = TrackerClock::millisecondCounter();
    recordingWatch.start (recordingStartMs);
    recordingFault = RecordingWatch::Fault::none;

    auto* device = deviceManager.getCurrentAudioDevice();
    recordingRateHz = device != nullptr ? device->getCurrentSampleRate() : 0.0;

    (measuring ? hrtfButton : systemCalibrationButton).setButtonText (WizardTexts::abortCaption);
    return true;
}

void MainComponent::stopWizardRecording()
{
    recorder.stop();

    // From now on the buttons keep these captions.
    if (hrtfButton.getToggleState())
        hrtfButton.setButtonText (WizardTexts::hrtfMeasurementCaption);
    else
        systemCalibrationButton.setButtonText (WizardTexts::calibrationCaption);
}

RecordingOutcome MainComponent::recordingOutcome (bool logComplete) const
{
    RecordingOutcome outcome { recorder.getSamplesDropped(), recordingRateHz, recorder.wasInterrupted(), logComplete,
                               recorder.wasWriteRefused(), recorder.getSamplesInFile() };

    outcome.soundStopped = recordingFault == RecordingWatch::Fault::nothingArrives;
    outcome.leftIncomplete = recorder.wasLeftIncomplete();
    outcome.fileName = recorder.getFile().getFileName();

    if (recordingFault != RecordingWatch::Fault::none)
    {
        outcome.stoppedAtOnce = true;
        outcome.stoppedAfterSeconds = static_cast<double> (static_cast<juce::uint32> (TrackerClock::millisecondCounter() - recordingStartMs)) / 1000.0;
    }

    return outcome;
}

juce::int64 MainComponent::roomNeededFor (RecordingKind kind)
{
    const auto measuring = kind == RecordingKind::measurement;
    const auto seconds = measuring ? kMeasurementSeconds : kSystemResponseSeconds;

    // The WAV: 16-bit stereo at the card's rate, and its header. A
    // measurement also writes its log (the tracker's 100 lines a second, at
    // most about 144 bytes each: 13 MB for a quarter of an hour) and its
    // report. A whole measurement comes to about 186 MB.
    constexpr double kLogBytesPerSecond = 100.0 * 144.0;
    constexpr juce::int64 kHeaderAndReportBytes = 16 * 1024;
    return static_cast<juce::int64> (std::ceil (seconds * (kSoundCardSampleRate * 4.0 + (measuring ? kLogBytesPerSecond : 0.0))))
        + kHeaderAndReportBytes;
}

bool MainComponent::hasRoomFor (RecordingKind kind, juce::Component& stepText)
{
    const auto needed = roomNeededFor (kind);
    const auto available = documentsFolder().getBytesFreeOnVolume();

    if (available >= needed)
        return true;

    showWarning (stepText, describeNoRoomForRecording (kind, needed, available));
    return false;
}
