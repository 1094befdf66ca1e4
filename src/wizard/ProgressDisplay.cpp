#include "wizard/ProgressDisplay.h"

#include <algorithm>
#include <cmath>

juce::String countdownText (double remainingSeconds)
{
    // Rounding after the split would show 119.7 s as "1 min 60 s", and a
    // time just past its end as "60 s"; the whole seconds come first. The
    // comparison also sends NaN to zero; the cap keeps the conversion defined.
    const auto seconds = remainingSeconds > 0.0 ? std::llround (std::min (remainingSeconds, 1.0e9)) : 0ll;
    const auto minutes = seconds / 60;

    if (minutes < 1)
        return juce::String (seconds) + " s";

    return juce::String (minutes) + " min " + juce::String (seconds - 60 * minutes) + " s";
}

double rotationSpeedDegreesPerSecond (double radiansPerSecond) noexcept
{
    return radiansPerSecond * 180.0 / juce::MathConstants<double>::pi;
}

juce::Colour rotationSpeedTrackColour (double degreesPerSecond) noexcept
{
    return degreesPerSecond > kTooFastDegreesPerSecond ? juce::Colour (0xffff0000) : juce::Colour (0xff000000);
}
