#include "audio/AudioDeviceSetup.h"

namespace
{
/** Makes the card's device type the manager's current one without opening
    anything. When it selects a type, JUCE opens that type's default devices
    for as many channels as were last asked for, and until initialise() has
    been told otherwise that is two outputs: the default output, taken in
    exclusive mode, which silences whatever plays there (the stimulus, if
    the laptop plays it). Asking first for no channels of no named device
    closes what is open and opens nothing, and leaves the type selection
    nothing to open either. Nothing is kept as a chosen device either: the
    manager would otherwise reopen it by itself when the card disappears. */
void selectSoundCardDeviceType (juce::AudioDeviceManager& manager)
{
    if (manager.getCurrentAudioDeviceType() == kAudioDeviceTypeName)
        return;

    const auto& types = manager.getAvailableDeviceTypes();
    const auto known = std::any_of (types.begin(), types.end(), [] (const juce::AudioIODeviceType* type)
                                    { return type->getTypeName() == kAudioDeviceTypeName; });

    // Without the card's type the request goes to whichever type is current.
    if (! known)
        return;

    const juce::AudioDeviceManager::AudioDeviceSetup noDevices;
    manager.initialise (0, 0, nullptr, false, {}, &noDevices);
    manager.setCurrentAudioDeviceType (kAudioDeviceTypeName, false);
}

juce::String bulletList (const juce::StringArray& names)
{
    juce::StringArray lines;

    for (const auto& name : names)
        lines.add ("- " + name);

    return lines.joinIntoString ("\n");
}
} // namespace

juce::AudioDeviceManager::AudioDeviceSetup soundCardSetup (const juce::String& inputDeviceName)
{
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = {};
    setup.inputDeviceName = inputDeviceName;
    setup.sampleRate = kSoundCardSampleRate;
    setup.bufferSize = kSoundCardBlockSize;

    // The manager opens the first N inputs, N being the inputs asked for in
    // initialise(); no outputs are asked for, so none are opened.
    setup.useDefaultInputChannels = true;
    setup.useDefaultOutputChannels = true;
    return setup;
}

SoundCardChoice chooseSoundCardInput (const juce::StringArray& captureDevices)
{
    if (captureDevices.contains (kSoundCardInputName))
        return { kSoundCardInputName, { kSoundCardInputName } };

    // Case as the card reports it: a name that merely resembles the product
    // name is some other device.
    SoundCardChoice choice;

    for (const auto& name : captureDevices)
        if (name.contains (kSoundCardProductName))
            choice.candidates.addIfNotAlreadyThere (name);

    if (choice.candidates.size() == 1)
        choice.name = choice.candidates[0];

    return choice;
}

SoundCardOpening tryOpenSoundCard (juce::AudioDeviceManager& manager, juce::AudioIODeviceCallback& recorder)
{
    JUCE_ASSERT_MESSAGE_THREAD

    selectSoundCardDeviceType (manager);

    SoundCardOpening opening;
    auto* type = manager.getCurrentDeviceTypeObject();

    if (type == nullptr)
        return opening;

    opening.captureDevices = type->getDeviceNames (true);
    const auto choice = chooseSoundCardInput (opening.captureDevices);

    if (choice.name.isEmpty())
    {
        opening.candidates = choice.candidates;
        opening.outcome = choice.candidates.isEmpty() ? SoundCardOpening::Outcome::notListed
                                                      : SoundCardOpening::Outcome::severalListed;
        return opening;
    }

    opening.deviceName = choice.name;
    const auto setup = soundCardSetup (choice.name);
    const auto error = manager.initialise (kSoundCardInputChannels, 0, nullptr, false, kPreferredDefaultDeviceName, &setup);
    auto* device = manager.getCurrentAudioDevice();

    if (error.isNotEmpty() || device == nullptr)
    {
        // The manager reports no error when it had no device type to open
        // a device with; that is no card either.
        opening.outcome = error.isNotEmpty() ? SoundCardOpening::Outcome::wouldNotOpen : SoundCardOpening::Outcome::notListed;
        opening.error = error;
        return opening;
    }

    // The manager settles for the rate and block size nearest to what was
    // asked when the device lacks them. The analysis and the archive take
    // 48000 Hz only; a recording at another rate would be refused after the
    // fact, a quarter of an hour later.
    opening.sampleRateHz = device->getCurrentSampleRate();
    opening.blockSize = device->getCurrentBufferSizeSamples();

    if (opening.sampleRateHz != kSoundCardSampleRate || opening.blockSize != kSoundCardBlockSize)
    {
        manager.closeAudioDevice();
        opening.outcome = SoundCardOpening::Outcome::wrongFormat;
        return opening;
    }

    manager.addAudioCallback (&recorder);
    opening.outcome = SoundCardOpening::Outcome::opened;
    return opening;
}

bool openSoundCard (juce::AudioDeviceManager& manager, juce::AudioIODeviceCallback& recorder)
{
    return tryOpenSoundCard (manager, recorder).isOpen();
}

juce::String describeSoundCardProblem (const SoundCardOpening& opening)
{
    const auto product = juce::String ("\"") + kSoundCardProductName + "\"";
    juce::String text;

    switch (opening.outcome)
    {
        case SoundCardOpening::Outcome::opened:
            return {};

        case SoundCardOpening::Outcome::notListed:
            if (opening.captureDevices.isEmpty())
                return "No recording device is connected at all.";

            return "No recording device with " + product + " in its name is connected. The recording devices found are:\n"
                + bulletList (opening.captureDevices);

        case SoundCardOpening::Outcome::severalListed:
            text << "Several recording devices have " << product << " in their name, so the app cannot tell which one to use:\n"
                 << bulletList (opening.candidates) << "\n\nConnect only the sound card of the measurement kit";
#if JUCE_WINDOWS
            text << ", or rename its microphone to \"Microphone\" in Windows' sound settings (Sound, Recording, Properties), so that it reads \""
                 << kSoundCardInputName << "\"";
#endif
            return text + ".";

        case SoundCardOpening::Outcome::wouldNotOpen:
            text << "The sound card \"" << opening.deviceName << "\" is connected, but it could not be opened: "
                 << opening.error.trim() << "\n\n";
#if JUCE_WINDOWS
            text << "Windows refuses it when microphone access is switched off (Settings, Privacy, Microphone: "
                    "let desktop apps access your microphone), when the card does not allow exclusive use "
                    "(Sound settings, Recording, the card's Properties, Advanced: allow applications to take exclusive control of this device), "
                    "and while another program is using it (close that program).";
#else
            text << "This happens while another program is using it (close that program), "
                    "or when your account may not use sound devices.";
#endif
            return text;

        case SoundCardOpening::Outcome::wrongFormat:
            return "The sound card \"" + opening.deviceName + "\" opened at " + juce::String (juce::roundToInt (opening.sampleRateHz))
                + " Hz with blocks of " + juce::String (opening.blockSize) + " samples, but the measurement needs "
                + juce::String (juce::roundToInt (kSoundCardSampleRate)) + " Hz with blocks of " + juce::String (kSoundCardBlockSize)
                + " samples, so it was closed again. Check that it is the sound card of the measurement kit, connected directly to the laptop.";
    }

    return text;
}

void releaseAudioDevices (juce::AudioDeviceManager& manager)
{
    manager.closeAudioDevice();

    // Asking for the list of types would create the platform's types where
    // none exist yet; the current type object is there without asking.
    while (auto* type = manager.getCurrentDeviceTypeObject())
        manager.removeAudioDeviceType (type);
}
