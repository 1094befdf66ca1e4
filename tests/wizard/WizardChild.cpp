// wizard_child: the wizard in its window with stand-ins for its hardware,
// taking a measurement until it is killed; the end-to-end tests kill it.
//
// usage: wizard_child <home folder> [activity to close the window in]
//
// The files go to the Documents folder in the given home folder. The head
// tracker streams a head that looks around at 100 Hz on a pseudo-terminal;
// the simulated sound card plays the test pattern from its first sample on
// (AudioTestPattern.h), at real time. The child selects step 4 and starts the
// measurement with the buttons, then prints, every few milliseconds, one
// line: the samples logged so far and the samples per channel the card has
// handed to the recorder. It gives up by itself after a minute, in case
// nobody kills it.
//
// Given an activity (calibration, audioCheck, measurement, systemResponse,
// packaging or hrtf), it starts that one from its buttons instead, lets it run for a
// moment, prints "closing" and closes its window as the app's shut-down does:
// the window and its panel go, then the devices. For packaging, it first
// puts a whole measurement's three files in the Documents folder; for the
// HRTF, a short simulated measurement of a head.

#include "../audio/AudioTestPattern.h"
#include "MainComponentTestAccess.h"

#include "audio/AudioDeviceSetup.h"
#include "audio/AudioRecords.h"
#include "demo/SimpleSignals.h"
#include "demo/SimulatedAudioDeviceType.h"
#include "measurement-simulator/SimulatedMeasurement.h"
#include "tracker-simulator/PseudoTerminal.h"
#include "tracker-simulator/SimulatedTracker.h"
#include "tracker-simulator/TrackerStreamer.h"
#include "tracker/PosixSerialBackend.h"

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace
{
bool pumpUntil (const std::function<bool()>& condition)
{
    for (int i = 0; i < 1000 && ! condition(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    return condition();
}

/** The test pattern as a 48 kHz 16-bit stereo WAV, ten seconds at a time. */
void writeRecording (const juce::File& file, int tensOfSeconds)
{
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 2, 16, {}, 0));

    if (writer == nullptr)
        return;

    stream.release();
    juce::AudioBuffer<float> pattern (2, 480000);

    for (juce::int64 start = 0; start < tensOfSeconds * pattern.getNumSamples(); start += pattern.getNumSamples())
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < pattern.getNumSamples(); ++i)
                pattern.setSample (c, i, patternSample (c, start + i));

        writer->writeFromAudioSampleBuffer (pattern, 0, pattern.getNumSamples());
    }
}

void writeResultsToPackage (const juce::File& documents)
{
    // A whole 15-minute measurement: many seconds to deflate, far more than
    // the window may take to close.
    documents.createDirectory();
    writeRecording (documents.getChildFile ("PinnavoxMeasurement.wav"), 90);
    writeRecording (documents.getChildFile ("PinnavoxCalibration.wav"), 3);

    juce::String log;

    for (int i = 0; i < 1000; ++i)
        log << i << ".00000, 0.00000, 0.00000, 0.00000, 0.00000, 0.00000, 0.00000, 0.00000, 0.00000, 0.00000, \n";

    documents.getChildFile ("PinnavoxMeasurement.csv").replaceWithText (log);
}

/** A short measurement of a spherical head, its four files as the app
    writes them, for the HRTF to be made from. */
bool writeMeasurementOfAHead (const juce::File& documents)
{
    documents.createDirectory();
    HrtfInputFiles files;
    return writeShortMeasurementOfAHead (documents, files).wasOk();
}

/** Clicks a button once it is visible and enabled; false if it never is. */
bool clickWhenShown (juce::Button& button)
{
    if (! pumpUntil ([&button]
                     { return button.isVisible() && button.isEnabled(); }))
        return false;

    button.triggerClick();
    return true;
}

/** Starts the activity from its step's buttons and lets it run a while.
    Returns 0, or the exit code for an activity that did not start. */
int runActivity (MainComponentTestAccess& a, const juce::String& activity)
{
    struct Route
    {
        const char* activity;
        juce::Button& step;
        juce::Button& action;
        std::function<bool()> running;
    };

    const Route routes[] = {
        { "calibration", a.step2Button, a.calibrationButton, [&a]
          { return a.calibrationButton.getToggleState(); } },
        { "audioCheck", a.step3Button, a.checkAudioButton, [&a]
          { return a.checkAudioButton.getToggleState(); } },
        { "measurement", a.step4Button, a.hrtfButton, [&a]
          { return a.recorder.isRecording() && measurementLog.sampleCount > 50; } },
        { "systemResponse", a.step5Button, a.systemCalibrationButton, [&a]
          { return a.recorder.isRecording(); } },
        // A small job may be done before the first look: closing then still
        // comes while its report is pending.
        { "packaging", a.step6Button, a.zipButton, [&a]
          { return a.zipThread.isThreadRunning() || a.zipThread.getLastOutcome() != ZipJobOutcome::none; } },
        { "hrtf", a.step6Button, a.makeHrtfButton, [&a]
          { return a.hrtfJobPending; } },
    };

    for (const auto& route : routes)
    {
        if (activity != route.activity)
            continue;

        if (! clickWhenShown (route.step) || ! clickWhenShown (route.action))
            return 3;

        if (! pumpUntil (route.running))
            return 4;

        // Packaging and the HRTF are closed at once, while their threads still write.
        if (activity != "packaging" && activity != "hrtf")
            juce::MessageManager::getInstance()->runDispatchLoopUntil (500);

        return 0;
    }

    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2 && argc != 3)
    {
        std::fprintf (stderr, "usage: wizard_child <home folder> [activity]\n");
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

        const juce::String activity = argc > 2 ? argv[2] : "";

        if (activity == "packaging")
            writeResultsToPackage (juce::File (argv[1]).getChildFile ("Documents"));

        if (activity == "hrtf" && ! writeMeasurementOfAHead (juce::File (argv[1]).getChildFile ("Documents")))
            return 5;

        if (activity.isNotEmpty())
        {
            card.setSpeed (1.0);
            card.setBlockLimit (SimulatedAudioDeviceType::kNoBlockLimit);
        }

        {
            MainComponent panel;
            // Not titled as the app: the smoke test, which may run meanwhile, looks
            // for the app's window by its title.
            juce::DocumentWindow window ("wizard_child", juce::Colours::black, 0);
            window.setUsingNativeTitleBar (true);
            window.setContentNonOwned (&panel, false);
            window.setBounds (0, 0, 1400, 800);
            window.setVisible (true);

            MainComponentTestAccess a (panel);

            if (activity.isNotEmpty())
            {
                result = runActivity (a, activity);
                std::printf ("closing\n");
                std::fflush (stdout);
            }
            else
            {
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
        }

        streamer.stop();
        setSerialBackend (nullptr);
        releaseAudioDevices (deviceManager);
    }

    return result;
}
