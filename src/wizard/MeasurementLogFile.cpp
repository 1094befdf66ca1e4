#include "wizard/MeasurementLogFile.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace
{
constexpr int kDecimals = 5;
constexpr double kDecimalScale = 100000.0; // 10 ^ kDecimals

// Lines are gathered here and handed to the stream in blocks, so that the
// stream's copying costs next to nothing beside the formatting.
constexpr std::size_t kBatchSize = 8192;

// Writes one value in fixed point with five decimals, never looking at the
// locale (printf's "%f" writes a decimal comma under a German one).
//
// A float times 10^5 is exact in double precision (24 bits of mantissa
// times 17), so rounding that product to an integer, ties to even as in the
// default rounding mode, gives the exact value correctly rounded to five
// decimals: what printf writes, at a third of what std::to_chars takes with
// a precision. Values too large for that (none that the log holds) and
// infinities and NaNs go to std::to_chars.
char* writeValue (char* out, char* end, float value) noexcept
{
    const auto scaled = static_cast<double> (value) * kDecimalScale;

    if (! (std::abs (scaled) < 1.0e18))
    {
        const auto result = std::to_chars (out, end, static_cast<double> (value), std::chars_format::fixed, kDecimals);
        jassert (result.ec == std::errc());
        return result.ptr;
    }

    auto units = static_cast<std::int64_t> (std::nearbyint (scaled));

    // A negative value keeps its sign even when it rounds to zero, as in printf.
    if (std::signbit (value))
    {
        *out++ = '-';
        units = -units;
    }

    const auto scale = static_cast<std::int64_t> (kDecimalScale);
    out = std::to_chars (out, end, units / scale).ptr;
    *out++ = '.';

    auto fraction = units % scale;

    for (auto* digit = out + kDecimals - 1; digit >= out; --digit, fraction /= 10)
        *digit = static_cast<char> ('0' + fraction % 10);

    return out + kDecimals;
}
} // namespace

std::size_t formatMeasurementLogLine (const float* values, char* dest) noexcept
{
    auto* out = dest;
    auto* const end = dest + kMaxMeasurementLogLineLength;

    for (std::size_t i = 0; i < kTrackerFieldCount; ++i)
    {
        out = writeValue (out, end, values[i]);
        *out++ = ',';
        *out++ = ' ';
    }

    *out++ = '\n';
    return static_cast<std::size_t> (out - dest);
}

//==============================================================================
MeasurementLogWriter::MeasurementLogWriter (const juce::File& file, std::uint32_t firstColumn, size_t streamBufferSize)
    : stream (file, streamBufferSize)
    , nextColumn (firstColumn)
{
    // The stream opens an existing file at its end; a log starts from nothing.
    // A new file needs no cutting (which would also wait for the disk).
    ok = stream.openedOk() && (stream.getPosition() == 0 || (stream.setPosition (0) && stream.truncate().wasOk()));
}

bool MeasurementLogWriter::appendNewSamples (const MeasurementLog& log)
{
    const auto end = juce::jmin (log.sampleCount, static_cast<std::uint32_t> (log.samples.cols()));

    char batch[kBatchSize];
    std::size_t used = 0;

    for (; ok && nextColumn < end; ++nextColumn)
    {
        if (used + kMaxMeasurementLogLineLength > kBatchSize)
        {
            ok = stream.write (batch, used);
            used = 0;
        }

        used += formatMeasurementLogLine (log.samples.col (static_cast<Eigen::Index> (nextColumn)).data(), batch + used);
    }

    if (ok && used > 0)
        ok = stream.write (batch, used);

    return ok;
}

bool MeasurementLogWriter::flush()
{
    if (! ok)
        return false;

    stream.flush();

    // A write that fell short (a full disk) does not always show in the
    // stream's status, but always in the file's length.
    ok = stream.getStatus().wasOk() && stream.getFile().getSize() == stream.getPosition();
    return ok;
}

//==============================================================================
namespace
{
/** Cuts off a line that a full disk left half written: whoever reads the log
    later meets only whole lines, each one a sample as it was logged. */
void cutToLastWholeLine (const juce::File& file)
{
    juce::MemoryBlock tail;
    juce::int64 tailStart = 0;

    {
        juce::FileInputStream in (file);

        if (! in.openedOk())
            return;

        tailStart = juce::jmax<juce::int64> (0, in.getTotalLength() - static_cast<juce::int64> (kMaxMeasurementLogLineLength));
        in.setPosition (tailStart);
        in.readIntoMemoryBlock (tail);
    }

    auto keep = static_cast<juce::int64> (tail.getSize());

    while (keep > 0 && static_cast<const char*> (tail.getData())[keep - 1] != '\n')
        --keep;

    if (keep == static_cast<juce::int64> (tail.getSize()))
        return;

    // Cutting a file takes no room on the disk.
    juce::FileOutputStream out (file, 16);

    if (out.openedOk() && out.setPosition (tailStart + keep))
        out.truncate();
}
} // namespace

bool LiveMeasurementLog::start (const juce::File& folder)
{
    writer.reset();
    file = folder.getNonexistentChildFile (kMeasurementLogPrefix, kMeasurementLogSuffix, true);

    // Unbuffered: the writer gathers each append's lines into blocks of its
    // own and hands every block to the file system at once, so nothing waits
    // in the process for a crash to take with it.
    writer = std::make_unique<MeasurementLogWriter> (file, 0, 0);

    if (writer->openedOk())
        return true;

    writer.reset();
    file.deleteFile();
    file = juce::File();
    return false;
}

bool LiveMeasurementLog::append (const MeasurementLog& log)
{
    return writer != nullptr && writer->appendNewSamples (log);
}

juce::File LiveMeasurementLog::finish (const MeasurementLog& log)
{
    if (writer == nullptr)
        return {};

    const auto complete = writer->appendNewSamples (log) && writer->flush();
    writer.reset();

    if (complete)
        return file;

    cutToLastWholeLine (file);
    return {};
}

void LiveMeasurementLog::discard()
{
    writer.reset();
    file.deleteFile();
    file = juce::File();
}

//==============================================================================
juce::File writeMeasurementLogFile (const MeasurementLog& log, const juce::File& folder)
{
    const auto file = folder.getNonexistentChildFile (kMeasurementLogPrefix, kMeasurementLogSuffix, true);
    MeasurementLogWriter writer (file);

    if (writer.appendNewSamples (log) && writer.flush())
        return file;

    return {};
}
