#include "demo/SimulatedAudioDeviceType.h"

#include <atomic>
#include <utility>

struct SimulatedAudioDeviceType::Card
{
    std::atomic<bool> pluggedIn { false };
    std::atomic<double> speed { 1.0 };
    std::atomic<juce::int64> blockLimit { kNoBlockLimit };
    std::atomic<juce::int64> blocksDelivered { 0 };

    // A control changed: a waiting device thread looks again.
    juce::WaitableEvent wake;

    // A block went out: a waiting test looks again.
    juce::WaitableEvent delivered;

    // Message thread only; a device takes its own copies when it starts.
    std::shared_ptr<SimulatedSignal> signal;
    SimulatedAudioDeviceType::ConsumerReady consumerReady;

    // Message thread only, read as a device opens.
    juce::String openError;
    juce::Array<double> sampleRates;
    juce::Array<int> blockSizes;

    // Message thread only: what the type's devices opened, oldest first.
    juce::StringArray devicesOpened;
};

namespace
{
using Card = SimulatedAudioDeviceType::Card;

const juce::Array<double> kDefaultSampleRates { 44100.0, 48000.0 };
const juce::Array<int> kDefaultBlockSizes { 256, 512, 1024, 2048, 4096 };

/** A device of the simulated type: the card's capture device, or one of the
    other devices the type lists, or an output and an input together. The
    manager opens, starts, stops and closes it on the message thread; the
    card's device has a thread of its own that plays the card's signal into
    the callback. The other devices deliver nothing. */
class SimulatedAudioDevice final : public juce::AudioIODevice
    , private juce::Thread
{
public:
    SimulatedAudioDevice (const juce::String& inputDeviceName, const juce::String& outputDeviceName, bool isTheCard,
                          const juce::String& cardTypeName, std::shared_ptr<Card> cardToUse)
        : AudioIODevice (inputDeviceName.isNotEmpty() ? inputDeviceName : outputDeviceName, cardTypeName)
        , Thread ("Simulated sound card")
        , card (std::move (cardToUse))
        , inputName (inputDeviceName)
        , outputName (outputDeviceName)
        , cardInput (isTheCard)
    {
    }

    ~SimulatedAudioDevice() override
    {
        close();
    }

    juce::StringArray getOutputChannelNames() override
    {
        return outputName.isNotEmpty() ? juce::StringArray { "Left", "Right" } : juce::StringArray();
    }

    juce::StringArray getInputChannelNames() override
    {
        return inputName.isNotEmpty() ? juce::StringArray { "Input 1", "Input 2" } : juce::StringArray();
    }

    juce::Array<double> getAvailableSampleRates() override
    {
        return cardInput && ! card->sampleRates.isEmpty() ? card->sampleRates : kDefaultSampleRates;
    }

    juce::Array<int> getAvailableBufferSizes() override
    {
        return cardInput && ! card->blockSizes.isEmpty() ? card->blockSizes : kDefaultBlockSizes;
    }

    // Not the measurement's block size, so that a set-up that forgets to ask
    // for it gets something else.
    int getDefaultBufferSize() override { return 512; }

    juce::String open (const juce::BigInteger& inputChannels,
                       const juce::BigInteger& outputChannels,
                       double sampleRate,
                       int bufferSizeSamples) override
    {
        close();

        if (cardInput && ! card->pluggedIn.load())
            lastError = "The sound card is not connected";
        else if (cardInput && card->openError.isNotEmpty())
            lastError = card->openError;
        else if (outputName.isEmpty() && ! outputChannels.isZero())
            lastError = "The sound card has no outputs";
        else if (! getAvailableSampleRates().contains (sampleRate))
            lastError = "The sound card cannot run at " + juce::String (sampleRate) + " Hz";
        else if (! getAvailableBufferSizes().contains (bufferSizeSamples))
            lastError = "The sound card cannot use blocks of " + juce::String (bufferSizeSamples) + " samples";
        else
            lastError.clear();

        if (lastError.isNotEmpty())
            return lastError;

        if (inputName.isNotEmpty() && ! inputChannels.isZero())
            card->devicesOpened.add ("input: " + inputName);

        if (outputName.isNotEmpty() && ! outputChannels.isZero())
            card->devicesOpened.add ("output: " + outputName);

        currentRate = sampleRate;
        blockSize = bufferSizeSamples;
        activeOutputs = outputChannels;
        activeInputs.clear();
        numActiveInputs = 0;
        microphones.setSize (kInputs, blockSize);

        for (int c = 0; c < kInputs; ++c)
        {
            if (inputChannels[c])
            {
                activeInputs.setBit (c);
                activeInputPointers[numActiveInputs++] = microphones.getReadPointer (c);
            }
        }

        opened = true;
        return {};
    }

    void close() override
    {
        stop();
        opened = false;
    }

    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (! opened || newCallback == nullptr || newCallback == callback)
            return;

        stop();

        // Only the card hears anything.
        if (cardInput)
        {
            signal = card->signal;
            consumerReady = card->consumerReady;
        }

        if (signal != nullptr)
            signal->prepare (currentRate);

        newCallback->audioDeviceAboutToStart (this);

        // Set before the thread starts, cleared after it has ended: the
        // thread reads it without a lock.
        callback = newCallback;

        if (cardInput)
            startThread (Priority::highest);
    }

    void stop() override
    {
        if (callback == nullptr)
            return;

        signalThreadShouldExit();
        card->wake.signal();
        stopThread (-1);

        auto* stoppedCallback = std::exchange (callback, nullptr);
        signal.reset();
        consumerReady = nullptr;
        stoppedCallback->audioDeviceStopped();
    }

    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return lastError; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return currentRate; }
    int getCurrentBitDepth() override { return 16; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    static constexpr int kInputs = 2;

    // Longest wait before the thread looks at the controls again.
    static constexpr int kIdleWaitMs = 20;

    // How far a device that has fallen behind its clock catches up at once:
    // a real one holds a few blocks in its buffer, no more.
    static constexpr int kMaxCatchUpBlocks = 4;

    void run() override
    {
        const auto blockPeriodMs = 1000.0 * blockSize / currentRate;
        auto nextDueMs = 0.0;
        auto pacedSpeed = 0.0; // the speed nextDueMs was counted at; 0 starts afresh
        auto disconnectReported = false;

        while (! threadShouldExit())
        {
            if (! card->pluggedIn.load())
            {
                // Nothing arrives from a card that has been pulled out. The
                // device list change makes the manager stop this device.
                if (! std::exchange (disconnectReported, true))
                    callback->audioDeviceError ("The sound card was disconnected");

                card->wake.wait (kIdleWaitMs);
                continue;
            }

            if (card->blocksDelivered.load() >= card->blockLimit.load())
            {
                pacedSpeed = 0.0;
                card->wake.wait (kIdleWaitMs);
                continue;
            }

            if (consumerReady != nullptr && ! consumerReady())
            {
                card->wake.wait (1);
                continue;
            }

            const auto speed = card->speed.load();

            if (speed > 0.0)
            {
                const auto nowMs = juce::Time::getMillisecondCounterHiRes();

                if (speed != pacedSpeed || nowMs - nextDueMs > kMaxCatchUpBlocks * blockPeriodMs / speed)
                {
                    nextDueMs = nowMs;
                    pacedSpeed = speed;
                }

                if (nowMs < nextDueMs)
                {
                    card->wake.wait (juce::jlimit (1, kIdleWaitMs, static_cast<int> (nextDueMs - nowMs)));
                    continue;
                }

                // Counted from the schedule rather than from now, so that
                // the rate stays exact on average.
                nextDueMs += blockPeriodMs / speed;
            }

            deliverBlock();
        }
    }

    void deliverBlock()
    {
        auto* const* channels = microphones.getArrayOfWritePointers();

        if (signal != nullptr)
            signal->render (channels, kInputs, blockSize);
        else
            microphones.clear();

        callback->audioDeviceIOCallbackWithContext (activeInputPointers, numActiveInputs, nullptr, 0, blockSize, {});

        card->blocksDelivered.fetch_add (1);
        card->delivered.signal();
    }

    const std::shared_ptr<Card> card;
    const juce::String inputName, outputName;
    const bool cardInput;
    std::shared_ptr<SimulatedSignal> signal;
    SimulatedAudioDeviceType::ConsumerReady consumerReady;
    juce::AudioIODeviceCallback* callback = nullptr;

    bool opened = false;
    juce::String lastError;
    double currentRate = 48000.0;
    int blockSize = 512;
    juce::BigInteger activeInputs, activeOutputs;

    juce::AudioBuffer<float> microphones;
    const float* activeInputPointers[kInputs] {};
    int numActiveInputs = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimulatedAudioDevice)
};
} // namespace

SimulatedAudioDeviceType::SimulatedAudioDeviceType (bool pluggedIn, const juce::String& type, const juce::String& name)
    : AudioIODeviceType (type)
    , card (std::make_shared<Card>())
    , deviceName (name)
{
    card->pluggedIn = pluggedIn;
}

SimulatedAudioDeviceType::~SimulatedAudioDeviceType() = default;

void SimulatedAudioDeviceType::plugIn()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (card->pluggedIn.exchange (true))
        return;

    scanForDevices();
    callDeviceChangeListeners();
}

void SimulatedAudioDeviceType::unplug()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! card->pluggedIn.exchange (false))
        return;

    card->wake.signal();
    scanForDevices();
    callDeviceChangeListeners();
}

bool SimulatedAudioDeviceType::isPluggedIn() const noexcept
{
    return card->pluggedIn.load();
}

void SimulatedAudioDeviceType::setOtherDevices (const juce::StringArray& inputs, const juce::StringArray& outputs)
{
    JUCE_ASSERT_MESSAGE_THREAD
    otherInputs = inputs;
    otherOutputs = outputs;
    scanForDevices();
    callDeviceChangeListeners();
}

void SimulatedAudioDeviceType::setOpenError (const juce::String& reason)
{
    JUCE_ASSERT_MESSAGE_THREAD
    card->openError = reason;
}

void SimulatedAudioDeviceType::setFormats (const juce::Array<double>& sampleRates, const juce::Array<int>& blockSizes)
{
    JUCE_ASSERT_MESSAGE_THREAD
    card->sampleRates = sampleRates;
    card->blockSizes = blockSizes;
}

juce::StringArray SimulatedAudioDeviceType::getDevicesOpened() const
{
    JUCE_ASSERT_MESSAGE_THREAD
    return card->devicesOpened;
}

void SimulatedAudioDeviceType::setSignal (std::shared_ptr<SimulatedSignal> signal)
{
    JUCE_ASSERT_MESSAGE_THREAD
    card->signal = std::move (signal);
}

void SimulatedAudioDeviceType::setConsumerReady (ConsumerReady ready)
{
    JUCE_ASSERT_MESSAGE_THREAD
    card->consumerReady = std::move (ready);
}

void SimulatedAudioDeviceType::setSpeed (double multipleOfRealTime) noexcept
{
    card->speed = juce::jmax (0.0, multipleOfRealTime);
    card->wake.signal();
}

void SimulatedAudioDeviceType::setBlockLimit (juce::int64 totalBlocks) noexcept
{
    card->blockLimit = totalBlocks;
    card->wake.signal();
}

bool SimulatedAudioDeviceType::deliverBlocks (int count, int timeoutMs)
{
    const auto limit = card->blockLimit.load();
    jassert (limit != kNoBlockLimit && count >= 0);

    setBlockLimit (limit + count);
    return waitForBlocks (limit + count, timeoutMs);
}

juce::int64 SimulatedAudioDeviceType::getBlocksDelivered() const noexcept
{
    return card->blocksDelivered.load();
}

bool SimulatedAudioDeviceType::waitForBlocks (juce::int64 totalBlocks, int timeoutMs) const
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);

    while (card->blocksDelivered.load() < totalBlocks)
    {
        const auto now = juce::Time::getMillisecondCounter();

        if (now >= deadline)
            return false;

        // The event is only a hint: a block that went out between the check
        // and the wait is seen on the next look, at most 5 ms later.
        card->delivered.wait (static_cast<int> (juce::jmin<juce::uint32> (5, deadline - now)));
    }

    return true;
}

void SimulatedAudioDeviceType::scanForDevices()
{
    listedInputs.clear();

    if (card->pluggedIn.load())
        listedInputs.add (deviceName);

    listedInputs.addArray (otherInputs);
    listedOutputs = otherOutputs;
}

juce::StringArray SimulatedAudioDeviceType::getDeviceNames (bool wantInputNames) const
{
    return wantInputNames ? listedInputs : listedOutputs;
}

int SimulatedAudioDeviceType::getDefaultDeviceIndex (bool forInput) const
{
    // A laptop's default input is its own microphone, where it has one.
    if (forInput)
        return otherInputs.isEmpty() ? (listedInputs.isEmpty() ? -1 : 0) : listedInputs.indexOf (otherInputs[0]);

    return listedOutputs.isEmpty() ? -1 : 0;
}

int SimulatedAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    return device != nullptr ? (asInput ? listedInputs : listedOutputs).indexOf (device->getName()) : -1;
}

bool SimulatedAudioDeviceType::hasSeparateInputsAndOutputs() const
{
    return true;
}

juce::AudioIODevice* SimulatedAudioDeviceType::createDevice (const juce::String& outputDeviceName,
                                                             const juce::String& inputDeviceName)
{
    // The exact names, as the platform's types match them; the manager's own
    // check before this ignores case and surrounding blanks.
    if ((inputDeviceName.isNotEmpty() && ! listedInputs.contains (inputDeviceName))
        || (outputDeviceName.isNotEmpty() && ! listedOutputs.contains (outputDeviceName))
        || (inputDeviceName.isEmpty() && outputDeviceName.isEmpty()))
        return nullptr;

    return new SimulatedAudioDevice (inputDeviceName, outputDeviceName, inputDeviceName == deviceName, getTypeName(), card);
}

SimulatedAudioDeviceType& addSimulatedSoundCard (juce::AudioDeviceManager& manager, bool pluggedIn)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto type = std::make_unique<SimulatedAudioDeviceType> (pluggedIn);
    auto& card = *type;
    manager.addAudioDeviceType (std::move (type));

    // Registered too late, the card would stand behind the platform's type of
    // the same name, and the set-up would find that one.
    jassert (manager.getAvailableDeviceTypes().getFirst() == &card);
    return card;
}

SimulatedAudioDeviceType* findSimulatedSoundCard (juce::AudioDeviceManager& manager)
{
    for (auto* type : manager.getAvailableDeviceTypes())
        if (auto* card = dynamic_cast<SimulatedAudioDeviceType*> (type))
            return card;

    return nullptr;
}
