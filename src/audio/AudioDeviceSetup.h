#pragma once

#include "audio/AudioDeviceNames.h"

#include <juce_audio_devices/juce_audio_devices.h>

/*  Opening the measurement sound card. The card is looked for under one
    device type, by its exact name first and then by its product name
    (AudioDeviceNames.h); no device state is saved. Nothing but the card's
    input is ever opened: no output, and no other input in its place. Message
    thread only, as JUCE's device manager is.
*/

/** The rate the whole audio subsystem assumes. */
inline constexpr double kSoundCardSampleRate = 48000.0;

/** Samples per channel in one device block: 42.7 ms at 48 kHz. */
inline constexpr int kSoundCardBlockSize = 2048;

/** The card's first two inputs: the left and the right in-ear microphone. */
inline constexpr int kSoundCardInputChannels = 2;

/** What the device manager is given as its preferred default device. It
    names no device and only matters when the manager falls back to its own
    defaults. */
inline constexpr const char* kPreferredDefaultDeviceName = "dit is niet nodig";

/** The request for the card listed as `inputDeviceName`: its capture side
    alone, the first two inputs, no outputs, 48000 Hz, 2048-sample blocks. */
[[nodiscard]] juce::AudioDeviceManager::AudioDeviceSetup soundCardSetup (const juce::String& inputDeviceName = kSoundCardInputName);

/** Which of a device type's capture devices is the card. */
struct SoundCardChoice
{
    /** The card's name in the list; empty when none or several could be it. */
    juce::String name;

    /** The devices that could be the card: none, the one chosen, or several. */
    juce::StringArray candidates;
};

/** The device named exactly kSoundCardInputName; failing that, the one device
    whose name holds kSoundCardProductName (a translated or renamed endpoint,
    a second unit). With none or several such devices, no choice. */
[[nodiscard]] SoundCardChoice chooseSoundCardInput (const juce::StringArray& captureDevices);

/** How an attempt to open the card ended. */
struct SoundCardOpening
{
    enum class Outcome
    {
        opened,
        notListed, // no capture device is the card
        severalListed, // more than one could be
        wouldNotOpen, // listed, but the device refused to open
        wrongFormat // opened, but not at 48000 Hz in 2048-sample blocks: closed again
    };

    Outcome outcome = Outcome::notListed;

    /** The card's name in the device list, when it was told apart. */
    juce::String deviceName;

    /** The capture devices the card's device type lists. */
    juce::StringArray captureDevices;

    /** The devices that could be the card, when several could. */
    juce::StringArray candidates;

    /** The device's own reason, when it would not open. */
    juce::String error;

    /** The rate and block size it opened with, when they were wrong. */
    double sampleRateHz = 0.0;
    int blockSize = 0;

    [[nodiscard]] bool isOpen() const noexcept { return outcome == Outcome::opened; }
};

/** Selects the card's device type, finds the card among its capture devices
    (chooseSoundCardInput()), opens it with soundCardSetup() and, if it runs
    at 48000 Hz in 2048-sample blocks, attaches `recorder` as the audio
    callback (the manager then calls its audioDeviceAboutToStart with the
    running device at once). A card that opened at another rate or block size
    is closed again: its recordings would be of no use. On failure nothing is
    attached and nothing is left open. Every call is a full attempt: callers
    that must not re-open a running card check first. */
[[nodiscard]] SoundCardOpening tryOpenSoundCard (juce::AudioDeviceManager& manager, juce::AudioIODeviceCallback& recorder);

/** tryOpenSoundCard(), for callers that need no reason: whether the card is open. */
[[nodiscard]] bool openSoundCard (juce::AudioDeviceManager& manager, juce::AudioIODeviceCallback& recorder);

/** What went wrong, for the user, in a few plain sentences to put after the
    sound-card-not-found text; empty for a card that opened. */
[[nodiscard]] juce::String describeSoundCardProblem (const SoundCardOpening& opening);

/** Closes the open device and lets go of the device types, at shut-down
    before static objects are destroyed: no device thread then outlives the
    application, and nothing the manager created is left for the exit-time
    leak check. The manager is not to be used afterwards. */
void releaseAudioDevices (juce::AudioDeviceManager& manager);
