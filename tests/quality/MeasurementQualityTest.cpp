/*
 * Tests the measurement-quality checks from three sides: figures assessed from a simulated live
 * tracker log, the summary text and colour chosen from a MeasurementQuality, and the files and
 * notices around them. The live tests drive recordLiveMeasurement with the fixture's clock, then
 * hand the resulting log and calibration to assessMeasurement. The summary tests start from
 * goodMeasurement, which is within every limit, and change figures per case to see which one is
 * named first. The file tests read WAV header figures, write reports beside a recording, and
 * compose the notice shown when the step ends.
 */
#include "../tracker/LiveMeasurement.h"

#include "quality/MeasurementQuality.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <set>

namespace
{
using MeasurementQualityTest = TrackerStateTest;

constexpr double kTwoPi = 6.283185307179586;

// Facts as if a readable 48 kHz recording lasted exactly as long as the script: 30 s gives
// 1,440,000 samples.
[[nodiscard]] MeasurementFacts factsFor (const MeasurementScript& script)
{
    MeasurementFacts facts;
    facts.measurementSeconds = script.seconds;
    facts.recording = { true, 48000.0, static_cast<juce::int64> (std::llround (48000.0 * script.seconds)) };
    return facts;
}

// Records a simulated live measurement on the fixture's clock and assesses its log with the
// calibration recorded alongside it.
[[nodiscard]] MeasurementQuality assessLive (const MeasurementScript& script, ManualTrackerClock& clock)
{
    const auto live = recordLiveMeasurement (script, clock);
    return assessMeasurement (live.log, live.calibration, factsFor (script));
}

// Where the loudspeaker truly was, seen from the head, along a simulated
// path: the head faced it at time 0, and the head view's axes are the
// tracker's body axes (x right, y forward, z up) as (-x, z, y).
[[nodiscard]] Eigen::Vector3f trueLoudspeaker (const SimulatedTracker::Path& path, double t)
{
    const Eigen::Vector3d loudspeaker = SimulatedTracker::headRotation (path (0.0)) * Eigen::Vector3d::UnitY();
    // Applying the conjugate of the head's rotation at t takes the fixed world direction into the
    // head's frame at that moment.
    const Eigen::Vector3d seen = SimulatedTracker::headRotation (path (t)).conjugate() * loudspeaker;
    return Eigen::Vector3d (-seen.x(), seen.z(), seen.y()).cast<float>();
}
} // namespace

//==============================================================================
TEST_F (MeasurementQualityTest, CoverageFollowsTheHeadsTruePath)
{
    // A still head covers the one cell straight ahead, whatever way it faces.
    MeasurementScript still;
    still.seconds = 30.0;
    still.path = [] (double)
    { return SimulatedTracker::HeadAngles { 0.0, 0.0, 75.0 }; };

    const auto stillQuality = assessLive (still, clock);
    EXPECT_EQ (stillQuality.coverage.coveredCells, 1);
    EXPECT_EQ (stillQuality.acceptedSamples, stillQuality.loggedSamples);
    // Only the cell ahead is covered, so the largest gap centres straight behind and reaches
    // almost all the way round, about 180 degrees.
    EXPECT_NEAR (std::abs (stillQuality.coverage.largestGapCentre.azimuthDeg), 180.0, 5.0);
    EXPECT_NEAR (stillQuality.coverage.largestGapRadiusDeg, 180.0, 5.0);

    // A full turn on the chair, level, covers a ring around the ears: every
    // cell the ear-level plane runs through, and nothing a cell away from it.
    MeasurementScript turn;
    turn.seconds = 40.0;
    // At 10 degrees per second for 40 s the head turns 400 degrees, more than one full turn.
    turn.path = [] (double t)
    { return SimulatedTracker::HeadAngles { 0.0, 0.0, 10.0 * t }; };

    // 3600 level directions 0.1 degrees apart mark every cell that the ear-level plane passes
    // through.
    SphereCoverage ring;
    for (int i = 0; i < 3600; ++i)
        ring.add (toUnitVector ({ i * 0.1f, 0.0f }));

    const auto live = recordLiveMeasurement (turn, clock);
    SphereCoverage replayed;
    // Only accepted samples count, as in the assessment.
    for (const auto& sample : replayMeasurementLog (live.log, live.calibration))
        if (sample.accepted)
            replayed.add (sample.loudspeaker);

    // Two one-sided checks: every ring cell must be covered, and any cell whose centre is more
    // than 5 degrees off level must not be; cells between the two are not checked.
    for (int cell = 0; cell < SphereGrid::kCellCount; ++cell)
    {
        const auto elevation = std::abs (toHeadDirection (SphereGrid::centreOf (cell)).elevationDeg);

        if (ring.isCovered (cell))
        {
            EXPECT_TRUE (replayed.isCovered (cell)) << cell;
        }

        if (elevation > 5.0f)
        {
            EXPECT_FALSE (replayed.isCovered (cell)) << cell;
        }
    }

    const auto ringQuality = assessMeasurement (live.log, live.calibration, factsFor (turn));
    EXPECT_NEAR (ringQuality.coverage.largestGapRadiusDeg, 41.8, 5.0);
}

TEST_F (MeasurementQualityTest, TheSimulatorsHeadCoversWhatItsPathCovers)
{
    // Five minutes of the simulator's slow sweeps, against the obvious
    // count of the cells its true directions fall into.
    MeasurementScript script;
    script.seconds = 300.0;
    script.path = SimulatedTracker::lookingAround;

    const auto quality = assessLive (script, clock);

    SphereCoverage truth;
    // Samples every 0.01 s for 30000 steps span the script's 300 s.
    for (int i = 0; i < 30000; ++i)
        truth.add (trueLoudspeaker (script.path, i * 0.01));
    const auto expected = truth.measure();

    // Shares must agree to within one percentage point, and the gap radius to within 5 degrees.
    EXPECT_NEAR (quality.coverage.sphereShare, expected.sphereShare, 0.01);
    EXPECT_NEAR (quality.coverage.reachableShare, expected.reachableShare, 0.01);
    EXPECT_NEAR (quality.coverage.largestGapRadiusDeg, expected.largestGapRadiusDeg, 5.0);

    // The sweeps reach 70 degrees either side and stay in front: the largest
    // gap is behind the head, and the measurement is told to cover more.
    EXPECT_GT (std::abs (quality.coverage.largestGapCentre.azimuthDeg), 120.0f);
    EXPECT_EQ (firstFailingFigure (quality), QualityFigure::reachableCoverage);
}

TEST_F (MeasurementQualityTest, StreamHealthShowsGapsLossesAndFastTurns)
{
    const auto steady = SimulatedTracker::lookingAround;
    // The clamp keeps the yaw at 0 until 20 s, then it rises 80 degrees per second to 800 degrees
    // at 30 s and holds there.
    const auto fastBetween20And30 = [] (double t)
    {
        // Still, then 80 degrees per second for ten seconds, then still.
        return SimulatedTracker::HeadAngles { 0.0, 0.0, 80.0 * std::clamp (t - 20.0, 0.0, 10.0) };
    };

    // A negative gapStartSeconds means the gap's start is not checked. Worked rates: losing 0.5 s
    // of 100 Hz lines leaves 5950 in 60 s, about 99.2 Hz; losing everything after 40 s leaves
    // about 4000, 66.7 Hz; losing every fourth line leaves 75 Hz, with the longest gap two 10 ms
    // intervals.
    const struct
    {
        const char* name;
        SimulatedTracker::Path path;
        double hostStartMs;
        std::function<bool (double)> lineLost;
        double rateHz, gapSeconds, gapStartSeconds, fastSeconds;
    } cases[] = {
        { "steady", steady, 1000.0, {}, 100.0, 0.01, -1.0, 0.0 },
        { "a day after boot", steady, 8.64e7, {}, 100.0, 0.016, -1.0, 0.0 },
        { "across the logged time's wrap", steady, 1.0e8 - 20000.0, {}, 100.0, 0.016, -1.0, 0.0 },
        { "a half-second stall", steady, 1000.0, [] (double t)
          { return t >= 20.0 && t < 20.5; },
          99.2, 0.51, 19.99, 0.0 },
        { "unplugged after 40 s", steady, 1000.0, [] (double t)
          { return t >= 40.0; },
          66.7, 20.01, 39.99, 0.0 },
        { "every fourth line lost", steady, 1000.0, [] (double t)
          { return std::lround (t * 100.0) % 4 == 3; },
          75.0, 0.02, -1.0, 0.0 },
        { "ten seconds too fast", fastBetween20And30, 1000.0, {}, 100.0, 0.01, -1.0, 10.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MeasurementScript script;
        script.seconds = 60.0;
        script.path = c.path;
        script.hostStartMs = c.hostStartMs;
        script.lineLost = c.lineLost;

        const auto quality = assessLive (script, clock);
        EXPECT_NEAR (quality.trackerRateHz, c.rateHz, 0.1);
        // 9 ms is under one 10 ms line interval, so a gap that is off by one line fails.
        EXPECT_NEAR (quality.longestTrackerGapSeconds, c.gapSeconds, 0.009);

        if (c.gapStartSeconds >= 0.0)
        {
            EXPECT_NEAR (quality.longestTrackerGapStartSeconds, c.gapStartSeconds, 0.02);
        }

        // The speed display averages five samples, so it turns red and back
        // a few samples late.
        EXPECT_NEAR (quality.fastSeconds, c.fastSeconds, 0.1);
        // The share is the fast time over the 60 s script: 10 s gives about 0.167.
        EXPECT_NEAR (quality.fastShare, c.fastSeconds / 60.0, 0.002);
    }
}

//==============================================================================
namespace
{
// A measurement inside every limit.
[[nodiscard]] MeasurementQuality goodMeasurement()
{
    // The shares follow from the counts, 1180 of 1728 cells and 1052 of 1200 reachable ones, and
    // the recording is 0.03 s shorter than the measurement.
    MeasurementQuality q;
    q.loggedSamples = q.acceptedSamples = 89960;
    q.coverage.coveredCells = 1180;
    q.coverage.coveredReachableCells = 1052;
    q.coverage.sphereShare = 1180.0 / 1728.0;
    q.coverage.reachableShare = 1052.0 / 1200.0;
    q.coverage.largestGapCentre = { 120.0f, 30.0f };
    q.coverage.largestGapRadiusDeg = 12.4;
    q.trackerRateHz = 99.96;
    q.longestTrackerGapSeconds = 0.04;
    q.fastSeconds = 9.0;
    q.fastShare = 0.01;
    q.recordingReadable = true;
    q.recordingSampleRate = 48000.0;
    q.recordingSeconds = 900.02;
    q.measurementSeconds = 900.05;
    return q;
}
} // namespace

TEST (MeasurementSummary, NamesTheFirstFigureOutsideItsLimitAndWhatToDo)
{
    // The expected texts show figures rounded against the limit: 79.99 Hz reads 79.9, 0.7996 reads
    // 79 %, a 0.301 s pause reads 0.31, 15.2 degrees reads 16 and a 0.0501 share reads 5.1 %. None
    // of them prints as its limit. Positive azimuths read as to your left, negative ones to your
    // right.
    const struct
    {
        const char* name;
        std::function<void (MeasurementQuality&)> change;
        QualityFigure failing;
        const char* says; // a part of the text
    } cases[] = {
        { "every figure at or just within its limit", [] (MeasurementQuality& q)
          {
              // Each value sits exactly on its limit, and the cases below show the failing side:
              // rate 80 against 79.99, pause 0.3 against 0.301, fast share 0.05 against 0.0501,
              // and a recording 0.099 s short against one 0.55 s short.
              q.coverage.reachableShare = 0.8;
              q.coverage.largestGapRadiusDeg = 15.0;
              q.trackerRateHz = 80.0;
              q.longestTrackerGapSeconds = 0.3;
              q.fastShare = 0.05;
              q.recordingSeconds = q.measurementSeconds - 0.099;
          },
          QualityFigure::none, "The measurement is good.\n\nDirections covered: 80 % of those you can reach" },
        { "sound card stopped", [] (MeasurementQuality& q)
          { q.audioInterrupted = true; q.recordingSeconds = 400.0; },
          QualityFigure::audioInterrupted, "the sound card stopped during the recording.\n\nCheck the sound card" },
        { "audio lost", [] (MeasurementQuality& q)
          { q.audioSamplesLost = 4096; },
          QualityFigure::audioLost, "4096 samples (0.09 s) of audio were lost" },
        { "recording short", [] (MeasurementQuality& q)
          { q.recordingSeconds = 899.5; },
          QualityFigure::recordingLength, "the recording lasts 899.50 s, but the measurement took 900.05 s." },
        { "recording unreadable", [] (MeasurementQuality& q)
          { q.recordingReadable = false; },
          QualityFigure::recordingLength, "the recording cannot be read." },
        { "tracker slow", [] (MeasurementQuality& q)
          { q.trackerRateHz = 79.99; },
          QualityFigure::trackerRate, "sent only 79.9 samples per second, and at least 80 are needed." },
        { "tracker silent", [] (MeasurementQuality& q)
          { q = MeasurementQuality {}; q.recordingReadable = true; q.measurementSeconds = 0.05; q.longestTrackerGapSeconds = 0.05; },
          QualityFigure::trackerRate, "no samples arrived from the head tracker.\n\nCheck the head tracker's cable" },
        { "tracker paused", [] (MeasurementQuality& q)
          { q.longestTrackerGapSeconds = 0.301; },
          QualityFigure::trackerGap, "paused for 0.31 s, and pauses of at most 0.3 s can be bridged." },
        { "too little covered, above and to the left missed", [] (MeasurementQuality& q)
          { q.coverage.reachableShare = 0.7996; q.coverage.largestGapRadiusDeg = 40.0; },
          QualityFigure::reachableCoverage, "only 79 % of the directions you can reach were covered, and at least 80 % are needed.\n\n"
                                            "Measure again, and tilt your head further down while turned to your right." },
        { "a gap below and to the right", [] (MeasurementQuality& q)
          { q.coverage.largestGapRadiusDeg = 15.2; q.coverage.largestGapCentre = { -60.0f, -30.0f }; },
          QualityFigure::largestGap, "nothing was measured within 16 degrees of 30 degrees down and 60 degrees to your right, "
                                     "and at most 15 degrees can be filled in.\n\n"
                                     "Measure again, and tilt your head further up while turned to your left." },
        { "a gap behind", [] (MeasurementQuality& q)
          { q.coverage.largestGapRadiusDeg = 25.0; q.coverage.largestGapCentre = { 180.0f, 0.0f }; },
          QualityFigure::largestGap, "keep your head level with your back to the loudspeaker." },
        { "turning too fast", [] (MeasurementQuality& q)
          { q.fastShare = 0.0501; q.fastSeconds = 45.1; },
          QualityFigure::turningSpeed, "you turned too fast during 5.1 % of the time, and at most 5 % is allowed." },
        { "several: the equipment first", [] (MeasurementQuality& q)
          { q.fastShare = 0.2; q.coverage.reachableShare = 0.3; q.longestTrackerGapSeconds = 2.0; },
          QualityFigure::trackerGap, "the head tracker paused for 2.00 s" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto quality = goodMeasurement();
        c.change (quality);
        const auto summary = summariseMeasurement (quality);

        EXPECT_EQ (summary.failing, c.failing);
        // The colour depends only on whether any figure fails.
        EXPECT_EQ (summary.colour, juce::Colour (c.failing == QualityFigure::none ? kPassedTextColour : kProblemTextColour));
        EXPECT_TRUE (summary.text.contains (c.says)) << summary.text;
        // Checks that no figure prints as a negative zero.
        EXPECT_FALSE (summary.text.contains ("-0")) << summary.text;

        if (c.failing != QualityFigure::none)
        {
            // Every failing summary starts with the same prefix, whichever figure failed.
            EXPECT_TRUE (summary.text.startsWith ("The measurement is not good enough: ")) << summary.text;
        }
    }
}

TEST (MeasurementSummary, AGoodMeasurementReadsAsSuch)
{
    const auto summary = summariseMeasurement (goodMeasurement());
    EXPECT_EQ (summary.colour, juce::Colour (kPassedTextColour));
    // 1052 of 1200 is 87.7 % and reads 87 %; 1180 of 1728 is 68.3 % and reads 68 %; 99.96 Hz reads
    // 99.9.
    EXPECT_EQ (summary.text,
               "The measurement is good.\n\n"
               "Directions covered: 87 % of those you can reach (elevation -45 to +45 degrees) and 68 % of the whole sphere; "
               "the largest gap, around 30 degrees up and 120 degrees to your left, reaches 13 degrees from its centre.\n"
               "Head tracker: 99.9 samples per second; the longest pause was 0.04 s.\n"
               "Turning too fast (red speed bar): 9 s, 1.0 % of the time.\n"
               "Audio: nothing lost; the recording lasts 900.02 s and the measurement 900.05 s.\n\n"
               "You can go on to step 5.");
}

//==============================================================================
TEST (MeasurementQualityFiles, TheRecordingsLengthComesFromItsHeader)
{
    const juce::TemporaryFile wav (".wav");

    {
        juce::WavAudioFormat format;
        auto stream = wav.getFile().createOutputStream();
        ASSERT_NE (stream, nullptr);
        // The stream is released only after the writer exists, because the writer then owns it; if
        // creating the writer fails, the unique_ptr still deletes the stream.
        const std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 48000.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        juce::AudioBuffer<float> silence (2, 96000);
        silence.clear();
        // The inner scope destroys the writer before the file is read, so its header is finished
        // first.
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples()));
    }

    const auto figures = readWavFigures (wav.getFile());
    EXPECT_TRUE (figures.readable);
    // 96000 samples at 48 kHz is 2.0 s.
    EXPECT_EQ (figures.lengthInSamples, 96000);
    EXPECT_DOUBLE_EQ (figures.seconds(), 2.0);

    EXPECT_FALSE (readWavFigures (wav.getFile().getSiblingFile ("missing.wav")).readable);

    // The figures reach the verdict.
    const Eigen::Matrix<float, 10, Eigen::Dynamic> noSamples (10, 0);
    MeasurementFacts facts;
    facts.recording = figures;

    // A 2.0 s recording is 0.05 s short of 2.05 s, which is within the limit, and 0.3 s short of
    // 2.3 s, which is not.
    for (const auto& [measured, failing] : { std::pair { 2.05, false }, std::pair { 2.3, true } })
    {
        facts.measurementSeconds = measured;
        const auto quality = assessMeasurement (noSamples, MagnetometerCalibration {}, facts);
        EXPECT_EQ (firstFailingFigure (quality) == QualityFigure::recordingLength, failing) << measured;
    }
}

TEST (MeasurementQualityFiles, TheReportLiesBesideItsRecordingAndNeverReplacesAFile)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    // The wav and csv carry different numbers, which shows that the report takes the wav's name.
    const auto wav = folder.getFile().getChildFile ("PinnavoxMeasurement(3).wav");
    const auto csv = folder.getFile().getChildFile ("PinnavoxMeasurement(2).csv");

    auto quality = goodMeasurement();
    const auto first = writeQualityReportFile (quality, summariseMeasurement (quality), wav, csv);
    EXPECT_EQ (first, folder.getFile().getChildFile ("PinnavoxMeasurement(3).txt"));

    const auto text = first.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("PinnavoxApp measurement quality report\n"
                                  "Recording: PinnavoxMeasurement(3).wav\n"
                                  "Head-orientation log: PinnavoxMeasurement(2).csv\n"
                                  "Verdict: good\n"))
        << text;
    // The report gives the reachable share to one decimal, 87.7 %, while the summary rounds it to
    // 87 %.
    EXPECT_TRUE (text.contains ("Reachable, elevation -45 to +45: 87.7 % (1052 of 1200 cells); limit: at least 80 %")) << text;

    // A second report for the same name takes the next free one.
    quality.audioSamplesLost = 512;
    const auto second = writeQualityReportFile (quality, summariseMeasurement (quality), wav, csv);
    // Because (3).txt already exists, the next free number, (4), is used, and the first report
    // stays unchanged.
    EXPECT_EQ (second, folder.getFile().getChildFile ("PinnavoxMeasurement(4).txt"));
    EXPECT_TRUE (second.loadFileAsString().contains ("Verdict: not good enough (audio lost)"));
    EXPECT_EQ (first.loadFileAsString(), text);

    // Nowhere to write: no file.
    const auto nowhere = folder.getFile().getChildFile ("missing").getChildFile ("PinnavoxMeasurement.wav");
    // When the recording's folder is missing, the result is an empty File.
    EXPECT_EQ (writeQualityReportFile (quality, summariseMeasurement (quality), nowhere, csv), juce::File());
}

TEST (MeasurementSummary, WhatTheStepShowsAtTheEndPutsTheRecordingsProblemsFirst)
{
    const auto good = summariseMeasurement (goodMeasurement());
    auto lost = goodMeasurement();
    lost.audioSamplesLost = 4096;
    const auto bad = summariseMeasurement (lost);
    // The path need not exist, since only its file name appears in the texts.
    const juce::File report ("/documents/PinnavoxMeasurement(3).txt");
    const juce::String problems = "Part of the sound was lost.";

    const struct
    {
        const char* name;
        juce::String problems;
        QualitySummary summary;
        juce::File reportFile;
        juce::uint32 colour;
        juce::String text;
    } cases[] = {
        { "a good measurement", {}, good, report, kPassedTextColour, good.text + "\n\nThis report is kept beside the recording, in PinnavoxMeasurement(3).txt." },
        { "a bad one", {}, bad, report, kProblemTextColour, bad.text + "\n\nThis report is kept beside the recording, in PinnavoxMeasurement(3).txt." },
        { "the recording's problems before a summary that missed them", problems, good, report, kProblemTextColour,
          problems + "\n\n" + good.text + "\n\nThis report is kept beside the recording, in PinnavoxMeasurement(3).txt." },
        { "a report that could not be kept", {}, good, {}, kPassedTextColour, good.text + "\n\nThis report could not be saved beside the recording: make sure that there is free space in your Documents folder." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto notice = describeMeasurementEnd (c.problems, c.summary, c.reportFile);
        EXPECT_EQ (notice.colour, juce::Colour (c.colour));
        EXPECT_EQ (notice.text, c.text);
    }
}
