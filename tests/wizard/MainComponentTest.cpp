#include "wizard/MainComponent.h"
#include "audio/AudioRecords.h"
#include "demo/SimpleSignals.h"
#include "demo/SimulatedAudioDeviceType.h"
#include "wizard/WizardTexts.h"

#include <gtest/gtest.h>

#include <set>

/** Reaches the panel's private children, as the tests need to see them. */
struct MainComponentTestAccess
{
    explicit MainComponentTestAccess (MainComponent& p)
        : panel (p)
        , footerLabel (p.footerLabel)
        , step1Button (p.step1Button)
        , step1Text (p.step1Text)
        , audioResultText (p.audioResultText)
        , zipResultText (p.zipResultText)
        , rotateLabel (p.rotateLabel)
        , rotationSpeedLabel (p.rotationSpeedLabel)
        , roomSetupImage (p.roomSetupImage)
        , calibrationSetupImage (p.calibrationSetupImage)
        , rotationSpeedSlider (p.rotationSpeedSlider)
        , soundCardFound (p.soundCardFound)
        , recorder (p.recorder)
    {
    }

    std::vector<juce::Button*> stepButtons() const
    {
        return { &panel.step1Button, &panel.step2Button, &panel.step3Button,
                 &panel.step4Button, &panel.step5Button, &panel.step6Button };
    }

    std::vector<juce::TextEditor*> rightColumnTexts() const
    {
        return { &panel.step1Text, &panel.step2Text, &panel.step3Text, &panel.step4Text,
                 &panel.step5Text, &panel.step6Text, &panel.trackerMissingText };
    }

    std::vector<juce::Button*> actionButtons() const
    {
        return { &panel.hrtfButton, &panel.systemCalibrationButton, &panel.zipButton,
                 &panel.calibrationButton, &panel.checkAudioButton };
    }

    std::vector<juce::Component*> progressBars() const
    {
        return { &panel.zipProgressBar, &panel.calibrationProgressBar,
                 &panel.systemCalibrationProgressBar, &panel.measurementProgressBar };
    }

    MainComponent& panel;
    juce::Label& footerLabel;
    juce::TextButton& step1Button;
    juce::TextEditor& step1Text;
    juce::TextEditor& audioResultText;
    juce::TextEditor& zipResultText;
    juce::Label& rotateLabel;
    juce::Label& rotationSpeedLabel;
    juce::ImageComponent& roomSetupImage;
    juce::ImageComponent& calibrationSetupImage;
    juce::Slider& rotationSpeedSlider;
    const bool& soundCardFound;
    AudioRecorder& recorder;
};

namespace
{
using R = juce::Rectangle<int>;

struct ExpectedLayout
{
    int width, height;
    R footer, firstStepButton, rightColumn, actionButtons, images, headArea, progressBars, slider;
};

void expectLayout (const ExpectedLayout& e)
{
    SCOPED_TRACE (juce::String (e.width) + " x " + juce::String (e.height));
    MainComponent panel;
    MainComponentTestAccess access (panel);
    panel.setSize (e.width, e.height);

    EXPECT_EQ (access.footerLabel.getBounds(), e.footer);

    const auto steps = access.stepButtons();
    for (size_t k = 0; k < steps.size(); ++k)
        EXPECT_EQ (steps[k]->getBounds(), e.firstStepButton.translated (0, 40 * static_cast<int> (k))) << "step " << k + 1;

    for (auto* text : access.rightColumnTexts())
        EXPECT_EQ (text->getBounds(), e.rightColumn);

    for (auto* button : access.actionButtons())
        EXPECT_EQ (button->getBounds(), e.actionButtons) << button->getButtonText();

    EXPECT_EQ (access.roomSetupImage.getBounds(), e.images);
    EXPECT_EQ (access.calibrationSetupImage.getBounds(), e.images);
    EXPECT_EQ (access.audioResultText.getBounds(), e.headArea);
    EXPECT_EQ (access.zipResultText.getBounds(), e.headArea);

    for (auto* bar : access.progressBars())
        EXPECT_EQ (bar->getBounds(), e.progressBars);

    EXPECT_EQ (access.rotationSpeedSlider.getBounds(), e.slider);

    // These are shown in some steps but have no place of their own in the layout.
    EXPECT_TRUE (access.rotateLabel.getBounds().isEmpty());
    EXPECT_TRUE (access.rotationSpeedLabel.getBounds().isEmpty());
}
} // namespace

TEST (MainComponent, LaysOutEveryChildAtItsSize)
{
    const ExpectedLayout cases[] = {
        // The worked example of a typical laptop screen: the head view is square.
        { 1400, 800, R (15, 675, 1370, 110), R (15, 15, 65, 30), R (990, 10, 400, 780), R (450, 22, 100, 51),
          R (30, 105, 940, 590), R (197, 85, 606, 605), R (197, 690, 606, 50), R (147, 125, 50, 525) },
        // An odd remainder keeps the action buttons 101 wide, centred.
        { 1601, 901, R (15, 776, 1571, 110), R (15, 15, 65, 30), R (1191, 10, 400, 881), R (550, 22, 101, 51),
          R (30, 105, 1141, 691), R (247, 85, 707, 706), R (247, 791, 707, 50), R (197, 125, 50, 626) },
        // A centre column no wider than 200 plus the head area's height: the
        // margins stay 100 and the head view is taller than wide.
        { 900, 1200, R (15, 1075, 870, 110), R (15, 15, 65, 30), R (490, 10, 400, 1180), R (200, 22, 100, 51),
          R (30, 105, 440, 990), R (110, 85, 280, 1005), R (110, 1090, 280, 50), R (60, 125, 50, 925) },
        // Narrower than 420: the right column takes what is left, the centre has no width.
        { 300, 600, R (15, 475, 270, 110), R (15, 15, 65, 30), R (10, 10, 280, 580), R (10, 22, 0, 51),
          R (30, 105, 0, 390), R (10, 85, 0, 405), R (10, 490, 0, 50), R (10, 125, 0, 325) },
    };

    for (const auto& c : cases)
        expectLayout (c);
}

TEST (MainComponent, ShowsStepOneAfterConstruction)
{
    MainComponent panel;
    MainComponentTestAccess access (panel);

    std::set<juce::Component*> expectedVisible { &access.footerLabel, &access.roomSetupImage,
                                                 &access.step1Text };
    for (auto* b : access.stepButtons())
        expectedVisible.insert (b);

    for (auto* child : panel.getChildren())
        EXPECT_EQ (child->isVisible(), expectedVisible.count (child) == 1) << child->getName() << " " << typeid (*child).name();

    EXPECT_TRUE (access.step1Button.getToggleState());
    for (auto* b : access.stepButtons())
    {
        EXPECT_EQ (b->getToggleState(), b == &access.step1Button) << b->getButtonText();
    }

    EXPECT_TRUE (access.rotationSpeedSlider.isAlwaysOnTop());
    EXPECT_TRUE (panel.isOpaque());
    EXPECT_FALSE (access.roomSetupImage.getImage().isNull());
    EXPECT_EQ (access.roomSetupImage.getImage().getWidth(), 2282);
    EXPECT_EQ (access.calibrationSetupImage.getImage().getHeight(), 2896);
}

TEST (MainComponent, ShowsTheWizardTextsExactly)
{
    MainComponent panel;
    MainComponentTestAccess access (panel);

    const auto steps = access.stepButtons();
    for (size_t k = 0; k < steps.size(); ++k)
        EXPECT_EQ (steps[k]->getButtonText(), "step " + juce::String (k + 1));

    const char* actionCaptions[] = { "HRTF measurement", "System calibration", "Zip files", "Calibration", "Check audio " };
    const auto actions = access.actionButtons();
    for (size_t k = 0; k < actions.size(); ++k)
        EXPECT_EQ (actions[k]->getButtonText(), actionCaptions[k]);

    const auto texts = access.rightColumnTexts();
    const char* expected[] = { WizardTexts::step1Text, WizardTexts::step2Text, WizardTexts::step3Text,
                               WizardTexts::step4Text, WizardTexts::step5Text, nullptr,
                               "The head tracker is not found. Please connect the head tracker, and press 'step2'." };
    for (size_t k = 0; k < texts.size(); ++k)
    {
        if (expected[k] != nullptr)
        {
            EXPECT_EQ (texts[k]->getText(), expected[k]) << "text " << k;
        }

        EXPECT_TRUE (texts[k]->isReadOnly());
        EXPECT_TRUE (texts[k]->isMultiLine());
        EXPECT_TRUE (texts[k]->isPopupMenuEnabled());
        EXPECT_EQ (texts[k]->findColour (juce::TextEditor::backgroundColourId), juce::Colour (0x32ffffff));
    }

    const auto step6 = texts[5]->getText();
    EXPECT_TRUE (step6.startsWith ("Having measured both the HRTF and system response"));
    EXPECT_TRUE (step6.endsWith (juce::String ("send the link to ") + MainComponent::kContactEmailAddress));

    // The users' manual quotes these texts as they are, typing errors included.
    const std::pair<const juce::TextEditor*, const char*> quirks[] = {
        { texts[0], "ellipsoic volume" },
        { texts[0], "(bluethooth, wifi" },
        { texts[5], "measurment data" },
        { texts[2], "room : either" },
        { texts[3], "(red means too fast). \n\nMove" },
    };
    for (const auto& [editor, fragment] : quirks)
        EXPECT_TRUE (editor->getText().contains (fragment)) << fragment;

    EXPECT_EQ (access.audioResultText.getText(), "No audio checks have been carried out yet.");
    EXPECT_TRUE (access.zipResultText.isEmpty());
    EXPECT_EQ (access.rotateLabel.getText(), "Rotate the IMU in all possible orientations. \n Time remainging:  ");
    EXPECT_EQ (access.rotationSpeedLabel.getText(), "rotation speed");
    EXPECT_EQ (access.footerLabel.findColour (juce::Label::textColourId), juce::Colours::white);
    EXPECT_EQ (access.footerLabel.getJustificationType(), juce::Justification::bottomLeft);
}

// The wizard tries to open the sound card whenever step 3, 4 or 5 is chosen,
// until it once succeeds. A card plugged in late is found; once it is open,
// further tries leave it alone; and the panel leaves nothing behind in the
// device that outlives it.
TEST (MainComponent, OpensTheSoundCardOnceItIsThere)
{
    auto* card = findSimulatedSoundCard (deviceManager);
    ASSERT_NE (card, nullptr);
    card->setSignal (std::make_shared<SilentSignal>());
    card->setSpeed (0.0);
    card->setBlockLimit (card->getBlocksDelivered());
    captureComplete = false;

    {
        MainComponent panel;
        MainComponentTestAccess access (panel);

        EXPECT_FALSE (panel.initialiseAudio());
        EXPECT_FALSE (access.soundCardFound);

        card->plugIn();
        EXPECT_TRUE (panel.initialiseAudio());
        EXPECT_TRUE (access.soundCardFound);

        auto* device = deviceManager.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);

        EXPECT_FALSE (panel.initialiseAudio());
        EXPECT_TRUE (access.soundCardFound);
        EXPECT_EQ (deviceManager.getCurrentAudioDevice(), device);
        EXPECT_TRUE (device->isPlaying());

        // Attached once: every block reaches the recorder exactly once.
        ASSERT_TRUE (card->deliverBlocks (3));
        EXPECT_EQ (access.recorder.captureCount.load(), 3 * 2048);
    }

    // The device runs on without the panel; its blocks must find no recorder.
    EXPECT_TRUE (card->deliverBlocks (2));

    deviceManager.closeAudioDevice();
    card->unplug();
    card->setSignal (nullptr);
    captureComplete = false;
    captureBuffer.setZero();
}
