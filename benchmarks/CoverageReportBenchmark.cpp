#include "SyntheticMeasurement.h"

#include "quality/MeasurementQuality.h"
#include "tracker/Bridge.h"
#include "tracker/OrientationFilter.h"

#include <benchmark/benchmark.h>

#include <memory>

// The quality report on a whole 15-minute measurement (90000 logged samples),
// as the message thread makes it when the measurement stops while the user
// waits for the verdict: the replay of the tracker chain, the coverage and
// its largest gap, the stream's figures and the summary's text. Its goal is
// 50 ms. The baseline is the floor of any faithful replay: the same samples
// through the orientation filter alone, on a state of its own.

namespace
{
[[nodiscard]] LoggedSamples loggedSamples()
{
    const auto& log = sharedSyntheticMeasurementLog();
    return log.samples.leftCols (static_cast<Eigen::Index> (log.sampleCount));
}

// The synthetic magnetometer circles (180, -75) with a radius of 260.
[[nodiscard]] MagnetometerCalibration calibration()
{
    MagnetometerCalibration c;
    c.offset = Eigen::Vector3f (-180.0f, 75.0f, 0.0f);
    c.radii = Eigen::Vector3f::Constant (260.0f);
    return c;
}

void BM_CoverageReport (benchmark::State& state)
{
    const auto samples = loggedSamples();
    const auto correction = calibration();

    MeasurementFacts facts;
    facts.measurementSeconds = 900.0;
    facts.recording = { true, 48000.0, 43200000 };

    for (auto _ : state)
    {
        const auto quality = assessMeasurement (samples, correction, facts);
        const auto summary = summariseMeasurement (quality);
        benchmark::DoNotOptimize (summary.text.length());

        state.counters["reachable_%"] = 100.0 * quality.coverage.reachableShare;
        state.counters["accepted"] = quality.acceptedSamples;
    }

    state.SetItemsProcessed (state.iterations() * samples.cols());
}

void BM_CoverageReportBaselineFilterOnly (benchmark::State& state)
{
    const auto samples = loggedSamples();
    const auto correction = calibration();

    for (auto _ : state)
    {
        Quaternion filter;

        for (Eigen::Index j = 0; j < samples.cols(); ++j)
        {
            const auto c = samples.col (j);
            const auto m = applyMagnetometerCalibration (correction, Eigen::Vector3f (c[7], c[8], c[9]));
            filterUpdate (filter, Bridge::kSettledFilterGain, c[4], c[5], c[6], -c[1], -c[2], -c[3], m.x(), m.y(), m.z());
        }

        benchmark::DoNotOptimize (filter);
    }

    state.SetItemsProcessed (state.iterations() * samples.cols());
}
} // namespace

BENCHMARK (BM_CoverageReport)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_CoverageReportBaselineFilterOnly)->Unit (benchmark::kMillisecond);
