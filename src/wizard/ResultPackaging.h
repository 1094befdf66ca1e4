#pragma once

#include "archive/ArchiveCheck.h"
#include "quality/ReportColours.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <functional>
#include <optional>

/*  Step 6 of the wizard: the newest measurement recording, its head-orientation
    log and the newest system-response recording, packed into one ZIP archive
    in the user's Documents folder for upload.

    The zip button's step finds the files and says what it will pack on the
    message thread (findLatestFile, describePackaging); StoreZipThread writes
    the archive on a thread of its own, reporting through zipProgress (see
    PackagingRecords.h) and its outcome.
*/

/** The archive's name: this prefix, an optional "(n)", and the suffix. */
constexpr const char* kArchivePrefix = "PinnavoxMeasurement";
constexpr const char* kArchiveSuffix = ".zip";

/** Every entry is deflated at the highest level. */
constexpr int kArchiveCompressionLevel = 9;

/** A whole 15-minute measurement recording (48 kHz, 16-bit stereo) is 172.8
    million bytes; one under 150 of these "MB" of 1024000 bytes is most likely
    not a whole measurement. */
constexpr juce::int64 kBytesPerReportedMegabyte = 1024000;
constexpr juce::int64 kExpectedMeasurementMegabytes = 150;

/** The newest file (by modification time; a time that cannot be read counts
    as 0) directly in folder whose name matches the wildcard pattern (* and ?,
    case-insensitive where file names are). Sub-folders are not searched, and
    folders never match. Of several equally new files, the one the file
    system lists first wins. An empty juce::File when none matches. Any thread. */
[[nodiscard]] juce::File findLatestFile (const juce::File& folder, const juce::String& pattern);

/** The files step 6 works from, for the archive and for the HRTF alike: the
    newest measurement WAV (PinnavoxMeasurement*.wav) and log
    (PinnavoxMeasurement*.csv) and the newest system response
    (PinnavoxCalibration*.wav) directly in folder, as findLatestFile() picks
    them; an empty juce::File for each that is not there. Any thread. */
[[nodiscard]] ResultFiles findLatestResultFiles (const juce::File& folder);

/** What step 6 says when files are missing: that the measurement's WAV or
    CSV is (go to step 4), else that the system response is (go to step 5);
    empty when all three are there. Pure. */
[[nodiscard]] juce::String describeMissingResultFiles (const ResultFiles& files);

//==============================================================================
/** What the zip button's step shows, and whether it packs anything. */
struct PackagingReport
{
    /** The text colour to set before the text. */
    juce::Colour textColour;

    /** The text to show. */
    juce::String text;

    /** Text to insert at the end, with the caret moved there, after text is
        shown; empty for none. */
    juce::String textAddedAtEnd;

    /** Where to write the archive; an empty juce::File when a file is missing
        and nothing is packed. */
    juce::File archive;
};

/** The step's verdict on the files found: the missing-file message when the
    measurement's WAV or CSV or the system response is missing (nothing is
    packed), else the list of the files and of archive, with a warning when
    the measurement WAV, measurementWavBytes long, is too short to be a whole
    measurement. Pure: reads nothing from disk. */
[[nodiscard]] PackagingReport describePackaging (const ResultFiles& files, const juce::File& archive,
                                                 juce::int64 measurementWavBytes);

/** What the step shows while the archive is written and checked, in place of
    the report it shows once the archive is ready: the same list of files and
    the archive, saying that they are still being zipped. Pure. */
[[nodiscard]] juce::String describePackingInProgress (const ResultFiles& files, const juce::File& archive);

/** describePackaging() with the measurement WAV's size read from disk and the
    first free archive name in folder. Message thread. */
[[nodiscard]] PackagingReport preparePackaging (const ResultFiles& files, const juce::File& folder);

//==============================================================================
/** How a packaging job ended. */
enum class ZipJobOutcome
{
    none, /**< no job has ended since the last one started */
    written, /**< the archive is complete under its name */
    inputUnreadable, /**< one of the three files could not be read (whole) */
    archiveNotCreatable, /**< no file could be created beside the archive, or its name was taken meanwhile */
    writeFailed, /**< writing the archive failed part way, e.g. on a full disk */
    checkFailed, /**< the archive was written, but reading it back found problems; it has been deleted */
    stopped /**< the job was told to stop part way (the window closed) and left nothing behind */
};

/** Writes the archive: the system response, the measurement recording and its
    log, in this order, each under its own file name with its modification
    time, deflated at level 9, laid out as JUCE's ZIP builder lays it out (see
    ZipArchiveWriter). Calls reportProgress with (i + 0.5) / 3 as entry i
    begins; completion is the caller's to report.

    The archive is written under a temporary name beside it and gets its own
    name only once it is complete, so a failed or stopped job leaves nothing
    there that looks finished (and removes its temporary file); an existing
    file of that name is never replaced. Each entry is as long as its file
    was when the job began; a file that cannot be read that far fails the job.

    Blocks for as long as the deflating takes (seconds for a measurement),
    with memory for a few buffers only. shouldStop is asked every 64 KB; once
    it says true, the job ends with stopped within that block. Any thread. */
[[nodiscard]] ZipJobOutcome writeResultArchive (
    const ResultFiles& files, const juce::File& archive,
    const std::function<void (double)>& reportProgress,
    const std::function<bool()>& shouldStop = []
    { return false; });

//==============================================================================
/** What the packaging step shows when the check found problems, in
    kProblemTextColour: which archive, what is wrong, and what to do. */
[[nodiscard]] juce::String describeArchiveProblems (const juce::File& archive, const ArchiveCheck& check);

/** What the packaging step shows once its job has ended: the report it
    prepared (packing) when the archive was written and passed its check;
    otherwise, in kProblemTextColour, what went wrong and what to do, and the
    archive is not called ready. checkProblems are the check's findings
    (checkFailed); archiveStillThere says whether a file is left under the
    archive's name. Pure. */
[[nodiscard]] PackagingReport describeZipJobEnd (const PackagingReport& packing, ZipJobOutcome outcome,
                                                 const juce::StringArray& checkProblems, bool archiveStillThere);

//==============================================================================
/** Packs the files of the process-wide slots (latestCalibrationWav,
    latestMeasurementWav, latestMeasurementCsv) into zipFile on a thread of
    its own, named "Zip Thread", while the message thread stays free.

    The message thread fills the slots and calls startJob(); from then on the
    thread only reads them, so they must not change until the job has ended:
    startJob() refuses to start a second job while one runs, and the packaging
    step must not touch the slots then either. Progress reaches zipProgress:
    (i + 0.5) / 3 as entry i begins, then 1.0 once the archive is complete.
    A job that fails leaves zipProgress where it was and says why in
    getLastOutcome().

    A written archive is not complete until it has been read back whole
    (checkResultArchive): one that fails the check is deleted, since an
    archive that looks finished but is not would be uploaded and fail far
    from here, and the job ends with checkFailed and the check's problems.

    The wizard panel owns one for its whole life. Destroying it stops a
    running job: one still writing its archive ends within a 64 KB block and
    leaves no file behind (the user packs again at the next start), one
    already reading its archive back finishes that. juce::Thread is a private base so that every job
    goes through startJob(). */
class StoreZipThread final : private juce::Thread
{
public:
    StoreZipThread();

    /** Stops a running job, and waits until it has ended. */
    ~StoreZipThread() override;

    /** Starts a job on the slots as they are now: clears the last outcome,
        sets zipProgress to 0 and starts the thread. expectedLogLines, when
        known, is the number of lines the log must have (the samples the
        measurement logged). Returns false, and changes nothing, while the
        previous job still runs. Message thread only. */
    bool startJob (std::optional<juce::int64> expectedLogLines = std::nullopt);

    /** How the last job ended; none while a job runs and before the first.
        Stored before zipProgress reaches 1.0, so a reader that has seen 1.0
        (or seen the thread stop) reads the job's outcome. Any thread. */
    [[nodiscard]] ZipJobOutcome getLastOutcome() const noexcept;

    /** What the check of the last job's archive found wrong: one sentence
        each, and a last one if the archive could not be deleted. Empty unless
        the last job ended with checkFailed. Read it only once
        getLastOutcome() has told that the job ended. Message thread only. */
    [[nodiscard]] juce::StringArray getLastCheckProblems() const;

    using juce::Thread::getThreadName;
    using juce::Thread::isThreadRunning;

private:
    void run() override;

    std::atomic<ZipJobOutcome> lastOutcome { ZipJobOutcome::none };

    // Set by startJob() before the thread starts, read by the job.
    std::optional<juce::int64> jobExpectedLogLines;

    // Written by the job before it stores lastOutcome (release); read by the
    // message thread after it has seen that outcome (acquire), and not written
    // again before the next startJob().
    juce::StringArray lastCheckProblems;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StoreZipThread)
};
