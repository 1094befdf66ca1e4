#include "audio/AudioDeviceSetup.h"

#include "audio/AudioDeviceNames.h"

juce::AudioDeviceManager::AudioDeviceSetup soundCardSetup()
{
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = {};
    setup.inputDeviceName = kSoundCardInputName;
    setup.sampleRate = kSoundCardSampleRate;
    setup.bufferSize = kSoundCardBlockSize;

    // The manager opens the first N inputs, N being the inputs asked for in
    // initialise(); no outputs are asked for, so none are opened.
    setup.useDefaultInputChannels = true;
    setup.useDefaultOutputChannels = true;
    return setup;
}

bool openSoundCard (juce::AudioDeviceManager& manager, juce::AudioIODeviceCallback& recorder)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // The manager selects only among types it has already created; the
    // panel's device selector had it create them. When the type is already
    // current this does nothing; when the platform lacks it, the request
    // goes to whichever type is current.
    manager.setCurrentAudioDeviceType (kAudioDeviceTypeName, true);

    const auto setup = soundCardSetup();
    const auto error = manager.initialise (kSoundCardInputChannels, 0, nullptr, true, kPreferredDefaultDeviceName, &setup);

    // The manager also reports success when it had no device type to open a
    // device with; only an open device counts.
    if (error.isNotEmpty() || manager.getCurrentAudioDevice() == nullptr)
        return false;

    manager.addAudioCallback (&recorder);
    return true;
}

void releaseAudioDevices (juce::AudioDeviceManager& manager)
{
    manager.closeAudioDevice();

    // Asking for the list of types would create the platform's types where
    // none exist yet; the current type object is there without asking.
    while (auto* type = manager.getCurrentDeviceTypeObject())
        manager.removeAudioDeviceType (type);
}
