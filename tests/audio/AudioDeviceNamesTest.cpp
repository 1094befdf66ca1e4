#include "audio/AudioDeviceNames.h"

#include <gtest/gtest.h>
#include <juce_audio_devices/juce_audio_devices.h>

// Selecting a device type the manager does not have is silently ignored, and
// the card would then be looked for among another type's devices: a type name
// off by one letter would never show as an error, only as a missing card.
TEST (AudioDeviceNames, NameADeviceTypeThisPlatformHas)
{
    juce::AudioDeviceManager manager;
    juce::StringArray typeNames;

    for (auto* type : manager.getAvailableDeviceTypes())
        typeNames.add (type->getTypeName());

    EXPECT_TRUE (typeNames.contains (kAudioDeviceTypeName))
        << kAudioDeviceTypeName << " is not among: " << typeNames.joinIntoString (", ");
}
