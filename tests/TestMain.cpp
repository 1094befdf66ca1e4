#include "audio/AudioDeviceSetup.h"
#include "audio/AudioRecords.h"
#include "demo/SimulatedAudioDeviceType.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#if ! JUCE_WINDOWS
 #include <cstdlib>
 #include <string>
#endif

int main (int argc, char** argv)
{
    juce::File scratchHome;

#if ! JUCE_WINDOWS
    // The panel and the settings code write to the user's Documents folder.
    // ctest points HOME at the build tree's test-home; each test program
    // then works in a scratch folder of its own inside it, so that programs
    // ctest runs side by side never share a file. Run by hand, a program
    // makes its scratch folder in /tmp: the real user's files are never
    // touched either way.
    const auto* home = std::getenv ("HOME");
    auto scratch = home != nullptr && juce::String (home).contains ("test-home") ? std::string (home) + "/run-XXXXXX"
                                                                                 : std::string ("/tmp/pinnavox-test-home-XXXXXX");

    if (::mkdtemp (scratch.data()) == nullptr)
        return 1;

    ::setenv ("HOME", scratch.c_str(), 1);
    scratchHome = juce::File (scratch);
    scratchHome.getChildFile ("Documents").createDirectory();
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
