#pragma once

#include "AudioTestPattern.h"
#include "WavHeaderCheck.h"

#include "audio/AudioDeviceSetup.h"
#include "audio/AudioRecorder.h"
#include "audio/AudioRecords.h"
#include "demo/SimpleSignals.h"
#include "demo/SimulatedAudioDeviceType.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** A folder of its own in the system's temporary folder, removed with
    everything in it when the test ends. */
struct ScratchFolder
{
    ScratchFolder()
    {
        folder.createDirectory();
    }

    ~ScratchFolder()
    {
        folder.deleteRecursively();
    }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    // A random name: test programs may run side by side.
    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getNonexistentChildFile ("pinnavox-audio-test-" + juce::Uuid().toString(), {}, false);
};

/** The format of a WAV file and its length, as JUCE's reader finds them. */
struct WavFacts
{
    double sampleRate = 0.0;
    int channels = 0;
    int bitsPerSample = 0;
    bool floatingPoint = false;
    juce::int64 length = 0;
};

inline std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file)
{
    auto stream = file.createInputStream();

    if (stream == nullptr)
        return nullptr;

    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (stream.release(), true));
}

/** The file as JUCE's WAV reader sees it; a default WavFacts when it
    cannot be read as WAV. */
inline WavFacts wavFacts (const juce::File& file)
{
    const auto reader = openWav (file);

    if (reader == nullptr)
        return {};

    return { reader->sampleRate, static_cast<int> (reader->numChannels), static_cast<int> (reader->bitsPerSample),
             reader->usesFloatingPointData, reader->lengthInSamples };
}

/** Whether the file holds exactly `length` samples per channel and they are
    the test pattern's from `firstIndex` on: channel 0 left, channel 1 right,
    sample for sample. */
inline ::testing::AssertionResult holdsPattern (const juce::File& file, juce::int64 firstIndex, juce::int64 length)
{
    const auto reader = openWav (file);

    if (reader == nullptr)
        return ::testing::AssertionFailure() << file.getFullPathName() << " is not a WAV file";

    if (reader->numChannels != 2 || reader->lengthInSamples != length)
        return ::testing::AssertionFailure() << reader->numChannels << " channels of " << reader->lengthInSamples
                                             << " samples, expected 2 of " << length;

    constexpr int kChunk = 1 << 16;
    juce::AudioBuffer<float> chunk (2, kChunk);

    for (juce::int64 start = 0; start < length; start += kChunk)
    {
        const auto count = static_cast<int> (juce::jmin<juce::int64> (kChunk, length - start));

        if (! reader->read (&chunk, 0, count, start, true, true))
            return ::testing::AssertionFailure() << "reading from sample " << start << " failed";

        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < count; ++i)
            {
                const auto read = juce::roundToInt (chunk.getSample (c, i) * 32768.0f);
                const auto expected = patternPcm16 (c, firstIndex + start + i);

                if (read != expected)
                    return ::testing::AssertionFailure() << "channel " << c << ", sample " << start + i << ": " << read
                                                         << " where the pattern has " << expected;
            }
        }
    }

    return ::testing::AssertionSuccess();
}

/** The process-wide device manager with the simulated card (which the test
    program registers, unplugged), playing the test pattern unpaced, held
    still by its block limit so that each test lets through exactly the
    blocks it wants. The card, the manager and the capture are back as they
    were afterwards. */
class SimulatedCardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        card = findSimulatedSoundCard (deviceManager);
        ASSERT_NE (card, nullptr) << "the test program registers a simulated card";

        card->setSignal (std::make_shared<FunctionSignal> (patternSample));
        card->setSpeed (0.0);
        card->setBlockLimit (card->getBlocksDelivered());
        resetCapture();
    }

    void TearDown() override
    {
        if (card == nullptr)
            return;

        deviceManager.removeAudioCallback (&recorder);
        deviceManager.closeAudioDevice();
        card->unplug();
        card->setSignal (nullptr);
        card->setConsumerReady (nullptr);
        resetCapture();
    }

    static void resetCapture()
    {
        captureComplete = false;
        captureBuffer.setZero();
    }

    /** Plugs the card in and opens it for the recorder, as the wizard does. */
    void openCard()
    {
        card->plugIn();
        ASSERT_TRUE (openSoundCard (deviceManager, recorder));
    }

    SimulatedAudioDeviceType* card = nullptr;
    AudioRecorder recorder;
    ScratchFolder scratch;
};
