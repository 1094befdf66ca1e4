#include "wizard/ResultPackaging.h"

#include "wizard/PackagingRecords.h"
#include "wizard/WizardTexts.h"

#include <juce_events/juce_events.h>

#include <iterator>
#include <memory>
#include <utility>

namespace
{
constexpr int kArchiveBufferSize = 16384;

[[nodiscard]] bool isMissing (const juce::File& file)
{
    return file.getFullPathName().isEmpty();
}

// A ZIP entry keeps its time in two-second steps, and JUCE 7's builder stores
// the seconds without halving them, so readers see a time up to a minute off
// (the same fault is mended in yup, a JUCE fork:
// https://github.com/kunitoki/yup/pull/92). Handing it half the seconds makes
// it store the right value.
[[nodiscard]] juce::Time entryTimeForBuilder (juce::Time time)
{
    return { time.getYear(), time.getMonth(), time.getDayOfMonth(), time.getHours(), time.getMinutes(),
             time.getSeconds() / 2, 0, true };
}

/** One archive entry's content, read from its file for the ZIP builder.

    The builder copies a source until it says it is exhausted, and gives up on
    a read that returns -1; a read that returns 0 short of the end (a read
    error, or a file cut short while it is packed) would have it spin for
    ever. So the entry's length is the file's length when it was opened, and
    anything less than that length is a failed read. The builder's first
    call on a source, as it starts the entry, is isExhausted(); that is where
    the entry's progress is announced, also for an empty file. */
class ArchiveEntrySource final : public juce::InputStream
{
public:
    ArchiveEntrySource (const juce::File& file, std::function<void()> onStart)
        : source (file)
        , length (source.openedOk() ? file.getSize() : 0)
        , announceStart (std::move (onStart))
    {
    }

    [[nodiscard]] bool openedOk() const { return source.openedOk(); }

    juce::int64 getTotalLength() override { return length; }

    bool isExhausted() override
    {
        if (announceStart != nullptr)
            std::exchange (announceStart, nullptr)();

        return failed || source.getPosition() >= length;
    }

    int read (void* destination, int maxBytes) override
    {
        const auto wanted = static_cast<int> (juce::jmin (static_cast<juce::int64> (maxBytes), length - source.getPosition()));

        if (failed || wanted <= 0)
            return failed ? -1 : 0;

        const auto got = source.read (destination, wanted);

        if (got <= 0 || ! source.getStatus().wasOk())
        {
            failed = true;
            return -1;
        }

        return got;
    }

    juce::int64 getPosition() override { return source.getPosition(); }
    bool setPosition (juce::int64 position) override { return source.setPosition (position); }

private:
    juce::FileInputStream source;
    const juce::int64 length;
    std::function<void()> announceStart;
    bool failed = false;
};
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
PackagingReport describePackaging (const ResultFiles& files, const juce::File& archive, juce::int64 measurementWavBytes)
{
    const juce::Colour problem (kProblemTextColour);

    if (isMissing (files.measurementWav) || isMissing (files.measurementCsv))
        return { problem, WizardTexts::measurementFilesMissingText, {}, {} };

    if (isMissing (files.calibrationWav))
        return { problem, WizardTexts::calibrationFileMissingText, {}, {} };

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
                                  const std::function<void (double)>& reportProgress)
{
    const juce::File entries[] { files.calibrationWav, files.measurementWav, files.measurementCsv };
    constexpr auto entryCount = static_cast<int> (std::size (entries));

    // A builder of its own for every job: one kept from an earlier job would
    // pack that job's files again in front of this one's.
    juce::ZipFile::Builder builder;

    for (int i = 0; i < entryCount; ++i)
    {
        const auto& file = entries[i];
        auto source = std::make_unique<ArchiveEntrySource> (file, [i, &reportProgress]
                                                            { reportProgress ((i + 0.5) / entryCount); });

        if (! source->openedOk())
            return ZipJobOutcome::inputUnreadable;

        // Through a source of our own, not addFile(): that would store a
        // symbolic link as a link instead of the recording it points to.
        builder.addEntry (source.release(), kArchiveCompressionLevel, file.getFileName(),
                          entryTimeForBuilder (file.getLastModificationTime()));
    }

    // The name was free when the step chose it; another copy of the app may
    // have taken it since, and a result file is never replaced.
    if (archive.exists())
        return ZipJobOutcome::archiveNotCreatable;

    // Deleted again when this function returns, unless it became the archive.
    const juce::TemporaryFile temporary (archive, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream stream (temporary.getFile(), kArchiveBufferSize);

        if (! stream.openedOk())
            return ZipJobOutcome::archiveNotCreatable;

        // The builder fails only when an entry's source does.
        if (! builder.writeToStream (stream, nullptr))
            return ZipJobOutcome::inputUnreadable;

        // The builder does not look at what its writes return. A failed
        // write shows in the stream's status, one that fell short (a full
        // disk) only in the file's length.
        stream.flush();

        if (! stream.getStatus().wasOk() || temporary.getFile().getSize() != stream.getPosition())
            return ZipJobOutcome::writeFailed;
    }

    if (archive.exists() || ! temporary.overwriteTargetFileWithTemporary())
        return ZipJobOutcome::archiveNotCreatable;

    return ZipJobOutcome::written;
}

//==============================================================================
StoreZipThread::StoreZipThread()
    : juce::Thread ("Zip Thread")
{
}

StoreZipThread::~StoreZipThread()
{
    // Not stopThread(): the job is not told to give up. An archive that was
    // started is finished, as the user expects.
    waitForThreadToExit (-1);
}

bool StoreZipThread::startJob()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (isThreadRunning())
        return false;

    // A stale 1.0 from the previous job would have the timer hide the bar of this one.
    lastOutcome.store (ZipJobOutcome::none, std::memory_order_relaxed);
    zipProgress.store (0.0, std::memory_order_release);
    return startThread();
}

ZipJobOutcome StoreZipThread::getLastOutcome() const noexcept
{
    return lastOutcome.load (std::memory_order_acquire);
}

void StoreZipThread::run()
{
    // startJob() started this job after the slots were filled, and nothing
    // writes them until it has ended.
    const ResultFiles files { latestMeasurementWav, latestMeasurementCsv, latestCalibrationWav };
    const auto archive = zipFile;

    const auto outcome = writeResultArchive (files, archive, [] (double progress)
                                             { zipProgress.store (progress, std::memory_order_release); });

    // The outcome first: whoever sees 1.0 reads it.
    lastOutcome.store (outcome, std::memory_order_release);

    if (outcome == ZipJobOutcome::written)
        zipProgress.store (1.0, std::memory_order_release);
}
