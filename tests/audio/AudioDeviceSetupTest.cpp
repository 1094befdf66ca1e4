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

// The exact name comes first. Where no device has it, the card is the one
// device whose name holds its product name: Windows translates the endpoint's
// part of the name, users rename it, and a second unit or another USB socket
// numbers the card. With none or several such devices nothing is opened.
TEST (AudioDeviceSetup, FindsTheCardByItsExactNameElseByItsProductName)
{
    const juce::String exact (kSoundCardInputName);
    const juce::String laptop ("Microphone (Realtek(R) Audio)");
    const juce::String headset ("Headset (Phone Hands-Free AG Audio)");

    const struct
    {
        const char* what;
        juce::StringArray listed; // the first one is the card
        juce::String opened;
    } cases[] = {
        { "the exact name", { exact, laptop }, exact },
        { "the exact name beside a second unit", { exact, "Microphone (2- USB Advanced Audio Device)" }, exact },
        { "a translated endpoint", { "Mikrofon (USB Advanced Audio Device)", laptop }, "Mikrofon (USB Advanced Audio Device)" },
        { "a renamed endpoint", { "In-ear mics (USB Advanced Audio Device)", headset }, "In-ear mics (USB Advanced Audio Device)" },
        { "a numbered unit", { "Microphone (2- USB Advanced Audio Device)", laptop }, "Microphone (2- USB Advanced Audio Device)" },
        { "the name with a blank added", { exact + " ", laptop }, exact + " " },
        { "two units, neither with the exact name", { "Mikrofon (USB Advanced Audio Device)", "Mikrofon (2- USB Advanced Audio Device)" }, {} },
        { "no card", { laptop, headset }, {} },
        { "a name that only resembles the card's", { exact.toLowerCase(), laptop }, {} },
        { "nothing at all", {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // The card is the first device listed; the others open as well, but
        // deliver nothing.
        std::vector<std::unique_ptr<juce::AudioIODeviceType>> types;
        auto card = std::make_unique<SimulatedAudioDeviceType> (! c.listed.isEmpty(), kAudioDeviceTypeName, c.listed[0]);
        card->setOtherDevices (juce::StringArray (c.listed.begin() + juce::jmin (1, c.listed.size()), juce::jmax (0, c.listed.size() - 1)), {});
        auto& cardType = *card;
        types.push_back (std::move (card));
        ManagerWithTypes manager (std::move (types));
        BlockCounter counter;

        const auto opening = tryOpenSoundCard (manager, counter);
        EXPECT_EQ (opening.isOpen(), c.opened.isNotEmpty());
        EXPECT_EQ (opening.deviceName, c.opened);

        auto* device = manager.getCurrentAudioDevice();
        EXPECT_EQ (device != nullptr ? device->getName() : juce::String(), c.opened);
        EXPECT_EQ (cardType.getDevicesOpened(), c.opened.isEmpty() ? juce::StringArray() : juce::StringArray ("input: " + c.opened));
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

// Nothing but the card's input is opened, ever: not the default output (JUCE
// opens it in exclusive mode when it selects a device type, which on Windows
// silences the player of the stimulus on the same laptop), not the laptop's
// own microphone, also not when the card is pulled out and the manager
// reopens what it can.
TEST (AudioDeviceSetup, OpensTheCardsInputAndNothingElse)
{
    const juce::StringArray otherInputs { "Microphone (Realtek(R) Audio)" };
    const juce::StringArray outputs { "Speakers (Realtek(R) Audio)", "Headphones (Phone Stereo)" };

    std::vector<std::unique_ptr<juce::AudioIODeviceType>> types;
    types.push_back (std::make_unique<SimulatedAudioDeviceType> (true, "Shared Audio", kSoundCardInputName));
    types.push_back (std::make_unique<SimulatedAudioDeviceType> (true, kAudioDeviceTypeName, kSoundCardInputName));
    auto& shared = dynamic_cast<SimulatedAudioDeviceType&> (*types[0]);
    auto& exclusive = dynamic_cast<SimulatedAudioDeviceType&> (*types[1]);
    ManagerWithTypes manager (std::move (types));
    BlockCounter counter;

    for (auto* type : { &shared, &exclusive })
        type->setOtherDevices (otherInputs, outputs);

    ASSERT_TRUE (openSoundCard (manager, counter));
    EXPECT_TRUE (manager.getCurrentAudioDevice()->getActiveOutputChannels().isZero());
    EXPECT_EQ (shared.getDevicesOpened(), juce::StringArray());
    EXPECT_EQ (exclusive.getDevicesOpened(), juce::StringArray ("input: " + juce::String (kSoundCardInputName)));

    // The card goes: the manager closes it and opens nothing in its place.
    exclusive.unplug();
    EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (exclusive.getDevicesOpened().size(), 1);

    // A second attempt finds no card, and opens nothing either.
    EXPECT_EQ (tryOpenSoundCard (manager, counter).outcome, SoundCardOpening::Outcome::notListed);
    EXPECT_EQ (shared.getDevicesOpened(), juce::StringArray());
    EXPECT_EQ (exclusive.getDevicesOpened().size(), 1);
    manager.removeAudioCallback (&counter);
}

// A card that is there but will not open, or opens at a rate or block size
// the measurement cannot use, is refused when it is opened, with its reason,
// and nothing stays open.
TEST (AudioDeviceSetup, RefusesACardThatWillNotOpenOrOpensWrongly)
{
    using Outcome = SoundCardOpening::Outcome;
    const juce::String card (kSoundCardInputName);

    const struct
    {
        const char* what;
        juce::String openError;
        juce::Array<double> rates;
        juce::Array<int> blockSizes;
        Outcome outcome;
        double rateHz;
        int blockSize;
        juce::StringArray told; // what the user's text must name
    } cases[] = {
        { "held by another program", "Couldn't open the input device!", {}, {}, Outcome::wouldNotOpen, 0.0, 0, { card, "Couldn't open the input device!" } },
        { "no 48000 Hz", {}, { 44100.0 }, {}, Outcome::wrongFormat, 44100.0, 2048, { card, "44100 Hz", "2048 samples", "48000 Hz" } },
        { "no 2048-sample blocks", {}, {}, { 256, 512, 1024 }, Outcome::wrongFormat, 48000.0, 512, { card, "48000 Hz", "blocks of 512", "2048 samples" } },
        { "opens as asked", {}, {}, {}, Outcome::opened, 48000.0, 2048, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ManagerWithTypes manager (cardListedAs (kAudioDeviceTypeName, card));
        auto& type = dynamic_cast<SimulatedAudioDeviceType&> (*manager.getAvailableDeviceTypes()[0]);
        type.setOpenError (c.openError);
        type.setFormats (c.rates, c.blockSizes);
        BlockCounter counter;

        const auto opening = tryOpenSoundCard (manager, counter);
        EXPECT_EQ (opening.outcome, c.outcome);
        EXPECT_EQ (opening.deviceName, card);
        EXPECT_EQ (opening.sampleRateHz, c.rateHz);
        EXPECT_EQ (opening.blockSize, c.blockSize);
        EXPECT_EQ (manager.getCurrentAudioDevice() != nullptr, opening.isOpen());

        const auto text = describeSoundCardProblem (opening);
        EXPECT_EQ (text.isEmpty(), opening.isOpen()) << text;

        for (const auto& part : c.told)
            EXPECT_TRUE (text.contains (part)) << part << " is not in: " << text;

        manager.removeAudioCallback (&counter);
    }
}

// What the user reads when no device, or more than one, could be the card:
// which devices there are, so that they can tell what is wrong.
TEST (AudioDeviceSetup, SaysWhichDevicesItFoundWhenItCannotTellTheCard)
{
    SoundCardOpening none;
    none.outcome = SoundCardOpening::Outcome::notListed;
    none.captureDevices = { "Microphone (Realtek(R) Audio)", "Headset (Phone Hands-Free AG Audio)" };

    SoundCardOpening several;
    several.outcome = SoundCardOpening::Outcome::severalListed;
    several.captureDevices = { "Mikrofon (USB Advanced Audio Device)", "Mikrofon (2- USB Advanced Audio Device)", "Mikrofon (Realtek(R) Audio)" };
    several.candidates = { "Mikrofon (USB Advanced Audio Device)", "Mikrofon (2- USB Advanced Audio Device)" };

    SoundCardOpening nothing;
    nothing.outcome = SoundCardOpening::Outcome::notListed;

    const struct
    {
        const SoundCardOpening& opening;
        juce::StringArray told, notTold;
    } cases[] = {
        { none, { "\"USB Advanced Audio Device\"", "- Microphone (Realtek(R) Audio)\n- Headset (Phone Hands-Free AG Audio)" }, {} },
        { several, { "Several", "- Mikrofon (USB Advanced Audio Device)\n- Mikrofon (2- USB Advanced Audio Device)" }, { "Realtek" } },
        { nothing, { "No recording device" }, {} },
    };

    for (const auto& c : cases)
    {
        const auto text = describeSoundCardProblem (c.opening);
        SCOPED_TRACE (text);

        for (const auto& part : c.told)
            EXPECT_TRUE (text.contains (part)) << part;

        for (const auto& part : c.notTold)
            EXPECT_FALSE (text.contains (part)) << part;
    }
}
