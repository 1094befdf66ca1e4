#include "wizard/AudioCheckVerdict.h"

#include "wizard/WizardTexts.h"

namespace
{
const juce::Colour kProblemColour (0xffffa500);
const juce::Colour kPassedColour (0xff90ee90);
} // namespace

AudioCheckVerdict judgeAudioCheck (const std::array<float, 2>& capturePeak,
                                   const std::array<float, 2>& impulsePeak,
                                   float directMarginDb,
                                   bool silentCapture) noexcept
{
    // Each comparison in the precision the check has always used: the low
    // level against a double, the high level in single precision.
    if (static_cast<double> (capturePeak[0]) < 0.005 && static_cast<double> (capturePeak[1]) < 0.005)
        return { AudioCheckRule::levelTooLow, WizardTexts::levelTooLowText, kProblemColour };

    if (capturePeak[0] > 0.5f || capturePeak[1] > 0.5f)
        return { AudioCheckRule::levelTooHigh, WizardTexts::levelTooHighText, kProblemColour };

    // A silent second counts 0 dB, and would read as a reverberant room.
    if (silentCapture)
        return { AudioCheckRule::silentCapture, WizardTexts::silentCaptureText, kProblemColour };

    const auto left = static_cast<double> (impulsePeak[0]);
    const auto right = static_cast<double> (impulsePeak[1]);

    if (left < 0.5 * right || right < 0.5 * left)
        return { AudioCheckRule::microphonesUnbalanced, WizardTexts::microphonesUnbalancedText, kProblemColour };

    if (directMarginDb < 20.0f)
        return { AudioCheckRule::roomTooReverberant, WizardTexts::roomTooReverberantText, kProblemColour };

    return { AudioCheckRule::passed, WizardTexts::audioCheckPassedText, kPassedColour };
}
