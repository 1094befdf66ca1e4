#include "demo/DemonstrationMode.h"

#include "audio/AudioDeviceNames.h"
#include "audio/AudioDeviceSetup.h"
#include "demo/SimulatedAudioDeviceType.h"
#include "demo/SyntheticRoom.h"
#include "tracker/Bridge.h"

#if ! JUCE_WINDOWS
 #include "tracker-simulator/HeadPaths.h"
 #include "tracker-simulator/PseudoTerminal.h"
 #include "tracker-simulator/TrackerStreamer.h"
 #include "tracker/PosixSerialBackend.h"
#endif

#include <algorithm>
#include <atomic>
#include <cmath>

namespace
{
constexpr const char* kDemonstrationOption = "--demo";
constexpr const char* kCheckOption = "--self-check";

/** Listens to the first blocks the card delivers, for their loudest sample. */
class StimulusProbe final : public juce::AudioIODeviceCallback
{
public:
    static constexpr int kBlocksToHear = 4; // three stimulus periods fit in every block; four blocks are 0.17 s

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                           float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        auto peak = peakLevel.load (std::memory_order_relaxed);

        for (int channel = 0; channel < numInputs; ++channel)
            if (inputs[channel] != nullptr)
                for (int i = 0; i < numSamples; ++i)
                    peak = std::max (peak, std::abs (inputs[channel][i]));

        peakLevel.store (peak, std::memory_order_relaxed);

        for (int channel = 0; channel < numOutputs; ++channel)
            if (outputs[channel] != nullptr)
                juce::FloatVectorOperations::clear (outputs[channel], numSamples);

        if (++blocks == kBlocksToHear)
            heard.signal();
    }

    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    std::atomic<float> peakLevel { 0.0f };
    std::atomic<int> blocks { 0 };
    juce::WaitableEvent heard;
};
} // namespace

bool isDemonstrationRequested (const juce::StringArray& arguments)
{
    return arguments.contains (kDemonstrationOption);
}

bool isDemonstrationCheckRequested (const juce::StringArray& arguments)
{
    return isDemonstrationRequested (arguments) && arguments.contains (kCheckOption);
}

//==============================================================================
struct DemonstrationHardware::SimulatedTrackerPort
{
#if ! JUCE_WINDOWS
    // Declaration order is construction order: the streamer, which writes to
    // the device, stops before the device closes.
    PseudoTerminal device;
    SimulatedTracker tracker { HeadPaths::followingInstructions, defaultCalibratedMagnetometer() };
    TrackerStreamer streamer { device, [this]
                               { return tracker.nextLine(); } };
#endif
};

DemonstrationHardware::DemonstrationHardware (juce::AudioDeviceManager& manager)
{
    JUCE_ASSERT_MESSAGE_THREAD

    addSimulatedSoundCard (manager, true).setSignal (std::make_shared<SyntheticRoom>());

#if ! JUCE_WINDOWS
    auto port = std::make_unique<SimulatedTrackerPort>();

    // Without a pseudo-terminal there is no simulated tracker, and the
    // machine's own serial ports stay where the discovery looks.
    if (! port->device.isOpen())
        return;

    // The serial layer's only device. Its list is read afresh at every scan,
    // as the machine's is, but holds this one port for as long as we live.
    setSerialBackend (std::make_unique<PosixSerialBackend> ([path = port->device.devicePath()]
                                                            { return std::optional<juce::StringArray> (juce::StringArray (path)); }));

    // A tracker streams from the moment it is plugged in, read or not.
    port->streamer.start();
    tracker = std::move (port);
#endif
}

DemonstrationHardware::~DemonstrationHardware()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (tracker == nullptr)
        return;

    // The serial layer closes whatever it still holds open on the simulated
    // port, and goes back to the machine's ports, before the port goes away.
    setSerialBackend (nullptr);
    tracker.reset();
}

juce::String DemonstrationHardware::getTrackerDevicePath() const
{
#if ! JUCE_WINDOWS
    if (tracker != nullptr)
        return tracker->device.devicePath();
#endif

    return {};
}

juce::String DemonstrationHardware::describe() const
{
    juce::String text;
    text << "Demonstration mode: a simulated sound card (\"" << kSoundCardInputName << "\", "
         << kAudioDeviceTypeName << ") hears the stimulus in a small dry room; ";

#if JUCE_WINDOWS
    text << "there is no simulated head tracker on Windows, so the serial ports are the machine's own.";
#else
    if (tracker != nullptr)
        text << "a simulated head tracker streams on " << getTrackerDevicePath() << ", the only serial port.";
    else
        text << "no pseudo-terminal could be had for a simulated head tracker, so the serial ports are the machine's own.";
#endif

    return text;
}

//==============================================================================
juce::StringArray DemonstrationCheck::describe() const
{
    juce::StringArray lines;
    lines.add (trackerPort.isNotEmpty() ? "Demonstration check: tracker found on " + trackerPort
                                        : juce::String ("Demonstration check: no tracker found"));

    if (soundCard.isEmpty())
        lines.add ("Demonstration check: no sound card opened");
    else
        lines.add ("Demonstration check: sound card \"" + soundCard + "\" opened, peak level "
                   + juce::String (juce::Decibels::gainToDecibels (peakLevel), 1) + " dB");

    lines.add (passed() ? "Demonstration check: passed" : "Demonstration check: FAILED");
    return lines;
}

DemonstrationCheck checkDemonstrationHardware (juce::AudioDeviceManager& manager, int probeWaitMs)
{
    JUCE_ASSERT_MESSAGE_THREAD

    DemonstrationCheck check;

    {
        // The bridge's destructor closes the port again.
        Bridge bridge;

        if (connectTracker (bridge, probeWaitMs))
            check.trackerPort = serialDevicePath (bridge.getPortIndex());
    }

    StimulusProbe probe;

    if (openSoundCard (manager, probe))
    {
        check.soundCard = manager.getCurrentAudioDevice()->getName();

        // The card's thread delivers on its own; nothing here needs the
        // message loop meanwhile.
        probe.heard.wait (1000);
        check.peakLevel = probe.peakLevel.load();

        manager.removeAudioCallback (&probe);
        manager.closeAudioDevice();
    }

    return check;
}
