/*
 * Tests the packing of a measurement's three result files into a ZIP archive: finding the newest
 * result file, the report text shown before and after a job, choosing a free archive name, and the
 * archive writer's outcomes, progress and clean-up. ResultFolder supplies three small readable
 * inputs in a scratch folder, and expectArchiveHolds reads an archive back entry by entry. The
 * StoreZipThread tests drive the job through shared slots (latestMeasurementWav,
 * latestMeasurementCsv, latestCalibrationWav, zipFile) and the zipProgress value, which
 * SavedPackagingRecords restores when a test ends.
 */
#include "WizardTestSupport.h"

#include "wizard/PackagingRecords.h"
#include "wizard/ResultPackaging.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace
{
// Expected report colours: kOrange for every case that reports a problem or a warning, kWhite only
// for a whole measurement.
const juce::Colour kOrange (0xffffa500);
const juce::Colour kWhite (0xffffffff);

/** Three small result files in a scratch folder, as a measurement leaves them. */
struct ResultFolder
{
    ResultFolder()
    {
        // Both WAVs are far below the size a real measurement has, so preparePackaging reports
        // them as 0 MB.
        writeTestWav (files.measurementWav, 4800, 440.0);
        writeTestWav (files.calibrationWav, 2400, 1000.0);
        // Exactly one logged line, so a job started expecting one log line passes its check and
        // one expecting two fails with "1 line instead of 2".
        files.measurementCsv.replaceWithText ("1234.50000, 0.00000, 0.00000, 0.00000, 0.00000, -0.25000, 0.00000, 0.00000, 0.00000, 0.00000, \n");

        // An odd second past the half minute, in the last minute of an hour:
        // a ZIP entry's time is easily stored a minute off there.
        for (const auto& file : { files.measurementWav, files.measurementCsv, files.calibrationWav })
            file.setLastModificationTime (juce::Time (2024, 2, 10, 14, 59, 45, 0, true));
    }

    // Lists every file and folder directly in the scratch folder, sorted so that comparisons do
    // not depend on the order the directory is read in.
    [[nodiscard]] juce::StringArray namesInFolder() const
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (scratch.folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());

        names.sort (false);
        return names;
    }

    // Declared before files, whose initializer builds its paths from scratch; swapping the two
    // would use the folder before it exists.
    ScratchFolder scratch;
    ResultFiles files { scratch / "PinnavoxMeasurement.wav", scratch / "PinnavoxMeasurement.csv",
                        scratch / "PinnavoxCalibration.wav" };
    // Already in the sorted order namesInFolder returns; a later "PinnavoxMeasurement.zip" sorts
    // after the .wav, which is why the test can simply add it at the end.
    const juce::StringArray inputNames { "PinnavoxCalibration.wav", "PinnavoxMeasurement.csv", "PinnavoxMeasurement.wav" };
};

/** Waits until the thread's job has ended; false after ten seconds. */
[[nodiscard]] bool waitForJob (const StoreZipThread& thread)
{
    // Polls every 10 ms at most 1000 times, which gives the ten seconds.
    for (int i = 0; i < 1000 && thread.isThreadRunning(); ++i)
        juce::Thread::sleep (10);

    return ! thread.isThreadRunning();
}

/** Reads an archive back with JUCE's reader and checks that it holds exactly
    these files, in this order, under their names, with their contents and
    (to the two seconds a ZIP entry keeps) their modification times. */
void expectArchiveHolds (const juce::File& archive, const std::vector<juce::File>& files)
{
    juce::ZipFile zip (archive);
    // Checks the count first so that the index into files below cannot run past its end.
    ASSERT_EQ (zip.getNumEntries(), static_cast<int> (files.size()));

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto& file = files[static_cast<size_t> (i)];
        SCOPED_TRACE (file.getFileName());
        const auto* entry = zip.getEntry (i);
        ASSERT_NE (entry, nullptr);
        EXPECT_EQ (entry->filename, file.getFileName());
        // A ZIP entry keeps its time in two-second steps, so the odd second 45 set by ResultFolder
        // can come back as 44 or 46.
        EXPECT_LE (std::abs ((entry->fileTime - file.getLastModificationTime()).inSeconds()), 2.0);

        const std::unique_ptr<juce::InputStream> stream (zip.createStreamForEntry (i));
        ASSERT_NE (stream, nullptr);
        juce::MemoryBlock content;
        stream->readIntoMemoryBlock (content);
        // Compares bytes, so any change made while packing, not only a wrong size, fails here.
        EXPECT_EQ (std::string (static_cast<const char*> (content.getData()), content.getSize()), bytesOf (file));
    }
}

/** Puts the packaging slots and zipProgress back as they were. */
struct SavedPackagingRecords
{
    // Runs when the test's local goes out of scope; declared first in a test, it is destroyed
    // last, after any thread and folders declared later.
    ~SavedPackagingRecords()
    {
        latestMeasurementWav = measurementWav;
        latestMeasurementCsv = measurementCsv;
        latestCalibrationWav = calibrationWav;
        zipFile = archive;
        zipProgress = progress;
    }

    // Captured by default initializers when the object is constructed, before the test overwrites
    // the slots.
    const juce::File measurementWav = latestMeasurementWav, measurementCsv = latestMeasurementCsv,
                     calibrationWav = latestCalibrationWav, archive = zipFile;
    const double progress = zipProgress;
};
} // namespace

//==============================================================================
TEST (ResultPackaging, FindsTheNewestMatchingFileDirectlyInTheFolder)
{
    ScratchFolder scratch;
    const auto now = juce::Time::getCurrentTime();

    // Creates the parent folder first, so that a nested name such as "older results/..." also
    // works.
    const auto make = [&] (const char* name, int minutesAgo)
    {
        const auto file = scratch / name;
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (file.replaceWithText (name));
        EXPECT_TRUE (file.setLastModificationTime (now - juce::RelativeTime::minutes (minutesAgo)));
        return file;
    };

    // Newest by time, not by number; the numbered name is the older one here.
    const auto newest = make ("PinnavoxMeasurement.wav", 5);
    // Numbered names with older times: the search must pick by modification time, not by the
    // number in the name.
    make ("PinnavoxMeasurement(2).wav", 10);
    make ("PinnavoxMeasurement(3).wav", 60);
    // Newer still, but not a match for the pattern, or not directly in the folder.
    make ("PinnavoxCalibration.wav", 1);
    make ("PinnavoxMeasurement.csv", 1);
    make ("older results/PinnavoxMeasurement.wav", 1);
    const auto folderMatch = scratch / "PinnavoxMeasurement(4).wav";
    // A folder whose name matches the pattern, which must not be taken for a file.
    ASSERT_TRUE (folderMatch.createDirectory());

    EXPECT_EQ (findLatestFile (scratch.folder, "PinnavoxMeasurement*.wav"), newest);
    // Each '?' matches one character, so only "(2)" fits and the newer unnumbered file is passed
    // over.
    EXPECT_EQ (findLatestFile (scratch.folder, "PinnavoxMeasurement?2?.wav"), scratch / "PinnavoxMeasurement(2).wav");
    EXPECT_EQ (findLatestFile (scratch.folder, "PinnavoxSystem*.wav"), juce::File());
    // A missing folder gives an empty File rather than failing.
    EXPECT_EQ (findLatestFile (scratch / "no such folder", "*"), juce::File());
}

TEST (ResultPackaging, ReportsMissingFilesOrWhatGoesIntoTheArchive)
{
    ScratchFolder scratch;
    const auto wav = scratch / "PinnavoxMeasurement(2).wav";
    const auto csv = scratch / "PinnavoxMeasurement.csv";
    const auto calibration = scratch / "PinnavoxCalibration.wav";
    const auto archive = scratch / "PinnavoxMeasurement(3).zip";

    // The exact success text: the three full paths in order, then the archive's path.
    const auto list = "The following files \n \n" + wav.getFullPathName() + "\n" + csv.getFullPathName() + "\n"
        + calibration.getFullPathName() + "\n\n have been zipped into \n\n " + archive.getFullPathName();
    // The warning appends to the success text, so a small recording is still packed but the user
    // is told to check it.
    const auto warning = [&] (const char* megabytes)
    {
        return list + "\n \nNevertheless, the latest measurement wav-file \n\n" + wav.getFullPathName()
            + "\n \nappears to be too small to be correct. It's size is " + megabytes
            + " MB, whereas it should be around 150 MB. Select the correct files and replace the first two files manually in the zip-file. \n\nOr redo the measurement.";
    };
    const juce::String measurementMissing = "The measurement files are missing. Go to step 4 and carry out the measurement.";
    const juce::String calibrationMissing = "The calibration file is missing. Go to step 5 and carry out the calibration.";
    const juce::String tail = "\n \n testje ";

    const struct
    {
        const char* name;
        ResultFiles files;
        juce::int64 wavBytes;
        juce::Colour colour;
        juce::String text, textAddedAtEnd;
        // Checks run in order: a missing WAV or log both give the measurement message, even when
        // the WAV's size would pass, and only with both present does a missing calibration file
        // get its own message.
        bool packs;
    } cases[] = {
        { "no files at all", {}, 0, kOrange, measurementMissing, {}, false },
        { "no measurement WAV", { {}, csv, calibration }, 0, kOrange, measurementMissing, {}, false },
        { "no measurement log", { wav, {}, calibration }, 160000000, kOrange, measurementMissing, {}, false },
        { "no system response", { wav, csv, {} }, 160000000, kOrange, calibrationMissing, {}, false },
        { "a whole measurement", { wav, csv, calibration }, 153600000, kWhite, list, {}, true },
        { "one byte short of 150 MB", { wav, csv, calibration }, 153599999, kOrange, warning ("149"), tail, true },
        { "an empty recording", { wav, csv, calibration }, 44, kOrange, warning ("0"), tail, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // An archive is passed only where all three files exist, as preparePackaging would have
        // chosen one; the report must then name it, and otherwise name none.
        const auto report = describePackaging (c.files, c.packs ? archive : juce::File(), c.wavBytes);

        EXPECT_EQ (report.textColour, c.colour);
        EXPECT_EQ (report.text, c.text);
        EXPECT_EQ (report.textAddedAtEnd, c.textAddedAtEnd);
        EXPECT_EQ (report.archive, c.packs ? archive : juce::File());
    }
}

TEST (ResultPackaging, ChoosesTheNextFreeArchiveNameAndReadsTheRecordingsSize)
{
    ResultFolder results;
    ASSERT_TRUE ((results.scratch / "PinnavoxMeasurement.zip").replaceWithText ("an earlier archive"));

    // The unnumbered archive name is taken by an earlier file, so the next free name, "(2)", is
    // chosen.
    const auto report = preparePackaging (results.files, results.scratch.folder);

    EXPECT_EQ (report.archive, results.scratch / "PinnavoxMeasurement(2).zip");
    EXPECT_TRUE (report.text.contains (" It's size is 0 MB,"));
    // A missing calibration file means no archive name is chosen at all.
    EXPECT_EQ (preparePackaging ({ results.files.measurementWav, results.files.measurementCsv, {} }, results.scratch.folder).archive,
               juce::File());
}

//==============================================================================
TEST (ResultPackaging, WritesAnArchiveThatZipReadersReadBack)
{
    ResultFolder results;
    const auto archive = results.scratch / "PinnavoxMeasurement.zip";

    std::vector<double> progress;
    ASSERT_EQ (writeResultArchive (results.files, archive, [&] (double p)
                                   { progress.push_back (p); }),
               ZipJobOutcome::written);

    // One call as each of the three entries begins, at 1/6, 3/6 and 5/6; the callback never
    // reports 1 itself.
    EXPECT_EQ (progress, (std::vector<double> { 1.0 / 6.0, 0.5, 5.0 / 6.0 }));
    // Entries are written calibration first, then the recording, then the log.
    expectArchiveHolds (archive, { results.files.calibrationWav, results.files.measurementWav, results.files.measurementCsv });

    // Nothing else is left behind (no temporary file).
    auto expectedNames = results.inputNames;
    expectedNames.add ("PinnavoxMeasurement.zip");
    EXPECT_EQ (results.namesInFolder(), expectedNames);

#if ! JUCE_WINDOWS
    // Info-ZIP's own check, which tests every entry's CRC.
    juce::ChildProcess unzip;

    // start fails when no unzip program can be run, and the test is skipped rather than failed.
    if (! unzip.start (juce::StringArray { "unzip", "-t", archive.getFullPathName() }))
        GTEST_SKIP() << "unzip is not installed";

    const auto output = unzip.readAllProcessOutput();
    // unzip -t exits with 0 only when every entry tested correctly.
    EXPECT_EQ (unzip.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("No errors detected")) << output;
#endif
}

#if ! JUCE_WINDOWS
TEST (ResultPackaging, PacksWhatALinkPointsToUnderTheLinksName)
{
    ResultFolder results;
    ScratchFolder elsewhere;
    const auto log = elsewhere / "head log.csv";
    ASSERT_TRUE (log.replaceWithText ("2.00000, \n3.00000, \n"));
    ASSERT_TRUE (results.files.measurementCsv.deleteFile());
    // The log path now holds a link to a file elsewhere with another name and other contents.
    ASSERT_TRUE (log.createSymbolicLink (results.files.measurementCsv, false));

    const auto archive = results.scratch / "PinnavoxMeasurement.zip";
    ASSERT_EQ (writeResultArchive (results.files, archive, [] (double) {}), ZipJobOutcome::written);

    // The entry holds the log's lines, not the link's target path.
    expectArchiveHolds (archive, { results.files.calibrationWav, results.files.measurementWav, results.files.measurementCsv });
}
#endif

TEST (ResultPackaging, AFailedJobSaysWhyAndLeavesNoArchive)
{
    struct Case
    {
        const char* name;
        ZipJobOutcome outcome;
        // Spoils the inputs or the archive path before the job runs; the folder, files and archive
        // are passed by reference so a case can replace any of them.
        std::function<void (ResultFolder&, ResultFiles&, juce::File&)> arrange;
    };

    const Case cases[] = {
        { "measurement deleted since the click", ZipJobOutcome::inputUnreadable,
          [] (ResultFolder&, ResultFiles& files, juce::File&)
          { files.measurementWav.deleteFile(); } },
        { "system response deleted since the click", ZipJobOutcome::inputUnreadable,
          [] (ResultFolder&, ResultFiles& files, juce::File&)
          { files.calibrationWav.deleteFile(); } },
        // A folder opens like a file on Linux, but a ZIP builder would wait
        // for its data for ever.
        { "a folder where the log was", ZipJobOutcome::inputUnreadable,
          [] (ResultFolder& results, ResultFiles& files, juce::File&)
          {
              // A folder under a log's name, to which the job must answer inputUnreadable instead
              // of blocking.
              files.measurementCsv = results.scratch / "PinnavoxMeasurement(2).csv";
              files.measurementCsv.createDirectory();
          } },
        { "no folder for the archive", ZipJobOutcome::archiveNotCreatable,
          [] (ResultFolder& results, ResultFiles&, juce::File& archive)
          { archive = results.scratch / "missing/PinnavoxMeasurement.zip"; } },
        { "archive name taken since the click", ZipJobOutcome::archiveNotCreatable,
          [] (ResultFolder&, ResultFiles&, juce::File& archive)
          { archive.replaceWithText ("another copy's archive"); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ResultFolder results;
        auto files = results.files;
        auto archive = results.scratch / "PinnavoxMeasurement.zip";
        // Leaves out the archive's name so that the comparison catches temporary or partial files
        // while a pre-existing archive under that name is still allowed.
        const auto before = [&]
        {
            auto names = results.namesInFolder();
            names.removeString ("PinnavoxMeasurement.zip");
            return names;
        };
        c.arrange (results, files, archive);
        const auto namesBefore = before();
        // Taken after arrange, so in the "name taken" case the other archive's text must survive
        // the failed job unchanged.
        const auto archiveBefore = bytesOf (archive);

        EXPECT_EQ (writeResultArchive (files, archive, [] (double) {}), c.outcome);
        EXPECT_EQ (before(), namesBefore);
        EXPECT_EQ (bytesOf (archive), archiveBefore);
    }

#if ! JUCE_WINDOWS
    {
        SCOPED_TRACE ("disk full");
        ResultFolder results;
        // Incompressible, so the archive outgrows the limit.
        juce::MemoryBlock noise (300000);
        juce::Random (3).fillBitsRandomly (noise.getData(), noise.getSize());
        ASSERT_TRUE (results.files.measurementWav.replaceWithData (noise.getData(), noise.getSize()));

        const ScopedFileSizeLimit fullDisk (200000);
        ASSERT_TRUE (fullDisk.active);

        EXPECT_EQ (writeResultArchive (results.files, results.scratch / "PinnavoxMeasurement.zip", [] (double) {}),
                   ZipJobOutcome::writeFailed);
        // The limit makes the write fail part way; the partial archive must be gone, leaving only
        // the three inputs.
        EXPECT_EQ (results.namesInFolder(), results.inputNames);
    }
#endif
}

// A job told to stop part way (the window closes) leaves nothing behind.
TEST (ResultPackaging, AJobToldToStopLeavesNothingBehind)
{
    ResultFolder results;
    int questions = 0;

    // The stop callback answers true on its second call, so the job stops after it has begun
    // writing.
    EXPECT_EQ (writeResultArchive (
                   results.files, results.scratch / "PinnavoxMeasurement.zip", [] (double) {},
                   [&]
                   { return ++questions == 2; }),
               ZipJobOutcome::stopped);
    EXPECT_EQ (results.namesInFolder(), results.inputNames);
}

// Only an archive that was written and passed its check is called ready;
// every other end of the job is told in orange, and names no archive to upload.
TEST (ResultPackaging, OnlyACheckedArchiveIsCalledReady)
{
    // None of these files need to exist: the recording's size is passed in directly.
    const juce::File archive ("/documents/PinnavoxMeasurement.zip");
    const ResultFiles files { juce::File ("/documents/PinnavoxMeasurement.wav"), juce::File ("/documents/PinnavoxMeasurement.csv"),
                              juce::File ("/documents/PinnavoxCalibration.wav") };
    // 160 of the reported megabytes is above the 150 MB the warning looks for, so the packing text
    // carries no size warning.
    const auto packing = describePackaging (files, archive, 160 * kBytesPerReportedMegabyte);
    const juce::StringArray damaged { "The archive's copy of PinnavoxMeasurement.wav is damaged." };

    ArchiveCheck sixEntries;
    sixEntries.problems.add ("The archive holds 6 entries instead of 3.");
    EXPECT_TRUE (describeArchiveProblems (archive, sixEntries).contains ("is not ready to upload:\n\nThe archive holds 6 entries instead of 3.\n\n"));

    // Written and still there: the text is the packing report unchanged, in the plain colour.
    const auto ready = describeZipJobEnd (packing, ZipJobOutcome::written, {}, true);
    EXPECT_EQ (ready.text, packing.text);
    EXPECT_EQ (ready.textColour, juce::Colour (kPlainTextColour));

    const struct
    {
        const char* name;
        ZipJobOutcome outcome;
        juce::StringArray problems;
        bool archiveStillThere;
        const char* says;
    } cases[] = {
        { "check failed, archive deleted", ZipJobOutcome::checkFailed, damaged, false, "is damaged.\n\nPress the zip button to pack the files again. If a recording is at fault, repeat its step.\n\nThe archive has been deleted" },
        { "check failed, archive left", ZipJobOutcome::checkFailed, damaged, true, "is damaged." },
        { "a file gone", ZipJobOutcome::inputUnreadable, {}, false, "one of the files to zip can no longer be read" },
        { "no archive made", ZipJobOutcome::archiveNotCreatable, {}, false, "could not be created" },
        { "disk full", ZipJobOutcome::writeFailed, {}, false, "could not be written completely" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto end = describeZipJobEnd (packing, c.outcome, c.problems, c.archiveStillThere);
        EXPECT_EQ (end.textColour, juce::Colour (kProblemTextColour));
        EXPECT_TRUE (end.text.contains (c.says)) << end.text;
        EXPECT_FALSE (end.text.contains ("have been zipped into")) << end.text;
        // The deletion is mentioned only when the check failed and the archive is gone, never for
        // other outcomes.
        EXPECT_EQ (end.text.contains ("has been deleted"), ! c.archiveStillThere && c.outcome == ZipJobOutcome::checkFailed);
        // No failure names an archive, so no archive is offered to upload.
        EXPECT_EQ (end.archive, juce::File());
    }
}

//==============================================================================
TEST (StoreZipThread, EveryJobPacksItsOwnThreeFilesOnly)
{
    // Restores the shared slots and progress once the test ends, so other tests see them as they
    // were.
    const SavedPackagingRecords saved;
    ResultFolder first, second;
    StoreZipThread thread;
    EXPECT_EQ (thread.getThreadName(), "Zip Thread");

    // The same thread runs both jobs; each must pack the files in the slots at its own start, not
    // those of the job before.
    for (auto* results : { &first, &second })
    {
        latestMeasurementWav = results->files.measurementWav;
        latestMeasurementCsv = results->files.measurementCsv;
        latestCalibrationWav = results->files.calibrationWav;
        zipFile = results->scratch / "PinnavoxMeasurement.zip";

        ASSERT_TRUE (thread.startJob());
        ASSERT_TRUE (waitForJob (thread));

        EXPECT_EQ (thread.getLastOutcome(), ZipJobOutcome::written);
        // The shared progress reaches 1.0 only after a job ends with written.
        EXPECT_EQ (zipProgress.load(), 1.0);
        expectArchiveHolds (zipFile, { latestCalibrationWav, latestMeasurementWav, latestMeasurementCsv });
    }

    // A job that fails keeps its progress below 1 and says so.
    latestMeasurementWav = first.scratch / "gone.wav";
    ASSERT_TRUE (thread.startJob());
    ASSERT_TRUE (waitForJob (thread));
    EXPECT_EQ (thread.getLastOutcome(), ZipJobOutcome::inputUnreadable);
    // The progress reads 0.0 although the previous job left 1.0, so a new job resets it before it
    // fails.
    EXPECT_EQ (zipProgress.load(), 0.0);
}

// A job's archive is read back before it is called written. One that the
// check finds wanting is deleted, and the job says what was wrong.
TEST (StoreZipThread, AnArchiveThatFailsItsCheckIsDeletedAndNotCalledWritten)
{
    const SavedPackagingRecords saved;
    StoreZipThread thread;

    const struct
    {
        const char* name;
        std::function<void (const ResultFiles&)> spoil;
        // Passed to startJob; where it is empty the log's line count is not given.
        std::optional<juce::int64> expectedLogLines;
        const char* problem;
    } cases[] = {
        { "the log lost lines since the measurement", [] (const ResultFiles&) {}, 2, "has 1 line instead of 2" },
        { "a recording at the wrong rate", [] (const ResultFiles& files)
          {
              files.calibrationWav.deleteFile();
              // A 44100 Hz stereo 16-bit file in place of the 48000 Hz calibration; the writer
              // takes over the stream and closes the file when it is destroyed at the end of the
              // lambda.
              auto stream = files.calibrationWav.createOutputStream();
              juce::WavAudioFormat format;
              std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.release(), 44100.0, 2, 16, {}, 0));
              juce::AudioBuffer<float> silence (2, 441);
              silence.clear();
              writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
          },
          std::nullopt, "is not a 16-bit stereo recording at 48000 Hz" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ResultFolder results;
        // Spoiled before the slots are set, so the job reads the spoiled files.
        c.spoil (results.files);
        latestMeasurementWav = results.files.measurementWav;
        latestMeasurementCsv = results.files.measurementCsv;
        latestCalibrationWav = results.files.calibrationWav;
        zipFile = results.scratch / "PinnavoxMeasurement.zip";

        ASSERT_TRUE (thread.startJob (c.expectedLogLines));
        ASSERT_TRUE (waitForJob (thread));

        EXPECT_EQ (thread.getLastOutcome(), ZipJobOutcome::checkFailed);
        EXPECT_LT (zipProgress.load(), 1.0) << "never shown as complete";
        // The archive that failed its check is deleted, and the folder holds only the inputs
        // again.
        EXPECT_FALSE (zipFile.exists());
        EXPECT_EQ (results.namesInFolder(), results.inputNames);
        const auto problems = thread.getLastCheckProblems();
        ASSERT_EQ (problems.size(), 1) << problems.joinIntoString ("\n");
        EXPECT_TRUE (problems[0].contains (c.problem)) << problems[0];
    }

    // The same files with the right expectation pass, and leave no problems behind.
    ResultFolder results;
    latestMeasurementWav = results.files.measurementWav;
    latestMeasurementCsv = results.files.measurementCsv;
    latestCalibrationWav = results.files.calibrationWav;
    zipFile = results.scratch / "PinnavoxMeasurement.zip";
    // One expected line, matching the single line ResultFolder wrote.
    ASSERT_TRUE (thread.startJob (1));
    ASSERT_TRUE (waitForJob (thread));
    EXPECT_EQ (thread.getLastOutcome(), ZipJobOutcome::written);
    EXPECT_TRUE (thread.getLastCheckProblems().isEmpty());
    EXPECT_TRUE (zipFile.existsAsFile());
}

// The window closes while a large recording is deflated: destroying the
// thread stops the job instead of waiting seconds for it to finish, and the
// job leaves nothing behind.
TEST (StoreZipThread, DestroyingItStopsARunningJobAndLeavesNothingBehind)
{
    const SavedPackagingRecords saved;
    ResultFolder results;

    {
        // Five minutes of a recording of noise, which take seconds to deflate
        // and pass the archive's check (so that a job left to finish would
        // leave its archive). One second, again and again: it is longer than
        // the distance across which deflate finds repeats.
        ASSERT_TRUE (results.files.measurementWav.deleteFile());
        // 300 one-second blocks of 48000 stereo 16-bit frames give about 57.6 MB; the noise
        // repeats every 192000 bytes, beyond deflate's 32 KiB window, so it does not compress and
        // takes seconds to pack.
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream> (results.files.measurementWav);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        // Released only after the writer exists, so the stream is still deleted by its unique_ptr
        // when writer creation fails.
        stream.release();

        juce::AudioBuffer<float> noise (2, 48000);
        juce::Random random (5);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < noise.getNumSamples(); ++i)
                noise.setSample (c, i, random.nextFloat() - 0.5f);

        for (int second = 0; second < 300; ++second)
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (noise, 0, noise.getNumSamples()));
    }

    latestMeasurementWav = results.files.measurementWav;
    latestMeasurementCsv = results.files.measurementCsv;
    latestCalibrationWav = results.files.calibrationWav;
    zipFile = results.scratch / "PinnavoxMeasurement.zip";

    {
        // Declared in an inner block so it is destroyed while its job is still running.
        StoreZipThread thread;
        ASSERT_TRUE (thread.startJob());

        // Until the recording's entry has begun.
        for (int i = 0; i < 5000 && zipProgress.load() < 0.5; ++i)
            juce::Thread::sleep (2);

        // Exactly 0.5 means the recording's entry has begun but not ended; the next report would
        // be 5/6.
        ASSERT_EQ (zipProgress.load(), 0.5);
    }

    // After the thread is destroyed the folder holds only the three inputs, so the stopped job
    // left no archive and no temporary file.
    EXPECT_EQ (results.namesInFolder(), results.inputNames);
}
