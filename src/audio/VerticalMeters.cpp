/*
 * Both bar types draw through one shared painter: a grey rounded track, then a bar from the bottom
 * scaled by value over the type's fullScale.
 */
#include "audio/VerticalMeters.h"

namespace
{
void paintVerticalMeter (juce::Graphics& g, const juce::Component& meter, float value, float threshold, float fullScale)
{
    const auto width = (float) meter.getWidth();
    const auto height = (float) meter.getHeight();

    g.setColour (juce::Colours::white.withBrightness (0.4f));
    g.fillRoundedRectangle (0.0f, 0.0f, width, height, 2.0f);

    // Red from the threshold on: a value equal to it is already too much.
    g.setColour (threshold > value ? juce::Colours::white : juce::Colours::red);
    // Capped at full height: with height 200, a value of 0.6 against 0.75 gives 160, while 0.9
    // gives 200.
    const auto barHeight = juce::jmin (height, height * value / fullScale);
    g.fillRoundedRectangle (0.0f, height - barHeight, width, barHeight, 2.0f);
}
} // namespace

void VerticalLevelMeter::paint (juce::Graphics& g)
{
    paintVerticalMeter (g, *this, value, threshold, fullScale);
}

void VerticalSNRMeter::paint (juce::Graphics& g)
{
    paintVerticalMeter (g, *this, value, threshold, fullScale);
}
