#include "MainComponentTestAccess.h"
#include "WizardTestSupport.h"

#include "audio/AudioRecords.h"
#include "demo/SimpleSignals.h"
#include "demo/SimulatedAudioDeviceType.h"
#include "wizard/MainComponent.h"
#include "wizard/PackagingRecords.h"
#include "wizard/WizardTexts.h"

#include <gtest/gtest.h>

#include <set>

#if ! JUCE_WINDOWS
 #include <cstdlib>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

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
    EXPECT_EQ (access.headView.getBounds(), e.headArea);
    EXPECT_EQ (access.audioResultText.getBounds(), e.headArea);
    EXPECT_EQ (access.zipResultText.getBounds(), e.headArea);

    // Step 6's second button sits beside the zip button; the HRTF's result
    // fills the pictures' place, its text above its picture.
    EXPECT_EQ (access.makeHrtfButton.getBounds(), e.actionButtons.withX (e.actionButtons.getRight() + 10).withWidth (130));
    // It stays clear of the step buttons.
    const auto hrtfArea = e.images.reduced (75, 0);
    const auto textHeight = juce::jmin (130, hrtfArea.getHeight());
    EXPECT_EQ (access.hrtfResultText.getBounds(), hrtfArea.withHeight (textHeight));
    EXPECT_EQ (access.hrtfPicture.getBounds(), hrtfArea.withTop (hrtfArea.getY() + textHeight));

    if (e.width >= 800)
    {
        EXPECT_GT (access.hrtfResultText.getX(), steps.front()->getRight());
    }

    // The audio check's bars take the result text's place (the wizard shows
    // one or the other), so that they are seen during step 3.
    EXPECT_EQ (access.spectrum.getBounds(), e.headArea);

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

    EXPECT_EQ (access.makeHrtfButton.getButtonText(), "Make my HRTF");

    const auto texts = access.rightColumnTexts();
    const char* expected[] = { WizardTexts::step1Text, WizardTexts::step2Text, WizardTexts::step3Text,
                               WizardTexts::step4Text, WizardTexts::step5Text, nullptr,
                               "The head tracker is not found. Please connect the head tracker, and press 'step2'.", "" };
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

//==============================================================================
#if ! JUCE_WINDOWS
namespace
{
/** A panel whose Documents folder is a fresh scratch folder of this test's
    own (HOME points there while the test runs), so the result files it
    finds are the test's alone. The process-wide records the panel's file
    work touches are put back afterwards. */
class PanelWithOwnDocuments : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv ("HOME", home.folder.getFullPathName().toRawUTF8(), 1);
        documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
        ASSERT_TRUE (documents.isAChildOf (home.folder));
        panel = std::make_unique<MainComponent>();
    }

    void TearDown() override
    {
        panel.reset(); // stops a running zip job and waits for it
        previousDirectory.setAsCurrentWorkingDirectory();
        ::setenv ("HOME", previousHome.toRawUTF8(), 1);

        latestMeasurementWav = latestMeasurementCsv = latestCalibrationWav = zipFile = juce::File();
        zipProgress = 0.0;
        measurementLog.sampleCount = savedLogCount;
    }

    /** Waits until the zip job has ended; false after ten seconds. */
    [[nodiscard]] bool waitForZipJob()
    {
        for (int i = 0; i < 1000 && access().zipThread.isThreadRunning(); ++i)
            juce::Thread::sleep (10);

        return ! access().zipThread.isThreadRunning();
    }

    [[nodiscard]] MainComponentTestAccess access() { return MainComponentTestAccess (*panel); }

    const juce::String previousHome = std::getenv ("HOME");
    const juce::File previousDirectory = juce::File::getCurrentWorkingDirectory();
    const std::uint32_t savedLogCount = measurementLog.sampleCount;
    ScratchFolder home;
    juce::File documents;
    std::unique_ptr<MainComponent> panel;
};
} // namespace

TEST_F (PanelWithOwnDocuments, WritesTheMeasurementLogIntoTheDocumentsFolder)
{
    measurementLog.sampleCount = 2;
    measurementLog.samples.leftCols (2).setZero();
    measurementLog.samples (0, 0) = 1234.5f;
    measurementLog.samples (5, 1) = -0.25f;

    const auto file = panel->writeMeasurementLog();

    EXPECT_EQ (file, documents.getChildFile ("PinnavoxMeasurement.csv"));
    EXPECT_EQ (bytesOf (file), "1234.50000, 0.00000, 0.00000, 0.00000, 0.00000, 0.00000, 0.00000, 0.00000, 0.00000, 0.00000, \n"
                               "0.00000, 0.00000, 0.00000, 0.00000, 0.00000, -0.25000, 0.00000, 0.00000, 0.00000, 0.00000, \n");
}

TEST_F (PanelWithOwnDocuments, ZipButtonReportsThenPacksTheNewestResults)
{
    auto a = access();

    // Nothing measured yet: say so, and pack nothing.
    panel->packageResults();
    EXPECT_TRUE (a.zipResultText.isVisible());
    EXPECT_EQ (a.zipResultText.getText(), WizardTexts::measurementFilesMissingText);
    EXPECT_EQ (a.zipResultText.findColour (juce::TextEditor::textColourId), juce::Colour (0xffffa500));
    EXPECT_FALSE (a.zipThread.isThreadRunning());
    EXPECT_FALSE (a.zipProgressBar.isVisible());

    // A measurement far too short to be whole: packed, with the warning.
    const auto wav = documents.getChildFile ("PinnavoxMeasurement.wav");
    const auto csv = documents.getChildFile ("PinnavoxMeasurement.csv");
    const auto calibration = documents.getChildFile ("PinnavoxCalibration.wav");
    ASSERT_TRUE (writeTestWav (wav, 4800, 440.0));
    ASSERT_TRUE (csv.replaceWithText ("1.00000, \n"));
    ASSERT_TRUE (writeTestWav (calibration, 2400, 1000.0));

    // Until the archive has been written and checked, it is not called zipped.
    panel->packageResults();
    const auto archive = documents.getChildFile ("PinnavoxMeasurement.zip");
    EXPECT_EQ (a.zipResultText.getText(), describePackingInProgress ({ wav, csv, calibration }, archive));
    EXPECT_EQ (a.zipResultText.findColour (juce::TextEditor::textColourId), juce::Colour (0xffffffff));
    EXPECT_EQ (zipFile, archive);
    EXPECT_TRUE (a.zipProgressBar.isVisible());

    ASSERT_TRUE (waitForZipJob());
    EXPECT_EQ (a.zipThread.getLastOutcome(), ZipJobOutcome::written);
    EXPECT_EQ (juce::ZipFile (archive).getNumEntries(), 3);

    // The timer's tick after the job: the bar goes, the progress starts over,
    // and the report with its warning is shown.
    panel->refreshZipProgress();
    EXPECT_FALSE (a.zipProgressBar.isVisible());
    EXPECT_EQ (zipProgress.load(), 0.0);
    const auto expected = describePackaging ({ wav, csv, calibration }, archive, wav.getSize());
    EXPECT_EQ (a.zipResultText.getText(), expected.text + "\n \n testje ");
    EXPECT_EQ (a.zipResultText.findColour (juce::TextEditor::textColourId), juce::Colour (0xffffa500));
}

TEST_F (PanelWithOwnDocuments, AZipClickWhileTheArchiveIsWrittenChangesNothing)
{
    auto a = access();

    // The log is a named pipe: the job cannot get past it until the test
    // opens the pipe's other end, so the second click surely comes while the
    // first job runs.
    const auto wav = documents.getChildFile ("PinnavoxMeasurement.wav");
    const auto csv = documents.getChildFile ("PinnavoxMeasurement.csv");
    const auto calibration = documents.getChildFile ("PinnavoxCalibration.wav");
    ASSERT_TRUE (writeTestWav (wav, 4800, 440.0));
    ASSERT_TRUE (writeTestWav (calibration, 2400, 1000.0));
    ASSERT_EQ (::mkfifo (csv.getFullPathName().toRawUTF8(), 0600), 0);

    panel->packageResults();
    ASSERT_TRUE (a.zipThread.isThreadRunning());
    const auto firstText = a.zipResultText.getText();

    // Newer results arrive; the click must leave the running job's files alone.
    const auto newerWav = documents.getChildFile ("PinnavoxMeasurement(2).wav");
    const auto newerCsv = documents.getChildFile ("PinnavoxMeasurement(2).csv");
    ASSERT_TRUE (writeTestWav (newerWav, 4800, 880.0));
    ASSERT_TRUE (newerCsv.replaceWithText ("2.00000, \n"));
    for (const auto& file : { newerWav, newerCsv })
        file.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::hours (1));

    panel->packageResults();
    EXPECT_EQ (a.zipResultText.getText(), firstText);
    EXPECT_EQ (latestMeasurementWav, wav);
    EXPECT_EQ (latestMeasurementCsv, csv);
    EXPECT_EQ (zipFile, documents.getChildFile ("PinnavoxMeasurement.zip"));

    // Let the job open the (empty) log, as often as it does, until it ends.
    for (int i = 0; i < 1000 && a.zipThread.isThreadRunning(); ++i)
    {
        if (const auto writeEnd = ::open (csv.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); writeEnd >= 0)
            ::close (writeEnd);

        juce::Thread::sleep (10);
    }

    ASSERT_FALSE (a.zipThread.isThreadRunning()) << "the zip job did not end";
    EXPECT_EQ (a.zipThread.getLastOutcome(), ZipJobOutcome::written);

    juce::ZipFile zip (zipFile);
    ASSERT_EQ (zip.getNumEntries(), 3);
    EXPECT_EQ (zip.getEntry (1)->filename, "PinnavoxMeasurement.wav");
    EXPECT_EQ (zip.getEntry (2)->filename, "PinnavoxMeasurement.csv");
}
#endif
