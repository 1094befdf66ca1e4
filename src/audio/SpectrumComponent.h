#pragma once

#include "audio/AudioCheckAnalysis.h"
#include "audio/VerticalMeters.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/** The audio check on screen: it runs the analysis when the panel's hidden
    "Trigger Spectrum" button is clicked (the progress timer clicks it after
    every completed capture) and shows four bars: the peak level of each
    microphone on the left, and how far each one's direct sound stands out
    on the right.

    A click finds work only while captureComplete is set, that is while the
    audio thread has handed over a whole capture and is not writing it; then
    it refreshes the level bars and clears the flag, which starts the next
    capture. A click without a capture changes nothing. While a check is
    running (runCount below five) a click also runs one analysis pass at the
    sample rate of the device open in the manager, and refreshes the other
    two bars. With no open device, or at a rate the analysis cannot take,
    no pass runs.

    The wizard reads and resets the check's figures through the four
    references below. Message thread only; the trigger button and the device
    manager must outlive the component. */
class SpectrumComponent final : public juce::Component
    , public juce::Button::Listener
{
public:
    SpectrumComponent (juce::AudioDeviceManager& deviceManager, juce::Button* triggerButton);
    ~SpectrumComponent() override;

    /** Draws two reference lines across the level bars' area. */
    void paint (juce::Graphics& g) override;

    /** Lays out the four bars: level bars in the left half, SNR bars in the right. */
    void resized() override;

    /** A click of the trigger button: one capture's worth of work. Clicks of any other button are ignored. */
    void buttonClicked (juce::Button* button) override;

    [[nodiscard]] AudioCheckAnalysis& getAnalysis() noexcept { return analysis; }
    [[nodiscard]] const AudioCheckAnalysis& getAnalysis() const noexcept { return analysis; }

private:
    juce::AudioDeviceManager& deviceManager;
    juce::Button* const triggerButton;
    AudioCheckAnalysis analysis;

public:
    /** The check's figures, as AudioCheckAnalysis describes them. */
    float& directMarginDb { analysis.directMarginDb };
    int& runCount { analysis.runCount };
    std::array<float, 2>& capturePeak { analysis.capturePeak };
    std::array<float, 2>& impulsePeak { analysis.impulsePeak };

    /** [0] shows input channel 0, [1] input channel 1. */
    std::array<VerticalLevelMeter, 2> levelMeters;
    std::array<VerticalSNRMeter, 2> snrMeters;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumComponent)
};
