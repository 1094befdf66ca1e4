#include "wizard/MeasurementLogFile.h"

#include <charconv>

namespace
{
constexpr int kDecimals = 5;

// Lines are gathered here and handed to the stream in blocks, so that the
// stream's copying costs next to nothing beside the formatting.
constexpr std::size_t kBatchSize = 8192;
} // namespace

std::size_t formatMeasurementLogLine (const float* values, char* dest) noexcept
{
    auto* out = dest;

    // std::to_chars ignores the locale, where printf's "%f" would write a
    // decimal comma under a German one. Widening to double is exact, and with
    // a precision it rounds the exact value, just as printf does.
    for (std::size_t i = 0; i < kTrackerFieldCount; ++i)
    {
        const auto result = std::to_chars (out, dest + kMaxMeasurementLogLineLength, static_cast<double> (values[i]),
                                           std::chars_format::fixed, kDecimals);
        jassert (result.ec == std::errc());
        out = result.ptr;
        *out++ = ',';
        *out++ = ' ';
    }

    *out++ = '\n';
    return static_cast<std::size_t> (out - dest);
}

//==============================================================================
MeasurementLogWriter::MeasurementLogWriter (const juce::File& file, std::uint32_t firstColumn)
    : stream (file, kMeasurementLogBufferSize)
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
juce::File writeMeasurementLogFile (const MeasurementLog& log, const juce::File& folder)
{
    const auto file = folder.getNonexistentChildFile (kMeasurementLogPrefix, kMeasurementLogSuffix, true);
    MeasurementLogWriter writer (file);

    if (writer.appendNewSamples (log) && writer.flush())
        return file;

    return {};
}
