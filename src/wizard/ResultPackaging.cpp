#include "wizard/ResultPackaging.h"

#include "archive/ArchiveCheck.h"
#include "archive/ZipArchiveWriter.h"
#include "wizard/PackagingRecords.h"
#include "wizard/WizardTexts.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <vector>

namespace
{
constexpr int kArchiveBufferSize = 16384;

[[nodiscard]] bool isMissing (const juce::File& file)
{
    return file.getFullPathName().isEmpty();
}
} // namespace

//==============================================================================
juce::File findLatestFile (const juce::File& folder, const juce::String& pattern)
{
    juce::File latest;
    juce::int64 latestTime = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, pattern, juce::File::findFiles))
    {
        const auto time = entry.getModificationTime().toMilliseconds();

        if (isMissing (latest) || time > latestTime)
        {
            latest = entry.getFile();
            latestTime = time;
        }
    }

    return latest;
}

//==============================================================================
ResultFiles findLatestResultFiles (const juce::File& folder)
{
    return { findLatestFile (folder, "PinnavoxMeasurement*.wav"), findLatestFile (folder, "PinnavoxMeasurement*.csv"),
             findLatestFile (folder, "PinnavoxCalibration*.wav") };
}

juce::String describeMissingResultFiles (const ResultFiles& files)
{
    if (isMissing (files.measurementWav) || isMissing (files.measurementCsv))
        return WizardTexts::measurementFilesMissingText;

    if (isMissing (files.calibrationWav))
        return WizardTexts::calibrationFileMissingText;

    return {};
}

PackagingReport describePackaging (const ResultFiles& files, const juce::File& archive, juce::int64 measurementWavBytes)
{
    const juce::Colour problem (kProblemTextColour);

    if (const auto missing = describeMissingResultFiles (files); missing.isNotEmpty())
        return { problem, missing, {}, {} };

    const auto wav = files.measurementWav.getFullPathName();
    const auto list = WizardTexts::zippedFilesText + wav + "\n" + files.measurementCsv.getFullPathName() + "\n"
        + files.calibrationWav.getFullPathName() + WizardTexts::zippedIntoText + archive.getFullPathName();

    const auto megabytes = measurementWavBytes / kBytesPerReportedMegabyte;

    if (megabytes >= kExpectedMeasurementMegabytes)
        return { juce::Colour (kPlainTextColour), list, {}, archive };

    return { problem,
             list + WizardTexts::smallMeasurementText + wav + WizardTexts::smallMeasurementSizeText + juce::String (megabytes)
                 + WizardTexts::smallMeasurementAdviceText,
             WizardTexts::smallMeasurementTailText,
             archive };
}

juce::String describePackingInProgress (const ResultFiles& files, const juce::File& archive)
{
    return WizardTexts::zippedFilesText + files.measurementWav.getFullPathName() + "\n" + files.measurementCsv.getFullPathName()
        + "\n" + files.calibrationWav.getFullPathName() + "\n\n are being zipped into \n\n " + archive.getFullPathName()
        + "\n\nThe archive is read back and checked once it is written; this takes a while.";
}

PackagingReport preparePackaging (const ResultFiles& files, const juce::File& folder)
{
    // A name is chosen only for an archive that will be written.
    const auto complete = ! isMissing (files.measurementWav) && ! isMissing (files.measurementCsv)
        && ! isMissing (files.calibrationWav);
    const auto archive = complete ? folder.getNonexistentChildFile (kArchivePrefix, kArchiveSuffix, true) : juce::File();

    return describePackaging (files, archive, files.measurementWav.getSize());
}

//==============================================================================
ZipJobOutcome writeResultArchive (const ResultFiles& files, const juce::File& archive,
                                  const std::function<void (double)>& reportProgress,
                                  const std::function<bool()>& shouldStop)
{
    struct Source
    {
        std::unique_ptr<juce::FileInputStream> stream;
        juce::int64 length;
        juce::String name;
        juce::Time modified;
    };

    std::vector<Source> sources;

    for (const auto& file : { files.calibrationWav, files.measurementWav, files.measurementCsv })
    {
        // The file a link points to, under the link's name.
        const auto content = file.isSymbolicLink() ? file.getLinkedTarget() : file;

        // Found when the zip button was clicked, but one may have gone since,
        // or have been replaced by a folder (which opens like a file on Linux).
        if (! content.existsAsFile())
            return ZipJobOutcome::inputUnreadable;

        auto stream = std::make_unique<juce::FileInputStream> (content);

        if (! stream->openedOk())
            return ZipJobOutcome::inputUnreadable;

        // Each entry is as long as its file is now; a file that cannot give
        // that much fails the job rather than leaving a short entry.
        const auto length = stream->getTotalLength();
        sources.push_back ({ std::move (stream), length, file.getFileName(), content.getLastModificationTime() });
    }

    // The name was free when the step chose it; another copy of the app may
    // have taken it since, and a result file is never replaced.
    if (archive.exists())
        return ZipJobOutcome::archiveNotCreatable;

    // Deleted again when this function returns, unless it became the archive.
    const juce::TemporaryFile temporary (archive, juce::TemporaryFile::useHiddenFile);

    juce::int64 length = 0;

    {
        juce::FileOutputStream file (temporary.getFile(), kArchiveBufferSize);

        if (! file.openedOk())
            return ZipJobOutcome::archiveNotCreatable;

        ZipArchiveWriter writer (file);
        const auto entryCount = static_cast<double> (sources.size());

        for (size_t i = 0; i < sources.size(); ++i)
        {
            reportProgress ((static_cast<double> (i) + 0.5) / entryCount);
            auto& source = sources[i];

            switch (writer.addEntry (*source.stream, source.length, source.name, source.modified,
                                     kArchiveCompressionLevel, shouldStop))
            {
                case ZipArchiveWriter::Result::ok: break;
                case ZipArchiveWriter::Result::sourceUnreadable: return ZipJobOutcome::inputUnreadable;
                case ZipArchiveWriter::Result::writeFailed: return ZipJobOutcome::writeFailed;
                case ZipArchiveWriter::Result::stopped: return ZipJobOutcome::stopped;
            }
        }

        if (writer.finish() != ZipArchiveWriter::Result::ok)
            return ZipJobOutcome::writeFailed;

        length = file.getPosition();
    }

    // A write that the stream only handed over as it closed may still have
    // fallen short (a full disk); it shows in the file's length.
    if (temporary.getFile().getSize() != length)
        return ZipJobOutcome::writeFailed;

    if (archive.exists() || ! temporary.overwriteTargetFileWithTemporary())
        return ZipJobOutcome::archiveNotCreatable;

    return ZipJobOutcome::written;
}

//==============================================================================
juce::String describeArchiveProblems (const juce::File& archive, const ArchiveCheck& check)
{
    return "The archive \n\n" + archive.getFullPathName() + "\n\nis not ready to upload:\n\n"
        + check.problems.joinIntoString ("\n")
        + "\n\nPress the zip button to pack the files again. If a recording is at fault, repeat its step.";
}

PackagingReport describeZipJobEnd (const PackagingReport& packing, ZipJobOutcome outcome,
                                   const juce::StringArray& checkProblems, bool archiveStillThere)
{
    const juce::Colour problem (kProblemTextColour);
    const auto archive = packing.archive;
    const auto again = juce::String ("\n\nPress the zip button to pack the files again.");

    switch (outcome)
    {
        case ZipJobOutcome::written:
            return packing;

        case ZipJobOutcome::checkFailed:
        {
            ArchiveCheck check;
            check.problems = checkProblems;
            auto text = describeArchiveProblems (archive, check);

            if (! archiveStillThere)
                text << "\n\nThe archive has been deleted, so that it cannot be uploaded by mistake.";

            return { problem, text, {}, {} };
        }

        case ZipJobOutcome::inputUnreadable:
            return { problem,
                     "The archive \n\n" + archive.getFullPathName()
                         + "\n\ncould not be written: one of the files to zip can no longer be read. Make sure that the measurement and calibration files are still in your Documents folder."
                         + again,
                     {},
                     {} };

        case ZipJobOutcome::archiveNotCreatable:
            return { problem,
                     "The archive \n\n" + archive.getFullPathName()
                         + "\n\ncould not be created in your Documents folder." + again,
                     {},
                     {} };

        case ZipJobOutcome::stopped:
            return { problem, "The archive \n\n" + archive.getFullPathName() + "\n\nwas not written: packing was stopped." + again, {}, {} };

        case ZipJobOutcome::writeFailed:
        case ZipJobOutcome::none:
            break;
    }

    return { problem,
             "The archive \n\n" + archive.getFullPathName()
                 + "\n\ncould not be written completely. Make sure that there is free space in your Documents folder." + again,
             {},
             {} };
}

//==============================================================================
StoreZipThread::StoreZipThread()
    : juce::Thread ("Zip Thread")
{
}

StoreZipThread::~StoreZipThread()
{
    // The window is closing: a job still deflating gives up within a block
    // and leaves nothing behind; one already checking its archive finishes.
    stopThread (-1);
}

bool StoreZipThread::startJob (std::optional<juce::int64> expectedLogLines)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (isThreadRunning())
        return false;

    jobExpectedLogLines = expectedLogLines;
    lastCheckProblems.clear();

    // A stale 1.0 from the previous job would have the timer hide the bar of this one.
    lastOutcome.store (ZipJobOutcome::none, std::memory_order_relaxed);
    zipProgress.store (0.0, std::memory_order_release);
    return startThread();
}

ZipJobOutcome StoreZipThread::getLastOutcome() const noexcept
{
    return lastOutcome.load (std::memory_order_acquire);
}

juce::StringArray StoreZipThread::getLastCheckProblems() const
{
    JUCE_ASSERT_MESSAGE_THREAD

    // The acquire that pairs with the job's release of its outcome.
    if (getLastOutcome() == ZipJobOutcome::none)
        return {};

    return lastCheckProblems;
}

void StoreZipThread::run()
{
    // startJob() started this job after the slots were filled, and nothing
    // writes them until it has ended.
    const ResultFiles files { latestMeasurementWav, latestMeasurementCsv, latestCalibrationWav };
    const auto archive = zipFile;

    auto outcome = writeResultArchive (
        files, archive, [] (double progress)
        { zipProgress.store (progress, std::memory_order_release); },
        [this]
        { return threadShouldExit(); });

    // Read back as the remote processing will read it, while the bar still
    // shows the last entry: about a second for a measurement.
    if (outcome == ZipJobOutcome::written)
    {
        if (auto check = checkResultArchive (archive, files, jobExpectedLogLines); ! check.isReady())
        {
            if (! archive.deleteFile())
                check.problems.add ("The archive could not be deleted: do not upload it.");

            lastCheckProblems = check.problems;
            outcome = ZipJobOutcome::checkFailed;
        }
    }

    // The outcome first: whoever sees 1.0 reads it.
    lastOutcome.store (outcome, std::memory_order_release);

    if (outcome == ZipJobOutcome::written)
        zipProgress.store (1.0, std::memory_order_release);
}
