#include "../ScopedGlobalLocale.h"
#include "WizardTestSupport.h"

#include "wizard/MeasurementLogFile.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace
{
using Column = std::array<float, kTrackerFieldCount>;

// The example of the file's documentation: 1234.5 us, gyroscope y -0.25, all else 0.
constexpr Column kExampleColumn { 1234.5f, 0.0f, 0.0f, 0.0f, 0.0f, -0.25f, 0.0f, 0.0f, 0.0f, 0.0f };
const std::string kExampleLine = "1234.50000, 0.00000, 0.00000, 0.00000, 0.00000, -0.25000, 0.00000, 0.00000, 0.00000, 0.00000, \n";

[[nodiscard]] std::string lineOf (const Column& column)
{
    char line[kMaxMeasurementLogLineLength];
    return { line, formatMeasurementLogLine (column.data(), line) };
}

// The same line as C's printf writes it in the "C" locale.
[[nodiscard]] std::string printfLineOf (const Column& column)
{
    std::string line;

    for (const auto value : column)
    {
        char number[64];
        std::snprintf (number, sizeof number, "%.5f, ", static_cast<double> (value));
        line += number;
    }

    return line + "\n";
}

// A tracker sample j as a measurement logs it: host time in microseconds,
// accelerometer in g, gyroscope in rad/s, magnetometer in raw units.
[[nodiscard]] Column loggedSample (std::uint32_t j)
{
    const auto t = static_cast<float> (j);
    return { 5.0e8f + 10000.0f * t, 0.01f * t, -0.98f, 0.12f, 0.3f - 0.001f * t, 1.7f, -0.02f, 30.0f + t, -12.5f, 44.0f };
}

/** A measurement log of its own, filled with count logged samples. */
struct FilledLog
{
    explicit FilledLog (std::uint32_t count) { fill (count); }

    void fill (std::uint32_t count)
    {
        for (auto j = log.sampleCount; j < count; ++j)
        {
            const auto column = loggedSample (j);
            std::copy (column.begin(), column.end(), log.samples.col (static_cast<Eigen::Index> (j)).data());
        }

        log.sampleCount = count;
    }

    [[nodiscard]] std::string expectedText() const
    {
        std::string text;

        for (std::uint32_t j = 0; j < log.sampleCount; ++j)
            text += printfLineOf (loggedSample (j));

        return text;
    }

    MeasurementLog log;
};
} // namespace

TEST (MeasurementLogFile, FormatsEveryValueWithFiveDecimalsAndATrailingSeparator)
{
    EXPECT_EQ (lineOf (kExampleColumn), kExampleLine);

    const struct
    {
        float value;
        const char* text;
    } cases[] = {
        { 12.345678f, "12.34568" },
        { -0.000001f, "-0.00000" }, // rounds to zero but keeps its sign
        { 0.0f, "0.00000" },
        { 0.015625f, "0.01562" }, // exactly halfway: to even, as printf rounds
        { -0.046875f, "-0.04688" },
        { 9.999995f, "10.00000" }, // rounds up into the next integer
        { 1.5e9f, "1500000000.00000" }, // a host time: never in exponent notation
        { -FLT_MAX, "-340282346638528859811704183484516925440.00000" }, // the longest a float gets
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        Column column {};
        column[3] = c.value;
        const auto line = lineOf (column);
        EXPECT_EQ (line.substr (27, line.find (',', 27) - 27), c.text);
    }
}

TEST (MeasurementLogFile, RoundsEveryFloatAsPrintfDoes)
{
    // Exact decimal rounding of the binary value, not of a scaled copy: values
    // of every magnitude the log holds, many of them close to a halfway point.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> mantissa (-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent (-20, 36);

    for (int i = 0; i < 2000; ++i)
    {
        Column column;

        for (auto& value : column)
            value = std::ldexp (mantissa (random), exponent (random));

        ASSERT_EQ (lineOf (column), printfLineOf (column)) << "line " << i;
    }
}

TEST (MeasurementLogFile, WritesEveryLoggedSampleIntoANewFile)
{
    // Every logged sample is written, the last one too, and a log with none
    // still gives its (empty) file.
    for (const std::uint32_t count : { 0u, 1u, 3u, 1000u })
    {
        SCOPED_TRACE (count);
        ScratchFolder scratch;
        const FilledLog filled (count);

        const auto file = writeMeasurementLogFile (filled.log, scratch.folder);

        EXPECT_EQ (file, scratch / "PinnavoxMeasurement.csv");
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_EQ (bytesOf (file), filled.expectedText());
    }
}

TEST (MeasurementLogFile, NeverReplacesAnEarlierLog)
{
    ScratchFolder scratch;
    ASSERT_TRUE ((scratch / "PinnavoxMeasurement.csv").replaceWithText ("earlier"));
    const FilledLog filled (2);

    EXPECT_EQ (writeMeasurementLogFile (filled.log, scratch.folder), scratch / "PinnavoxMeasurement(2).csv");
    EXPECT_EQ (writeMeasurementLogFile (filled.log, scratch.folder), scratch / "PinnavoxMeasurement(3).csv");

    EXPECT_EQ (bytesOf (scratch / "PinnavoxMeasurement.csv"), "earlier");
    EXPECT_EQ (bytesOf (scratch / "PinnavoxMeasurement(3).csv"), filled.expectedText());
}

TEST (MeasurementLogFile, WritesAFullStopUnderAGermanLocale)
{
    const ScopedGermanLocale german;
    ASSERT_TRUE (german.active) << "no German locale installed (tools/install-deps.sh generates one)";
    ASSERT_EQ (*std::localeconv()->decimal_point, ',');

    EXPECT_EQ (lineOf (kExampleColumn), kExampleLine);

    ScratchFolder scratch;
    FilledLog filled (1);
    std::copy (kExampleColumn.begin(), kExampleColumn.end(), filled.log.samples.col (0).data());
    EXPECT_EQ (bytesOf (writeMeasurementLogFile (filled.log, scratch.folder)), kExampleLine);
}

TEST (MeasurementLogFile, WritesTheSameFileInBatchesAsInOneGo)
{
    // The way a log reaches the disk while the measurement still runs: the
    // samples of each second appended as they come, batches of any size,
    // some of them empty.
    ScratchFolder scratch;
    FilledLog filled (0);
    const auto file = scratch / "PinnavoxMeasurement.csv";

    // Whatever was in the file before goes, even when it was longer.
    ASSERT_TRUE (file.replaceWithText (juce::String::repeatedString ("x", 400000)));

    {
        MeasurementLogWriter writer (file);
        ASSERT_TRUE (writer.openedOk());

        for (const std::uint32_t count : { 0u, 1u, 1u, 97u, 250u, 251u, 2400u, 2500u })
        {
            filled.fill (count);
            ASSERT_TRUE (writer.appendNewSamples (filled.log));
            ASSERT_TRUE (writer.flush());
            EXPECT_EQ (writer.getNextColumn(), count);
        }
    }

    EXPECT_EQ (bytesOf (file), filled.expectedText());
}

TEST (MeasurementLogFile, ReportsALogItCouldNotWrite)
{
    ScratchFolder scratch;
    const FilledLog filled (3);

    EXPECT_EQ (writeMeasurementLogFile (filled.log, scratch / "missing folder"), juce::File());

#if ! JUCE_WINDOWS
    // A disk that fills up part way: the stream's status alone would not say so.
    const FilledLog large (3000);
    const ScopedFileSizeLimit fullDisk (100000);
    ASSERT_TRUE (fullDisk.active);

    EXPECT_EQ (writeMeasurementLogFile (large.log, scratch.folder), juce::File());
#endif
}

//==============================================================================
// A measurement's log reaches its file as the measurement runs: whatever was
// appended can be read by anyone at once (a process killed next loses none
// of it), and the finished file is the one the one-shot writer writes.
TEST (LiveMeasurementLog, IsInItsFileAsItGrowsAndEndsAsTheOneShotFile)
{
    ScratchFolder scratch, reference;
    FilledLog filled (0);
    LiveMeasurementLog live;

    ASSERT_TRUE (live.start (scratch.folder));
    const auto file = scratch / "PinnavoxMeasurement.csv";
    EXPECT_EQ (live.getFile(), file);
    EXPECT_TRUE (file.existsAsFile()) << "the name is taken from the start";
    EXPECT_EQ (writeMeasurementLogFile (filled.log, scratch.folder), scratch / "PinnavoxMeasurement(2).csv");

    for (const std::uint32_t count : { 0u, 3u, 3u, 103u, 1200u })
    {
        filled.fill (count);
        ASSERT_TRUE (live.append (filled.log));
        EXPECT_EQ (bytesOf (file), filled.expectedText()) << count << " samples, read before any flush";
    }

    // Samples logged after the last append are written by finish(), the
    // last one included.
    filled.fill (1234);
    EXPECT_EQ (live.finish (filled.log), file);
    EXPECT_FALSE (live.isOpen());

    EXPECT_EQ (bytesOf (file), filled.expectedText());
    EXPECT_EQ (bytesOf (file), bytesOf (writeMeasurementLogFile (filled.log, reference.folder)));
}

TEST (LiveMeasurementLog, LeavesNoFileWhenItCannotStartOrIsDiscarded)
{
    ScratchFolder scratch;
    const FilledLog filled (5);
    LiveMeasurementLog live;

    EXPECT_FALSE (live.start (scratch / "missing folder"));
    EXPECT_FALSE (live.isOpen());
    EXPECT_FALSE (live.append (filled.log));
    EXPECT_EQ (live.finish (filled.log), juce::File());

    ASSERT_TRUE (live.start (scratch.folder));
    ASSERT_TRUE (live.append (filled.log));
    live.discard();
    EXPECT_FALSE (live.isOpen());
    EXPECT_FALSE ((scratch / "PinnavoxMeasurement.csv").exists());

#if ! JUCE_WINDOWS
    // A disk that fills up while the measurement runs: the log says so when it ends.
    const FilledLog large (3000);
    ASSERT_TRUE (live.start (scratch.folder));
    const ScopedFileSizeLimit fullDisk (100000);
    ASSERT_TRUE (fullDisk.active);
    EXPECT_FALSE (live.append (large.log));
    EXPECT_EQ (live.finish (large.log), juce::File());
#endif
}
