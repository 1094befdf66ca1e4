// The wizard with the hardware as users have it: a sound card that is there
// but cannot be used, a head tracker found among other serial devices while
// the window stays responsive, a tracker pulled out and plugged back in, and
// a graphics driver that cannot draw the head.

#include "WizardPanelFixture.h"

#include "../headview/BinauralHeadViewTestAccess.h"
#include "audio/AudioDeviceSetup.h"
#include "wizard/WizardTexts.h"

namespace
{
const juce::String kSoundCardNotFound ("The Axagon sound card is not found.\n\nPlease connect the sound card and press 'step3'.");
} // namespace

// Step 3 says why the card cannot be used, after its own text: the devices
// there are when none is the card, the system's reason when it would not
// open, the rate and block size it opened with when they are wrong. Once
// the card is right, the step offers the check.
TEST_F (WizardPanelTest, StepThreeSaysWhyTheSoundCardCannotBeUsed)
{
    auto a = access();
    const juce::String laptop ("Microphone (Realtek(R) Audio)");

    const struct
    {
        const char* what;
        bool pluggedIn;
        juce::String openError;
        juce::Array<double> rates;
        juce::StringArray told;
    } cases[] = {
        { "not connected", false, {}, {}, { "No recording device with \"USB Advanced Audio Device\"", "- " + laptop } },
        { "refused by the system", true, "Couldn't open the input device!", {}, { kSoundCardInputName, "Couldn't open the input device!" } },
        { "no 48000 Hz", true, {}, { 44100.0 }, { "44100 Hz", "48000 Hz" } },
    };

    card->setOtherDevices ({ laptop }, { "Speakers (Realtek(R) Audio)" });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.pluggedIn ? card->plugIn() : card->unplug();
        card->setOpenError (c.openError);
        card->setFormats (c.rates, {});

        ASSERT_TRUE (click (a.step3Button));
        EXPECT_FALSE (a.soundCardFound);
        EXPECT_FALSE (a.checkAudioButton.isVisible());
        EXPECT_EQ (deviceManager.getCurrentAudioDevice(), nullptr);

        const auto text = a.audioResultText.getText();
        EXPECT_TRUE (text.startsWith (kSoundCardNotFound + "\n\n")) << text;

        for (const auto& part : c.told)
            EXPECT_TRUE (text.contains (part)) << part << " is not in: " << text;
    }

    card->setOpenError ({});
    card->setFormats ({}, {});
    ASSERT_TRUE (click (a.step3Button));
    EXPECT_TRUE (a.soundCardFound);
    EXPECT_TRUE (a.checkAudioButton.isVisible());

    // Neither the laptop's microphone nor its speakers were ever opened.
    for (const auto& opened : card->getDevicesOpened())
        EXPECT_EQ (opened, "input: " + juce::String (kSoundCardInputName));
}

#if ! JUCE_WINDOWS
/** The wizard with serial devices on pseudo-terminals: the tracker, and a
    device that prints something else. */
class WizardTrackerTest : public WizardPanelTest
{
protected:
    void SetUp() override
    {
        WizardPanelTest::SetUp();
        ASSERT_TRUE (otherDevice.write ("hello,world\r\nhello,world\r\n"));
    }

    void TearDown() override
    {
        WizardPanelTest::TearDown();
        tracker.reset();
    }

    void plugInTracker (TrackerOnPseudoTerminal::Path path = TrackerOnPseudoTerminal::still)
    {
        tracker = std::make_unique<TrackerOnPseudoTerminal> (std::move (path));
    }

    PseudoTerminal otherDevice;
    std::unique_ptr<TrackerOnPseudoTerminal> tracker;
};

// The search runs beside the message loop: while it probes, the step says
// which port it is trying, and the window goes on handling messages. Its
// result is the step's: the calibration button once the tracker is found.
TEST_F (WizardTrackerTest, StepTwoShowsWhichPortItTriesWhileTheWindowGoesOn)
{
    auto a = access();
    a.setTrackerProbeWaitMs (400);
    plugInTracker();
    portPaths = { otherDevice.devicePath(), tracker->devicePath() };

    a.step2Button.triggerClick();
    ASSERT_TRUE (pumpUntil ([&a]
                            { return a.trackerMissingText.getText().contains ("(1 of 2)"); }));
    EXPECT_TRUE (a.trackerMissingText.isVisible());
    EXPECT_FALSE (a.calibrationButton.isVisible());
    EXPECT_EQ (a.trackerMissingText.getText(),
               juce::String (WizardTexts::trackerSearchText) + "\n\nTrying " + otherDevice.devicePath() + " (1 of 2).");

    // A message posted now is handled while the search still runs.
    auto handled = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([handled]
                                     { *handled = true; });
    ASSERT_TRUE (pumpUntil ([handled]
                            { return *handled; }));
    EXPECT_TRUE (a.isLookingForTracker());

    ASSERT_TRUE (pumpUntil ([&a]
                            { return a.trackerMissingText.getText().contains ("(2 of 2)"); }));
    EXPECT_TRUE (a.trackerMissingText.getText().contains (tracker->devicePath()));

    ASSERT_TRUE (pumpUntil ([&a]
                            { return ! a.isLookingForTracker(); }));
    EXPECT_TRUE (a.bridge.isConnected());
    EXPECT_TRUE (a.calibrationButton.isVisible());
    EXPECT_TRUE (a.step2Text.isVisible());
    EXPECT_FALSE (a.trackerMissingText.isVisible());
}

// A tracker pulled out ends the calibration run that needs it, and the step
// says what happened; plugged back in, 'step 2' finds it again.
TEST_F (WizardTrackerTest, AnUnpluggedTrackerIsToldAndFoundAgainOncePluggedBack)
{
    auto a = access();
    a.setTrackerProbeWaitMs (300);
    plugInTracker (TrackerOnPseudoTerminal::turningEverywhere);
    portPaths = { tracker->devicePath() };

    ASSERT_TRUE (click (a.step2Button));
    ASSERT_TRUE (a.bridge.isConnected());
    ASSERT_TRUE (click (a.calibrationButton));
    ASSERT_TRUE (pumpUntil ([]
                            { return magnetometerCapture.sampleCount.load() > 20; }));

    tracker.reset();
    ASSERT_TRUE (pumpUntil ([&a]
                            { return ! a.calibrationButton.getToggleState() && a.trackerMissingText.isVisible(); }));
    EXPECT_FALSE (a.bridge.isConnected());
    EXPECT_FALSE (magnetometerCapture.collecting.load());
    EXPECT_TRUE (stepButtonsEnabled());
    EXPECT_FALSE (a.calibrationButton.isVisible());
    EXPECT_FALSE (a.step2Text.isVisible());
    EXPECT_EQ (a.trackerMissingText.getText(),
               "The head tracker was disconnected.\n\nPlug it back in, then press 'step 2' to find it again.");

    plugInTracker();
    portPaths = { tracker->devicePath() };
    ASSERT_TRUE (click (a.step2Button));
    EXPECT_TRUE (a.bridge.isConnected());
    EXPECT_TRUE (a.calibrationButton.isVisible());
    EXPECT_FALSE (a.trackerMissingText.isVisible());
}

// On a driver without OpenGL 2 the head view shows a text instead of the
// head, and a measurement runs as on any other laptop.
TEST_F (WizardTrackerTest, WithoutOpenGL2TheMeasurementStillRuns)
{
    auto a = access();
    BinauralHeadViewTestAccess::standForADriverWithoutOpenGL2 (a.headView);

    if (! showInWindow())
        GTEST_SKIP() << "no display to open a window on";

    a.setTrackerProbeWaitMs (300);
    plugInTracker();
    portPaths = { tracker->devicePath() };
    plugInCard (std::make_shared<SilentSignal>());

    ASSERT_TRUE (click (a.step4Button));
    ASSERT_TRUE (a.hrtfButton.isShowing());
    ASSERT_TRUE (pumpUntil ([&a]
                            { return ! a.headView.canDrawTheHead(); }));

    ASSERT_TRUE (click (a.hrtfButton));
    ASSERT_TRUE (pumpUntil ([&a]
                            { return measurementLog.sampleCount >= 50 && a.headView.getCoveragePointCount() >= 2; }));
    ASSERT_TRUE (click (a.hrtfButton));
    EXPECT_FALSE (a.recorder.isRecording());
    EXPECT_GT (documents.getChildFile ("PinnavoxMeasurement.wav").getSize(), 1024);
    EXPECT_GE (documents.getChildFile ("PinnavoxMeasurement.csv").getSize(), 50);
}
#endif
