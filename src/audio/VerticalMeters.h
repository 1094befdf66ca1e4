#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*  The audio check's bars: a grey track with a bar growing from the bottom,
    white below the threshold and red from it on. They only display; their
    owner writes value and repaints. Message thread only.
*/

/** The peak level of one microphone's last capture, full scale 1.0; the bar
    fills the meter at 0.75 and turns red at the threshold (0.5 in the check). */
class VerticalLevelMeter final : public juce::Component
{
public:
    VerticalLevelMeter() = default;

    /** The value shown; never negative. */
    float value = 0.0f;

    /** The value from which the bar is red. */
    float threshold = 0.0f;

    /** The value that fills the whole height. */
    static constexpr float fullScale = 0.75f;

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VerticalLevelMeter)
};

/** How far one microphone's direct sound stands out from the moment before
    it, dB; the bar fills the meter at 60 dB and turns red at the threshold
    (20 dB in the check). */
class VerticalSNRMeter final : public juce::Component
{
public:
    VerticalSNRMeter() = default;

    /** The value shown; never negative. */
    float value = 0.0f;

    /** The value from which the bar is red. */
    float threshold = 0.0f;

    /** The value that fills the whole height. */
    static constexpr float fullScale = 60.0f;

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VerticalSNRMeter)
};
