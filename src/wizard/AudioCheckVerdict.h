#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <array>

/*  The audio check's verdict: what the figures of five analysis passes (see
    AudioCheckAnalysis) tell the user. The rules are tried in order and only
    the first that applies is reported, so a level too low to judge anything
    by is reported as such even when the room would fail too. Pure; any thread.
*/

/** The rules, in the order they are tried. */
enum class AudioCheckRule
{
    levelTooLow, /**< both microphones peak below 0.005 */
    levelTooHigh, /**< either microphone peaks above 0.5 */
    silentCapture, /**< a capture had nothing in it to analyse, so the figures below are not to be trusted */
    microphonesUnbalanced, /**< one impulse response peaks below half the other's */
    roomTooReverberant, /**< the direct sound stands out by less than 20 dB */
    passed /**< none of the above */
};

struct AudioCheckVerdict
{
    AudioCheckRule rule;

    /** The text to show, as WizardTexts has it. */
    const char* text;

    /** Its colour: orange for a problem, light green for a pass. */
    juce::Colour colour;
};

/** The first rule that applies to a finished check's figures; silentCapture
    tells whether one of its passes found a silent capture
    (AudioCheckAnalysis::hadSilentPass()). */
[[nodiscard]] AudioCheckVerdict judgeAudioCheck (const std::array<float, 2>& capturePeak,
                                                 const std::array<float, 2>& impulsePeak,
                                                 float directMarginDb,
                                                 bool silentCapture = false) noexcept;
