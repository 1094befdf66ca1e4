#pragma once

#include "audio/AudioDeviceNames.h"
#include "demo/SimulatedSignal.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <limits>
#include <memory>

/** A sound card that exists only in software, for the tests and the
    demonstration mode. It is a device type of its own that lists the card's
    input device under the measurement card's type name and device name (by
    default), so that the unchanged audio set-up finds it exactly as it would
    find the real card. Its device has two inputs and no outputs, runs at
    44100 or 48000 Hz in blocks of 256 to 4096 samples (or what a test
    allows), and plays a SimulatedSignal through the real callback path,
    block by block, from a thread of its own.

    Beside the card the type can list the rest of a laptop's sound devices
    (its own microphone, a Bluetooth headset, the speakers) under any names.
    They open like any device, deliver nothing, and are there so that a test
    sees which devices the set-up opens: the type keeps a record of every
    device opened.

    Like the real card it can be plugged in and pulled out; the device type
    then rescans and tells its listeners (the device manager), as the
    platform's own types do. A running device whose card is pulled out
    delivers nothing more, reports an error to its callback, and is stopped
    and closed by the manager.

    Its clock runs at real time, at any multiple of it, unpaced, or as fast
    as the consumer takes the blocks; and a block limit holds it still or
    lets exactly so many blocks through, so a test decides which blocks
    arrive and when.

    The device manager owns the type (see addSimulatedSoundCard()).
    plugIn(), unplug(), setSignal() and the device type's own functions are
    for the message thread; the clock's controls and counts are safe from any
    thread. The device's thread renders and delivers without allocating and
    without taking any lock of the card's. */
class SimulatedAudioDeviceType final : public juce::AudioIODeviceType
{
public:
    /** A card with this type name and device name, plugged in or not. */
    explicit SimulatedAudioDeviceType (bool pluggedIn,
                                       const juce::String& type = kAudioDeviceTypeName,
                                       const juce::String& deviceName = kSoundCardInputName);
    ~SimulatedAudioDeviceType() override;

    //==============================================================================
    /** Connects the card: the type rescans and tells its listeners. */
    void plugIn();

    /** Disconnects the card: a running device stops delivering at once, the
        type rescans and tells its listeners. */
    void unplug();

    [[nodiscard]] bool isPluggedIn() const noexcept;

    /** What the microphones hear from the next time a device of this card
        starts; rewound at every start. Null means silence. */
    void setSignal (std::shared_ptr<SimulatedSignal> signal);

    /** Lists these devices beside the card (when it is plugged in), in this
        order after it; the first input is the type's default input, the
        first output its default output. The type rescans and tells its
        listeners. */
    void setOtherDevices (const juce::StringArray& inputs, const juce::StringArray& outputs);

    /** From the next open on, the card's device refuses to open with this
        reason (as a device another program holds, or one the system does
        not let the app use); empty lets it open again. */
    void setOpenError (const juce::String& reason);

    /** The rates and block sizes the card's device offers from the next
        open on. Empty lists restore the defaults. */
    void setFormats (const juce::Array<double>& sampleRates, const juce::Array<int>& blockSizes);

    /** Every device of this type opened so far, oldest first, as
        "input: <name>" or "output: <name>" (one entry per side opened). */
    [[nodiscard]] juce::StringArray getDevicesOpened() const;

    //==============================================================================
    /** Blocks go out at this multiple of real time; 0 sends each block as
        soon as the callback has returned from the last one. A device that
        has fallen behind its clock (its thread was not scheduled) catches up
        by a few blocks at most, as a real device's buffer allows, then goes
        on from where it is. */
    void setSpeed (double multipleOfRealTime) noexcept;

    /** Tells whether the consumer can take another block now. */
    using ConsumerReady = std::function<bool()>;

    /** From the next time a device of this card starts, each block waits
        until `ready` says the consumer can take it (null: always): blocks
        then go as fast as the consumer takes them, however slow the machine
        is at the moment. Called on the device's thread before each block. */
    void setConsumerReady (ConsumerReady ready);

    /** No limit: the device delivers for as long as it runs. */
    static constexpr juce::int64 kNoBlockLimit = std::numeric_limits<juce::int64>::max();

    /** The device holds still once the card has delivered this many blocks
        in all (counting every block since the card was made). Set it before
        the device starts to hold the first block back. */
    void setBlockLimit (juce::int64 totalBlocks) noexcept;

    /** Raises the block limit by `count` and waits until those blocks have
        been delivered. Returns false on timeout. Needs a limit to raise. */
    [[nodiscard]] bool deliverBlocks (int count, int timeoutMs = 10000);

    /** Blocks delivered to a callback since the card was made. */
    [[nodiscard]] juce::int64 getBlocksDelivered() const noexcept;

    /** Waits until the card has delivered `totalBlocks` blocks in all.
        Returns false on timeout. */
    [[nodiscard]] bool waitForBlocks (juce::int64 totalBlocks, int timeoutMs) const;

    //==============================================================================
    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames = false) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override;
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override;

    /** The hardware state that the type and its devices share. */
    struct Card;

private:
    std::shared_ptr<Card> card;
    const juce::String deviceName;
    juce::StringArray otherInputs, otherOutputs;
    juce::StringArray listedInputs, listedOutputs; // as the last scan found them

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimulatedAudioDeviceType)
};

/** Gives `manager` a simulated card and returns it; the manager owns it.
    Call it before anything asks the manager for its device types: the
    manager then never creates the platform's own types, so no real sound
    system is touched and the set-up finds this card under the card's type
    name. Message thread only. */
SimulatedAudioDeviceType& addSimulatedSoundCard (juce::AudioDeviceManager& manager, bool pluggedIn);

/** The simulated card that `manager` holds, or nullptr. */
[[nodiscard]] SimulatedAudioDeviceType* findSimulatedSoundCard (juce::AudioDeviceManager& manager);
