#include "wizard/ResultPackaging.h"

#include "wizard/ArchiveCheck.h"
#include "wizard/PackagingRecords.h"
#include "wizard/WizardTexts.h"

#include <juce_events/juce_events.h>

#include <array>
#include <vector>

namespace
{
constexpr int kArchiveBufferSize = 16384;

[[nodiscard]] bool isMissing (const juce::File& file)
{
    return file.getFullPathName().isEmpty();
}

/** The archive's file stream as the ZIP builder writes it, announcing each
    entry as it begins.

    The builder sets its progress to (i + 0.5) / n before it deflates entry i,
    which it does in memory, and writes the entry only once it is deflated. So
    a write while the builder's progress stands at entry i's value means that
    entry i is done and entry i + 1 begins. (The first entry's start is
    announced before the builder starts.) */
class ArchiveStream final : public juce::OutputStream
{
public:
    ArchiveStream (juce::OutputStream& destinationToUse, const double& builderProgressToWatch, int numEntries,
                   const std::function<void (double)>& reportProgressTo)
        : destination (destinationToUse)
        , builderProgress (builderProgressToWatch)
        , entryCount (numEntries)
        , reportProgress (reportProgressTo)
    {
    }

    bool write (const void* data, size_t numBytes) override
    {
        const auto entryDone = static_cast<int> (builderProgress * entryCount);

        if (entryDone > lastEntryDone && entryDone + 1 < entryCount)
            reportProgress ((entryDone + 1.5) / entryCount);

        lastEntryDone = juce::jmax (lastEntryDone, entryDone);
        return destination.write (data, numBytes);
    }

    void flush() override { destination.flush(); }
    juce::int64 getPosition() override { return destination.getPosition(); }
    bool setPosition (juce::int64 position) override { return destination.setPosition (position); }

private:
    juce::OutputStream& destination;
    const double& builderProgress;
    const int entryCount;
    const std::function<void (double)>& reportProgress;
    int lastEntryDone = -1;
};

//==============================================================================
// The ZIP format's records, as far as they are read here: their signatures,
// sizes and fields, as offsets from each record's start.
constexpr juce::uint32 kLocalRecordSignature = 0x04034b50, kDirectoryRecordSignature = 0x02014b50,
                       kEndRecordSignature = 0x06054b50;
constexpr int kLocalRecordTime = 10;
constexpr int kDirectoryRecordSize = 46, kDirectoryRecordTime = 12, kDirectoryRecordUncompressedSize = 24,
              kDirectoryRecordNameLength = 28, kDirectoryRecordExtraLength = 30, kDirectoryRecordCommentLength = 32,
              kDirectoryRecordLocalOffset = 42;
constexpr int kEndRecordSize = 22, kEndRecordEntryCount = 10, kEndRecordDirectorySize = 12, kEndRecordDirectoryOffset = 16;

/** A time as a ZIP entry keeps it: local time, with the seconds in two-second
    steps, then the date; times before 1980 (which it cannot hold) as 1980-01-01. */
[[nodiscard]] std::array<char, 4> zipTimeAndDate (juce::Time time)
{
    if (time.getYear() < 1980)
        time = juce::Time (1980, 0, 1, 0, 0, 0, 0, true);

    const auto dosTime = static_cast<juce::uint16> ((time.getSeconds() / 2) | (time.getMinutes() << 5) | (time.getHours() << 11));
    const auto dosDate = static_cast<juce::uint16> (time.getDayOfMonth() | ((time.getMonth() + 1) << 5) | ((time.getYear() - 1980) << 9));

    return { static_cast<char> (dosTime & 0xff), static_cast<char> (dosTime >> 8),
             static_cast<char> (dosDate & 0xff), static_cast<char> (dosDate >> 8) };
}

/** Checks the archive the builder wrote against its files (one entry per
    file, in order, each as long as its file was when the job began) and
    puts each file's modification time into the entry's two records.

    JUCE 7's builder stores the seconds without halving them, so that readers
    see a time up to a minute off, and some (seconds 60 and 62) no valid time
    at all; the same fault is mended in yup, a JUCE fork:
    https://github.com/kunitoki/yup/pull/92. And it copies a file only for as
    long as the file's length says, stopping early, without a word, once that
    length can no longer be read. */
[[nodiscard]] ZipJobOutcome checkAndDateEntries (const juce::File& archive, const std::vector<juce::File>& files,
                                                 const std::vector<juce::int64>& lengths)
{
    juce::FileInputStream in (archive);
    const auto size = in.getTotalLength();

    // Reads a record of the given length at the given place; empty if it is
    // not all there or does not start with the signature.
    const auto readRecord = [&] (juce::int64 at, int length, juce::uint32 signature)
    {
        juce::MemoryBlock record;

        if (at < 0 || at + length > size || ! in.setPosition (at) || in.readIntoMemoryBlock (record, length) != static_cast<size_t> (length)
            || juce::ByteOrder::littleEndianInt (record.getData()) != signature)
            record.reset();

        return record;
    };
    const auto field16 = [] (const juce::MemoryBlock& record, int at)
    { return static_cast<juce::int64> (juce::ByteOrder::littleEndianShort (record.begin() + at)); };
    const auto field32 = [] (const juce::MemoryBlock& record, int at)
    { return static_cast<juce::int64> (juce::ByteOrder::littleEndianInt (record.begin() + at)); };

    // The builder writes no archive comment: the end record closes the file.
    const auto end = readRecord (size - kEndRecordSize, kEndRecordSize, kEndRecordSignature);

    if (end.isEmpty() || field16 (end, kEndRecordEntryCount) != static_cast<juce::int64> (files.size()))
        return ZipJobOutcome::writeFailed;

    const auto directory = readRecord (field32 (end, kEndRecordDirectoryOffset), static_cast<int> (field32 (end, kEndRecordDirectorySize)),
                                       kDirectoryRecordSignature);
    juce::FileOutputStream patch (archive, 0); // unbuffered: every write reports its own success
    int at = 0;

    for (size_t i = 0; i < files.size(); ++i)
    {
        if (directory.isEmpty() || at + kDirectoryRecordSize > static_cast<int> (directory.getSize())
            || juce::ByteOrder::littleEndianInt (directory.begin() + at) != kDirectoryRecordSignature)
            return ZipJobOutcome::writeFailed;

        const juce::MemoryBlock record (directory.begin() + at, kDirectoryRecordSize);

        if (field32 (record, kDirectoryRecordUncompressedSize) != lengths[i])
            return ZipJobOutcome::inputUnreadable;

        const auto localRecord = field32 (record, kDirectoryRecordLocalOffset);

        if (readRecord (localRecord, kLocalRecordTime, kLocalRecordSignature).isEmpty())
            return ZipJobOutcome::writeFailed;

        const auto timeAndDate = zipTimeAndDate (files[i].getLastModificationTime());
        const auto directoryRecord = field32 (end, kEndRecordDirectoryOffset) + at;

        for (const auto place : { directoryRecord + kDirectoryRecordTime, localRecord + kLocalRecordTime })
            if (! patch.setPosition (place) || ! patch.write (timeAndDate.data(), timeAndDate.size()))
                return ZipJobOutcome::writeFailed;

        at += kDirectoryRecordSize + static_cast<int> (field16 (record, kDirectoryRecordNameLength) + field16 (record, kDirectoryRecordExtraLength) + field16 (record, kDirectoryRecordCommentLength));
    }

    return patch.getStatus().wasOk() ? ZipJobOutcome::written : ZipJobOutcome::writeFailed;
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
                                  const std::function<void (double)>& reportProgress)
{
    const std::vector<juce::File> entries { files.calibrationWav, files.measurementWav, files.measurementCsv };
    const auto entryCount = static_cast<int> (entries.size());
    std::vector<juce::int64> lengths;

    // A builder of its own for every job: one kept from an earlier job would
    // pack that job's files again in front of this one's.
    juce::ZipFile::Builder builder;

    for (const auto& file : entries)
    {
        // The file a link points to, under the link's name; the builder
        // would store the link itself.
        const auto content = file.isSymbolicLink() ? file.getLinkedTarget() : file;

        // Found when the zip button was clicked, but one may have gone since,
        // or have been replaced by a folder, whose reads the builder would
        // retry for ever.
        if (! content.existsAsFile() || ! juce::FileInputStream (content).openedOk())
            return ZipJobOutcome::inputUnreadable;
        lengths.push_back (content.getSize());

        // addFile() rather than a stream of our own: only for a file does the
        // builder reserve the memory for the deflated entry at once. For a
        // stream it grows that memory a megabyte at a time, and every growth
        // moves the whole block on Windows' heap (over a minute for a
        // measurement under Wine, where glibc's heap takes a second).
        builder.addFile (content, kArchiveCompressionLevel, file.getFileName());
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

        double builderProgress = 0.0;
        ArchiveStream stream (file, builderProgress, entryCount, reportProgress);
        reportProgress (0.5 / entryCount);

        // The builder fails only when it cannot open a file.
        if (! builder.writeToStream (stream, &builderProgress))
            return ZipJobOutcome::inputUnreadable;

        length = file.getPosition();
    }

    // The builder does not look at what its writes return. A write that
    // failed or fell short (a full disk) shows in the file's length, once the
    // stream has handed over its buffer and closed.
    if (temporary.getFile().getSize() != length)
        return ZipJobOutcome::writeFailed;

    if (const auto checked = checkAndDateEntries (temporary.getFile(), entries, lengths); checked != ZipJobOutcome::written)
        return checked;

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

    auto outcome = writeResultArchive (files, archive, [] (double progress)
                                       { zipProgress.store (progress, std::memory_order_release); });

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
