// The wizard panel's "Make my HRTF" button: the files it works from, what
// the user is told while the HRTF is made and once it is, and the bar that
// follows the job. The HRTF itself, and its picture, are made by HrtfThread.

#include "calibration/TrackerSettings.h"
#include "hrtf/HrtfPicture.h"
#include "hrtf/SofaFile.h"
#include "wizard/DocumentsFolder.h"
#include "wizard/MainComponent.h"
#include "wizard/WizardTexts.h"

void MainComponent::makeHrtf()
{
    if (hrtfJobPending)
        return;

    const auto documents = documentsFolder();
    const auto files = findLatestResultFiles (documents);
    const auto settings = trackerSettingsFile();

    // The step's result area shows what was clicked last.
    zipResultText.setVisible (false);
    hrtfPicture.setVisible (false);
    hrtfPicture.setImage ({});

    auto missing = describeMissingResultFiles (files);

    if (missing.isEmpty() && ! settings.existsAsFile())
        missing = WizardTexts::trackerSettingsMissingText;

    if (missing.isNotEmpty())
    {
        showHrtfResult (missing, juce::Colour (kProblemTextColour));
        return;
    }

    const HrtfInputFiles inputs { files.measurementWav, files.measurementCsv, files.calibrationWav, settings };

    if (! hrtfThread.startJob (inputs, freeSofaFileName (documents)))
        return;

    hrtfJobPending = true;
    showHrtfResult (WizardTexts::hrtfInProgressText + files.measurementWav.getFileName() + "\n" + files.measurementCsv.getFileName() + "\n"
                        + files.calibrationWav.getFileName() + "\n" + settings.getFileName(),
                    juce::Colour (kPlainTextColour));

    hrtfProgressShown = 0.0;
    hrtfProgressBar.setVisible (true);
    setStepButtonsEnabled (false);
    makeHrtfButton.setEnabled (false);
    zipButton.setEnabled (false);
}

void MainComponent::refreshHrtfProgress()
{
    // One job of step 6 at a time: both would share the result area and the bar's place.
    makeHrtfButton.setEnabled (! hrtfJobPending && ! zipThread.isThreadRunning() && pendingPackagingReport.archive == juce::File());
    zipButton.setEnabled (! hrtfJobPending);

    if (! hrtfJobPending)
        return;

    hrtfProgressShown = hrtfThread.getProgress();

    if (! hrtfThread.hasEnded())
        return;

    auto end = hrtfThread.takeEnd();
    hrtfJobPending = false;
    hrtfProgressBar.setVisible (false);
    setStepButtonsEnabled (true);
    refreshHrtfProgress();

    const auto& made = end.made;

    if (made.result.failed())
    {
        showHrtfResult (WizardTexts::hrtfFailedText + made.result.getErrorMessage(), juce::Colour (kProblemTextColour));
        return;
    }

    // Drawn here rather than on the job's thread: JUCE's glyph cache, which
    // every text in the picture goes through, is shared with the window's
    // painting and not made for two threads at once. A fraction of a second.
    if (made.summary != nullptr)
    {
        end.picture = drawHrtfPicture (*made.summary, made.file.getFileName() + ": " + juce::String (made.directionCount) + " directions");

        // Only under the SOFA file's own base name: one left there from an
        // earlier file stays, and this one is only shown.
        const auto pictureFile = pictureFileFor (made.file);

        if (writePictureFile (end.picture, pictureFile).wasOk())
            end.pictureFile = pictureFile;
    }

    auto text = WizardTexts::hrtfMadeText + made.file.getFileName() + " with " + juce::String (made.directionCount) + WizardTexts::hrtfDirectionsText;

    if (end.pictureFile != juce::File())
        text += WizardTexts::hrtfPictureText + end.pictureFile.getFileName();

    showHrtfResult (text, juce::Colour (kPlainTextColour));
    hrtfPicture.setImage (end.picture);
    hrtfPicture.setVisible (end.picture.isValid());
}

void MainComponent::showHrtfResult (const juce::String& text, juce::Colour colour)
{
    // The colour first: the editor gives it to the text set after it.
    hrtfResultText.setColour (juce::TextEditor::textColourId, colour);
    hrtfResultText.setText (text);
    hrtfResultText.setVisible (true);
}

void MainComponent::hideHrtfResult()
{
    hrtfResultText.setVisible (false);
    hrtfPicture.setVisible (false);
}
