#include "audio/SpectrumComponent.h"

#include "audio/AudioRecords.h"

namespace
{
/** The two areas for the bars: the halves of the component with a margin of 60. */
[[nodiscard]] std::pair<juce::Rectangle<int>, juce::Rectangle<int>> meterAreas (int width, int height)
{
    const auto half = (int) (width * 0.5);
    const auto areaHeight = juce::jmax (0, height - 120);
    return { { 60, 60, juce::jmax (0, half - 120), areaHeight },
             { half + 60, 60, juce::jmax (0, width - half - 120), areaHeight } };
}

/** Two bars side by side in an area, 15 pixels from its edges and from each other. */
void layOutPair (juce::Component& first, juce::Component& second, juce::Rectangle<int> area)
{
    const auto split = (int) (area.getWidth() * 0.5);
    const auto height = juce::jmax (0, area.getHeight() - 30);
    first.setBounds (area.getX() + 15, area.getY() + 15, juce::jmax (0, split - 30), height);
    second.setBounds (area.getX() + split + 15, area.getY() + 15, juce::jmax (0, area.getWidth() - split - 30), height);
}
} // namespace

SpectrumComponent::SpectrumComponent (juce::AudioDeviceManager& manager, juce::Button* trigger)
    : deviceManager (manager)
    , triggerButton (trigger)
{
    if (triggerButton != nullptr)
        triggerButton->addListener (this);

    for (auto& meter : levelMeters)
    {
        meter.threshold = 0.5f;
        addAndMakeVisible (meter);
    }

    for (auto& meter : snrMeters)
    {
        meter.threshold = 20.0f;
        addAndMakeVisible (meter);
    }

    // The bars only display; clicks go to whatever they cover, such as the
    // result text that shares their place in the panel.
    setInterceptsMouseClicks (false, false);
}

SpectrumComponent::~SpectrumComponent()
{
    if (triggerButton != nullptr)
        triggerButton->removeListener (this);
}

void SpectrumComponent::paint (juce::Graphics& g)
{
    // Reference lines across the level bars' area, at a tenth and a quarter
    // of its height from the bottom; they show in the margins around the bars.
    const auto left = meterAreas (getWidth(), getHeight()).first;
    const auto x0 = 60.0f;
    const auto x1 = (float) (60 + left.getWidth());

    g.setColour (juce::Colours::black);
    g.drawLine (x0, (float) (60 + (9 * left.getHeight()) / 10), x1, (float) (60 + (9 * left.getHeight()) / 10), 1.0f);
    g.drawLine (x0, (float) (60 + (3 * left.getHeight()) / 4), x1, (float) (60 + (3 * left.getHeight()) / 4), 1.0f);
}

void SpectrumComponent::resized()
{
    const auto [left, right] = meterAreas (getWidth(), getHeight());
    layOutPair (levelMeters[0], levelMeters[1], left);
    layOutPair (snrMeters[0], snrMeters[1], right);
}

void SpectrumComponent::buttonClicked (juce::Button* button)
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());

    if (button == nullptr || button != triggerButton)
        return;

    // A click can arrive long after it was posted: the check may have been
    // restarted meanwhile, and the audio thread be filling the buffer again.
    // Only a capture it has handed over is read.
    if (! captureComplete.load (std::memory_order_acquire))
        return;

    const auto levels = AudioCheckAnalysis::capturePeaks (captureBuffer);

    for (size_t channel = 0; channel < 2; ++channel)
        levelMeters[channel].value = (float) juce::jmax (0.0, levels[channel]);

    // The capture is of the device that is open now; with none (the card
    // went away after the capture completed) there is no rate to analyse at.
    auto* device = deviceManager.getCurrentAudioDevice();
    const auto rateHz = device != nullptr && device->isOpen() ? device->getCurrentSampleRate() : 0.0;

    if (analysis.runPass (captureBuffer, rateHz))
    {
        for (size_t channel = 0; channel < 2; ++channel)
            snrMeters[channel].value = analysis.snrMeterValue ((int) channel);
    }

    captureComplete.store (false, std::memory_order_release);
    repaint();
}
