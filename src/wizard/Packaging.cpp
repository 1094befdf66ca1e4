// The wizard panel's zip step: which results go into the archive, what the
// user is told about them, and the bar that follows the zip thread. The
// archive itself is written, and read back to check it, by StoreZipThread
// (ResultPackaging.h). Only an archive that passed that check is called
// ready: until the job has ended the step says the files are being zipped.

#include "archive/ArchiveCheck.h"
#include "wizard/DocumentsFolder.h"
#include "wizard/MainComponent.h"
#include "wizard/PackagingRecords.h"

juce::File MainComponent::findLatestDocumentsFile (const juce::String& pattern)
{
    return findLatestFile (documentsFolder(), pattern);
}

void MainComponent::packageResults()
{
    // The running job reads the file slots; they must not change under it.
    if (zipThread.isThreadRunning())
        return;

    const auto files = findLatestResultFiles (documentsFolder());
    latestMeasurementWav = files.measurementWav;
    latestMeasurementCsv = files.measurementCsv;
    latestCalibrationWav = files.calibrationWav;

    // The step's result area shows what was clicked last.
    hideHrtfResult();
    zipResultText.setVisible (true);

    const auto report = preparePackaging (files, documentsFolder());

    if (report.archive == juce::File())
    {
        showZipReport (report);
        return;
    }

    zipFile = report.archive;

    // The log of this run's last measurement must still have a line for
    // every sample it logged; of an older log the app knows nothing.
    const auto expectedLogLines = lastMeasurementLogFile != juce::File() && latestMeasurementCsv == lastMeasurementLogFile
        ? std::optional<juce::int64> (lastMeasurementLogLines)
        : std::nullopt;

    if (zipThread.startJob (expectedLogLines))
    {
        pendingPackagingReport = report;
        showZipReport ({ juce::Colour (kPlainTextColour), describePackingInProgress (files, report.archive), {}, {} });
        zipProgressBar.setVisible (true);
        headView.resetCoverage();
    }
}

void MainComponent::showZipReport (const PackagingReport& report)
{
    // The text added at the end goes in with the rest, and the caret after
    // it. Inserted at the caret after setText(), it would be gone as soon as
    // the message loop runs: JUCE 7's editor tells its text value's listeners
    // of setText() asynchronously, and its own listener then sets the text
    // again from that value, which the insertion did not update.
    zipResultText.setColour (juce::TextEditor::textColourId, report.textColour);
    zipResultText.setText (report.text + report.textAddedAtEnd);
    zipResultText.moveCaretToEnd();
}

void MainComponent::refreshZipProgress()
{
    zipProgressShown = zipProgress.load (std::memory_order_acquire);

    if (zipProgressShown > 0.99)
    {
        zipProgressBar.setVisible (false);
        zipProgress.store (0.0, std::memory_order_relaxed);
        zipProgressShown = 0.0;
    }

    if (pendingPackagingReport.archive == juce::File())
        return;

    const auto outcome = zipThread.getLastOutcome();

    if (outcome == ZipJobOutcome::none)
        return;

    // A job that failed leaves its progress short of the end; its bar goes
    // too, as the text now says what happened.
    zipProgressBar.setVisible (false);
    showZipReport (describeZipJobEnd (pendingPackagingReport, outcome, zipThread.getLastCheckProblems(),
                                      pendingPackagingReport.archive.exists()));
    pendingPackagingReport = {};
}
