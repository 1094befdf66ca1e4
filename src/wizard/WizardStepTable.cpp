#include "wizard/WizardStepTable.h"

#include <array>

namespace
{
constexpr auto U = StepVisibility::unchanged;
constexpr auto H = StepVisibility::hidden;
constexpr auto S = StepVisibility::shown;
constexpr auto D = StepVisibility::deviceDependent;

using Row = std::array<StepVisibility, kWizardStepCount>;

// One row per child, in WizardChild order; one column per step.
//
// The audio check's bars (spectrum) share their place with the check's
// result text: step 3 opens on the text (the card-missing message or the
// last verdict), and the bars show only while a check runs. A warning of an
// activity's step goes when any step is selected.
constexpr std::array<Row, kWizardChildCount> kTable { {
    //  1  2  3  4  5  6
    { { S, H, H, H, H, H } }, // step1Text
    { { H, D, H, H, H, H } }, // step2Text
    { { H, H, D, H, H, H } }, // step3Text
    { { H, H, H, D, H, H } }, // step4Text
    { { H, H, H, H, S, H } }, // step5Text
    { { H, H, H, H, H, S } }, // step6Text
    { { H, D, H, D, H, H } }, // trackerMissingText
    { { H, H, H, H, H, H } }, // warningText
    { { H, H, S, H, H, H } }, // audioResultText
    { { H, H, H, H, H, H } }, // zipResultText
    { { H, H, H, H, H, H } }, // hrtfResultText
    { { H, H, H, H, H, H } }, // hrtfPicture
    { { H, S, H, S, H, H } }, // headView
    { { H, D, H, H, H, H } }, // calibrationButton
    { { H, H, D, H, H, H } }, // checkAudioButton
    { { H, H, H, D, H, H } }, // hrtfButton
    { { H, H, H, H, S, H } }, // systemCalibrationButton
    { { H, H, H, H, H, S } }, // zipButton
    { { H, H, H, H, H, S } }, // makeHrtfButton
    { { H, S, H, S, H, H } }, // rotationSpeedSlider
    { { U, U, H, S, H, H } }, // rotationSpeedLabel
    { { H, H, H, H, H, H } }, // spectrum
    { { S, H, H, H, H, H } }, // roomSetupImage
    { { H, H, H, H, S, H } }, // calibrationSetupImage
} };
} // namespace

StepVisibility visibilityOnSelecting (int step, WizardChild child) noexcept
{
    if (step < 1 || step > kWizardStepCount)
        return U;

    return kTable[static_cast<std::size_t> (child)][static_cast<std::size_t> (step - 1)];
}
