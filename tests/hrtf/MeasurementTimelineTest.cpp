#include "../TestFiles.h"

#include "hrtf/MeasurementTimeline.h"
#include "wizard/MeasurementLogFile.h"

#include <gtest/gtest.h>

#include <random>

// The log's stamps are the moments the app read each sample, kept as
// single-precision floats: coarse, late by up to a poll, and with a sample
// now and then dropped. The times fitted to them must still be right to a
// few milliseconds everywhere, or the head's direction is taken at the
// wrong moment.
TEST (MeasurementTimeline, FitsTheTrackersTimesThroughCoarseLateStamps)
{
    std::mt19937 random (17);
    std::uniform_real_distribution<double> pollWait (0.0, 10.0);
    std::uniform_real_distribution<double> unit (0.0, 1.0);

    // Five minutes at a tracker clock 40 ppm fast, the host up for 14 hours
    // (stamps in multiples of 4 ms), a stall dropping 15 samples and
    // a few single samples lost.
    const auto count = 30000;
    std::vector<double> taken;
    MeasurementLogSamples log (static_cast<Eigen::Index> (kTrackerFieldCount), count);
    Eigen::Index column = 0;

    for (int j = 0; j < count + 40; ++j)
    {
        const auto ms = 10.0 * j * (1.0 + 40.0e-6);

        if ((j >= 12000 && j < 12015) || unit (random) < 0.001)
            continue;

        if (column == count)
            break;

        log.col (column).setZero();
        log (0, column) = measurementLogTime (5.0e7 + ms + pollWait (random));
        taken.push_back (ms);
        ++column;
    }

    const auto fitted = fitLoggedSampleTimes (log.leftCols (column));
    ASSERT_EQ (fitted.size(), taken.size());

    // The fitted times against the truth, apart from one offset: a logged
    // sample shows the tracker 10 ms before it arrived (the line parser's
    // median), and the first sample's own wait for its poll, which nothing in
    // the log shows, is taken to be the mean wait.
    double meanError = 0.0;

    for (std::size_t j = 0; j < taken.size(); ++j)
        meanError += (1000.0 * fitted[j] - (taken[j] - taken[0])) / static_cast<double> (taken.size());

    double worst = 0.0, squares = 0.0;

    for (std::size_t j = 0; j < taken.size(); ++j)
    {
        const auto error = 1000.0 * fitted[j] - (taken[j] - taken[0]) - meanError;
        worst = std::max (worst, std::abs (error));
        squares += error * error;
    }

    // The stamps themselves stray by 3 ms RMS, and by 150 ms after the stall
    // if the samples were counted rather than timed.
    EXPECT_LT (std::sqrt (squares / static_cast<double> (taken.size())), 1.5);
    EXPECT_LT (worst, 10.0);
    EXPECT_GT (meanError, -16.0);
    EXPECT_LT (meanError, -4.0);
}

TEST (MeasurementTimeline, ReadsBackTheLogTheAppWrites)
{
    ScratchFolder scratch;
    auto log = std::make_unique<MeasurementLog>();

    for (std::uint32_t j = 0; j < 300; ++j)
        for (std::size_t field = 0; field < kTrackerFieldCount; ++field)
            log->samples (static_cast<Eigen::Index> (field), j) = field == 0 ? measurementLogTime (1.0e6 + 10.0 * j)
                                                                             : 0.001f * static_cast<float> (j) - 0.25f * static_cast<float> (field);

    log->sampleCount = 300;
    const auto file = writeMeasurementLogFile (*log, scratch.folder);
    ASSERT_TRUE (file.existsAsFile());

    // A log whose writing stopped partway through its last line.
    file.appendText ("1234.50000, 0.0");

    const auto read = readMeasurementLogFile (file);
    ASSERT_TRUE (read.result.wasOk()) << read.result.getErrorMessage();
    ASSERT_EQ (read.samples.cols(), 300);
    EXPECT_LT ((read.samples - log->samples.leftCols (300)).cwiseAbs().maxCoeff(), 1.0e-5f * 1.0e7f);
    EXPECT_LT ((read.samples.bottomRows (9) - log->samples.leftCols (300).bottomRows (9)).cwiseAbs().maxCoeff(), 6.0e-6f);
}

TEST (MeasurementTimeline, RefusesAFileThatIsNotALog)
{
    ScratchFolder scratch;

    const struct
    {
        const char* name;
        const char* text;
        const char* reason;
    } cases[] = {
        { "empty", "", "is empty" },
        { "nine numbers", "1, 2, 3, 4, 5, 6, 7, 8, 9, \n", "line 1 does not hold" },
        { "a word among numbers", "1, 2, 3, 4, 5, 6, 7, 8, 9, 10, \n1, 2, x, 4, 5, 6, 7, 8, 9, 10, \n", "line 2 does not hold" },
        { "text after the tenth", "1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11\n", "line 1 does not hold" },
        { "a spreadsheet's semicolons", "1;2;3;4;5;6;7;8;9;10\n", "line 1 does not hold" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = scratch / "PinnavoxMeasurement.csv";
        ASSERT_TRUE (file.replaceWithText (c.text));
        const auto read = readMeasurementLogFile (file);
        EXPECT_TRUE (read.result.failed());
        EXPECT_TRUE (read.result.getErrorMessage().contains (c.reason)) << read.result.getErrorMessage();
        EXPECT_TRUE (read.result.getErrorMessage().contains ("PinnavoxMeasurement.csv"));
    }

    const auto missing = readMeasurementLogFile (scratch / "nothing.csv");
    EXPECT_TRUE (missing.result.getErrorMessage().contains ("was not found"));
}
