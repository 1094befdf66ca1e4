/*
 * Gives tests direct handles on a MainComponent's inner widgets, worker threads and flags by
 * binding references to them when constructed, so a test can press buttons, read texts and inspect
 * state without going through the panel's interface. The list helpers gather related widgets in a
 * fixed order for loops over them, and the few methods forward to the panel's tracker search and
 * notice display.
 */
#pragma once

#include "wizard/MainComponent.h"

#include <vector>

/** Reaches the panel's private children and members, as the tests need to
    see them. */
struct MainComponentTestAccess
{
    /* Every member is a reference into p, so this object must not outlive the panel it was made
       for. */
    explicit MainComponentTestAccess (MainComponent& p)
        : panel (p)
    {
    }

    /* Pointers in step order, so index n - 1 holds step n's button. */
    std::vector<juce::Button*> stepButtons() const
    {
        return { &panel.step1Button, &panel.step2Button, &panel.step3Button,
                 &panel.step4Button, &panel.step5Button, &panel.step6Button };
    }

    /* Eight editors: the six step texts in order, then the tracker-missing text and the warning
       text. */
    std::vector<juce::TextEditor*> rightColumnTexts() const
    {
        return { &panel.step1Text, &panel.step2Text, &panel.step3Text, &panel.step4Text,
                 &panel.step5Text, &panel.step6Text, &panel.trackerMissingText, &panel.warningText };
    }

    std::vector<juce::Button*> actionButtons() const
    {
        return { &panel.hrtfButton, &panel.systemCalibrationButton, &panel.zipButton,
                 &panel.calibrationButton, &panel.checkAudioButton };
    }

    /* Returned as plain components, so a test can check the visibility or bounds of all five bars
       alike. */
    std::vector<juce::Component*> progressBars() const
    {
        return { &panel.zipProgressBar, &panel.hrtfProgressBar, &panel.calibrationProgressBar,
                 &panel.systemCalibrationProgressBar, &panel.measurementProgressBar };
    }

    /** While the tracker is being looked for, until the progress timer has
        taken the search's result. */
    [[nodiscard]] bool isLookingForTracker() const { return panel.trackerDiscovery.isSearching(); }

    /** How long the panel's tracker search leaves each port to fill. */
    void setTrackerProbeWaitMs (int milliseconds) { panel.trackerDiscovery.setProbeWaitMs (milliseconds); }

    /** Shows a text where a measurement's summary goes, as its end does. */
    void showMeasurementNotice (const juce::String& text, juce::Colour colour)
    {
        /* Goes through the panel's own showNotice on step4Text, so the text and colour land
           exactly where the panel would put them. */
        panel.showNotice (panel.step4Text, text, colour);
    }

    /* Must stay declared before every reference below: their default initializers read panel, and
       members are initialized in declaration order, so declaring it later would bind them through
       a reference not yet set. */
    MainComponent& panel;

    /* References, not copies: a test acts on the live widgets and sees every change the panel
       makes. */
    juce::TextButton &step1Button = panel.step1Button, &step2Button = panel.step2Button, &step3Button = panel.step3Button,
                     &step4Button = panel.step4Button, &step5Button = panel.step5Button, &step6Button = panel.step6Button;
    juce::TextEditor &step1Text = panel.step1Text, &step2Text = panel.step2Text, &step3Text = panel.step3Text,
                     &step4Text = panel.step4Text, &step5Text = panel.step5Text, &step6Text = panel.step6Text;
    juce::TextEditor& trackerMissingText = panel.trackerMissingText;
    juce::TextEditor& warningText = panel.warningText;
    juce::TextEditor& audioResultText = panel.audioResultText;
    juce::TextEditor& zipResultText = panel.zipResultText;
    juce::TextEditor& hrtfResultText = panel.hrtfResultText;
    juce::ImageComponent& hrtfPicture = panel.hrtfPicture;
    juce::Label& footerLabel = panel.footerLabel;

    juce::TextButton& hrtfButton = panel.hrtfButton;
    juce::TextButton& systemCalibrationButton = panel.systemCalibrationButton;
    juce::TextButton& zipButton = panel.zipButton;
    juce::TextButton& makeHrtfButton = panel.makeHrtfButton;
    juce::TextButton& calibrationButton = panel.calibrationButton;
    juce::TextButton& checkAudioButton = panel.checkAudioButton;

    juce::ProgressBar& zipProgressBar = panel.zipProgressBar;
    juce::ProgressBar& hrtfProgressBar = panel.hrtfProgressBar;
    juce::ProgressBar& calibrationProgressBar = panel.calibrationProgressBar;
    juce::ProgressBar& systemCalibrationProgressBar = panel.systemCalibrationProgressBar;
    juce::ProgressBar& measurementProgressBar = panel.measurementProgressBar;

    juce::Label& rotateLabel = panel.rotateLabel;
    juce::Label& rotationSpeedLabel = panel.rotationSpeedLabel;
    juce::ImageComponent& roomSetupImage = panel.roomSetupImage;
    juce::ImageComponent& calibrationSetupImage = panel.calibrationSetupImage;
    juce::Slider& rotationSpeedSlider = panel.rotationSpeedSlider;

    BinauralHeadView& headView = panel.headView;
    SpectrumComponent& spectrum = panel.spectrum;
    AudioRecorder& recorder = panel.recorder;
    StoreZipThread& zipThread = panel.zipThread;
    HrtfThread& hrtfThread = panel.hrtfThread;
    /* Const references to the panel's flags, so each read gives their current value while tests
       cannot change them. */
    const bool& hrtfJobPending = panel.hrtfJobPending;
    Bridge& bridge = panel.bridge;
    CalibrationThread& calibrationThread = panel.calibrationThread;

    const bool& soundCardFound = panel.soundCardFound;
};
