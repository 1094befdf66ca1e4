#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

/*  The demonstration mode: the whole app, on simulated measurement hardware,
    for someone without the kit (a new developer, a reviewer, a user deciding
    whether to buy it). The wizard and everything it drives run unchanged and
    find the simulated devices where they look for the real ones: only which
    serial devices and which sound card exist differs.
*/

/** True when the app's command-line arguments ask for the demonstration mode
    ("--demo" among them). */
[[nodiscard]] bool isDemonstrationRequested (const juce::StringArray& arguments);

/** True when they also ask for the check of the demonstration hardware
    ("--self-check" beside "--demo"). */
[[nodiscard]] bool isDemonstrationCheckRequested (const juce::StringArray& arguments);

/** The simulated hardware of a demonstration, for the life of the process's
    wizard:

    - the simulated sound card, plugged in, in the device manager in place of
      the platform's device types, under the measurement card's type name and
      device name, its microphones hearing the reference sweep played in a
      small dry room (SyntheticRoom's defaults);
    - on POSIX systems, a head tracker streaming from power-on into a
      pseudo-terminal (a thread of this process writes its lines), whose
      device the serial layer lists as the machine's only serial port. The
      head moves as a user following the wizard does
      (HeadPaths::followingInstructions), and its magnetometer is the one the
      default calibration expects. Windows has no pseudo-terminals, so there
      the serial ports stay the machine's own.

    Being part of the process, nothing of it outlives the app, and copies of
    the app started side by side each have a tracker of their own.

    Create it before anything asks the device manager for its device types
    (before the wizard panel is built), and destroy it after the panel, whose
    tracker bridge holds the port open. The device manager owns the card.
    Message thread only. */
class DemonstrationHardware final
{
public:
    explicit DemonstrationHardware (juce::AudioDeviceManager& manager);

    /** Stops the tracker and gives the serial layer back the platform's ports. */
    ~DemonstrationHardware();

    /** The device that opens the simulated tracker's port, such as
        /dev/pts/4; empty when there is none (Windows, or no pseudo-terminal
        could be had). */
    [[nodiscard]] juce::String getTrackerDevicePath() const;

    /** One line for the user saying what is simulated. */
    [[nodiscard]] juce::String describe() const;

private:
    struct SimulatedTrackerPort;
    std::unique_ptr<SimulatedTrackerPort> tracker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DemonstrationHardware)
};

/** What checkDemonstrationHardware() found. */
struct DemonstrationCheck
{
    /** The port on which the tracker discovery found a tracker; empty when
        it found none. */
    juce::String trackerPort;

    /** The sound card the audio set-up opened; empty when it opened none. */
    juce::String soundCard;

    /** The loudest sample in the card's first blocks, full scale 1.0. */
    float peakLevel = 0.0f;

    /** Quieter than this, the microphones hear their own noise but not the
        stimulus (-40 dB). */
    static constexpr float kStimulusHeardLevel = 0.01f;

    [[nodiscard]] bool passed() const noexcept
    {
        return trackerPort.isNotEmpty() && soundCard.isNotEmpty() && peakLevel > kStimulusHeardLevel;
    }

    /** Report lines for the terminal. */
    [[nodiscard]] juce::StringArray describe() const;
};

/** Runs the tracker discovery and the sound card set-up as the wizard's
    steps do, with a tracker bridge and an audio callback of its own, and
    lets go of both again, closing the port and the device. The check that a
    demonstration's hardware is found where the wizard looks for it; run it
    before the wizard has opened either.

    Message thread only; blocks it for probeWaitMs per serial port probed,
    plus up to a second for the card's first blocks. */
[[nodiscard]] DemonstrationCheck checkDemonstrationHardware (juce::AudioDeviceManager& manager, int probeWaitMs = 2000);
