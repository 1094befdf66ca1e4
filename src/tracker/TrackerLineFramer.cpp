#include "tracker/TrackerLineFramer.h"

#include "tracker/FloatConversion.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
constexpr std::size_t kCandidateSeparators = kTrackerFieldCount; // one comma after every value

[[nodiscard]] bool isBlank (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

[[nodiscard]] bool isDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

// std::from_chars leaves its result untouched when the value is out of range.
// Whether that was an overflow (read as infinity, like strtod) or an underflow
// (read as zero) follows from where the first significant digit sits relative
// to the decimal point, shifted by the exponent.
[[nodiscard]] bool overflows (const char* begin, const char* end) noexcept
{
    long magnitude = 0;
    bool significant = false;
    bool fraction = false;
    auto p = begin;

    for (; p != end && *p != 'e' && *p != 'E'; ++p)
    {
        if (*p == '.')
        {
            fraction = true;
        }
        else if (! significant && *p == '0')
        {
            if (fraction)
                --magnitude;
        }
        else
        {
            significant = true;

            if (! fraction)
                ++magnitude;
        }
    }

    if (p == end)
        return magnitude > 0;

    ++p;
    const auto negativeExponent = (*p == '-');

    if (*p == '-' || *p == '+')
        ++p;

    constexpr long kExponentCap = 1000000; // far beyond any double, and no overflow of long
    long exponent = 0;

    for (; p != end; ++p)
        exponent = std::min (exponent * 10 + (*p - '0'), kExponentCap);

    return magnitude + (negativeExponent ? -exponent : exponent) > 0;
}

// Decodes a complete line that ends with a comma: exactly ten fields, each
// followed by a comma, and nothing after the tenth comma.
[[nodiscard]] bool decodeLine (std::string_view line, std::array<float, kTrackerFieldCount>& values) noexcept
{
    if (line.empty() || line.size() > TrackerLineFramer::kMaxLineLength || line.back() != ',')
        return false;

    auto p = line.data();
    const auto end = p + line.size();

    for (std::size_t field = 0; field < kCandidateSeparators; ++field)
    {
        const auto* comma = static_cast<const char*> (std::memchr (p, ',', static_cast<std::size_t> (end - p)));

        if (comma == nullptr)
            return false;

        values[field] = roundToFloat (readTrackerNumber ({ p, static_cast<std::size_t> (comma - p) }));
        p = comma + 1;
    }

    return p == end;
}

[[nodiscard]] const char* findLineBreak (const char* p, const char* end) noexcept
{
    for (; p != end; ++p)
        if (*p == '\n' || *p == '\r')
            return p;

    return end;
}
} // namespace

double readTrackerNumber (std::string_view text) noexcept
{
    auto p = text.data();
    const auto end = p + text.size();

    while (p != end && isBlank (*p))
        ++p;

    auto negative = false;

    if (p != end && (*p == '-' || *p == '+'))
        negative = (*p++ == '-');

    // Only decimal syntax: from_chars would also take "inf", "nan" and a second
    // sign, none of which a tracker sends.
    const auto startsNumber = p != end && (isDigit (*p) || (*p == '.' && p + 1 != end && isDigit (p[1])));

    if (! startsNumber)
        return 0.0;

    double value = 0.0;
    const auto [numberEnd, error] = std::from_chars (p, end, value, std::chars_format::general);

    if (error == std::errc::result_out_of_range)
        value = overflows (p, numberEnd) ? std::numeric_limits<double>::infinity() : 0.0;
    else if (error != std::errc())
        value = 0.0;

    return negative ? -value : value;
}

std::optional<TrackerSample> TrackerLineFramer::frameChunk (std::string_view chunk) noexcept
{
    std::array<float, kTrackerFieldCount> candidates[2];
    auto candidateCount = 0;
    auto completedLines = 0;

    auto p = chunk.data();
    const auto end = p + chunk.size();

    for (;;)
    {
        const auto* lineBreak = findLineBreak (p, end);

        if (lineBreak == end)
        {
            keepTail ({ p, static_cast<std::size_t> (end - p) });
            break;
        }

        // "\r\n" ends a line at the "\r" and leaves an empty line, which is
        // ignored like any other, so every break character can end a line.
        if (completedLines < 2)
        {
            const std::string_view rest (p, static_cast<std::size_t> (lineBreak - p));

            if (! lineIntact)
            {
                ++completedLines;
            }
            else if (pendingLength == 0)
            {
                if (! rest.empty())
                {
                    ++completedLines;

                    if (decodeLine (rest, candidates[candidateCount]))
                        ++candidateCount;
                }
            }
            else
            {
                ++completedLines;

                if (appendToPending (rest) && decodeLine (getPendingLine(), candidates[candidateCount]))
                    ++candidateCount;
            }
        }

        pendingLength = 0;
        lineIntact = true;
        p = lineBreak + 1;
    }

    if (candidateCount == 0)
        return std::nullopt;

    TrackerSample sample;
    sample.values = candidates[0];

    if (candidateCount == 2)
        for (std::size_t field = 0; field < kTrackerFieldCount; ++field)
            sample[field] = (candidates[0][field] + candidates[1][field]) * 0.5f;

    return sample;
}

void TrackerLineFramer::keepTail (std::string_view tail) noexcept
{
    if (tail.empty() || ! lineIntact)
        return;

    if (! appendToPending (tail))
    {
        dropLine();
        return;
    }

    const auto pending = getPendingLine();
    const auto separators = static_cast<std::size_t> (std::count (pending.begin(), pending.end(), ','));

    // Twelve or more fields can never become a tracker line; a lone field that
    // reads as zero is stray text (a boot message, a half-sent line), not the
    // start of a time stamp worth waiting for.
    if (separators > kCandidateSeparators || (separators == 0 && readTrackerNumber (pending) == 0.0))
        dropLine();
}

bool TrackerLineFramer::appendToPending (std::string_view text) noexcept
{
    if (text.size() > kMaxLineLength - pendingLength)
        return false;

    std::memcpy (pendingLine.data() + pendingLength, text.data(), text.size());
    pendingLength += text.size();
    return true;
}

void TrackerLineFramer::dropLine() noexcept
{
    pendingLength = 0;
    lineIntact = false;
}
