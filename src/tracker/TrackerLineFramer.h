#pragma once

#include "tracker/TrackerSample.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

/** Reassembles the tracker's text lines from serial reads and decodes them into
    raw sample values; the first half of TrackerLineParser, kept apart so the
    framing rules can be tested on their own.

    The tracker sends one line per measurement: ten decimal numbers, each
    followed by a comma, then a line break ("\n", "\r\n" or "\r"). A read may
    end anywhere, even inside a number. The framer keeps the text after a
    read's last line break and completes that line with the next read, so a
    line cut by a read is always decoded whole; text from two different lines
    is never joined.

    A completed line is a candidate when it holds exactly ten comma-terminated
    fields (eleven when split at commas, the last one empty) and all of it
    arrived after a line break; the start of the very first read counts as one.
    Text that cannot be the start of a line is noise and is dropped together
    with the rest of its line: a run of twelve or more fields, a single field
    that reads as zero (stray text before the stream's first line break), or a
    line longer than kMaxLineLength characters. Empty lines are ignored.

    Of the lines completed in one read, only the first two count: their
    candidates give the read's sample, one on its own, two averaged value by
    value, and any further lines of the read are dropped. So at most one sample
    comes out of a read and the work per read stays bounded; with the poller
    reading every 10 ms and the tracker sending at 100 Hz, a read normally
    completes one line, two when the timer was late, more only after a stall.

    Numbers read like a C-locale strtod, whatever the user's locale: leading
    white space, an optional sign, digits with an optional decimal point, an
    optional exponent; trailing text is ignored, and a field with no number in
    it reads as 0. Values too large for a float become infinite.

    Message thread only; owned by the line parser. Never allocates. */
class TrackerLineFramer final
{
public:
    /** Longest line that can be a tracker line; ten numbers need far less. */
    static constexpr std::size_t kMaxLineLength = 512;

    TrackerLineFramer() = default;

    /** Consumes one read, exactly as it came from the port (possibly empty).
        Returns the raw values of the read's sample, if it completed one. */
    [[nodiscard]] std::optional<TrackerSample> frameChunk (std::string_view chunk) noexcept;

    /** The start of the line that has not been completed yet (empty while
        inside a dropped line). */
    [[nodiscard]] std::string_view getPendingLine() const noexcept { return { pendingLine.data(), pendingLength }; }

private:
    void keepTail (std::string_view tail) noexcept;
    [[nodiscard]] bool appendToPending (std::string_view text) noexcept;
    void dropLine() noexcept;

    std::array<char, kMaxLineLength> pendingLine {};
    std::size_t pendingLength = 0;

    // False once any text of the current line has been dropped, so that
    // whatever remains of it cannot be taken for a whole line.
    bool lineIntact = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackerLineFramer)
};

/** Reads a decimal number the way the tracker's fields are read (see
    TrackerLineFramer): 0 when the text holds no number. Exposed for tests. */
[[nodiscard]] double readTrackerNumber (std::string_view text) noexcept;
