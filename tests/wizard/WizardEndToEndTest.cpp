#include "WizardPanelFixture.h"

#include "../ChildOutputLines.h"

#include "calibration/TrackerSettings.h"
#include "demo/SyntheticRoom.h"
#include "measurement-simulator/SimulatedMeasurement.h"
#include "wizard/WizardTexts.h"

#include "../audio/AudioTestPattern.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#if PINNAVOX_HAS_LIBMYSOFA
 #include <mysofa.h>
#endif

// The whole wizard as a user goes through it: the real panel in a real
// window, the head tracker streaming a moving head at 100 Hz on a
// pseudo-terminal, the simulated sound card playing a small dry room, and
// every step taken by clicking its buttons. Then the files it left in the
// Documents folder are read back.

#if ! JUCE_WINDOWS

namespace
{
using Row = std::array<double, kTrackerFieldCount>;

/** A tracker line's ten values as sent. */
using Values = std::array<float, kTrackerFieldCount>;

[[nodiscard]] Values valuesOf (const std::string& line)
{
    Values values {};
    const auto* p = line.c_str();

    for (auto& value : values)
    {
        char* end = nullptr;
        value = static_cast<float> (std::strtod (p, &end));
        p = end + 1; // past the comma
    }

    return values;
}

/** The values as the line parser scales them, in single precision:
    accelerometer (-x, y, z) / 1000, gyroscope (x, -y, -z) from degrees to
    radians, magnetometer as sent. */
[[nodiscard]] Values scaled (Values values)
{
    values[1] *= -0.001f;
    values[2] *= 0.001f;
    values[3] *= 0.001f;
    values[4] *= 0.017453292f;
    values[5] *= -0.017453292f;
    values[6] *= -0.017453292f;
    return values;
}

/** Two lines that arrive in one read make one sample, their mean. */
[[nodiscard]] Values mean (const Values& a, const Values& b)
{
    Values values {};

    for (size_t i = 0; i < values.size(); ++i)
        values[i] = (a[i] + b[i]) * 0.5f;

    return values;
}

/** The head-orientation log's rows, each line's format checked on the way:
    ten values with five decimals, each followed by ", ", and a line feed. */
[[nodiscard]] ::testing::AssertionResult readLog (const juce::File& file, std::vector<Row>& rows)
{
    const auto text = bytesOf (file);
    size_t start = 0;

    while (start < text.size())
    {
        const auto end = text.find ('\n', start);

        if (end == std::string::npos)
            return ::testing::AssertionFailure() << "the last line has no line feed";

        const auto line = text.substr (start, end - start);
        Row row {};
        std::string rewritten;
        const auto* p = line.c_str();

        for (auto& value : row)
        {
            char* next = nullptr;
            value = std::strtod (p, &next);
            p = next + 2;

            char number[64];
            std::snprintf (number, sizeof number, "%.5f, ", value);
            rewritten += number;
        }

        if (rewritten != line)
            return ::testing::AssertionFailure() << "line " << rows.size() + 1 << " is \"" << line << "\"";

        rows.push_back (row);
        start = end + 1;
    }

    return ::testing::AssertionSuccess();
}

/** Whether the rows are what the tracker sent, in order, as the line parser
    makes samples of it and smooths them. A read of the serial port gives at
    most one sample: a line, or the mean of two that arrived together (later
    ones in the same read are lost); so every row's sample is a line, or two
    neighbouring lines, a little after the previous row's. Its values are
    then the median of the previous row's value, the previous sample's and
    its own. The previous row stands in for the parser's unrounded value,
    which the five decimals move by at most 0.000005, as they move this row.

    A row pins down the sample before it better than its own (on a rising
    value the median is the previous sample), so every sample that fits is
    followed, not just the first. */
[[nodiscard]] ::testing::AssertionResult followsTheTracker (const std::vector<Row>& rows, const std::vector<std::string>& lines)
{
    std::vector<Values> sent;

    for (const auto& line : lines)
        sent.push_back (valuesOf (line));

    struct Sample
    {
        size_t lastLine;
        bool isMean;
        Values values;
    };

    const auto sampleEndingAt = [&] (size_t line, bool isMean)
    {
        return Sample { line, isMean, scaled (isMean ? mean (sent[line - 1], sent[line]) : sent[line]) };
    };

    const auto smoothsTo = [&] (size_t row, const Sample& previous, const Sample& current)
    {
        for (size_t field = 1; field < kTrackerFieldCount; ++field)
        {
            const auto a = rows[row - 1][field];
            const auto b = static_cast<double> (previous.values[field]);
            const auto c = static_cast<double> (current.values[field]);
            const auto median = std::max (std::min (a, b), std::min (std::max (a, b), c));

            if (std::abs (rows[row][field] - median) > 1.2e-5)
                return false;
        }

        return true;
    };

    if (rows.size() < 2)
        return ::testing::AssertionFailure() << "only " << rows.size() << " rows";

    // Row 0's sample may be any; from then on, one from the next second: a
    // poll reads whatever arrived since the last one, and a loaded machine
    // (or a sanitizer) runs the poll late.
    std::vector<Sample> possible;

    for (size_t line = 0; line < sent.size(); ++line)
    {
        possible.push_back (sampleEndingAt (line, false));

        if (line > 0)
            possible.push_back (sampleEndingAt (line, true));
    }

    for (size_t row = 1; row < rows.size(); ++row)
    {
        std::vector<Sample> next;

        for (const auto& previous : possible)
        {
            for (auto line = previous.lastLine + 1; line < sent.size() && line <= previous.lastLine + 100; ++line)
            {
                for (const auto isMean : { false, true })
                {
                    if (isMean && line == previous.lastLine + 1)
                        continue;

                    const auto candidate = sampleEndingAt (line, isMean);
                    const auto known = std::any_of (next.begin(), next.end(), [&] (const Sample& s)
                                                    { return s.lastLine == line && s.isMean == isMean; });

                    if (! known && smoothsTo (row, previous, candidate))
                        next.push_back (candidate);
                }
            }
        }

        if (next.empty())
            return ::testing::AssertionFailure() << "row " << row << " of " << rows.size() << " is no sample the tracker's lines could have given";

        possible = std::move (next);
    }

    return ::testing::AssertionSuccess();
}

/** A WAV file's format and samples. */
struct Recording
{
    explicit Recording (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        const std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

        if (reader == nullptr)
            return;

        sampleRate = reader->sampleRate;
        channels = static_cast<int> (reader->numChannels);
        bits = static_cast<int> (reader->bitsPerSample);
        samples.setSize (channels, static_cast<int> (reader->lengthInSamples));
        reader->read (&samples, 0, samples.getNumSamples(), 0, true, true);
    }

    double sampleRate = 0.0;
    int channels = 0, bits = 0;
    juce::AudioBuffer<float> samples;
};

/** What the dry room's microphones heard from the device's start on. */
struct RoomReference
{
    explicit RoomReference (int length)
        : samples (2, length)
    {
        SyntheticRoom room;
        room.prepare (48000.0);
        room.render (samples.getArrayOfWritePointers(), 2, length);
    }

    /** Whether the recording holds the room's samples from `first` on,
        within a 16-bit step. */
    [[nodiscard]] bool heardIn (const Recording& recording, int first, int count) const
    {
        if (first < 0 || first + count > samples.getNumSamples() || count > recording.samples.getNumSamples())
            return false;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < count; ++i)
                if (std::abs (recording.samples.getSample (c, i) - samples.getSample (c, first + i)) > 2.0f / 32768.0f)
                    return false;

        return true;
    }

    juce::AudioBuffer<float> samples;
};

/** Checks a recording: 48 kHz 16-bit stereo, made of whole device blocks,
    between fewest and most of them long, holding what the room sounded like
    from one of the blocks in [firstBlockFrom, firstBlockTo] on. */
void expectRecordingOfTheRoom (const juce::File& file, const RoomReference& room, juce::int64 firstBlockFrom,
                               juce::int64 firstBlockTo, juce::int64 fewestBlocks, juce::int64 mostBlocks)
{
    SCOPED_TRACE (file.getFileName());
    const Recording recording (file);
    ASSERT_EQ (recording.channels, 2);
    EXPECT_EQ (recording.sampleRate, 48000.0);
    EXPECT_EQ (recording.bits, 16);

    const auto length = recording.samples.getNumSamples();
    EXPECT_EQ (length % 2048, 0);
    EXPECT_GE (length, fewestBlocks * 2048);
    EXPECT_LE (length, mostBlocks * 2048);

    auto found = false;

    for (auto block = firstBlockFrom; block <= firstBlockTo && ! found; ++block)
        found = room.heardIn (recording, static_cast<int> (block * 2048), length);

    EXPECT_TRUE (found) << "not the room's sound from any block between " << firstBlockFrom << " and " << firstBlockTo;
}
} // namespace

TEST_F (WizardPanelTest, AUserTakesAWholeMeasurementFromTheButtons)
{
    if (! showInWindow())
        GTEST_SKIP() << "no display to open a window on";

    TrackerOnPseudoTerminal tracker (TrackerOnPseudoTerminal::turningEverywhere);
    portPaths = { tracker.devicePath() };
    plugInCard (std::make_shared<SyntheticRoom>());
    auto a = access();

    // Step 2: the tracker is found, and a whole calibration run, 3000
    // samples in 30 s, is fitted and accepted by the timer.
    ASSERT_TRUE (click (a.step2Button));
    ASSERT_TRUE (a.bridge.isConnected());
    EXPECT_TRUE (a.step2Text.isVisible());
    EXPECT_TRUE (a.headView.isVisible());
    ASSERT_TRUE (click (a.calibrationButton));
    ASSERT_TRUE (pumpUntil ([&a]
                            { return ! a.calibrationButton.getToggleState(); },
                            60000));

    EXPECT_EQ (magnetometerCapture.sampleCount.load(), kCalibrationSampleCount);
    ASSERT_EQ (a.calibrationThread.getFitOutcome(), EllipsoidFitOutcome::accepted);
    EXPECT_FALSE (a.warningText.isVisible());
    EXPECT_TRUE (stepButtonsEnabled());

    // The fit recovered the tracker's distortion, and the settings file holds it.
    const auto calibration = magnetometerCalibration.load();
    EXPECT_LT ((calibration.offset - defaultMagnetometerCalibration().offset).norm(), 1.0f);
    EXPECT_FALSE (calibration == defaultMagnetometerCalibration()) << "a calibration of its own";
    ScratchFolder expectedSettings;
    ASSERT_TRUE (saveTrackerSettings (expectedSettings / "HeadTrackerSettings.csv"));
    EXPECT_EQ (bytesOf (documents.getChildFile ("HeadTrackerSettings.csv")), bytesOf (expectedSettings / "HeadTrackerSettings.csv"));

    // Step 3: the card opens, and five passes over the dry room pass.
    const auto deviceStart = card->getBlocksDelivered();
    ASSERT_TRUE (click (a.step3Button));
    ASSERT_TRUE (click (a.checkAudioButton));
    ASSERT_TRUE (pumpUntil ([&a]
                            { return ! a.checkAudioButton.getToggleState(); },
                            30000));
    EXPECT_EQ (a.audioResultText.getText(), WizardTexts::audioCheckPassedText);
    EXPECT_EQ (a.audioResultText.findColour (juce::TextEditor::textColourId), juce::Colour (0xff90ee90));

    // Step 4: a measurement the user stops after a few seconds.
    ASSERT_TRUE (click (a.step4Button));
    const auto beforeStart = card->getBlocksDelivered() - deviceStart;
    ASSERT_TRUE (click (a.hrtfButton));
    const auto afterStart = card->getBlocksDelivered() - deviceStart;
    EXPECT_EQ (a.hrtfButton.getButtonText(), "Abort");
    EXPECT_TRUE (a.measurementProgressBar.isVisible());
    EXPECT_FALSE (stepButtonsEnabled());

    // About three seconds of samples, however late a loaded machine runs
    // the poll.
    ASSERT_TRUE (pumpUntil ([]
                            { return measurementLog.sampleCount >= 300; },
                            60000));
    EXPECT_GE (a.headView.getCoveragePointCount(), 8) << "a point every 0.3 s";

    const auto beforeStop = card->getBlocksDelivered() - deviceStart;
    ASSERT_TRUE (click (a.hrtfButton));
    const auto afterStop = card->getBlocksDelivered() - deviceStart;
    EXPECT_EQ (a.hrtfButton.getButtonText(), "HRTF Measurement");

    // A few seconds cover little of the sphere: the summary says in orange
    // that the measurement is not good enough, and its report is kept beside
    // the WAV and the CSV, under their name and number.
    EXPECT_TRUE (a.warningText.isShowing());
    EXPECT_EQ (a.warningText.findColour (juce::TextEditor::textColourId), juce::Colour (0xffffa500));
    EXPECT_TRUE (a.warningText.getText().startsWith ("The measurement is not good enough: ")) << a.warningText.getText();
    const auto report = documents.getChildFile ("PinnavoxMeasurement.txt");
    EXPECT_TRUE (a.warningText.getText().endsWith ("in PinnavoxMeasurement.txt.")) << a.warningText.getText();
    EXPECT_TRUE (report.loadFileAsString().contains ("Recording: PinnavoxMeasurement.wav\nHead-orientation log: PinnavoxMeasurement.csv\n"));

    // Step 5: the system response, ended by the timer after 30 s.
    ASSERT_TRUE (click (a.step5Button));
    const auto beforeResponse = card->getBlocksDelivered() - deviceStart;
    ASSERT_TRUE (click (a.systemCalibrationButton));
    const auto afterResponse = card->getBlocksDelivered() - deviceStart;
    pump (1000);
    const auto beforeResponseEnd = card->getBlocksDelivered() - deviceStart;
    clock.jump (30000.0);
    ASSERT_TRUE (pumpUntil ([&a]
                            { return ! a.systemCalibrationButton.getToggleState(); }));
    const auto afterResponseEnd = card->getBlocksDelivered() - deviceStart;
    EXPECT_EQ (a.systemCalibrationButton.getButtonText(), "Calibration");

    // Step 6: the archive.
    ASSERT_TRUE (click (a.step6Button));
    ASSERT_TRUE (click (a.zipButton));
    EXPECT_TRUE (a.zipResultText.isVisible());
    ASSERT_TRUE (pumpUntil ([&a]
                            { return ! a.zipThread.isThreadRunning() && ! a.zipProgressBar.isVisible(); },
                            30000));
    EXPECT_EQ (a.zipThread.getLastOutcome(), ZipJobOutcome::written);
    EXPECT_TRUE (a.zipResultText.getText().contains ("have been zipped into")) << a.zipResultText.getText();
    EXPECT_TRUE (a.zipResultText.getText().endsWith ("\n \n testje ")) << "a few seconds are not a whole measurement: " << a.zipResultText.getText().replace ("\n", "|").getLastCharacters (200);

    // The recordings: what the room sounded like while each ran.
    const RoomReference room (static_cast<int> ((afterResponseEnd + 4) * 2048));
    const auto measurementWav = documents.getChildFile ("PinnavoxMeasurement.wav");
    const auto responseWav = documents.getChildFile ("PinnavoxCalibration.wav");
    expectRecordingOfTheRoom (measurementWav, room, beforeStart, afterStart, beforeStop - afterStart, afterStop - beforeStart);
    expectRecordingOfTheRoom (responseWav, room, beforeResponse, afterResponse, beforeResponseEnd - afterResponse,
                              afterResponseEnd - beforeResponse);

    // The log: a line for every sample logged, each the tracker's values
    // after scaling and smoothing.
    const auto csv = documents.getChildFile ("PinnavoxMeasurement.csv");
    std::vector<Row> rows;
    ASSERT_TRUE (readLog (csv, rows));
    EXPECT_EQ (rows.size(), measurementLog.sampleCount);
    EXPECT_GE (rows.size(), 250u);
    EXPECT_TRUE (followsTheTracker (rows, tracker.linesSent()));

    for (size_t row = 1; row < rows.size(); ++row)
        ASSERT_GE (rows[row][0], rows[row - 1][0]) << "host times go forward";

    // The archive: the three files, in order, readable by Info-ZIP.
    const auto archive = documents.getChildFile ("PinnavoxMeasurement.zip");
    juce::ZipFile zip (archive);
    ASSERT_EQ (zip.getNumEntries(), 3);
    const juce::File entries[] = { responseWav, measurementWav, csv };

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (zip.getEntry (i)->filename, entries[i].getFileName());
        const std::unique_ptr<juce::InputStream> entry (zip.createStreamForEntry (i));
        ASSERT_NE (entry, nullptr);
        juce::MemoryBlock content;
        entry->readIntoMemoryBlock (content);
        EXPECT_EQ (std::string (static_cast<const char*> (content.getData()), content.getSize()), bytesOf (entries[i])) << i;
    }

    juce::ChildProcess unzip;
    ASSERT_TRUE (unzip.start (juce::StringArray { "unzip", "-t", archive.getFullPathName() }));
    const auto output = unzip.readAllProcessOutput();
    EXPECT_EQ (unzip.getExitCode(), 0u) << output;

    // Step 6's other button: the user's HRTF. The simulated card plays a
    // room without a head, so the ears hear the same whichever way the head
    // turns, and the extraction rightly refuses that recording; the user's
    // next measurement is of a head (a simulated sphere), and its files are
    // the newest in the Documents folder, as a real user's would be.
    {
        ScratchFolder simulated;
        HrtfInputFiles written;
        ASSERT_TRUE (writeShortMeasurementOfAHead (simulated.folder, written).wasOk());
        ASSERT_TRUE (written.measurementWav.copyFileTo (documents.getChildFile ("PinnavoxMeasurement(2).wav")));
        ASSERT_TRUE (written.measurementLog.copyFileTo (documents.getChildFile ("PinnavoxMeasurement(2).csv")));
        ASSERT_TRUE (written.systemResponseWav.copyFileTo (documents.getChildFile ("PinnavoxCalibration(2).wav")));
        ASSERT_TRUE (written.trackerSettings.copyFileTo (documents.getChildFile ("HeadTrackerSettings.csv")));
    }

    EXPECT_TRUE (a.makeHrtfButton.isShowing());
    ASSERT_TRUE (click (a.makeHrtfButton));
    EXPECT_FALSE (a.makeHrtfButton.isEnabled());
    EXPECT_FALSE (a.zipButton.isEnabled());
    EXPECT_FALSE (a.zipResultText.isVisible()) << "the result area shows what was clicked last";
    EXPECT_TRUE (a.hrtfResultText.getText().contains ("PinnavoxMeasurement(2).wav\nPinnavoxMeasurement(2).csv\nPinnavoxCalibration(2).wav"))
        << a.hrtfResultText.getText();
    ASSERT_TRUE (pumpUntil ([&a]
                            { return ! a.hrtfJobPending; },
                            60000));

    const auto sofa = documents.getChildFile ("PinnavoxHRTF.sofa");
    const auto hrtfText = a.hrtfResultText.getText();
    EXPECT_EQ (a.hrtfResultText.findColour (juce::TextEditor::textColourId), juce::Colours::white) << hrtfText;
    EXPECT_TRUE (hrtfText.startsWith ("Your HRTF is ready: PinnavoxHRTF.sofa with ")) << hrtfText;
    EXPECT_TRUE (hrtfText.endsWith ("Its picture: PinnavoxHRTF.png")) << hrtfText;
    EXPECT_TRUE (a.hrtfPicture.isShowing());
    EXPECT_TRUE (a.makeHrtfButton.isEnabled());
    EXPECT_TRUE (stepButtonsEnabled());

    const auto picture = juce::ImageFileFormat::loadFrom (documents.getChildFile ("PinnavoxHRTF.png"));
    EXPECT_TRUE (picture.isValid());
    EXPECT_EQ (picture.getBounds(), a.hrtfPicture.getImage().getBounds());

    // The file as a renderer loads it, with as many directions as the step says.
    ASSERT_TRUE (sofa.existsAsFile());
 #if PINNAVOX_HAS_LIBMYSOFA
    int error = 0;
    auto* loaded = mysofa_load (sofa.getFullPathName().toRawUTF8(), &error);
    ASSERT_NE (loaded, nullptr) << "libmysofa error " << error;
    EXPECT_EQ (mysofa_check (loaded), MYSOFA_OK);
    EXPECT_TRUE (hrtfText.contains (" with " + juce::String (loaded->M) + " directions")) << loaded->M << " " << hrtfText;
    EXPECT_GT (loaded->M, 20u);
    mysofa_free (loaded);
 #endif
}

// The app is killed in the middle of a measurement (a crash, the task
// manager, a computer switched off). Both files of the measurement must be
// readable, each holding everything up to at most a second before the kill:
// the WAV every sample, the log every head-orientation line.
TEST (WizardCrash, AKilledMeasurementLeavesItsRecordingAndItsLog)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "no display to open a window on";

    const juce::File childProgram (PINNAVOX_WIZARD_CHILD);
    ASSERT_TRUE (childProgram.existsAsFile()) << childProgram.getFullPathName();

    ScratchFolder home;
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { childProgram.getFullPathName(), home.folder.getFullPathName() }, juce::ChildProcess::wantStdOut));

    ChildOutputLines output (child);
    juce::int64 logged = 0, audio = 0;

    const auto read = [&] (const juce::String& line)
    {
        logged = juce::jmax (logged, line.upToFirstOccurrenceOf (" ", false, false).getLargeIntValue());
        audio = juce::jmax (audio, line.fromFirstOccurrenceOf (" ", false, false).getLargeIntValue());
    };

    // Three seconds of measurement, then the kill.
    while (logged < 300 || audio < 3 * 48000)
    {
        const auto line = output.next();
        ASSERT_TRUE (line.has_value()) << "the measurement ended by itself, exit code " << child.getExitCode();
        read (*line);
    }

    ASSERT_TRUE (child.kill());

    // What it said before it died.
    while (const auto line = output.next())
        read (*line);

    child.waitForProcessToFinish (10000);

    const auto documents = home.folder.getChildFile ("Documents");

    // The card delivers a block every 42.7 ms: beyond the last report it may
    // have handed over one more, two to be safe. The log gets 100 lines a
    // second; a few may come between the last report and the kill.
    const Recording recording (documents.getChildFile ("PinnavoxMeasurement.wav"));
    ASSERT_EQ (recording.channels, 2) << "JUCE's reader cannot open the recording";
    EXPECT_EQ (recording.sampleRate, 48000.0);
    const auto length = recording.samples.getNumSamples();
    EXPECT_GE (length, audio + 2 * 2048 - 48000) << "reported " << audio;
    EXPECT_LE (length, audio + 2 * 2048);

    auto firstWrongSample = -1;

    for (int i = 0; i < length && firstWrongSample < 0; ++i)
        for (int c = 0; c < 2; ++c)
            if (juce::roundToInt (recording.samples.getSample (c, i) * 32768.0f) != patternPcm16 (c, i))
                firstWrongSample = i;

    EXPECT_EQ (firstWrongSample, -1) << "the recording is not the card's sound from its first sample on";

    std::vector<Row> rows;
    ASSERT_TRUE (readLog (documents.getChildFile ("PinnavoxMeasurement.csv"), rows));
    EXPECT_GE (static_cast<juce::int64> (rows.size()), logged - 100) << "reported " << logged;
    EXPECT_LE (static_cast<juce::int64> (rows.size()), logged + 20);
}

#endif
