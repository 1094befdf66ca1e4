#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

/*  What the wizard's progress timer shows besides the bars themselves: the
    time left on the three countdown bars, and the colour of the rotation
    speed slider, which turns red when the head turns too fast for the
    measurement. Pure; any thread.
*/

/** The time left, in seconds, as a countdown bar shows it. It is rounded to
    whole seconds first (halves away from zero), never below zero, and then
    split into minutes and seconds: "12 min 34 s", "2 min 0 s" (119.7 s), or
    just "45 s" under a minute, and "0 s" once the time is up. */
[[nodiscard]] juce::String countdownText (double remainingSeconds);

/** Above this many degrees per second the head turns too fast for the
    measurement, and the slider's track turns red. */
constexpr double kTooFastDegreesPerSecond = 50.0;

/** The tracker's rotation speed, in radians per second, in degrees per second. */
[[nodiscard]] double rotationSpeedDegreesPerSecond (double radiansPerSecond) noexcept;

/** The slider track's colour for a speed in degrees per second: red above
    kTooFastDegreesPerSecond, black otherwise. */
[[nodiscard]] juce::Colour rotationSpeedTrackColour (double degreesPerSecond) noexcept;
