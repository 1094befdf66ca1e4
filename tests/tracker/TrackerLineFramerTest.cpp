/*
 * Tests TrackerLineFramer, which turns raw serial reads into at most one TrackerSample per read,
 * and readTrackerNumber, which parses its fields. Table cases feed chosen reads to a fresh framer
 * and compare each result with sampleOf or meanOf. The exhaustive and random tests cut a clean
 * stream at arbitrary offsets and let expectCleanFraming work out the expected result from where
 * each line break falls. The remaining tests pin number parsing to fixed rules, infinity for
 * overflow, and independence from a decimal-comma locale.
 */
#include "TrackerTestSupport.h"

#include "tracker/TrackerLineFramer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace
{
// Builds the expected sample by narrowing each of the kTrackerFieldCount values to float, as a
// single completed line should arrive.
[[nodiscard]] TrackerSample sampleOf (const Values& values)
{
    TrackerSample sample;

    for (std::size_t i = 0; i < kTrackerFieldCount; ++i)
        sample[i] = static_cast<float> (values[i]);

    return sample;
}

// Converts each value to float before averaging, so the expected mean is computed in float; for
// line10 and line20 the time stamp gives (10 + 20) * 0.5 = 15.
[[nodiscard]] TrackerSample meanOf (const Values& a, const Values& b)
{
    TrackerSample sample;

    for (std::size_t i = 0; i < kTrackerFieldCount; ++i)
        sample[i] = (static_cast<float> (a[i]) + static_cast<float> (b[i])) * 0.5f;

    return sample;
}

// Renders a sample's fields, or "no sample", so a failing comparison shows both sides.
[[nodiscard]] std::string describe (const std::optional<TrackerSample>& sample)
{
    if (! sample.has_value())
        return "no sample";

    std::string text;

    for (const auto value : sample->values)
        text += std::to_string (value) + " ";

    return text;
}

// Three ten-field lines shared by the cases; line30 carries negative values so signs are exercised
// too.
const Values line10 { 10, 1, 2, 3, 4, 5, 6, 7, 8, 9 };
const Values line20 { 20, 3, 4, 5, 6, 7, 8, 9, 10, 11 };
const Values line30 { 30, -1, -2, -3, -4, -5, -6, -7, -8, -9 };
} // namespace

TEST (TrackerLineFramer, FramesReadsIntoSamples)
{
    const struct
    {
        const char* name;
        std::vector<std::string> reads;
        // Each entry is what frameChunk returns for that read: nothing until a line completes, the
        // single line completed, or the mean of the read's first two lines, where a noise line
        // still takes one of the two places.
        std::vector<std::optional<TrackerSample>> expected; // per read
    } cases[] = {
        { "a line split inside a field is joined whole",
          { "123,1,2,3,4", ",5,6,7,8,9,\r\n" },
          { std::nullopt, sampleOf ({ 123, 1, 2, 3, 4, 5, 6, 7, 8, 9 }) } },
        { "two lines in one read are averaged",
          { wireLine (line10) + wireLine (line20) },
          { sampleOf ({ 15, 2, 3, 4, 5, 6, 7, 8, 9, 10 }) } },
        { "a third line in the read is lost",
          { wireLine (line10) + wireLine (line20) + wireLine (line30) },
          { meanOf (line10, line20) } },
        { "a whole line, then the start of the next",
          { "10,1,2,3,4,5,6,7,8,9,\r\n20,3,4", ",5,6,7,8,9,10,11,\r\n" },
          { sampleOf (line10), sampleOf (line20) } },
        { "a line's tail is never joined to another line's start",
          { "7,8,9,\r\n20,1,2,3", ",4,5,6,7,8,9,\r\n30,1" },
          { std::nullopt, sampleOf ({ 20, 1, 2, 3, 4, 5, 6, 7, 8, 9 }) } },
        { "a stream joined mid-line skips its first, partial line",
          { "5,6,7,8,9,\r\n" + wireLine (line10) },
          { sampleOf (line10) } },
        { "noise alone",
          { "hello\r\n" },
          { std::nullopt } },
        { "noise at the end of a read takes the rest of its line with it",
          { "hello", ",1,2,3,4,5,6,7,8,9,\r\n", wireLine (line20) },
          { std::nullopt, std::nullopt, sampleOf (line20) } },
        { "a non-candidate still counts as one of the read's two lines",
          { "garbage\r\n" + wireLine (line10) + wireLine (line20) },
          { sampleOf (line10) } },
        { "eleven values with a trailing comma are twelve fields",
          { "1,2,3,4,5,6,7,8,9,10,11,\r\n" },
          { std::nullopt } },
        { "eleven values without the comma wait, then grow past eleven fields",
          { "1,2,3,4,5,6,7,8,9,10,11", ",12,\r\n" + wireLine (line30) },
          { std::nullopt, sampleOf (line30) } },
        { "twelve fields without a line break are dropped with their line",
          { "1,2,3,4,5,6,7,8,9,10,11,12", "3,4,\r\n" + wireLine (line10) },
          { std::nullopt, sampleOf (line10) } },
        { "ten values without the trailing comma",
          { "1,2,3,4,5,6,7,8,9,10\r\n" },
          { std::nullopt } },
        { "a comma but trailing text",
          { "1,2,3,4,5,6,7,8,9,10, \r\n" },
          { std::nullopt } },
        { "any line break, empty lines ignored",
          { "\r\n\n" + wireLine (line10, "\r"), "\r\n\r" + wireLine (line20, "\n"), wireLine (line30, "\r"), "\n" },
          { sampleOf (line10), sampleOf (line20), sampleOf (line30), std::nullopt } },
        { "a line break split between reads",
          { wireLine (line10, "\r"), "\n" + wireLine (line20) },
          { sampleOf (line10), sampleOf (line20) } },
        { "an empty read changes nothing",
          { "20,3,4", "", ",5,6,7,8,9,10,11,\r\n" },
          { std::nullopt, std::nullopt, sampleOf (line20) } },
        { "a lone zero is noise, a cut time stamp is not",
          { "0", ",1,2,3,4,5,6,7,8,9,\r\n12", "3,1,2,3,4,5,6,7,8,9,\r\n" },
          { std::nullopt, std::nullopt, sampleOf ({ 123, 1, 2, 3, 4, 5, 6, 7, 8, 9 }) } },
        { "an over-long line is noise, whole or split",
          { "1" + std::string (600, ' ') + ",2,3,4,5,6,7,8,9,10,\r\n", "1" + std::string (300, ' '), std::string (300, ' ') + ",2,3,4,5,6,7,8,9,10,\r\n" },
          { std::nullopt, std::nullopt, std::nullopt } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_EQ (c.reads.size(), c.expected.size());
        // A new framer per case keeps one case's pending partial line from leaking into the next.
        TrackerLineFramer framer;

        for (std::size_t read = 0; read < c.reads.size(); ++read)
        {
            SCOPED_TRACE ("read " + std::to_string (read));
            const auto actual = framer.frameChunk (c.reads[read]);
            EXPECT_EQ (actual, c.expected[read]) << describe (actual) << " / " << describe (c.expected[read]);
        }
    }
}

TEST (TrackerLineFramer, KeepsTheUnfinishedLineAndDropsNoise)
{
    TrackerLineFramer framer;
    EXPECT_EQ (framer.frameChunk ("10,1,2,3,4,5,6,7,8,9,\r\n20,3,4"), sampleOf (line10));
    // The complete line is returned and the started second line waits as pending text for the next
    // read.
    EXPECT_EQ (framer.getPendingLine(), "20,3,4");

    TrackerLineFramer noisy;
    EXPECT_FALSE (noisy.frameChunk ("hello\r\n").has_value());
    EXPECT_EQ (noisy.getPendingLine(), "");
    // Text after a break that already cannot begin a sample line is dropped rather than held, so
    // the pending line stays empty.
    EXPECT_FALSE (noisy.frameChunk ("\r\nhello").has_value());
    EXPECT_EQ (noisy.getPendingLine(), "");
}

namespace
{
// Where each line of a clean stream is completed: the offset of its first
// line break character.
[[nodiscard]] std::vector<std::size_t> lineEnds (const std::string& stream)
{
    std::vector<std::size_t> ends;

    // Only the first character of a run of break characters counts, so "\r\n" marks one end; the
    // clean streams fed here contain no empty lines.
    for (std::size_t i = 0; i < stream.size(); ++i)
        if ((stream[i] == '\r' || stream[i] == '\n') && (i == 0 || (stream[i - 1] != '\r' && stream[i - 1] != '\n')))
            ends.push_back (i);

    return ends;
}

// Feeds the stream cut at the given offsets and checks every read against
// what a clean stream must give: the lines completed in the read, the first
// one alone or the first two averaged, and never anything made of pieces.
void expectCleanFraming (const std::string& stream, const std::vector<Values>& lines, const std::vector<std::size_t>& cuts)
{
    const auto ends = lineEnds (stream);
    ASSERT_EQ (ends.size(), lines.size());

    TrackerLineFramer framer;
    std::size_t readStart = 0;
    std::size_t nextLine = 0;

    for (std::size_t cut = 0; cut <= cuts.size(); ++cut)
    {
        // After the last cut the final read runs to the end of the stream; equal or repeated cuts
        // give empty reads.
        const auto readEnd = cut < cuts.size() ? cuts[cut] : stream.size();
        const auto actual = framer.frameChunk (std::string_view (stream).substr (readStart, readEnd - readStart));

        std::vector<std::size_t> completed;

        // A line counts as completed in the read that holds its first break character, so a "\r"
        // at the end of a read completes the line even when its "\n" comes in the next read.
        for (; nextLine < ends.size() && ends[nextLine] < readEnd; ++nextLine)
            completed.push_back (nextLine);

        std::optional<TrackerSample> expected;

        // No completed line expects nothing, one expects that line, and two or more expect the
        // mean of the first two, because the framer loses any further lines of the read.
        if (completed.size() == 1)
            expected = sampleOf (lines[completed[0]]);
        else if (completed.size() >= 2)
            expected = meanOf (lines[completed[0]], lines[completed[1]]);

        ASSERT_EQ (actual, expected) << "read [" << readStart << ", " << readEnd << "): " << describe (actual);
        readStart = readEnd;
    }
}
} // namespace

TEST (TrackerLineFramer, ReassemblesLinesCutAtAnyTwoPlaces)
{
    const std::vector<Values> lines { { 1234567, -12, 5, 1002, 0.25, -1.5, 3.125, 211, -37, 480 },
                                      { 1244567, -11, 6, 1001, 0.5, -1.25, 3, 210, -38, 481 },
                                      { 1254567, -10, 7, 1000, 0.75, -1, 2.875, 209, -39, 482 } };
    // The middle line ends in "\n" and the others in "\r\n", so cuts also fall beside and inside
    // both break styles.
    const auto stream = wireLine (lines[0]) + wireLine (lines[1], "\n") + wireLine (lines[2]);

    // Every pair of offsets with first <= second, including 0 and the stream size, splits the
    // stream into three reads, some of them empty.
    for (std::size_t first = 0; first <= stream.size(); ++first)
        for (std::size_t second = first; second <= stream.size(); ++second)
            expectCleanFraming (stream, lines, { first, second });
}

TEST (TrackerLineFramer, NeverJoinsPiecesOfDifferentLinesUnderRandomReadSizes)
{
    // A fixed seed gives the same values and cut positions on every run, so a failure can be
    // reproduced.
    std::mt19937 random (20240611);
    std::uniform_real_distribution<double> value (-2000.0, 2000.0);
    std::uniform_int_distribution<std::size_t> readSize (1, 90); // up to about one and a half lines

    std::vector<Values> lines;
    std::string stream;

    for (int i = 0; i < 2000; ++i)
    {
        Values line;
        line[0] = 1.0e6 + 10000.0 * i;

        for (std::size_t field = 1; field < kTrackerFieldCount; ++field)
            line[field] = std::round (value (random) * 100.0) / 100.0;

        lines.push_back (line);
        // Every third line ends in "\n" and the rest in "\r\n", mixing break styles across the
        // 2000 lines.
        stream += wireLine (line, i % 3 == 0 ? "\n" : "\r\n");
    }

    std::vector<std::size_t> cuts;

    // Cuts advance by 1 to 90 bytes and stop before the stream end, which the last read then
    // reaches.
    for (auto offset = readSize (random); offset < stream.size(); offset += readSize (random))
        cuts.push_back (offset);

    expectCleanFraming (stream, lines, cuts);
}

TEST (TrackerLineFramer, ReadsNumbersLikeTheCLocale)
{
    constexpr auto kInfinity = std::numeric_limits<double>::infinity();

    // Leading blanks and one sign are skipped and the longest numeric prefix is taken, so "12abc"
    // reads 12 and "1e" reads 1; text without digits, "nan", "inf" and hex read 0; overflow gives
    // signed infinity and underflow 0.
    const struct
    {
        const char* text;
        double expected;
    } cases[] = {
        { "12.5", 12.5 },
        { "  -3e2", -300.0 },
        { "\t+4", 4.0 },
        { ".5", 0.5 },
        { "5.", 5.0 },
        { "1e", 1.0 },
        { "-0.25E-1", -0.025 },
        { "12abc", 12.0 },
        { "1.5.5", 1.5 },
        { "", 0.0 },
        { "-", 0.0 },
        { ".", 0.0 },
        { "abc", 0.0 },
        { "--5", 0.0 },
        { "nan", 0.0 },
        { "inf", 0.0 },
        { "0x10", 0.0 },
        { "1e999", kInfinity },
        { "-1e999", -kInfinity },
        { "1e-999", 0.0 },
        { "0.000001e-400", 0.0 },
        { "1000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000", kInfinity },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (readTrackerNumber (c.text), c.expected);
    }

    // A value beyond the float range arrives as infinity, and the line still
    // counts: what to do with it is the pipeline's business.
    TrackerLineFramer framer;
    // 1e39 exceeds the largest float, about 3.4e38, so field 4 becomes float infinity while the
    // sample is still returned.
    const auto sample = framer.frameChunk ("1,2,3,4,1e39,6,7,8,9,10,\r\n");
    ASSERT_TRUE (sample.has_value());
    EXPECT_EQ ((*sample)[4], std::numeric_limits<float>::infinity());
}

TEST (TrackerLineFramer, IgnoresTheUsersDecimalComma)
{
    // A user locale with a decimal comma must not change how "1.5" reads.
    const std::string previous = std::setlocale (LC_ALL, nullptr);
    const char* commaLocale = nullptr;

    // Tries common decimal-comma locale names until setlocale accepts one; the assignment inside
    // the condition keeps the one that succeeded.
    for (const auto* name : { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "German_Germany.1252" })
        if ((commaLocale = std::setlocale (LC_ALL, name)) != nullptr)
            break;

    ASSERT_NE (commaLocale, nullptr) << "no locale with a decimal comma installed (tools/install-deps.sh generates one)";

    // Whether the chosen locale really uses a comma is captured while it is still active.
    const auto usesComma = *std::localeconv()->decimal_point == ',';
    TrackerLineFramer framer;
    const auto sample = framer.frameChunk ("1.5,-2.25,3,4,5,6,7,8,9,1e-3,\r\n");
    const auto value = readTrackerNumber ("0.125");
    // The previous locale is restored before any later ASSERT or EXPECT, since a failing ASSERT
    // returns at once and would leave the comma locale set for the tests that follow.
    std::setlocale (LC_ALL, previous.c_str());

    ASSERT_TRUE (usesComma);
    // Both the framer's fields and readTrackerNumber must have taken '.' as the decimal point
    // despite the comma locale.
    EXPECT_EQ (sample, sampleOf ({ 1.5, -2.25, 3, 4, 5, 6, 7, 8, 9, 1e-3 }));
    EXPECT_EQ (value, 0.125);
}
