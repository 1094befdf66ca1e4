#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/*  How often the stimulus repeats the reference sweep, found in a recording.

    The music player that plays the stimulus runs on a clock of its own, so
    the period is whatever the stimulus file holds (the sweep back to back,
    1375 samples, or with silence between sweeps) stretched by the two
    clocks' difference, a few parts in a hundred thousand: over a quarter of
    an hour that shifts the pulses by some dozens of samples, so the period
    is found to a fraction of a sample.

    Pure functions; any thread.
*/

/** The shortest and longest periods looked for: the sweep back to back, and
    two seconds (a stimulus with more silence than that between its sweeps
    would take hours to measure a head). */
constexpr double kShortestSweepPeriodSamples = 1350.0;
constexpr double kLongestSweepPeriodSamples = 96000.0;

/** A detected stimulus period and one of its pulses. */
struct SweepPeriod
{
    /** Samples from one pulse to the next, in the recording's samples. */
    double periodSamples = 0.0;

    /** Where one pulse's direct sound lies in the deconvolved stream
        (StreamingDeconvolver's output numbering), to a fraction of a sample. */
    double pulsePosition = 0.0;

    /** How far the pulses stand above the deconvolved signal's median, dB:
        the loudest ear's peak against the typical level between pulses. */
    double clarityDb = 0.0;

    /** The pulse nearest to (at or after) a position of the deconvolved stream. */
    [[nodiscard]] double pulseAtOrAfter (double position) const noexcept;
};

/** Finds the period in an excerpt of a deconvolved recording: both ears,
    count samples, the first of which is sample firstIndex of the deconvolved
    stream. The excerpt should hold a few periods at least (three of the
    longest detectable). Returns nothing when the excerpt holds no pulse
    that repeats at a steady pace and stands clear of the rest: silence,
    noise, music, speech, or a stimulus other than the reference sweep. */
[[nodiscard]] std::optional<SweepPeriod> detectSweepPeriod (const float* left, const float* right, int count,
                                                            juce::int64 firstIndex);
