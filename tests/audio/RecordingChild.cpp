// recording_child: a process that records the test pattern from the
// simulated card, at real time, until it is killed; the crash test kills it.
//
// usage: recording_child <file.wav>
//
// After the recording has started it prints, every few milliseconds, one
// line: the number of samples per channel handed to the recorder so far.
// It gives up by itself after a minute, in case nobody kills it.

#include "AudioTestPattern.h"

#include "audio/AudioDeviceSetup.h"
#include "audio/AudioRecorder.h"
#include "audio/AudioRecords.h"
#include "demo/SimpleSignals.h"
#include "demo/SimulatedAudioDeviceType.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: recording_child <file.wav>\n");
        return 2;
    }

    int result = 0;

    {
        juce::ScopedJuceInitialiser_GUI juce;

        auto& card = addSimulatedSoundCard (deviceManager, true);
        card.setSignal (std::make_shared<FunctionSignal> (patternSample));

        // Held until the file is open, so that it starts with the signal's
        // first sample.
        card.setBlockLimit (0);

        AudioRecorder recorder;

        if (! openSoundCard (deviceManager, recorder))
            result = 3;
        else if (! recorder.startRecording (juce::File (juce::CharPointer_UTF8 (argv[1]))))
            result = 4;

        if (result == 0)
        {
            card.setSpeed (1.0);
            card.setBlockLimit (SimulatedAudioDeviceType::kNoBlockLimit);

            const auto started = juce::Time::getMillisecondCounter();

            while (juce::Time::getMillisecondCounter() - started < 60000)
            {
                std::printf ("%lld\n", static_cast<long long> (card.getBlocksDelivered() * kSoundCardBlockSize));
                std::fflush (stdout);
                juce::Thread::sleep (5);
            }

            recorder.stop();
        }

        deviceManager.removeAudioCallback (&recorder);
        releaseAudioDevices (deviceManager);
    }

    return result;
}
