#include "AudioTestSupport.h"

#include "audio/AudioDeviceNames.h"

namespace
{
/** A device manager holding the given device types only, as the process-wide
    one holds the simulated card: the platform's own types never appear. */
class ManagerWithTypes final : public juce::AudioDeviceManager
{
public:
    explicit ManagerWithTypes (std::vector<std::unique_ptr<juce::AudioIODeviceType>> types)
    {
        for (auto& type : types)
            addAudioDeviceType (std::move (type));
    }

    ~ManagerWithTypes() override
    {
        releaseAudioDevices (*this);
    }

    // Never called while types are held, but called by JUCE when there are none.
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>&) override {}
};

std::vector<std::unique_ptr<juce::AudioIODeviceType>> cardListedAs (const juce::String& typeName, const juce::String& deviceName)
{
    std::vector<std::unique_ptr<juce::AudioIODeviceType>> types;
    types.push_back (std::make_unique<SimulatedAudioDeviceType> (true, typeName, deviceName));
    return types;
}

/** Counts the blocks it is given; nothing else. */
struct BlockCounter final : public juce::AudioIODeviceCallback
{
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const*, int, int, const juce::AudioIODeviceCallbackContext&) override { ++blocks; }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    std::atomic<int> blocks { 0 };
};
} // namespace

TEST_F (SimulatedCardTest, OpensTheCardOncePluggedInWithTheMeasurementsSettings)
{
    EXPECT_FALSE (openSoundCard (deviceManager, recorder));
    EXPECT_EQ (deviceManager.getCurrentAudioDevice(), nullptr);

    card->plugIn();
    ASSERT_TRUE (openSoundCard (deviceManager, recorder));

    auto* device = deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getTypeName(), kAudioDeviceTypeName);
    EXPECT_EQ (device->getName(), kSoundCardInputName);
    EXPECT_EQ (device->getActiveInputChannels(), juce::BigInteger (0b11));
    EXPECT_TRUE (device->getActiveOutputChannels().isZero());
    EXPECT_EQ (device->getCurrentSampleRate(), 48000.0);
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), 2048);
    EXPECT_TRUE (device->isPlaying());

    // The recorder heard the device start, and gets every block once.
    ASSERT_TRUE (recorder.startRecording (scratch.file ("rate.wav")));
    recorder.stop();
    EXPECT_EQ (wavFacts (scratch.file ("rate.wav")).sampleRate, 48000.0);

    ASSERT_TRUE (card->deliverBlocks (5));
    EXPECT_EQ (recorder.captureCount.load(), 5 * 2048);
    EXPECT_EQ (captureBuffer (1, 3 * 2048 + 7), static_cast<double> (patternSample (1, 3 * 2048 + 7)));
}

TEST (AudioDeviceSetup, RecognisesTheCardByItsExactNameUnderItsDeviceType)
{
    struct Case
    {
        const char* typeName;
        juce::String deviceName;
        bool found;
    };

    const juce::String name (kSoundCardInputName);

    const Case cases[] = {
        { kAudioDeviceTypeName, name, true },
        { kAudioDeviceTypeName, name.toLowerCase(), false },
        { kAudioDeviceTypeName, name.toUpperCase(), false },
        { kAudioDeviceTypeName, name + " ", false },
        { kAudioDeviceTypeName, " " + name, false },
        { kAudioDeviceTypeName, name.replaceFirstOccurrenceOf (" ", "  "), false },
        { kAudioDeviceTypeName, name.dropLastCharacters (1), false },
        // Where the platform lacks the card's device type, the request goes
        // to the type there is, and the name still decides.
        { "Another Audio Type", name, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.typeName) + " / \"" + c.deviceName + "\"");
        ManagerWithTypes manager (cardListedAs (c.typeName, c.deviceName));
        BlockCounter counter;

        EXPECT_EQ (openSoundCard (manager, counter), c.found);
        EXPECT_EQ (manager.getCurrentAudioDevice() != nullptr, c.found);
        manager.removeAudioCallback (&counter);
    }
}

// The manager picks the first type that lists a device as its current one;
// the set-up must choose the card's type before it opens anything, and a
// device of the same name under another type is not the card.
TEST (AudioDeviceSetup, SelectsTheCardsDeviceTypeBeforeOpening)
{
    std::vector<std::unique_ptr<juce::AudioIODeviceType>> types;
    types.push_back (std::make_unique<SimulatedAudioDeviceType> (true, "Shared Audio", kSoundCardInputName));
    types.push_back (std::make_unique<SimulatedAudioDeviceType> (true, kAudioDeviceTypeName, kSoundCardInputName));
    ManagerWithTypes manager (std::move (types));
    BlockCounter counter;

    ASSERT_TRUE (openSoundCard (manager, counter));
    EXPECT_EQ (manager.getCurrentAudioDeviceType(), kAudioDeviceTypeName);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getTypeName(), kAudioDeviceTypeName);
    manager.removeAudioCallback (&counter);
}

// With no device type at all, JUCE's initialise() reports no error although
// nothing was opened; that is no sound card.
TEST (AudioDeviceSetup, NoDeviceTypeIsNoCard)
{
    ManagerWithTypes manager ({});
    BlockCounter counter;

    EXPECT_FALSE (openSoundCard (manager, counter));
    EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr);
}
