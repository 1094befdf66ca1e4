// The wizard when the world around it fails: a disk that fills, a Documents
// folder that cannot be written, a file that cannot be read, a head tracker
// that falls silent. Each ends without a crash, with every file that was
// there before as it was, every file written whole for what it holds, and
// the user told in orange where the step's texts are.

#include "WizardPanelFixture.h"

#include "../FullDisk.h"
#include "../audio/WavHeaderCheck.h"
#include "../calibration/SyntheticMagnetometer.h"
#include "wizard/WizardTexts.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

#if JUCE_LINUX

 #include <unistd.h>

namespace
{
const juce::Colour kOrange (0xffffa500);

/** Whether every line of a measurement log is whole: ten values, each
    followed by ", ", and the line feed. */
::testing::AssertionResult linesAreWhole (const juce::File& csv)
{
    const auto text = csv.loadFileAsString();

    if (text.isNotEmpty() && ! text.endsWith ("\n"))
        return ::testing::AssertionFailure() << csv.getFileName() << " ends in a part line";

    juce::StringArray lines;
    lines.addTokens (text, "\n", {});

    for (const auto& line : lines)
        if (line.isNotEmpty() && (line.length() - line.replace (", ", "").length()) / 2 != 10)
            return ::testing::AssertionFailure() << csv.getFileName() << " holds a broken line: " << line;

    return ::testing::AssertionSuccess();
}

[[nodiscard]] int lineCount (const juce::File& file)
{
    const auto text = file.loadFileAsString();
    return text.length() - text.removeCharacters ("\n").length();
}

/** What a folder holds, by name. */
[[nodiscard]] juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
        names.add (entry.getFile().getFileName());

    names.sort (false);
    return names;
}

/** Bytes no archive compresses: what a noisy recording looks like to it. */
[[nodiscard]] juce::MemoryBlock noise (size_t bytes)
{
    juce::MemoryBlock block (bytes);
    juce::Random random (7);

    for (size_t i = 0; i < bytes; ++i)
        static_cast<char*> (block.getData())[i] = static_cast<char> (random.nextInt (256));

    return block;
}

/** A 48 kHz 16-bit stereo WAV of noise, its audio `bytes` long after the
    44 bytes of its header: a recording as the archive check expects one. */
[[nodiscard]] juce::MemoryBlock noiseWav (size_t bytes)
{
    juce::MemoryOutputStream wav;
    const auto dataBytes = static_cast<int> (bytes);
    wav.write ("RIFF", 4);
    wav.writeInt (36 + dataBytes);
    wav.write ("WAVEfmt ", 8);
    wav.writeInt (16);
    wav.writeShort (1); // PCM
    wav.writeShort (2);
    wav.writeInt (48000);
    wav.writeInt (48000 * 4);
    wav.writeShort (4);
    wav.writeShort (16);
    wav.write ("data", 4);
    wav.writeInt (dataBytes);
    wav << noise (bytes);
    return wav.getMemoryBlock();
}

/** A Documents folder that cannot be written: a tmpfs holding the files the
    test puts there (with room to spare: what is under test is that it is
    read-only, not that it is full), then mounted again read-only, in a mount namespace of
    the calling thread's own. As root, as the tests run, permission bits
    would not stop a write; a read-only file system does. */
class ReadOnlyFolder final
{
public:
    explicit ReadOnlyFolder (const juce::File& folderToMount)
        : folder (folderToMount)
    {
        mounted = ::unshare (CLONE_NEWNS) == 0
            && ::mount ("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
            && ::mount ("tmpfs", path(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256m") == 0;
    }

    ~ReadOnlyFolder()
    {
        if (mounted)
            ::umount2 (path(), MNT_DETACH);
    }

    [[nodiscard]] bool makeReadOnly() const
    {
        return mounted && ::mount (nullptr, path(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
    }

    bool mounted = false;

private:
    [[nodiscard]] const char* path() const { return folder.getFullPathName().toRawUTF8(); }

    const juce::File folder;
};

/** The three files of a measurement, made up, and the archive of them. */
struct MadeUpResults
{
    explicit MadeUpResults (const juce::File& documents, size_t wavBytes = 4096)
        : measurementWav (documents.getChildFile ("PinnavoxMeasurement.wav"))
        , measurementCsv (documents.getChildFile ("PinnavoxMeasurement.csv"))
        , calibrationWav (documents.getChildFile ("PinnavoxCalibration.wav"))
    {
        const auto measurement = noiseWav (wavBytes), calibration = noiseWav (1024);
        written = measurementWav.replaceWithData (measurement.getData(), measurement.getSize())
            && measurementCsv.replaceWithText ("1.00000, 2.00000, 3.00000, 4.00000, 5.00000, 6.00000, 7.00000, 8.00000, 9.00000, 10.00000, \n")
            && calibrationWav.replaceWithData (calibration.getData(), calibration.getSize());
    }

    [[nodiscard]] bool unchanged() const
    {
        return measurementWav.getSize() > 0 && measurementCsv.getSize() > 0 && calibrationWav.getSize() > 0;
    }

    juce::File measurementWav, measurementCsv, calibrationWav;
    bool written = false;
};
} // namespace

//==============================================================================
class WizardFaultTest : public WizardPanelTest
{
protected:
    void startTracker()
    {
        tracker = std::make_unique<TrackerOnPseudoTerminal> (TrackerOnPseudoTerminal::turningEverywhere);
        portPaths = { tracker->devicePath() };
    }

    void TearDown() override
    {
        WizardPanelTest::TearDown();
        tracker.reset();
    }

    /** Runs a calibration from step 2 with samples that fit well, and waits
        until the wizard has taken it. */
    void calibrate()
    {
        auto a = access();
        ASSERT_TRUE (click (a.step2Button));
        ASSERT_TRUE (click (a.calibrationButton));

        const auto samples = SyntheticMagnetometer::everywhere (SyntheticMagnetometer::typicalTracker(), 0.5, static_cast<int> (kCalibrationSampleCount) + 1);

        for (Eigen::Index i = 0; i < samples.rows(); ++i)
            captureMagnetometerSample (magnetometerCapture, Eigen::Vector3f (samples.row (i).transpose().cast<float>()));

        ASSERT_TRUE (pumpUntil ([&a]
                                { return ! a.calibrationButton.getToggleState() && magnetometerCapture.fitDone.load(); }));
        pump (200);
    }

    /** Presses the zip button and waits for its job to end. */
    void zip()
    {
        auto a = access();
        ASSERT_TRUE (click (a.step6Button));
        ASSERT_TRUE (click (a.zipButton));
        ASSERT_TRUE (pumpUntil ([&a]
                                { return ! a.zipThread.isThreadRunning() && ! a.zipProgressBar.isVisible(); },
                                20000));
    }

    std::unique_ptr<TrackerOnPseudoTerminal> tracker;
};

//==============================================================================
// The disk fills in the middle of a measurement: the wizard sees it at once
// and ends the measurement there. The recording ends where the disk filled,
// with a header that says so; the log keeps whole lines only; no second copy
// of the log takes the newest name; nothing is left half written; and the
// step says what happened and what to do, without contradicting itself. The
// zip step on the full disk then makes no archive, and says why.
TEST_F (WizardFaultTest, ADiskThatFillsDuringAMeasurementEndsItAtOnceAndItsFilesStayWhole)
{
    auto a = access();
    startTracker();
    plugInCard (std::make_shared<SilentSignal>());
    ASSERT_TRUE (click (a.step4Button));
    ASSERT_TRUE (a.hrtfButton.isVisible());

    // Room for the whole measurement when it starts.
    FullDisk disk (documents, true, static_cast<rlim_t> (MainComponent::roomNeededFor (RecordingKind::measurement) + 256 * 1024));
    SCOPED_TRACE (disk.how());
    ASSERT_TRUE (disk.limit());
    ASSERT_TRUE (documents.getChildFile ("PinnavoxCalibration.wav").replaceWithData (noise (1024).getData(), 1024));

    ASSERT_TRUE (click (a.hrtfButton));
    ASSERT_TRUE (a.recorder.isRecording());
    const auto settings = bytesOf (documents.getChildFile ("HeadTrackerSettings.csv"));
    const auto wav = documents.getChildFile ("PinnavoxMeasurement.wav");
    const auto csv = documents.getChildFile ("PinnavoxMeasurement.csv");

    ASSERT_TRUE (pumpUntil ([&a]
                            { return measurementLog.sampleCount >= 60 && a.recorder.getSamplesReceived() >= 10 * 2048; }));

    // Then the disk fills: the recording no further than it has come.
    ASSERT_TRUE (disk.fill (static_cast<rlim_t> (wav.getSize())));
    const auto filled = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (pumpUntil ([&a]
                            { return ! a.recorder.isRecording(); }));
    EXPECT_LT (juce::Time::getMillisecondCounter() - filled, 3000u) << "ended at once";
    EXPECT_FALSE (a.hrtfButton.getToggleState());
    EXPECT_TRUE (stepButtonsEnabled());

    const auto text = a.warningText.getText();
    EXPECT_TRUE (a.warningText.isVisible());
    EXPECT_EQ (a.warningText.findColour (juce::TextEditor::textColourId), kOrange);
    EXPECT_TRUE (text.startsWith ("Your Documents folder ran out of space during the measurement, so it was stopped after its first")) << text;
    EXPECT_TRUE (text.contains (" (" + juce::String (a.recorder.getSamplesInFile()) + " samples per channel). Make free space there")) << text;
    EXPECT_TRUE (text.contains ("The measurement is not good enough: your Documents folder ran out of space")) << text;
    EXPECT_TRUE (text.contains ("'step 4'")) << text;

    // Nothing that contradicts it.
    for (const auto* wrong : { "nothing lost", "sound card", "'step4'", "tilt your head", "turn more slowly" })
        EXPECT_FALSE (text.contains (wrong)) << wrong << " in " << text;

    // On a disk that is full for every file, the report found no room
    // either: the step says so, and no part of it is left behind.
    if (juce::String (disk.how()) == "a small tmpfs")
    {
        EXPECT_TRUE (text.contains ("This report could not be saved beside the recording")) << text;
        EXPECT_FALSE (documents.getChildFile ("PinnavoxMeasurement.txt").exists());
    }

    EXPECT_TRUE (headerMatchesData (wav));
    EXPECT_GT (a.recorder.getSamplesInFile(), 0);
    EXPECT_LE (a.recorder.getSamplesInFile(), a.recorder.getSamplesReceived());
    EXPECT_TRUE (linesAreWhole (csv));
    EXPECT_FALSE (documents.getChildFile ("PinnavoxMeasurement(2).csv").exists());
    EXPECT_EQ (bytesOf (documents.getChildFile ("HeadTrackerSettings.csv")), settings);

    // Nothing is left for the archive: it is not made, and the step says so.
    ASSERT_TRUE (disk.fill (0));
    const auto before = namesIn (documents);
    zip();
    EXPECT_EQ (a.zipThread.getLastOutcome(), ZipJobOutcome::writeFailed);
    EXPECT_TRUE (a.zipResultText.getText().contains ("could not be written completely")) << a.zipResultText.getText();
    EXPECT_EQ (a.zipResultText.findColour (juce::TextEditor::textColourId), kOrange);
    EXPECT_EQ (namesIn (documents), before);
}

// A Documents folder that cannot hold a whole recording: the recording is
// not started, and the step says how much room it needs, and what to do.
TEST_F (WizardFaultTest, ARecordingWithoutRoomForAllOfItIsNotStarted)
{
    auto a = access();
    startTracker();
    plugInCard (std::make_shared<SilentSignal>());

    FullDisk disk (documents, true, 4 * 1024 * 1024);
    ASSERT_TRUE (juce::String (disk.how()) == "a small tmpfs") << "the test needs a mount namespace of its own (root)";
    const auto before = namesIn (documents);

    const struct
    {
        const char* what;
        juce::Button& step;
        juce::TextButton& button;
        const char* says;
    } cases[] = {
        { "measurement", a.step4Button, a.hrtfButton, "for the measurement, so it was not started: it needs about 186 MB" },
        { "system response", a.step5Button, a.systemCalibrationButton, "for the system response recording, so it was not started: it needs about 6 MB" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (click (c.step));
        ASSERT_TRUE (click (c.button));
        EXPECT_FALSE (a.recorder.isRecording());
        EXPECT_FALSE (c.button.getToggleState());
        EXPECT_TRUE (stepButtonsEnabled());
        EXPECT_TRUE (a.warningText.isVisible());
        EXPECT_EQ (a.warningText.findColour (juce::TextEditor::textColourId), kOrange);
        EXPECT_TRUE (a.warningText.getText().contains (c.says)) << a.warningText.getText();
        EXPECT_EQ (namesIn (documents), before);
    }
}

// The sound card stays open but delivers nothing more (its stream has ended,
// as a Windows input stream may after a second without events), or the disk
// fills, in the middle of a recording. The wizard sees it within a second
// and ends the recording there, with its files whole, and says in orange
// what happened. (A card pulled out, whose device stops, is ended the same
// way: the wizard steps' tests pull it out of each recording.)
struct RecordingStop
{
    const char* name;
    RecordingKind kind;
    enum class Cause
    {
        streamEnds,
        diskFull
    } cause;
    const char* says;
};

void PrintTo (const RecordingStop& stop, std::ostream* out)
{
    *out << stop.name;
}

class RecordingStopTest : public WizardFaultTest
    , public ::testing::WithParamInterface<RecordingStop>
{
};

INSTANTIATE_TEST_SUITE_P (
    WizardFaultTest, RecordingStopTest,
    ::testing::Values (
        RecordingStop { "MeasurementStreamEnds", RecordingKind::measurement, RecordingStop::Cause::streamEnds,
                        "No sound came from the sound card for a second during the measurement, so the measurement was stopped after " },
        RecordingStop { "SystemResponseStreamEnds", RecordingKind::systemResponse, RecordingStop::Cause::streamEnds,
                        "No sound came from the sound card for a second during the system response recording, so the system response recording was stopped after " },
        RecordingStop { "SystemResponseDiskFull", RecordingKind::systemResponse, RecordingStop::Cause::diskFull,
                        "Your Documents folder ran out of space during the system response recording, so it was stopped after its first " }),
    [] (const ::testing::TestParamInfo<RecordingStop>& param)
    { return std::string (param.param.name); });

TEST_P (RecordingStopTest, EndsTheRecordingAtOnceWithItsFilesWhole)
{
    const auto& c = GetParam();
    const auto measuring = c.kind == RecordingKind::measurement;
    auto a = access();
    auto& stepButton = measuring ? a.step4Button : a.step5Button;
    auto& button = measuring ? a.hrtfButton : a.systemCalibrationButton;
    const auto wav = documents.getChildFile (measuring ? "PinnavoxMeasurement.wav" : "PinnavoxCalibration.wav");

    if (measuring)
        startTracker();

    plugInCard (std::make_shared<SilentSignal>());
    std::optional<FullDisk> disk;

    if (c.cause == RecordingStop::Cause::diskFull)
    {
        disk.emplace (documents, true, static_cast<rlim_t> (MainComponent::roomNeededFor (c.kind) + 256 * 1024));
        ASSERT_TRUE (disk->limit());
    }

    ASSERT_TRUE (click (stepButton));
    ASSERT_TRUE (click (button));
    ASSERT_TRUE (a.recorder.isRecording());
    ASSERT_TRUE (pumpUntil ([&a]
                            { return a.recorder.getSamplesReceived() >= 5 * 2048 && (measurementLog.sampleCount >= 20 || ! measurementLog.active); }));

    switch (c.cause)
    {
        case RecordingStop::Cause::streamEnds:
            card->setBlockLimit (card->getBlocksDelivered());
            break;
        case RecordingStop::Cause::diskFull:
            ASSERT_TRUE (disk->fill (static_cast<rlim_t> (wav.getSize())));
            break;
    }

    // A second of the wizard's time, a little at a time.
    for (int i = 0; i < 50 && a.recorder.isRecording(); ++i)
    {
        clock.jump (100.0);
        pump (20);
    }

    ASSERT_FALSE (a.recorder.isRecording());
    EXPECT_FALSE (button.getToggleState());
    EXPECT_TRUE (stepButtonsEnabled());
    EXPECT_TRUE (a.warningText.isVisible());
    EXPECT_EQ (a.warningText.findColour (juce::TextEditor::textColourId), kOrange);
    EXPECT_TRUE (a.warningText.getText().startsWith (c.says)) << a.warningText.getText();
    EXPECT_TRUE (a.warningText.getText().contains (measuring ? "'step 4'" : "'step 5'")) << a.warningText.getText();
    EXPECT_TRUE (headerMatchesData (wav));
    EXPECT_GT (a.recorder.getSamplesInFile(), 0);

    if (measuring)
    {
        EXPECT_TRUE (linesAreWhole (documents.getChildFile ("PinnavoxMeasurement.csv")));
    }
}

// An archive that finds no room, and one whose files cannot all be read (as
// root, a link to nowhere stands for a file no one may read): neither is
// called made, and nothing half written is left.
TEST_F (WizardFaultTest, AnArchiveThatCannotBeMadeIsToldAndLeavesNothing)
{
    auto a = access();

    {
        FullDisk disk (documents, true, 96 * 1024);
        SCOPED_TRACE (disk.how());
        const MadeUpResults results (documents, 64 * 1024);
        ASSERT_TRUE (results.written);
        ASSERT_TRUE (disk.fill (0));
        const auto before = namesIn (documents);

        zip();
        EXPECT_EQ (a.zipThread.getLastOutcome(), ZipJobOutcome::writeFailed);
        EXPECT_TRUE (a.zipResultText.getText().contains ("could not be written completely")) << a.zipResultText.getText();
        EXPECT_EQ (a.zipResultText.findColour (juce::TextEditor::textColourId), kOrange);
        EXPECT_EQ (namesIn (documents), before);
        EXPECT_EQ (results.measurementWav.getSize(), 44 + 64 * 1024);
    }

    const MadeUpResults results (documents);
    ASSERT_TRUE (results.measurementCsv.deleteFile());
    ASSERT_EQ (::symlink ("nowhere.csv", results.measurementCsv.getFullPathName().toRawUTF8()), 0);
    const auto before = namesIn (documents);

    zip();
    EXPECT_EQ (a.zipThread.getLastOutcome(), ZipJobOutcome::inputUnreadable);
    EXPECT_TRUE (a.zipResultText.getText().contains ("can no longer be read")) << a.zipResultText.getText();
    EXPECT_EQ (a.zipResultText.findColour (juce::TextEditor::textColourId), kOrange);
    EXPECT_EQ (namesIn (documents), before);

    // Readable again: the archive is made, and the report is the usual one.
    ASSERT_TRUE (results.measurementCsv.deleteFile());
    ASSERT_TRUE (results.measurementCsv.replaceWithText ("1.00000, 2.00000, 3.00000, 4.00000, 5.00000, 6.00000, 7.00000, 8.00000, 9.00000, 10.00000, \n"));
    zip();
    EXPECT_EQ (a.zipThread.getLastOutcome(), ZipJobOutcome::written);
    EXPECT_TRUE (a.zipResultText.getText().startsWith (WizardTexts::zippedFilesText));
    EXPECT_TRUE (documents.getChildFile ("PinnavoxMeasurement.zip").existsAsFile());
}

// A calibration that finds the disk full is used, but cannot outlive the
// app: the user is told, and the file keeps the calibration it had.
TEST_F (WizardFaultTest, ACalibrationThatCannotBeSavedIsTold)
{
    auto a = access();
    startTracker();

    FullDisk disk (documents, true, 0);
    SCOPED_TRACE (disk.how());
    const auto settingsFile = documents.getChildFile ("HeadTrackerSettings.csv");
    ASSERT_TRUE (saveTrackerSettings());
    const auto settings = bytesOf (settingsFile);
    ASSERT_TRUE (disk.fill());

    calibrate();
    ASSERT_EQ (*a.calibrationThread.getFitOutcome(), EllipsoidFitOutcome::accepted);
    EXPECT_FALSE (magnetometerCalibration.load() == defaultMagnetometerCalibration()) << "the new calibration is in use";
    EXPECT_TRUE (a.warningText.isVisible());
    EXPECT_EQ (a.warningText.getText(), WizardTexts::calibrationNotSavedText);
    EXPECT_EQ (a.warningText.findColour (juce::TextEditor::textColourId), kOrange);
    EXPECT_EQ (bytesOf (settingsFile), settings);
}

// A Documents folder that cannot be written: nothing starts that would write
// there, each step says so in orange, and the files there stay as they were.
TEST_F (WizardFaultTest, AReadOnlyDocumentsFolderIsToldAndKeepsItsFiles)
{
    auto a = access();
    startTracker();
    plugInCard (std::make_shared<SilentSignal>());

    ReadOnlyFolder folder (documents);
    ASSERT_TRUE (folder.mounted) << "the test needs a mount namespace of its own (root)";
    const MadeUpResults results (documents);
    ASSERT_TRUE (results.written);
    ASSERT_TRUE (saveTrackerSettings());
    ASSERT_TRUE (folder.makeReadOnly());
    const auto before = namesIn (documents);
    const auto settings = bytesOf (documents.getChildFile ("HeadTrackerSettings.csv"));

    calibrate();
    EXPECT_EQ (a.warningText.getText(), WizardTexts::calibrationNotSavedText);
    EXPECT_EQ (a.warningText.findColour (juce::TextEditor::textColourId), kOrange);

    ASSERT_TRUE (click (a.step4Button));
    ASSERT_TRUE (click (a.hrtfButton));
    EXPECT_FALSE (a.recorder.isRecording());
    EXPECT_TRUE (a.warningText.getText().startsWith ("The files of the measurement could not be created")) << a.warningText.getText();
    EXPECT_TRUE (a.warningText.isVisible());

    ASSERT_TRUE (click (a.step5Button));
    ASSERT_TRUE (click (a.systemCalibrationButton));
    EXPECT_FALSE (a.recorder.isRecording());
    EXPECT_TRUE (a.warningText.getText().startsWith ("The files of the system response recording could not be created")) << a.warningText.getText();

    zip();
    EXPECT_EQ (a.zipThread.getLastOutcome(), ZipJobOutcome::archiveNotCreatable);
    EXPECT_TRUE (a.zipResultText.getText().contains ("could not be created in your Documents folder")) << a.zipResultText.getText();
    EXPECT_EQ (a.zipResultText.findColour (juce::TextEditor::textColourId), kOrange);

    EXPECT_EQ (namesIn (documents), before);
    EXPECT_EQ (bytesOf (documents.getChildFile ("HeadTrackerSettings.csv")), settings);
    EXPECT_TRUE (results.unchanged());
}

// The head tracker falls silent, or its port goes away, in the middle of a
// measurement: the head view's angles stay where they were, and the
// measurement ends with both files, the log holding every sample until the
// tracker stopped. A silent tracker may come back, so that measurement runs
// to its end; a port that has gone ends it at once, and the summary says so.
class TrackerStopTest : public WizardFaultTest
    , public ::testing::WithParamInterface<bool>
{
};

INSTANTIATE_TEST_SUITE_P (WizardFaultTest, TrackerStopTest, ::testing::Values (false, true), [] (const ::testing::TestParamInfo<bool>& param)
                          { return param.param ? "PortGoesAway" : "StopsSending"; });

TEST_P (TrackerStopTest, FreezesTheHeadAndTheMeasurementEndsWithBothFiles)
{
    auto a = access();
    plugInCard (std::make_shared<SilentSignal>());
    startTracker();
    ASSERT_TRUE (click (a.step4Button));
    ASSERT_TRUE (click (a.hrtfButton));
    ASSERT_TRUE (pumpUntil ([]
                            { return measurementLog.sampleCount >= 50; }));

    if (GetParam())
        tracker.reset();
    else
        tracker->pause();

    pump (200);
    const auto logged = measurementLog.sampleCount;
    const float angles[] = { a.headView.xRotationDeg.load(), a.headView.yRotationDeg.load(), a.headView.zRotationDeg.load() };
    pump (300);
    EXPECT_EQ (measurementLog.sampleCount, logged);
    EXPECT_EQ (a.headView.xRotationDeg.load(), angles[0]);
    EXPECT_EQ (a.headView.yRotationDeg.load(), angles[1]);
    EXPECT_EQ (a.headView.zRotationDeg.load(), angles[2]);

    EXPECT_EQ (a.recorder.isRecording(), ! GetParam());
    clock.jump (900000.0);
    ASSERT_TRUE (pumpUntil ([&a]
                            { return ! a.recorder.isRecording(); }));

    const auto csv = documents.getChildFile ("PinnavoxMeasurement.csv");
    const auto wav = documents.getChildFile ("PinnavoxMeasurement.wav");
    EXPECT_EQ (lineCount (csv), static_cast<int> (logged));
    EXPECT_TRUE (linesAreWhole (csv));
    EXPECT_TRUE (headerMatchesData (wav));
    EXPECT_GT (wav.getSize(), 1024);

    // The recording itself went well: what the step shows is the quality
    // summary, after the tracker's loss when that ended it.
    const juce::String summary ("The measurement is not good enough");
    const auto expectedStart = GetParam() ? juce::String (WizardTexts::trackerLostDuringMeasurementText) + "\n\n" + summary : summary;
    EXPECT_TRUE (a.warningText.getText().startsWith (expectedStart)) << a.warningText.getText();
    EXPECT_EQ (a.hrtfButton.isVisible(), ! GetParam()) << "no new measurement without a tracker";
}

//==============================================================================
namespace
{
/** Whether every file the app leaves in a Documents folder is whole: each
    recording's header matches its audio, each log holds whole lines, the
    calibration file can be read, an archive is complete and readable, an
    HRTF file and its picture are whole, and nothing else (a half-written
    temporary file) is there. */
void expectEveryFileWhole (const juce::File& documents)
{
    for (const auto& entry : juce::RangedDirectoryIterator (documents, false, "*", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        const auto name = file.getFileName();
        SCOPED_TRACE (name);

        if (name.startsWith ("Pinnavox") && name.endsWith (".wav"))
        {
            EXPECT_TRUE (headerMatchesData (file));
        }
        else if (name.startsWith ("PinnavoxMeasurement") && name.endsWith (".csv"))
        {
            EXPECT_TRUE (linesAreWhole (file));
        }
        else if (name == "HeadTrackerSettings.csv")
        {
            const auto bytes = bytesOf (file);
            EXPECT_TRUE (parseTrackerSettings (decodeTrackerSettings (bytes.data(), bytes.size())).has_value()) << bytes;
        }
        else if (name.startsWith ("PinnavoxMeasurement") && name.endsWith (".zip"))
        {
            juce::ZipFile archive (file);
            ASSERT_EQ (archive.getNumEntries(), 3);

            for (int i = 0; i < archive.getNumEntries(); ++i)
            {
                const auto* zipEntry = archive.getEntry (i);
                const std::unique_ptr<juce::InputStream> in (archive.createStreamForEntry (i));
                ASSERT_NE (in, nullptr) << zipEntry->filename;
                juce::MemoryBlock content;
                in->readIntoMemoryBlock (content);
                EXPECT_EQ (std::string (static_cast<const char*> (content.getData()), content.getSize()),
                           bytesOf (documents.getChildFile (zipEntry->filename)))
                    << zipEntry->filename;
            }
        }
        else if (name.startsWith ("PinnavoxHRTF") && name.endsWith (".sofa"))
        {
            // An HDF5 file (netCDF-4) starts with HDF5's signature.
            EXPECT_EQ (bytesOf (file).substr (0, 8), std::string ("\x89HDF\r\n\x1a\n", 8));
        }
        else if (name.startsWith ("PinnavoxHRTF") && name.endsWith (".png"))
        {
            EXPECT_TRUE (juce::ImageFileFormat::loadFrom (file).isValid());
        }
        else
        {
            ADD_FAILURE() << "a file the app does not write";
        }
    }
}
} // namespace

// The window is closed while each activity runs, as a user may close it at
// any moment: the process ends within three seconds, and leaves every file
// whole. The app runs in a child process of its own, in a window, with the
// simulated card and a tracker on a pseudo-terminal.
class WizardClosed : public ::testing::TestWithParam<const char*>
{
};

// The three seconds are the product's, held by the plain builds' suite.
// Under a sanitizer every step of the shut-down takes several times as long.
constexpr juce::uint32 kClosingLimitMs = PINNAVOX_SANITIZED ? 15000 : 3000;

INSTANTIATE_TEST_SUITE_P (WizardFaultTest, WizardClosed,
                          ::testing::Values ("calibration", "audioCheck", "measurement", "systemResponse", "packaging", "hrtf"),
                          [] (const ::testing::TestParamInfo<const char*>& param)
                          { return std::string (param.param); });

TEST_P (WizardClosed, DuringTheActivityEndsQuicklyAndLeavesWholeFiles)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "no display to open a window on";

    const juce::File childProgram (PINNAVOX_WIZARD_CHILD);
    ASSERT_TRUE (childProgram.existsAsFile()) << childProgram.getFullPathName();

    const auto* activity = GetParam();

    {
        ScratchFolder home;
        juce::ChildProcess child;
        ASSERT_TRUE (child.start (juce::StringArray { childProgram.getFullPathName(), home.folder.getFullPathName(), activity },
                                  juce::ChildProcess::wantStdOut));

        juce::String output;
        char c = 0;

        while (! output.endsWith ("closing\n") && child.readProcessOutput (&c, 1) == 1)
            output += juce::String::charToString (c);

        const auto closing = juce::Time::getMillisecondCounter();
        ASSERT_TRUE (output.endsWith ("closing\n")) << "the activity never ran, exit code " << child.getExitCode() << "\n"
                                                    << output;
        ASSERT_TRUE (child.waitForProcessToFinish (static_cast<int> (kClosingLimitMs) + 10000));
        const auto closedMs = juce::Time::getMillisecondCounter() - closing;

        EXPECT_LT (closedMs, kClosingLimitMs);
        EXPECT_EQ (child.getExitCode(), 0u);
        expectEveryFileWhole (home.folder.getChildFile ("Documents"));
    }
}

#endif
