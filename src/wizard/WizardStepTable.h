#pragma once

#include <cstddef>

/*  What selecting a wizard step shows and hides. The wizard has no state
    variable of its own: which step is shown is the set of its children that
    are visible, and this table is where each step's set is written down.
*/

/** The panel's children whose visibility a step selection sets. */
enum class WizardChild
{
    step1Text,
    step2Text,
    step3Text,
    step4Text,
    step5Text,
    step6Text,
    trackerMissingText,
    warningText,
    audioResultText,
    zipResultText,
    hrtfResultText,
    hrtfPicture,
    headView,
    calibrationButton,
    checkAudioButton,
    hrtfButton,
    systemCalibrationButton,
    zipButton,
    makeHrtfButton,
    rotationSpeedSlider,
    rotationSpeedLabel,
    spectrum,
    roomSetupImage,
    calibrationSetupImage
};

constexpr std::size_t kWizardChildCount = static_cast<std::size_t> (WizardChild::calibrationSetupImage) + 1;

constexpr int kWizardStepCount = 6;

/** What selecting a step does to one child. */
enum class StepVisibility
{
    unchanged, /**< left as it is */
    hidden,
    shown,
    deviceDependent /**< hidden, then shown by the step if its devices are there (or, for the
                         missing-device text, if they are not) */
};

/** What selecting step (1 to kWizardStepCount) does to the child. */
[[nodiscard]] StepVisibility visibilityOnSelecting (int step, WizardChild child) noexcept;
