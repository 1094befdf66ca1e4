#include "demo/DemonstrationMode.h"

#include "audio/AudioDeviceNames.h"
#include "audio/AudioDeviceSetup.h"
#include "tracker/Bridge.h"

#include <gtest/gtest.h>

#if ! JUCE_WINDOWS

// The wizard's own discovery and audio set-up, unchanged, find the simulated
// hardware, and they still do after the demonstration's check has used and
// released it. Afterwards nothing of it is left.
TEST (DemonstrationHardware, IsFoundWhereTheWizardLooks)
{
    // A device manager of its own: the test programs' one already has a card.
    juce::AudioDeviceManager manager;
    juce::String trackerPath;

    {
        DemonstrationHardware hardware (manager);
        trackerPath = hardware.getTrackerDevicePath();
        ASSERT_TRUE (trackerPath.isNotEmpty()) << "no pseudo-terminal";
        EXPECT_TRUE (hardware.describe().contains (trackerPath));

        const auto check = checkDemonstrationHardware (manager, 300);
        EXPECT_EQ (check.trackerPort, trackerPath);
        EXPECT_EQ (check.soundCard, kSoundCardInputName);
        EXPECT_GT (check.peakLevel, DemonstrationCheck::kStimulusHeardLevel) << "the card delivered no stimulus";
        EXPECT_TRUE (check.passed());
        EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr) << "the check leaves the card closed";

        Bridge bridge;
        EXPECT_TRUE (connectTracker (bridge, 300));
        EXPECT_EQ (serialDevicePath (bridge.getPortIndex()), trackerPath);

        struct : juce::AudioIODeviceCallback
        {
            void audioDeviceIOCallbackWithContext (const float* const*, int, float* const*, int, int, const juce::AudioIODeviceCallbackContext&) override {}
            void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
            void audioDeviceStopped() override {}
        } recorder;

        EXPECT_TRUE (openSoundCard (manager, recorder));
        manager.removeAudioCallback (&recorder);
        manager.closeAudioDevice();
    }

    EXPECT_FALSE (juce::File (trackerPath).exists()) << "the pseudo-terminal outlived the demonstration";

    scanSerialPorts();
    EXPECT_TRUE (serialDevicePath (0) != trackerPath) << "the serial layer still lists the simulated port";
}

#endif
