#include "CaptureSupport.h"

#include "audio/SpectrumComponent.h"

#include <gtest/gtest.h>

namespace
{
/** An input device that only opens at a rate: enough for the component,
    which reads the open device's rate and nothing else. It never calls back. */
class RateOnlyDevice final : public juce::AudioIODevice
{
public:
    RateOnlyDevice()
        : juce::AudioIODevice ("Rate only", "Rate only")
    {
    }

    juce::StringArray getOutputChannelNames() override { return {}; }
    juce::StringArray getInputChannelNames() override { return { "Left", "Right" }; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 2048 }; }
    int getDefaultBufferSize() override { return 2048; }

    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double rate, int) override
    {
        sampleRate = rate;
        opened = true;
        return {};
    }

    void close() override { opened = false; }
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback*) override { playing = true; }
    void stop() override { playing = false; }
    bool isPlaying() override { return playing; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 2048; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return {}; }
    juce::BigInteger getActiveInputChannels() const override { return 3; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    double sampleRate = 0.0;
    bool opened = false, playing = false;
};

class RateOnlyDeviceType final : public juce::AudioIODeviceType
{
public:
    RateOnlyDeviceType()
        : juce::AudioIODeviceType ("Rate only test type")
    {
    }

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        return wantInputNames ? juce::StringArray ("Rate only") : juce::StringArray();
    }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override { return asInput && device != nullptr ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String& inputName) override
    {
        return inputName.isNotEmpty() ? new RateOnlyDevice() : nullptr;
    }
};

/** A component on a manager of its own, which may have a device open, and a
    capture of the dry room in the process-wide buffer, restored afterwards. */
class SpectrumComponentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        manager.addAudioDeviceType (std::make_unique<RateOnlyDeviceType>());
        room.prepare (48000.0);
        captureBuffer = captureOf (room);
        captureComplete = true;
    }

    void TearDown() override
    {
        captureBuffer.setZero();
        captureComplete = false;
    }

    void openDevice (double rate)
    {
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.inputDeviceName = "Rate only";
        setup.sampleRate = rate;
        setup.useDefaultInputChannels = true;
        ASSERT_TRUE (manager.initialise (2, 0, nullptr, false, {}, &setup).isEmpty());
        ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
        ASSERT_EQ (manager.getCurrentAudioDevice()->getCurrentSampleRate(), rate);
    }

    /** A completed capture reaches the component, as the timer delivers it. */
    void click()
    {
        captureComplete = true;
        spectrum.buttonClicked (&trigger);
        EXPECT_FALSE (captureComplete) << "the next capture starts";
    }

    juce::AudioDeviceManager manager;
    juce::TextButton trigger { "Trigger Spectrum" };
    SpectrumComponent spectrum { manager, &trigger };
    SyntheticRoom room;
};
} // namespace

TEST_F (SpectrumComponentTest, RunsFivePassesPerCheckAndShowsThem)
{
    openDevice (48000.0);
    const auto peaks = AudioCheckAnalysis::capturePeaks (captureBuffer);

    // The panel clicks the trigger asynchronously; the click arrives here.
    trigger.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_FALSE (captureComplete);
    EXPECT_EQ (spectrum.levelMeters[0].value, (float) peaks[0]);
    EXPECT_EQ (spectrum.levelMeters[1].value, (float) peaks[1]);

    // No check has started yet: only the level bars move.
    EXPECT_EQ (spectrum.runCount, AudioCheckAnalysis::kPassesPerCheck);
    EXPECT_EQ (spectrum.snrMeters[0].value, 0.0f);
    EXPECT_EQ (spectrum.capturePeak[0], 0.0f);

    spectrum.getAnalysis().resetCheck();

    for (int pass = 1; pass <= AudioCheckAnalysis::kPassesPerCheck; ++pass)
    {
        captureBuffer = captureOf (room);
        click();
        EXPECT_EQ (spectrum.runCount, pass);
    }

    EXPECT_GE (spectrum.directMarginDb, 25.0f);
    EXPECT_GT (spectrum.impulsePeak[0], 0.0f);
    EXPECT_GT (spectrum.capturePeak[1], 0.0f);

    for (size_t channel = 0; channel < 2; ++channel)
    {
        EXPECT_EQ (spectrum.snrMeters[channel].value, spectrum.getAnalysis().snrMeterValue ((int) channel));
        EXPECT_GT (spectrum.snrMeters[channel].value, 20.0f) << channel;
    }

    // After the fifth pass, clicks move the level bars and nothing else.
    const auto margin = spectrum.directMarginDb;
    const auto snr = spectrum.snrMeters[0].value;
    captureBuffer *= 0.5;
    const auto halfLevel = (float) AudioCheckAnalysis::capturePeaks (captureBuffer)[0];
    click();
    EXPECT_EQ (spectrum.runCount, AudioCheckAnalysis::kPassesPerCheck);
    EXPECT_EQ (spectrum.directMarginDb, margin);
    EXPECT_EQ (spectrum.snrMeters[0].value, snr);
    EXPECT_EQ (spectrum.levelMeters[0].value, halfLevel);

    // Another button's click is not a capture.
    captureComplete = true;
    juce::TextButton other;
    spectrum.buttonClicked (&other);
    spectrum.buttonClicked (nullptr);
    EXPECT_TRUE (captureComplete);
    EXPECT_EQ (spectrum.levelMeters[0].value, halfLevel);
}

// The card can go between a completed capture and its click: with no open
// device there is no rate to analyse at, so the pass waits for one.
TEST_F (SpectrumComponentTest, RunsNoPassWithoutAnOpenDevice)
{
    spectrum.getAnalysis().resetCheck();
    click();
    EXPECT_EQ (spectrum.runCount, 0);
    EXPECT_EQ (spectrum.capturePeak[0], 0.0f);
    EXPECT_GT (spectrum.levelMeters[0].value, 0.0f) << "the level bars still show the capture";

    openDevice (48000.0);
    click();
    EXPECT_EQ (spectrum.runCount, 1);

    manager.closeAudioDevice();
    click();
    EXPECT_EQ (spectrum.runCount, 1);
}

// The timer posts its click when a capture completes; the user may restart
// the check before the click arrives. The restart hands the buffer back to
// the audio thread, which is part way through the next capture when the
// click comes: that click must not count the torn capture as the new
// check's first pass, nor show it on the bars.
TEST_F (SpectrumComponentTest, AClickQueuedAcrossARestartReadsNoTornCapture)
{
    openDevice (48000.0);
    spectrum.getAnalysis().resetCheck();
    trigger.triggerClick();

    captureComplete = false;
    spectrum.getAnalysis().resetCheck();
    captureBuffer.rightCols (kCaptureLength / 2).setConstant (0.9);

    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (spectrum.runCount, 0);
    EXPECT_EQ (spectrum.capturePeak[0], 0.0f);
    EXPECT_EQ (spectrum.levelMeters[0].value, 0.0f);
    EXPECT_FALSE (captureComplete);

    // The capture completes: its click is the first pass.
    captureBuffer = captureOf (room);
    click();
    EXPECT_EQ (spectrum.runCount, 1);
    EXPECT_GT (spectrum.levelMeters[0].value, 0.0f);
}
