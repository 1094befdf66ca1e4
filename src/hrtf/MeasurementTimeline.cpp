#include "hrtf/MeasurementTimeline.h"

#include "quality/MeasurementQuality.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace
{
// The fitted times follow the median of the stamps' departures from the
// straight line over this many samples either side: half a second, whose
// median is steady to a fraction of a millisecond, and which, unlike a
// mean, follows a stall's sudden step at once.
constexpr int kSmoothingReach = 25;

// A logged sample shows the tracker as it was one sample before it arrived
// (the line parser's median of three), and it arrived, on average, as long
// after it was taken as the first sample arrived after the start click
// (half a 10 ms poll each).
constexpr double kLoggedSampleDelaySeconds = 0.010;

/** Parses one line's ten numbers into column; false if it does not hold them. */
[[nodiscard]] bool parseLine (std::string_view line, float* column) noexcept
{
    std::size_t position = 0;

    for (std::size_t field = 0; field < kTrackerFieldCount; ++field)
    {
        while (position < line.size() && (line[position] == ' ' || line[position] == '\t'))
            ++position;

        double value = 0.0;
        const auto* begin = line.data() + position;
        const auto [end, error] = std::from_chars (begin, line.data() + line.size(), value);

        if (error != std::errc())
            return false;

        column[field] = static_cast<float> (value);
        position += static_cast<std::size_t> (end - begin);

        while (position < line.size() && line[position] == ' ')
            ++position;

        if (position >= line.size() || line[position] != ',')
            return false;

        ++position;
    }

    // Nothing but blanks may follow the tenth number's comma.
    return line.find_first_not_of (" \t\r", position) == std::string_view::npos;
}
} // namespace

MeasurementLogContents readMeasurementLogFile (const juce::File& file)
{
    MeasurementLogContents contents;
    const auto name = file.getFileName();

    if (! file.existsAsFile())
    {
        contents.result = juce::Result::fail ("The head-orientation log \"" + name + "\" was not found.");
        return contents;
    }

    juce::MemoryBlock data;

    if (! file.loadFileAsData (data))
    {
        contents.result = juce::Result::fail ("The head-orientation log \"" + name + "\" could not be read.");
        return contents;
    }

    const std::string_view text (static_cast<const char*> (data.getData()), data.getSize());
    const auto lineCount = static_cast<Eigen::Index> (std::count (text.begin(), text.end(), '\n'));
    contents.samples.resize (Eigen::NoChange, lineCount);

    Eigen::Index column = 0;
    std::size_t start = 0;
    int lineNumber = 0;

    while (start < text.size())
    {
        const auto end = text.find ('\n', start);

        // A last line without its line feed is one the app did not finish writing.
        if (end == std::string_view::npos)
            break;

        const auto line = text.substr (start, end - start);
        ++lineNumber;
        start = end + 1;

        if (line.find_first_not_of (" \t\r") == std::string_view::npos)
            continue;

        if (! parseLine (line, contents.samples.col (column).data()))
        {
            contents.result = juce::Result::fail ("The head-orientation log \"" + name + "\" is not one the app wrote: line "
                                                  + juce::String (lineNumber) + " does not hold the ten numbers of a tracker sample.");
            contents.samples.resize (Eigen::NoChange, 0);
            return contents;
        }

        ++column;
    }

    contents.samples.conservativeResize (Eigen::NoChange, column);

    if (column == 0)
        contents.result = juce::Result::fail ("The head-orientation log \"" + name + "\" is empty.");

    return contents;
}

std::vector<double> fitLoggedSampleTimes (const LoggedSamples& samples)
{
    const auto count = static_cast<int> (samples.cols());
    std::vector<double> times (static_cast<std::size_t> (count), 0.0);

    if (count < 2)
        return times;

    // Microseconds since the first sample, across the stamps' wrap.
    std::vector<double> elapsed (times.size(), 0.0);

    for (int j = 1; j < count; ++j)
        elapsed[static_cast<std::size_t> (j)] = elapsed[static_cast<std::size_t> (j - 1)]
            + loggedMicrosecondsBetween (samples (0, j - 1), samples (0, j));

    // The straight line through all of them.
    const auto n = static_cast<double> (count);
    const auto meanIndex = 0.5 * (n - 1.0);
    double meanElapsed = 0.0;

    for (const auto e : elapsed)
        meanElapsed += e / n;

    double sII = 0.0, sIE = 0.0;

    for (int j = 0; j < count; ++j)
    {
        const auto di = j - meanIndex;
        sII += di * di;
        sIE += di * (elapsed[static_cast<std::size_t> (j)] - meanElapsed);
    }

    const auto slope = sIE / sII;
    const auto intercept = meanElapsed - slope * meanIndex;

    // The running median of the stamps' departures from it: the samples a
    // poll drops shift every later stamp by a step, which the median
    // follows; near the ends the window is cut short rather than shifted.
    std::vector<double> departures (times.size()), window;

    for (int j = 0; j < count; ++j)
        departures[static_cast<std::size_t> (j)] = elapsed[static_cast<std::size_t> (j)] - (intercept + slope * j);

    for (int j = 0; j < count; ++j)
    {
        const auto from = departures.begin() + std::max (0, j - kSmoothingReach);
        const auto to = departures.begin() + std::min (count, j + kSmoothingReach + 1);
        window.assign (from, to);
        const auto middle = window.begin() + static_cast<std::ptrdiff_t> (window.size() / 2);
        std::nth_element (window.begin(), middle, window.end());
        times[static_cast<std::size_t> (j)] = 1.0e-6 * (intercept + slope * j + *middle) - kLoggedSampleDelaySeconds;
    }

    return times;
}

HeadTimeline::HeadTimeline (const LoggedSamples& samples, const MagnetometerCalibration& calibration)
    : replayed (replayMeasurementLog (samples, calibration))
    , times (fitLoggedSampleTimes (samples))
{
    if (times.size() >= 2)
        interval = (times.back() - times.front()) / static_cast<double> (times.size() - 1);
}

double HeadTimeline::startSeconds() const noexcept
{
    return times.empty() ? 0.0 : times.front();
}

double HeadTimeline::endSeconds() const noexcept
{
    return times.empty() ? 0.0 : times.back();
}

double HeadTimeline::durationSeconds() const noexcept
{
    return times.empty() ? 0.0 : times.back() - times.front() + interval;
}

HeadTimeline::Stretch HeadTimeline::stretch (double fromSeconds, double toSeconds) const noexcept
{
    Stretch result;

    if (times.empty())
        return result;

    const auto middle = 0.5 * (fromSeconds + toSeconds);

    if (middle < times.front() - 0.5 * interval || middle > times.back() + 0.5 * interval)
        return result;

    // The samples either side of the middle.
    const auto after = static_cast<std::size_t> (std::upper_bound (times.begin(), times.end(), middle) - times.begin());
    const auto next = std::min (after, times.size() - 1);
    const auto previous = after == 0 ? 0 : after - 1;

    if (times[next] - times[previous] > kMaxTrackerGapSeconds)
        return result;

    if (! replayed[previous].accepted || ! replayed[next].accepted)
        return result;

    const auto span = times[next] - times[previous];
    const auto weight = span > 0.0 ? static_cast<float> (std::clamp ((middle - times[previous]) / span, 0.0, 1.0)) : 0.0f;
    result.loudspeaker = ((1.0f - weight) * replayed[previous].loudspeaker + weight * replayed[next].loudspeaker).normalized();

    // Every sample that overlaps the stretch, and the ones either side.
    const auto first = static_cast<std::size_t> (std::lower_bound (times.begin(), times.end(), fromSeconds - interval) - times.begin());
    const auto last = static_cast<std::size_t> (std::upper_bound (times.begin(), times.end(), toSeconds + interval) - times.begin());

    for (auto j = first; j < last; ++j)
        result.fastestRotation = std::max (result.fastestRotation, replayed[j].rotationSpeed);

    result.known = result.loudspeaker.allFinite();
    return result;
}
