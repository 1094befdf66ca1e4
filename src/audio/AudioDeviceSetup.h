#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/*  Opening the measurement sound card. The card is recognised by one fixed
    name under one device type (AudioDeviceNames.h), nothing else: no device
    list is shown and no device state is saved. Message thread only, as JUCE's
    device manager is.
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

/** The request for the card: its capture side alone, the first two inputs,
    no outputs, 48000 Hz, 2048-sample blocks. */
[[nodiscard]] juce::AudioDeviceManager::AudioDeviceSetup soundCardSetup();

/** Selects the card's device type, opens the card with soundCardSetup() and,
    if it opened, attaches `recorder` as the audio callback (the manager then
    calls its audioDeviceAboutToStart with the running device at once).
    Returns whether the card is open. On failure nothing is attached; the
    reason is not kept. Every call is a full attempt: callers that must not
    re-open a running card check first. */
[[nodiscard]] bool openSoundCard (juce::AudioDeviceManager& manager, juce::AudioIODeviceCallback& recorder);

/** Closes the open device and lets go of the device types, at shut-down
    before static objects are destroyed: no device thread then outlives the
    application, and nothing the manager created is left for the exit-time
    leak check. The manager is not to be used afterwards. */
void releaseAudioDevices (juce::AudioDeviceManager& manager);
