#include "WizardPanelFixture.h"

#include "../audio/StalledWriter.h"
#include "calibration/TrackerSettings.h"
#include "demo/SyntheticRoom.h"
#include "quality/MeasurementQuality.h"
#include "wizard/HostPlatform.h"
#include "wizard/WizardTexts.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
const juce::Colour kOrange (0xffffa500);
const juce::Colour kLightGreen (0xff90ee90);

/** The result files in a folder, by name. */
[[nodiscard]] juce::StringArray resultFilesIn (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "Pinnavox*", juce::File::findFiles))
        names.add (entry.getFile().getFileName());

    names.sort (false);
    return names;
}

/** Lines in a text file. */
[[nodiscard]] int lineCount (const juce::File& file)
{
    const auto text = bytesOf (file);
    return static_cast<int> (std::count (text.begin(), text.end(), '\n'));
}

/** Samples per channel in a WAV file; -1 when it cannot be read as one. */
[[nodiscard]] juce::int64 wavLength (const juce::File& file)
{
    juce::WavAudioFormat wav;
    const std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    return reader != nullptr ? reader->lengthInSamples : -1;
}
} // namespace

//==============================================================================
// Without the tracker and the sound card every step still shows what it can:
// its instructions, or what is missing, and never the controls of an activity
// that cannot run.
TEST_F (WizardPanelTest, EachStepShowsItsOwnChildrenEvenWithoutDevices)
{
    auto a = access();

    const struct
    {
        int step;
        std::vector<juce::Component*> shown;
    } steps[] = {
        { 2, { &a.trackerMissingText, &a.headView, &a.rotationSpeedSlider } },
        { 3, { &a.audioResultText } },
        { 4, { &a.trackerMissingText, &a.headView, &a.rotationSpeedSlider, &a.rotationSpeedLabel } },
        { 5, { &a.step5Text, &a.systemCalibrationButton, &a.calibrationSetupImage } },
        { 6, { &a.step6Text, &a.zipButton, &a.makeHrtfButton } },
        { 1, { &a.step1Text, &a.roomSetupImage } },
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE ("step " + juce::String (s.step));
        auto* button = a.stepButtons()[static_cast<size_t> (s.step - 1)];
        ASSERT_TRUE (click (*button));

        std::set<juce::Component*> expected (s.shown.begin(), s.shown.end());
        expected.insert (&a.footerLabel);

        for (auto* b : a.stepButtons())
        {
            expected.insert (b);
            EXPECT_EQ (b->getToggleState(), b == button) << b->getButtonText();
        }

        EXPECT_EQ (visibleChildren(), expected);
    }

    ASSERT_TRUE (click (a.step2Button));
    EXPECT_EQ (a.trackerMissingText.getText(), "The head tracker is not found.\n\nPlease connect the head tracker and press 'step2'.");
    ASSERT_TRUE (click (a.step4Button));
    EXPECT_EQ (a.trackerMissingText.getText(), "The head tracker or Axagon sound card is not found.\n\nPlease connect them and press 'step4'."
                                               "\n\nNo recording device is connected at all.");
    ASSERT_TRUE (click (a.step3Button));
    EXPECT_EQ (a.audioResultText.getText(), "The Axagon sound card is not found.\n\nPlease connect the sound card and press 'step3'."
                                            "\n\nNo recording device is connected at all.");
    EXPECT_EQ (a.audioResultText.findColour (juce::TextEditor::textColourId), kOrange);
}

// Rotating the head turns the slider's track red above 50 degrees per
// second; the head on screen faces the user at heading 0.
TEST_F (WizardPanelTest, TheTickShowsTheHeadAndItsSpeed)
{
    auto a = access();

    rotationSpeed = 0.9;
    panel->timerCallback();
    EXPECT_NEAR (a.rotationSpeedSlider.getValue(), 51.566, 0.001);
    EXPECT_EQ (a.rotationSpeedSlider.findColour (juce::Slider::trackColourId), juce::Colour (0xffff0000));
    EXPECT_EQ (a.headView.yRotationDeg.load(), 180.0f - a.bridge.getHeading());

    rotationSpeed = 0.87;
    panel->timerCallback();
    EXPECT_EQ (a.rotationSpeedSlider.findColour (juce::Slider::trackColourId), juce::Colour (0xff000000));
}

//==============================================================================
// The audio check's verdicts come from five real passes over what the
// simulated card's microphones hear in a room; the bars show while it runs,
// the verdict where they were once it is done.
TEST_F (WizardPanelTest, AnAudioCheckInAReverberantRoomSaysSo)
{
    auto a = access();
    plugInCard (std::make_shared<SyntheticRoom> (SyntheticRoomSettings::reverberantRoom()), 4.0);

    ASSERT_TRUE (click (a.step3Button));
    EXPECT_TRUE (a.audioResultText.isVisible());
    EXPECT_EQ (a.audioResultText.getText(), "No audio checks have been carried out yet.");
    EXPECT_FALSE (a.spectrum.isVisible());

    ASSERT_TRUE (click (a.checkAudioButton));
    EXPECT_TRUE (a.spectrum.isVisible());
    EXPECT_FALSE (a.audioResultText.isVisible());
    EXPECT_FALSE (a.checkAudioButton.isEnabled());
    EXPECT_FALSE (stepButtonsEnabled());

    ASSERT_TRUE (pumpUntil ([&a]
                            { return ! a.checkAudioButton.getToggleState(); },
                            30000));
    EXPECT_EQ (a.spectrum.runCount, 5);
    EXPECT_FALSE (a.spectrum.isVisible());
    EXPECT_TRUE (a.audioResultText.isVisible());
    EXPECT_EQ (a.audioResultText.getText(), WizardTexts::roomTooReverberantText);
    EXPECT_EQ (a.audioResultText.findColour (juce::TextEditor::textColourId), kOrange);
    EXPECT_EQ (a.step3Text.getText(), WizardTexts::step3CheckedText);
    EXPECT_TRUE (a.checkAudioButton.isEnabled());
    EXPECT_TRUE (stepButtonsEnabled());
}

// The card goes in the middle of a check: no more passes come, and the step
// buttons would stay disabled for good. The check ends on its own, says
// why, and runs again once the card is back.
TEST_F (WizardPanelTest, AnAudioCheckWhoseCardStopsEndsAndSaysSo)
{
    auto a = access();
    plugInCard (std::make_shared<SyntheticRoom>(), 4.0);

    ASSERT_TRUE (click (a.step3Button));
    ASSERT_TRUE (click (a.checkAudioButton));
    ASSERT_TRUE (pumpUntil ([&a]
                            { return a.spectrum.runCount >= 2; },
                            20000));

    card->unplug();
    pump (300);
    EXPECT_TRUE (a.checkAudioButton.getToggleState()) << "a pass or two late is no reason to give up";

    clock.jump (MainComponent::kAudioCheckStallMs + 1000.0);
    ASSERT_TRUE (pumpUntil ([&a]
                            { return ! a.checkAudioButton.getToggleState(); }));
    EXPECT_EQ (a.audioResultText.getText(), WizardTexts::audioCheckStalledText);
    EXPECT_EQ (a.audioResultText.findColour (juce::TextEditor::textColourId), kOrange);
    EXPECT_TRUE (a.audioResultText.isVisible());
    EXPECT_FALSE (a.spectrum.isVisible());
    EXPECT_TRUE (stepButtonsEnabled());

    card->plugIn();
    ASSERT_TRUE (click (a.step3Button));
    ASSERT_TRUE (click (a.checkAudioButton));
    ASSERT_TRUE (pumpUntil ([&a]
                            { return ! a.checkAudioButton.getToggleState(); },
                            30000));
    EXPECT_EQ (a.audioResultText.getText(), WizardTexts::audioCheckPassedText);
    EXPECT_EQ (a.audioResultText.findColour (juce::TextEditor::textColourId), kLightGreen);
}

namespace
{
/** A signal that begins late: silence for its first samples, then the
    other signal from its start, as from a sound card whose stream starts
    late or an input muted for a moment. */
class LateSignal final : public SimulatedSignal
{
public:
    LateSignal (std::shared_ptr<SimulatedSignal> signalToPlay, juce::int64 silentSamples)
        : signal (std::move (signalToPlay))
        , silence (silentSamples)
    {
    }

    void prepare (double sampleRate) override
    {
        signal->prepare (sampleRate);
        position = 0;
    }

    void render (float* const* channels, int numChannels, int numSamples) noexcept override
    {
        if (position >= silence)
            signal->render (channels, numChannels, numSamples);
        else
            for (int c = 0; c < numChannels; ++c)
                juce::FloatVectorOperations::clear (channels[c], numSamples);

        position += numSamples;
    }

private:
    const std::shared_ptr<SimulatedSignal> signal;
    const juce::int64 silence;
    juce::int64 position = 0;
};
} // namespace

// The sound card's stream starts late, so the check's first capture is
// silent while the other four hear a good room. The silent second is no
// verdict on the room: the check says that a capture was silent, and to run
// it again.
TEST_F (WizardPanelTest, AnAudioCheckWithASilentCaptureSaysSo)
{
    auto a = access();
    constexpr int kBlocksPerCapture = (kCaptureLength + 2047) / 2048;
    card->setBlockLimit (card->getBlocksDelivered());
    plugInCard (std::make_shared<LateSignal> (std::make_shared<SyntheticRoom>(), kBlocksPerCapture * 2048), 0.0);

    ASSERT_TRUE (click (a.step3Button));
    ASSERT_TRUE (click (a.checkAudioButton));

    // One capture at a time: each pass starts the next.
    for (int pass = 1; pass <= AudioCheckAnalysis::kPassesPerCheck; ++pass)
    {
        ASSERT_TRUE (card->deliverBlocks (kBlocksPerCapture));
        ASSERT_TRUE (pumpUntil ([&a, pass]
                                { return a.spectrum.runCount >= pass; }));
    }

    ASSERT_TRUE (pumpUntil ([&a]
                            { return ! a.checkAudioButton.getToggleState(); }));
    EXPECT_EQ (a.audioResultText.getText(), WizardTexts::silentCaptureText);
    EXPECT_EQ (a.audioResultText.findColour (juce::TextEditor::textColourId), kOrange);
    EXPECT_GT (a.spectrum.capturePeak[0], 0.005f) << "the other captures heard the room";
}

//==============================================================================
#if ! JUCE_WINDOWS

// A recording that cannot start is not shown as running for the next
// fifteen minutes (or 30 seconds): the step says why and stays as it was.
TEST_F (WizardPanelTest, ARecordingThatCannotStartIsToldAndTheStepStays)
{
    auto a = access();
    ASSERT_TRUE (click (a.step5Button));
    ASSERT_TRUE (click (a.systemCalibrationButton));

    EXPECT_FALSE (a.recorder.isRecording());
    EXPECT_FALSE (a.systemCalibrationButton.getToggleState());
    EXPECT_EQ (a.systemCalibrationButton.getButtonText(), "System calibration");
    EXPECT_FALSE (a.systemCalibrationProgressBar.isVisible());
    EXPECT_TRUE (stepButtonsEnabled());
    EXPECT_FALSE (a.step5Text.isVisible());
    EXPECT_TRUE (a.warningText.isVisible());
    EXPECT_TRUE (a.warningText.getText().startsWith ("The sound card is not delivering sound")) << a.warningText.getText();
    EXPECT_EQ (a.warningText.findColour (juce::TextEditor::textColourId), kOrange);
    EXPECT_TRUE (resultFilesIn (documents).isEmpty());

    // The card comes; the step's button opens it, and the recording starts.
    plugInCard (std::make_shared<SilentSignal>());
    ASSERT_TRUE (click (a.step5Button));
    EXPECT_FALSE (a.warningText.isVisible());
    ASSERT_TRUE (click (a.systemCalibrationButton));
    EXPECT_TRUE (a.recorder.isRecording());
    EXPECT_EQ (a.systemCalibrationButton.getButtonText(), "Abort");
    EXPECT_TRUE (a.step5Text.isVisible());
    EXPECT_FALSE (stepButtonsEnabled());
    ASSERT_TRUE (click (a.systemCalibrationButton));
    EXPECT_EQ (a.systemCalibrationButton.getButtonText(), "Calibration");
    EXPECT_FALSE (a.warningText.isVisible());
}

// Audio lost to a full FIFO, or to a card that stopped, makes a recording
// that is not what it seems: the wizard ends it at once, and says why and
// how much was lost.
TEST_F (WizardPanelTest, ARecordingThatLostSoundIsEndedAndSaysHowMuch)
{
    auto a = access();
    card->setBlockLimit (card->getBlocksDelivered());
    plugInCard (std::make_shared<SilentSignal>(), 0.0);
    const auto recording = [&a]
    { return a.recorder.isRecording(); };

    // The card delivers only what the test lets through: the wizard must not
    // see it silent meanwhile.
    clock.hold();
    ASSERT_TRUE (click (a.step5Button));
    ASSERT_TRUE (click (a.systemCalibrationButton));

    {
        // The FIFO takes this many whole blocks; the five after them are lost.
        constexpr int kFitting = (AudioRecorder::kWriterFifoSamples - 1) / 2048;
        StalledWriter stall (AudioRecorderTestAccess::writerThread (a.recorder));
        ASSERT_TRUE (stall.stalled);
        ASSERT_TRUE (card->deliverBlocks (kFitting + 5));
    }

    ASSERT_TRUE (pumpUntil ([&]
                            { return ! recording(); }));

    EXPECT_TRUE (a.warningText.isVisible());
    EXPECT_FALSE (a.step5Text.isVisible());
    EXPECT_FALSE (a.systemCalibrationButton.getToggleState());
    EXPECT_TRUE (stepButtonsEnabled());
    EXPECT_TRUE (a.warningText.getText().contains ("0.21 s (10240 samples per channel) could not be written in time, so the recording has gaps and was stopped."))
        << a.warningText.getText();
    EXPECT_TRUE (a.warningText.getText().contains ("'step 5'")) << a.warningText.getText();
    EXPECT_EQ (wavLength (documents.getChildFile ("PinnavoxCalibration.wav")), (AudioRecorder::kWriterFifoSamples - 1) / 2048 * 2048);

    // The next recording starts clean; this one loses its card.
    ASSERT_TRUE (click (a.systemCalibrationButton));
    EXPECT_FALSE (a.warningText.isVisible());
    ASSERT_TRUE (card->deliverBlocks (3));
    card->unplug();
    ASSERT_TRUE (pumpUntil ([&]
                            { return ! recording(); }));
    EXPECT_TRUE (a.warningText.getText().startsWith ("The sound card stopped during the system response recording")) << a.warningText.getText();
    EXPECT_FALSE (a.warningText.getText().contains ("lost"));
    EXPECT_EQ (wavLength (documents.getChildFile ("PinnavoxCalibration(2).wav")), 3 * 2048);
}

//==============================================================================
/** The panel with the head tracker on a pseudo-terminal and the card in. */
class WizardWithTrackerTest : public WizardPanelTest
{
protected:
    void startTracker (TrackerOnPseudoTerminal::Path path, int periodMs = 10)
    {
        tracker = std::make_unique<TrackerOnPseudoTerminal> (std::move (path), periodMs);
        portPaths = { tracker->devicePath() };
    }

    void TearDown() override
    {
        WizardPanelTest::TearDown();
        tracker.reset();
    }

    std::unique_ptr<TrackerOnPseudoTerminal> tracker;
};

TEST_F (WizardWithTrackerTest, AMeasurementThatCannotStartLeavesNoFiles)
{
    auto a = access();
    startTracker (TrackerOnPseudoTerminal::still);
    plugInCard (std::make_shared<SilentSignal>());
    ASSERT_TRUE (click (a.step4Button));
    ASSERT_TRUE (a.hrtfButton.isVisible());

    card->unplug();
    ASSERT_TRUE (click (a.hrtfButton));
    EXPECT_FALSE (a.recorder.isRecording());
    EXPECT_FALSE (a.hrtfButton.getToggleState());
    EXPECT_EQ (a.hrtfButton.getButtonText(), "HRTF measurement");
    EXPECT_FALSE (measurementLog.active);
    EXPECT_FALSE (a.measurementProgressBar.isVisible());
    EXPECT_TRUE (stepButtonsEnabled());
    EXPECT_TRUE (a.warningText.isVisible());
    EXPECT_FALSE (a.step4Text.isVisible());
    EXPECT_TRUE (a.warningText.getText().contains ("'step 4'"));
    EXPECT_TRUE (resultFilesIn (documents).isEmpty()) << resultFilesIn (documents).joinIntoString (", ");
}

// A second measurement's log holds its own samples only, every one of them,
// and so does a measurement whose window is closed before it ends.
TEST_F (WizardWithTrackerTest, EveryMeasurementLogHoldsExactlyItsOwnSamples)
{
    auto a = access();
    startTracker (TrackerOnPseudoTerminal::still);
    plugInCard (std::make_shared<SilentSignal>());
    ASSERT_TRUE (click (a.step4Button));

    std::uint32_t logged[2] {};

    for (auto& count : logged)
    {
        ASSERT_TRUE (click (a.hrtfButton));
        ASSERT_TRUE (measurementLog.active);
        ASSERT_TRUE (pumpUntil ([]
                                { return measurementLog.sampleCount >= 40; }));
        ASSERT_TRUE (click (a.hrtfButton));
        count = measurementLog.sampleCount;
    }

    EXPECT_EQ (lineCount (documents.getChildFile ("PinnavoxMeasurement.csv")), static_cast<int> (logged[0]));
    EXPECT_EQ (lineCount (documents.getChildFile ("PinnavoxMeasurement(2).csv")), static_cast<int> (logged[1]));
    EXPECT_LT (logged[1], 100u) << "the first measurement's samples are not in the second log";

    // The window closes mid-measurement: the WAV is completed, and the log
    // that belongs to it is there too, every sample of it.
    ASSERT_TRUE (click (a.hrtfButton));
    ASSERT_TRUE (pumpUntil ([]
                            { return measurementLog.sampleCount >= 40; }));
    const auto wav = documents.getChildFile ("PinnavoxMeasurement(3).wav");
    const auto csv = documents.getChildFile ("PinnavoxMeasurement(3).csv");
    panel.reset();

    EXPECT_FALSE (measurementLog.active);
    EXPECT_EQ (lineCount (csv), static_cast<int> (measurementLog.sampleCount));
    EXPECT_GT (wavLength (wav), 0);
}

// The system response ends after 30 s and the measurement after 900 s, on
// the timer's clock, however the ticks fall.
TEST_F (WizardWithTrackerTest, TheTimerEndsEachRecordingOnTime)
{
    auto a = access();
    startTracker (TrackerOnPseudoTerminal::still);
    plugInCard (std::make_shared<SilentSignal>());
    const auto recording = [&a]
    { return a.recorder.isRecording(); };

    ASSERT_TRUE (click (a.step5Button));
    ASSERT_TRUE (click (a.systemCalibrationButton));
    clock.jump (29000.0);
    pump (300);
    EXPECT_TRUE (recording()) << "not yet 30 s";
    clock.jump (1000.0);
    ASSERT_TRUE (pumpUntil ([&]
                            { return ! recording(); }));
    EXPECT_FALSE (a.systemCalibrationButton.getToggleState());
    EXPECT_FALSE (a.systemCalibrationProgressBar.isVisible());
    EXPECT_TRUE (stepButtonsEnabled());

    ASSERT_TRUE (click (a.step4Button));
    ASSERT_TRUE (click (a.hrtfButton));
    pump (400);
    const auto points = a.headView.getCoveragePointCount();
    EXPECT_GE (points, 1);

    // A stalled message loop adds one coverage point when it resumes, not
    // the hundreds that its time would be worth.
    clock.jump (899000.0);
    panel->timerCallback();
    EXPECT_EQ (a.headView.getCoveragePointCount(), points + 1);
    pump (200);
    EXPECT_TRUE (recording()) << "not yet 900 s";

    // Two ticks before the first posted click arrives: the second must not
    // post another, which would start a new measurement.
    clock.jump (1000.0);
    panel->timerCallback();
    panel->timerCallback();
    ASSERT_TRUE (pumpUntil ([&]
                            { return ! recording(); }));
    pump (300);
    EXPECT_FALSE (recording());
    EXPECT_FALSE (a.hrtfButton.getToggleState());
    EXPECT_FALSE (a.measurementProgressBar.isVisible());
    EXPECT_EQ (a.hrtfButton.getButtonText(), "HRTF Measurement");
    EXPECT_EQ (resultFilesIn (documents), juce::StringArray ({ "PinnavoxCalibration.wav", "PinnavoxMeasurement.csv", "PinnavoxMeasurement.txt", "PinnavoxMeasurement.wav" }));
}

// The timer ends an activity by posting a click of its button; the user may
// click "Abort" before that click arrives. The posted click then finds its
// run over and does nothing: no new measurement, system response or
// calibration run starts, and no newer files appear for step 6 to pack.
TEST_F (WizardWithTrackerTest, AClickTheTimerPostedForAnAbortedRunStartsNothing)
{
    auto a = access();
    startTracker (TrackerOnPseudoTerminal::still);
    plugInCard (std::make_shared<SilentSignal>());

    // The user's click is handled before the posted one arrives.
    const auto userClick = [this] (juce::Button& button)
    { panel->buttonClicked (&button); };

    const struct
    {
        const char* activity;
        juce::Button& step;
        juce::TextButton& button;
        std::function<void()> reachTheEnd;
        const char* captionAfter;
    } cases[] = {
        { "measurement", a.step4Button, a.hrtfButton, [this]
          { clock.jump (1000.0 * MainComponent::kMeasurementSeconds + 100.0); },
          "HRTF Measurement" },
        { "system response", a.step5Button, a.systemCalibrationButton, [this]
          { clock.jump (1000.0 * MainComponent::kSystemResponseSeconds + 100.0); },
          "Calibration" },
        { "calibration", a.step2Button, a.calibrationButton, []
          {
              for (auto i = 0u; i <= kCalibrationSampleCount; ++i)
                  captureMagnetometerSample (magnetometerCapture, Eigen::Vector3f (12.5f, -30.0f, 41.0f));

              EXPECT_TRUE (pumpUntil ([]
                                      { return magnetometerCapture.fitDone.load(); }));
          },
          "Calibration" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.activity);
        ASSERT_TRUE (click (c.step));
        ASSERT_TRUE (click (c.button));
        ASSERT_TRUE (c.button.getToggleState());

        // From here the test ticks the timer itself.
        panel->stopTimer();
        c.reachTheEnd();
        panel->timerCallback();
        userClick (c.button);
        pump (300);

        EXPECT_FALSE (c.button.getToggleState());
        EXPECT_EQ (c.button.getButtonText(), c.captionAfter);
        EXPECT_FALSE (a.recorder.isRecording());
        EXPECT_FALSE (magnetometerCapture.collecting.load());
        EXPECT_TRUE (stepButtonsEnabled());
        panel->startTimer (50);
    }

    EXPECT_EQ (resultFilesIn (documents), juce::StringArray ({ "PinnavoxCalibration.wav", "PinnavoxMeasurement.csv", "PinnavoxMeasurement.txt", "PinnavoxMeasurement.wav" }));
}

namespace
{
/** What the panel asked of the operating system. */
struct HostRequests
{
    int priorityLowered = 0;
    std::vector<bool> keepAwake;

    [[nodiscard]] bool awake() const { return ! keepAwake.empty() && keepAwake.back(); }
};

class RecordingHostPlatform final : public HostPlatform
{
public:
    explicit RecordingHostPlatform (std::shared_ptr<HostRequests> requestsToKeep)
        : requests (std::move (requestsToKeep))
    {
    }

    void lowerProcessPriority() override { ++requests->priorityLowered; }
    void keepAwake (bool awake) override { requests->keepAwake.push_back (awake); }

private:
    std::shared_ptr<HostRequests> requests;
};
} // namespace

// The computer and its display stay awake while the calibration, the audio
// check, the measurement, the system response, the packaging and the HRTF
// run, and only then: a laptop left alone for a quarter of an hour must not sleep,
// and one left alone otherwise may.
TEST_F (WizardWithTrackerTest, KeepsTheComputerAwakeWhileAnActivityRunsAndOnlyThen)
{
    const auto requests = std::make_shared<HostRequests>();
    panel = std::make_unique<MainComponent> (std::make_unique<RecordingHostPlatform> (requests));
    panel->setSize (1400, 800);
    auto a = access();
    EXPECT_EQ (requests->priorityLowered, 1);

    startTracker (TrackerOnPseudoTerminal::still);
    plugInCard (std::make_shared<SyntheticRoom>(), 4.0);

    for (auto* step : a.stepButtons())
    {
        ASSERT_TRUE (click (*step));
        EXPECT_FALSE (requests->awake()) << step->getButtonText();
    }

    const struct
    {
        const char* activity;
        juce::Button& step;
        juce::Button& button;
        bool endsByItself; // the timer ends it; otherwise the user's second click
    } activities[] = {
        { "calibration", a.step2Button, a.calibrationButton, false },
        { "audio check", a.step3Button, a.checkAudioButton, true },
        { "measurement", a.step4Button, a.hrtfButton, false },
        { "system response", a.step5Button, a.systemCalibrationButton, false },
        { "packaging", a.step6Button, a.zipButton, true },
        // Refused in the end (the room here has no head in it), but a job all the same.
        { "HRTF", a.step6Button, a.makeHrtfButton, true },
    };

    for (const auto& activity : activities)
    {
        SCOPED_TRACE (activity.activity);
        ASSERT_TRUE (click (activity.step));
        EXPECT_FALSE (requests->awake());
        const auto requestsBefore = requests->keepAwake.size();
        ASSERT_TRUE (click (activity.button));

        // Asked as the activity starts. A short job may already have ended,
        // and let the laptop sleep again, by the time the click returns.
        ASSERT_GT (requests->keepAwake.size(), requestsBefore);
        EXPECT_TRUE (requests->keepAwake[requestsBefore]);
        EXPECT_TRUE (requests->awake() || activity.endsByItself);

        if (! activity.endsByItself)
        {
            // A recording with sound in it, for the archive.
            ASSERT_TRUE (pumpUntil ([&a]
                                    { return ! a.recorder.isRecording() || a.recorder.getSamplesReceived() > 0; }));
            ASSERT_TRUE (click (activity.button));
        }

        EXPECT_TRUE (pumpUntil ([&requests]
                                { return ! requests->awake(); },
                                30000));
    }

    EXPECT_EQ (requests->keepAwake, std::vector<bool> ({ true, false, true, false, true, false, true, false, true, false, true, false }));
    EXPECT_EQ (a.zipThread.getLastOutcome(), ZipJobOutcome::written) << a.zipResultText.getText();
}

// A run that leaves the fit nothing to go on (a head held still) is
// rejected by the fit; the user is told, and the calibration in use stays.
TEST_F (WizardWithTrackerTest, ARejectedCalibrationIsToldAndTheOldOneKept)
{
    auto a = access();
    startTracker (TrackerOnPseudoTerminal::still);
    const auto settings = documents.getChildFile ("HeadTrackerSettings.csv");
    const auto settingsBefore = bytesOf (settings);

    ASSERT_TRUE (click (a.step2Button));
    ASSERT_TRUE (click (a.calibrationButton));
    EXPECT_EQ (a.calibrationButton.getButtonText(), "Abort");
    EXPECT_TRUE (a.calibrationProgressBar.isVisible());
    EXPECT_FALSE (a.headView.isVisible());
    EXPECT_FALSE (stepButtonsEnabled());

    // The run's 3000 samples of a head held still, stored as the line parser
    // stores them, without the 30 seconds they take at the tracker's rate;
    // the next one ends the run.

    for (auto i = 0u; i <= kCalibrationSampleCount; ++i)
        captureMagnetometerSample (magnetometerCapture, Eigen::Vector3f (12.5f, -30.0f, 41.0f));

    // The timer accepts the run once its fit is done.
    ASSERT_TRUE (pumpUntil ([&a]
                            { return ! a.calibrationButton.getToggleState(); },
                            10000));
    ASSERT_TRUE (a.calibrationThread.getFitOutcome().has_value());
    EXPECT_EQ (*a.calibrationThread.getFitOutcome(), EllipsoidFitOutcome::tooLittleSpread);
    EXPECT_EQ (magnetometerCalibration.load(), defaultMagnetometerCalibration());
    EXPECT_EQ (bytesOf (settings), settingsBefore);

    EXPECT_EQ (a.calibrationButton.getButtonText(), "Calibration");
    EXPECT_TRUE (a.headView.isVisible());
    EXPECT_TRUE (stepButtonsEnabled());
    EXPECT_TRUE (a.warningText.isVisible());
    EXPECT_FALSE (a.step2Text.isVisible());
    EXPECT_EQ (a.warningText.getText(), WizardTexts::calibrationRejectedText);

    // Still true when the user comes back to the step; gone once a new run starts.
    ASSERT_TRUE (click (a.step3Button));
    ASSERT_TRUE (click (a.step2Button));
    EXPECT_TRUE (a.warningText.isVisible());
    ASSERT_TRUE (click (a.calibrationButton));
    EXPECT_FALSE (a.warningText.isVisible());
    EXPECT_TRUE (a.step2Text.isVisible());

    // An abort tells nothing and saves nothing.
    ASSERT_TRUE (click (a.calibrationButton));
    EXPECT_FALSE (a.calibrationButton.getToggleState());
    EXPECT_EQ (magnetometerCapture.sampleCount.load(), 0u);
    EXPECT_FALSE (a.warningText.isVisible());
    EXPECT_EQ (bytesOf (settings), settingsBefore);
}

//==============================================================================
// When a measurement ends the step shows its summary where its text was, in
// green when every figure is within its limit. A measurement whose sound card
// stopped says so first, then names that figure in orange; the report lies
// beside the WAV under the same name and number.
TEST_F (WizardWithTrackerTest, AMeasurementsSummaryIsShownInItsColourAndKeptBesideIt)
{
    if (! showInWindow())
        GTEST_SKIP() << "no display to open a window on";

    auto a = access();
    startTracker (TrackerOnPseudoTerminal::still);
    plugInCard (std::make_shared<SilentSignal>());
    ASSERT_TRUE (click (a.step4Button));

    // A good measurement's summary, green; whatever the step shows next is
    // in its own colour again.
    MeasurementQuality good;
    good.coverage.reachableShare = 0.9;
    good.coverage.largestGapRadiusDeg = 10.0;
    good.trackerRateHz = 100.0;
    good.recordingReadable = true;
    good.recordingSampleRate = 48000.0;
    good.recordingSeconds = good.measurementSeconds = 900.0;
    const auto goodEnd = describeMeasurementEnd ({}, summariseMeasurement (good), documents.getChildFile ("PinnavoxMeasurement.txt"));
    ASSERT_EQ (goodEnd.colour, kLightGreen);
    a.showMeasurementNotice (goodEnd.text, goodEnd.colour);
    EXPECT_TRUE (a.warningText.isShowing());
    EXPECT_EQ (a.warningText.findColour (juce::TextEditor::textColourId), kLightGreen);

    // An earlier measurement takes the first names; this one's WAV is number 2.
    ASSERT_TRUE (documents.getChildFile ("PinnavoxMeasurement.wav").replaceWithText ("earlier"));

    ASSERT_TRUE (click (a.hrtfButton));
    EXPECT_FALSE (a.warningText.isVisible());
    ASSERT_TRUE (pumpUntil ([]
                            { return measurementLog.sampleCount >= 50; }));
    card->unplug();

    // The wizard ends the measurement itself.
    ASSERT_TRUE (pumpUntil ([&a]
                            { return ! a.recorder.isRecording(); }));

    const auto text = a.warningText.getText();
    EXPECT_TRUE (a.warningText.isShowing());
    EXPECT_FALSE (a.step4Text.isVisible());
    EXPECT_EQ (a.warningText.findColour (juce::TextEditor::textColourId), kOrange);
    EXPECT_TRUE (text.startsWith ("The sound card stopped during the measurement")) << text;
    EXPECT_TRUE (text.contains ("\n\nThe measurement is not good enough: the sound card stopped during the recording.\n\n")) << text;
    EXPECT_TRUE (text.endsWith ("This report is kept beside the recording, in PinnavoxMeasurement(2).txt.")) << text;

    const auto report = documents.getChildFile ("PinnavoxMeasurement(2).txt").loadFileAsString();
    EXPECT_TRUE (report.contains ("Recording: PinnavoxMeasurement(2).wav\nHead-orientation log: PinnavoxMeasurement.csv\n"
                                  "Verdict: not good enough (sound card stopped)\n"))
        << report;
    EXPECT_TRUE (report.contains (text.fromFirstOccurrenceOf ("The measurement is not good enough", true, false)
                                      .upToFirstOccurrenceOf ("\n\nThis report is kept", false, false)));
}

// An archive that does not read back as it should is not called ready: the
// step says in orange what is wrong, and the archive is gone.
TEST_F (WizardPanelTest, AnArchiveThatFailsItsCheckIsNotCalledReady)
{
    if (! showInWindow())
        GTEST_SKIP() << "no display to open a window on";

    auto a = access();
    ASSERT_TRUE (writeTestWav (documents.getChildFile ("PinnavoxMeasurement.wav"), 4800, 440.0));
    ASSERT_TRUE (documents.getChildFile ("PinnavoxMeasurement.csv").replaceWithText ("1.00000, \n"));

    {
        // A system response at the wrong rate, as another program might leave it.
        auto stream = documents.getChildFile ("PinnavoxCalibration.wav").createOutputStream();
        ASSERT_NE (stream, nullptr);
        juce::WavAudioFormat format;
        const std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.release(), 44100.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        juce::AudioBuffer<float> silence (2, 4410);
        silence.clear();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples()));
    }

    ASSERT_TRUE (click (a.step6Button));
    ASSERT_TRUE (click (a.zipButton));
    ASSERT_TRUE (pumpUntil ([&a]
                            { return ! a.zipThread.isThreadRunning() && ! a.zipProgressBar.isVisible(); }));
    pump (100);

    const auto text = a.zipResultText.getText();
    EXPECT_EQ (a.zipThread.getLastOutcome(), ZipJobOutcome::checkFailed);
    EXPECT_TRUE (a.zipResultText.isShowing());
    EXPECT_EQ (a.zipResultText.findColour (juce::TextEditor::textColourId), kOrange);
    EXPECT_TRUE (text.contains ("PinnavoxCalibration.wav is not a 16-bit stereo recording at 48000 Hz.")) << text;
    EXPECT_TRUE (text.contains ("The archive has been deleted")) << text;
    EXPECT_FALSE (text.contains ("have been zipped into")) << text;
    EXPECT_FALSE (documents.getChildFile ("PinnavoxMeasurement.zip").exists());
}

// An HRTF that cannot be made says why in orange where its result goes,
// leaves no file behind, and hands the step back: before the job starts (a
// file is missing) and when the extraction refuses what it was given (a
// log of one line that no tracker wrote).
TEST_F (WizardPanelTest, AnHrtfThatCannotBeMadeSaysWhyAndLeavesNothing)
{
    if (! showInWindow())
        GTEST_SKIP() << "no display to open a window on";

    auto a = access();
    ASSERT_TRUE (writeTestWav (documents.getChildFile ("PinnavoxMeasurement.wav"), 48000, 440.0));
    ASSERT_TRUE (documents.getChildFile ("PinnavoxMeasurement.csv").replaceWithText ("1.00000, \n"));
    ASSERT_TRUE (saveTrackerSettings (documents.getChildFile ("HeadTrackerSettings.csv")));

    const struct
    {
        const char* name;
        bool withSystemResponse;
        juce::String expectedStart;
    } cases[] = {
        { "no system response", false, WizardTexts::calibrationFileMissingText },
        { "a log the extraction refuses", true, WizardTexts::hrtfFailedText },
    };

    ASSERT_TRUE (click (a.step6Button));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        if (c.withSystemResponse)
        {
            ASSERT_TRUE (writeTestWav (documents.getChildFile ("PinnavoxCalibration.wav"), 48000, 440.0));
        }

        ASSERT_TRUE (click (a.makeHrtfButton));
        ASSERT_TRUE (pumpUntil ([&a]
                                { return ! a.hrtfJobPending; },
                                30000));
        pump (100);

        const auto text = a.hrtfResultText.getText();
        EXPECT_TRUE (a.hrtfResultText.isShowing());
        EXPECT_EQ (a.hrtfResultText.findColour (juce::TextEditor::textColourId), kOrange);
        EXPECT_TRUE (text.startsWith (c.expectedStart)) << text;
        EXPECT_TRUE (text == c.expectedStart || text.length() > c.expectedStart.length() + 20)
            << "a reason, not only the word that it failed: " << text;
        EXPECT_FALSE (a.hrtfPicture.isVisible());
        EXPECT_FALSE (a.hrtfProgressBar.isVisible());
        EXPECT_TRUE (a.makeHrtfButton.isEnabled());
        EXPECT_TRUE (a.zipButton.isEnabled());
        EXPECT_TRUE (stepButtonsEnabled());
        EXPECT_EQ (documents.getNumberOfChildFiles (juce::File::findFiles, "*.sofa;*.png;.*"), 0);
    }
}

#endif
