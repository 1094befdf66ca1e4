#include "wizard/MainComponent.h"

#include "audio/AudioDeviceSetup.h"
#include "calibration/TrackerSettings.h"
#include "resources/EmbeddedResources.h"
#include "tracker/TrackerClock.h"
#include "wizard/AppInfo.h"
#include "wizard/DocumentsFolder.h"
#include "wizard/WizardTexts.h"

namespace
{
juce::Image imageFromEmbeddedResource (const char* resourceName)
{
    int size = 0;
    const auto* data = findEmbeddedResource (resourceName, size);
    jassert (data != nullptr);
    return juce::ImageCache::getFromMemory (data, size);
}
} // namespace

juce::String MainComponent::footerText()
{
    return juce::String (kApplicationName) + " " + kApplicationVersion + "  -  personal HRTF measurement";
}

MainComponent::MainComponent()
    : MainComponent (createHostPlatform())
{
}

MainComponent::MainComponent (std::unique_ptr<HostPlatform> platform)
    : hostPlatform (std::move (platform))
    , measurementStartMs (TrackerClock::millisecondCounter())
{
    jassert (hostPlatform != nullptr);

    // Every result file is created by full path in the Documents folder; making
    // it the current directory as well keeps any relative path there too.
    const auto documents = documentsFolder();
    documents.createDirectory();
    documents.setAsCurrentWorkingDirectory();

    addAndMakeVisible (footerLabel);
    footerLabel.setText (footerText(), juce::dontSendNotification);
    footerLabel.setJustificationType (juce::Justification::bottomLeft);
    footerLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    footerLabel.setLookAndFeel (&lookAndFeel);

    addChildComponent (rotationSpeedSlider);
    rotationSpeedSlider.setSliderStyle (juce::Slider::LinearVertical);
    rotationSpeedSlider.setRange (0.0, 100.0);
    rotationSpeedSlider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    rotationSpeedSlider.setColour (juce::Slider::thumbColourId,
                                   lookAndFeel.findColour (juce::TextButton::buttonOnColourId));
    rotationSpeedSlider.setAlwaysOnTop (true);

    roomSetupImage.setImage (imageFromEmbeddedResource ("roomsetup_png"));
    addAndMakeVisible (roomSetupImage);
    calibrationSetupImage.setImage (imageFromEmbeddedResource ("roomsetupcalib_png"));
    addChildComponent (calibrationSetupImage);

    for (auto* button : { &step1Button, &step2Button, &step3Button, &step4Button, &step5Button, &step6Button })
    {
        button->addListener (this);
        button->setLookAndFeel (&lookAndFeel);
        addAndMakeVisible (button);
    }

    applyStepTextSettings (step1Text, WizardTexts::step1Text);
    addAndMakeVisible (step1Text);
    step1Button.setToggleState (true, juce::dontSendNotification);

    const auto addHiddenStepText = [this] (juce::TextEditor& editor, const juce::String& text)
    {
        addChildComponent (editor);
        applyStepTextSettings (editor, text);
    };
    const auto addHiddenResultText = [this] (juce::TextEditor& editor, const juce::String& text)
    {
        addChildComponent (editor);
        applyResultTextSettings (editor, text);
    };

    addHiddenStepText (step2Text, WizardTexts::step2Text);
    addHiddenStepText (trackerMissingText, WizardTexts::trackerMissingText);
    addHiddenStepText (warningText, {});
    warningText.setColour (juce::TextEditor::textColourId, juce::Colour (kProblemTextColour));
    addHiddenStepText (step3Text, WizardTexts::step3Text);
    addHiddenResultText (audioResultText, WizardTexts::audioResultText);
    addHiddenStepText (step4Text, WizardTexts::step4Text);
    addHiddenStepText (step5Text, WizardTexts::step5Text);
    addHiddenStepText (step6Text, juce::String (WizardTexts::step6Text) + kContactEmailAddress);
    addHiddenResultText (zipResultText, {});
    addHiddenResultText (hrtfResultText, {});

    // Smaller than the other results: the picture below it needs the room.
    hrtfResultText.setFont (juce::Font (16.0f));
    addChildComponent (hrtfPicture);

    // The measurement runs for a quarter of an hour on a laptop; staying out of
    // the way of the audio and tracker work matters more than UI snappiness.
    hostPlatform->lowerProcessPriority();

    // The log is process-wide: nothing is logged until a measurement of this
    // panel starts.
    measurementLog.active = false;

    setOpaque (true);

    addChildComponent (deviceSelector);
    addChildComponent (spectrum);

    // The spectrum component runs the analysis on the trigger's clicks; the
    // panel only notes that the click it posted has arrived.
    spectrumTrigger.addListener (this);

    addActionButton (calibrationButton);
    addActionButton (checkAudioButton);

    rotateLabel.setText (WizardTexts::rotateText, juce::dontSendNotification);
    rotateLabel.setJustificationType (juce::Justification::centred);
    addChildComponent (rotateLabel);

    calibrationProgressBar.setLookAndFeel (&lookAndFeel);
    addChildComponent (calibrationProgressBar);

    addChildComponent (headView);

    loadTrackerSettings();
    addActionButton (systemCalibrationButton);
    addActionButton (hrtfButton);
    addActionButton (zipButton);
    addActionButton (makeHrtfButton);

    for (auto* bar : { &zipProgressBar, &hrtfProgressBar, &systemCalibrationProgressBar, &measurementProgressBar })
    {
        bar->setLookAndFeel (&lookAndFeel);
        addChildComponent (bar);
    }

    addChildComponent (rotationSpeedLabel);
    rotationSpeedLabel.setLookAndFeel (&lookAndFeel);
    rotationSpeedLabel.setJustificationType (juce::Justification::centred);
    rotationSpeedLabel.setText (WizardTexts::rotationSpeedText, juce::dontSendNotification);

    startTimer (50);
}

MainComponent::~MainComponent()
{
    // First, so that no audio callback runs into a panel being taken apart.
    deviceManager.removeAudioCallback (&recorder);

    calibrationButton.removeListener (this);
    systemCalibrationButton.removeListener (this);
    stopTimer();

    // The window closed mid-measurement: the recorder completes the WAV as it
    // is destroyed; the head-orientation log that belongs to it is finished here.
    finishMeasurementOnShutdown();

    if (keptAwake)
        hostPlatform->keepAwake (false);
}

void MainComponent::addActionButton (juce::TextButton& button)
{
    button.setLookAndFeel (&lookAndFeel);
    button.addListener (this);
    addChildComponent (button);
}

void MainComponent::applyStepTextSettings (juce::TextEditor& editor, const juce::String& text)
{
    editor.setMultiLine (true, true);
    editor.setReturnKeyStartsNewLine (true);
    editor.setReadOnly (true);
    editor.setScrollbarsShown (true);
    editor.setCaretVisible (false);
    editor.setPopupMenuEnabled (true);
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x32ffffff));
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0x1c000000));
    editor.setColour (juce::TextEditor::shadowColourId, juce::Colour (0x16000000));
    editor.setFont (juce::Font (20.0f));
    editor.setText (text);
}

void MainComponent::applyResultTextSettings (juce::TextEditor& editor, const juce::String& text)
{
    editor.setMultiLine (true, true);
    editor.setReturnKeyStartsNewLine (true);
    editor.setReadOnly (true);
    editor.setJustification (juce::Justification::horizontallyCentred);

    // Same colour as the panel behind it, so the result reads as plain text rather than a box.
    const auto background = getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    editor.setColour (juce::TextEditor::backgroundColourId, background);
    editor.setColour (juce::TextEditor::outlineColourId, background);
    editor.setFont (juce::Font (20.0f));
    editor.setText (text);
}

void MainComponent::paint (juce::Graphics& g)
{
    const auto background = getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);

    if (! background.isTransparent())
        g.fillAll (background);
}

void MainComponent::resized()
{
    auto area = getLocalBounds().reduced (10);

    {
        auto footerArea = area;
        footerLabel.setBounds (footerArea.removeFromBottom (120).reduced (5));
    }

    {
        auto stepColumn = area;
        stepColumn = stepColumn.removeFromLeft (75);

        for (auto* button : { &step1Button, &step2Button, &step3Button, &step4Button, &step5Button, &step6Button })
            button->setBounds (stepColumn.removeFromTop (40).reduced (5));
    }

    const auto rightColumn = area.removeFromRight (400);

    for (auto* text : { &step1Text, &step2Text, &step3Text, &step4Text, &step5Text, &step6Text, &trackerMissingText, &warningText })
        text->setBounds (rightColumn);

    // What is left is the centre area; it keeps its full height for the
    // pictures and the head area below.
    const auto centre = area;
    const auto centreWidth = centre.getWidth();

    {
        auto topStrip = centre;
        topStrip = topStrip.removeFromTop (75);
        const auto sideCut = juce::jmax (0, (centreWidth - 100) / 2);
        const auto verticalCut = (75 - 50) / 2;
        topStrip.removeFromLeft (sideCut);
        topStrip.removeFromRight (sideCut);
        topStrip.removeFromTop (verticalCut);
        topStrip.removeFromBottom (verticalCut);

        for (auto* button : { &hrtfButton, &systemCalibrationButton, &zipButton, &calibrationButton, &checkAudioButton })
            button->setBounds (topStrip);

        // Step 6's second button, beside the zip button, which keeps its place.
        makeHrtfButton.setBounds (topStrip.withX (topStrip.getRight() + 10).withWidth (130));
    }

    {
        auto pictureArea = centre;
        pictureArea.removeFromTop (75);
        pictureArea.removeFromBottom (75);
        pictureArea = pictureArea.reduced (20);
        roomSetupImage.setBounds (pictureArea);
        calibrationSetupImage.setBounds (pictureArea);

        // The HRTF's result: its text, then its picture as large as fits.
        // The centre starts under the step buttons, which the pictures' margin
        // clears but a text box as wide would cover (and take their clicks).
        auto hrtfArea = pictureArea.reduced (75, 0);
        hrtfResultText.setBounds (hrtfArea.removeFromTop (130));
        hrtfPicture.setBounds (hrtfArea);
    }

    auto headArea = centre;
    headArea.removeFromTop (75);
    auto barStrip = headArea.removeFromBottom (100);

    // Widen the side margins when the centre is wider than the head area is
    // tall, so that the head view ends up (within a pixel) square.
    auto sideMargin = 100;
    const auto spareWidth = centreWidth - 200;

    if (spareWidth > headArea.getHeight())
        sideMargin = 100 + (spareWidth - headArea.getHeight()) / 2;

    auto sliderStrip = headArea.removeFromLeft (sideMargin);
    headArea.removeFromRight (sideMargin);

    // The audio check's bars share the result text's place: the wizard shows
    // them while a check runs and the text once there is a verdict.
    for (auto* component : { static_cast<juce::Component*> (&headView), static_cast<juce::Component*> (&audioResultText),
                             static_cast<juce::Component*> (&zipResultText), static_cast<juce::Component*> (&spectrum) })
        component->setBounds (headArea);

    barStrip.removeFromLeft (sideMargin);
    barStrip.removeFromRight (sideMargin);
    const auto barBounds = barStrip.removeFromTop (50);

    for (auto* bar : { &zipProgressBar, &hrtfProgressBar, &calibrationProgressBar, &systemCalibrationProgressBar, &measurementProgressBar })
        bar->setBounds (barBounds);

    sliderStrip = sliderStrip.removeFromRight (50);
    sliderStrip.removeFromTop (40);
    sliderStrip.removeFromBottom (40);
    rotationSpeedSlider.setBounds (sliderStrip);
}

bool MainComponent::initialiseAudio()
{
    if (soundCardFound && isSoundCardRunning())
        return false;

    // Not found yet, or found and gone since: the device manager closes a
    // card that disappears and does not reopen it when it comes back, so
    // the step's button is the way to bring it back, as it is the first time.
    const auto opening = tryOpenSoundCard (deviceManager, recorder);
    soundCardFound = opening.isOpen();
    soundCardName = soundCardFound ? opening.deviceName : juce::String();
    soundCardProblem = describeSoundCardProblem (opening);
    return soundCardFound;
}

bool MainComponent::isSoundCardRunning()
{
    auto* device = deviceManager.getCurrentAudioDevice();
    return device != nullptr && device->isOpen() && soundCardName.isNotEmpty()
        && deviceManager.getAudioDeviceSetup().inputDeviceName == soundCardName;
}

juce::String MainComponent::withSoundCardProblem (const juce::String& notFoundText) const
{
    return soundCardProblem.isEmpty() ? notFoundText : notFoundText + "\n\n" + soundCardProblem;
}
