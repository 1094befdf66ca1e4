#include "AllocationCounter.h"

#include "tracker/HeadOrientation.h"
#include "tracker/OrientationFilter.h"
#include "tracker/TrackerLineParser.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

// What one tracker sample costs on the message thread, from the serial read's
// text to the head angles, next to the floor any parser of the same text has
// to pay: finding the ten fields and converting them with std::from_chars.

namespace
{
constexpr int kLineCount = 1000; // ten seconds of tracker output, repeated

void appendNumber (std::string& line, double value, double step)
{
    char text[32];
    const auto result = std::to_chars (std::begin (text), std::end (text), std::round (value / step) * step);
    line.append (text, result.ptr);
    line += ',';
}

// Lines a tracker sends while the head sways gently: one complete line per
// read, the usual case at 100 Hz polled every 10 ms. The sway repeats a whole
// number of times over the set, so cycling through it stays smooth.
[[nodiscard]] std::vector<std::string> makeTypicalLines()
{
    std::vector<std::string> lines;

    for (int i = 0; i < kLineCount; ++i)
    {
        const auto phase = 2.0 * 3.141592653589793 * i / kLineCount;
        const auto tilt = 0.2 * std::sin (phase);
        const auto turn = 0.5 * std::sin (2.0 * phase);

        std::string line;
        appendNumber (line, 3.0e6 + 10000.0 * i, 1.0);
        appendNumber (line, 1000.0 * std::sin (tilt), 1.0);
        appendNumber (line, 17.0, 1.0);
        appendNumber (line, -1000.0 * std::cos (tilt), 1.0);
        appendNumber (line, 11.5 * std::cos (phase), 0.01);
        appendNumber (line, -0.42, 0.01);
        appendNumber (line, 57.3 * std::cos (2.0 * phase), 0.01);
        appendNumber (line, 180.0 + 260.0 * std::cos (turn), 0.1);
        appendNumber (line, -75.0 + 260.0 * std::sin (turn), 0.1);
        appendNumber (line, -310.0 + 40.0 * tilt, 0.1);
        line += "\r\n";
        lines.push_back (line);
    }

    return lines;
}

void BM_TrackerPipeline (benchmark::State& state)
{
    const auto lines = makeTypicalLines();
    filterQuaternion = {};
    filterGain = 0.6f;

    TrackerLineParser parser;
    HeadOrientation head;

    // One pass first, so that smoothing, rate estimate and filter are in
    // their steady state when the clock starts.
    for (const auto& line : lines)
        if (parser.parseChunk (line))
            head.acceptFilterStep();

    std::size_t index = 0;
    std::int64_t accepted = 0;
    const auto allocationsBefore = allocationCount();

    for (auto _ : state)
    {
        if (parser.parseChunk (lines[index]))
        {
            head.acceptFilterStep();
            ++accepted;
        }

        benchmark::DoNotOptimize (head.getAngles());
        index = index + 1 == lines.size() ? 0 : index + 1;
    }

    const auto allocations = allocationCount() - allocationsBefore;
    const auto samples = static_cast<double> (state.iterations());
    state.counters["allocs_per_sample"] = static_cast<double> (allocations) / samples;
    state.counters["accepted"] = static_cast<double> (accepted) / samples;
    state.SetItemsProcessed (state.iterations());
}

void BM_TrackerBaselineParse (benchmark::State& state)
{
    const auto lines = makeTypicalLines();
    std::size_t index = 0;
    float values[10];

    for (auto _ : state)
    {
        const auto& line = lines[index];
        const auto* p = line.data();
        const auto* end = p + line.size();

        for (auto& value : values)
        {
            const auto* comma = static_cast<const char*> (std::memchr (p, ',', static_cast<std::size_t> (end - p)));
            std::from_chars (p, comma, value);
            p = comma + 1;
        }

        benchmark::DoNotOptimize (values);
        index = index + 1 == lines.size() ? 0 : index + 1;
    }

    state.SetItemsProcessed (state.iterations());
}
} // namespace

BENCHMARK (BM_TrackerPipeline);
BENCHMARK (BM_TrackerBaselineParse);
