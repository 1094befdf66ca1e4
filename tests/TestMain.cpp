#include "audio/AudioDeviceSetup.h"
#include "audio/AudioRecords.h"
#include "demo/SimulatedAudioDeviceType.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#if ! JUCE_WINDOWS
 #include <cstdlib>
#endif

int main (int argc, char** argv)
{
    juce::File scratchHome;

#if ! JUCE_WINDOWS
    // The panel and the settings code write to the user's Documents folder.
    // ctest points HOME at a scratch folder; run by hand, the tests make one
    // of their own, so the real user's files are never touched.
    const auto* home = std::getenv ("HOME");

    if (home == nullptr || ! juce::String (home).contains ("test-home"))
    {
        char scratch[] = "/tmp/pinnavox-test-home-XXXXXX";

        if (::mkdtemp (scratch) == nullptr)
            return 1;

        ::setenv ("HOME", scratch, 1);
        scratchHome = juce::File (scratch);
    }
#endif

    int result = 0;

    {
        // One message thread and the GUI subsystems for the whole run, as the app has.
        juce::ScopedJuceInitialiser_GUI juce;

        // The process-wide device manager gets the simulated sound card
        // before anything asks it for device types, so no test touches the
        // machine's sound system. It starts unplugged; tests plug it in.
        addSimulatedSoundCard (deviceManager, false);

        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();

        releaseAudioDevices (deviceManager);
    }

    if (scratchHome != juce::File())
        scratchHome.deleteRecursively();

    return result;
}
