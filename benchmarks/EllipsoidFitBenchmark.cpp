#include "calibration/EllipsoidFit.h"

#include <Eigen/Geometry>
#include <benchmark/benchmark.h>

#include <ostream>
#include <random>
#include <streambuf>

// One fit of a complete calibration run, as the calibration thread makes it
// once per run: the fit, the verdict on it and the formatting of its nine
// diagnostic matrices. The text goes to a stream that drops it, so the
// figure is the fit's own and not the console's.

namespace
{
/** Accepts every character and keeps none. */
class DiscardingBuffer final : public std::streambuf
{
protected:
    int_type overflow (int_type c) override { return traits_type::not_eof (c); }
    std::streamsize xsputn (const char_type*, std::streamsize count) override { return count; }
};

// Readings of a tracker turned through all orientations: a 50-unit field,
// hard iron of about 40 units, soft iron within 10 %, a little sensor noise.
[[nodiscard]] Eigen::MatrixX3d makeRun()
{
    const Eigen::Vector3d centre (40.0, -35.0, 30.0);
    const Eigen::Matrix3d axes = Eigen::AngleAxisd (0.6, Eigen::Vector3d (1.0, 2.0, -1.0).normalized()).toRotationMatrix();
    const Eigen::Matrix3d softIron = axes * Eigen::Vector3d (46.0, 50.0, 52.0).asDiagonal() * axes.transpose();

    std::mt19937 random (1);
    std::normal_distribution<double> normal;
    Eigen::MatrixX3d samples (static_cast<Eigen::Index> (kCalibrationSampleCount), 3);

    for (Eigen::Index i = 0; i < samples.rows(); ++i)
    {
        const Eigen::Vector3d direction = Eigen::Vector3d (normal (random), normal (random), normal (random)).normalized();
        const Eigen::Vector3d noise (normal (random), normal (random), normal (random));
        samples.row (i) = (centre + softIron * direction + 0.3 * noise).transpose();
    }

    return samples;
}

void BM_EllipsoidFit (benchmark::State& state)
{
    const auto samples = makeRun();
    DiscardingBuffer discard;
    std::ostream diagnostics (&discard);

    // No allocation count here: the fit's work matrices come from Eigen's
    // own aligned allocator, which the counting operator new never sees. The
    // fit runs once per calibration run, on its own thread, and may allocate.
    for (auto _ : state)
    {
        const auto result = fitEllipsoidToSamples (samples, diagnostics);
        benchmark::DoNotOptimize (result);
    }

    state.SetItemsProcessed (state.iterations() * samples.rows());
}
} // namespace

BENCHMARK (BM_EllipsoidFit)->Unit (benchmark::kMicrosecond);
