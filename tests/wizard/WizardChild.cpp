// wizard_child: the wizard in its window with stand-ins for its hardware,
// taking a measurement until it is killed; the end-to-end tests kill it.
//
// usage: wizard_child <home folder>
//
// The files go to the Documents folder in the given home folder. The head
// tracker streams a head that looks around at 100 Hz on a pseudo-terminal;
// the simulated sound card plays the test pattern from its first sample on
// (AudioTestPattern.h), at real time. The child selects step 4 and starts the
// measurement with the buttons, then prints, every few milliseconds, one
// line: the samples logged so far and the samples per channel the card has
// handed to the recorder. It gives up by itself after a minute, in case
// nobody kills it.

#include "../audio/AudioTestPattern.h"
#include "MainComponentTestAccess.h"

#include "audio/AudioDeviceSetup.h"
#include "audio/AudioRecords.h"
#include "demo/SimpleSignals.h"
#include "demo/SimulatedAudioDeviceType.h"
#include "tracker-simulator/PseudoTerminal.h"
#include "tracker-simulator/SimulatedTracker.h"
#include "tracker-simulator/TrackerStreamer.h"
#include "tracker/PosixSerialBackend.h"

#include <cstdio>
#include <cstdlib>

namespace
{
bool pumpUntil (const std::function<bool()>& condition)
{
    for (int i = 0; i < 1000 && ! condition(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    return condition();
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: wizard_child <home folder>\n");
        return 2;
    }

    ::setenv ("HOME", argv[1], 1);
    int result = 0;

    {
        juce::ScopedJuceInitialiser_GUI juce;

        // Held until the recording is open, so that it starts with the
        // pattern's first sample.
        auto& card = addSimulatedSoundCard (deviceManager, true);
        card.setSignal (std::make_shared<FunctionSignal> (patternSample));
        card.setBlockLimit (0);

        PseudoTerminal port;
        SimulatedTracker tracker (SimulatedTracker::lookingAround);
        TrackerStreamer streamer (port, [&tracker]
                                  { return tracker.nextLine(); });
        streamer.start();
        setSerialBackend (std::make_unique<PosixSerialBackend> ([&port]
                                                                { return std::optional<juce::StringArray> ({ port.devicePath() }); }));

        {
            MainComponent panel;
            juce::DocumentWindow window ("PinnavoxApp", juce::Colours::black, 0);
            window.setUsingNativeTitleBar (true);
            window.setContentNonOwned (&panel, false);
            window.setBounds (0, 0, 1400, 800);
            window.setVisible (true);

            MainComponentTestAccess a (panel);
            a.step4Button.triggerClick();

            if (! pumpUntil ([&a]
                             { return a.hrtfButton.isVisible(); }))
                result = 3;

            if (result == 0)
            {
                a.hrtfButton.triggerClick();

                if (! pumpUntil ([&a]
                                 { return a.recorder.isRecording(); }))
                    result = 4;
            }

            if (result == 0)
            {
                card.setSpeed (1.0);
                card.setBlockLimit (SimulatedAudioDeviceType::kNoBlockLimit);

                const auto started = juce::Time::getMillisecondCounter();

                while (juce::Time::getMillisecondCounter() - started < 60000)
                {
                    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
                    std::printf ("%u %lld\n", static_cast<unsigned> (measurementLog.sampleCount),
                                 static_cast<long long> (card.getBlocksDelivered() * kSoundCardBlockSize));
                    std::fflush (stdout);
                }
            }
        }

        streamer.stop();
        setSerialBackend (nullptr);
        releaseAudioDevices (deviceManager);
    }

    return result;
}
