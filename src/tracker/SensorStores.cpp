#include "tracker/SensorStores.h"

#include <cmath>

//==============================================================================
void captureMagnetometerSample (MagnetometerCapture& capture, const Eigen::Vector3f& raw) noexcept
{
    // A run is idle far more often than it collects; in that case touch nothing.
    // Only a full capture clears the flag: clearing it whenever it reads false
    // could undo a run that is started in between.
    if (! capture.collecting.load (std::memory_order_acquire))
        return;

    const auto count = capture.sampleCount.load (std::memory_order_relaxed);

    if (count < kCalibrationSampleCount)
    {
        capture.samples.col (static_cast<Eigen::Index> (count)) = raw;
        capture.sampleCount.store (count + 1, std::memory_order_release);
    }
    else
    {
        capture.collecting.store (false, std::memory_order_release);
    }
}

//==============================================================================
Eigen::Vector3f applyMagnetometerCalibration (const MagnetometerCalibration& calibration,
                                              const Eigen::Vector3f& raw) noexcept
{
    // Written out rather than as Eigen products so the sums run left to right
    // and each radius is applied as a multiplication by its reciprocal, giving
    // the same float results on every platform.
    const auto& t = calibration.transform;
    const Eigen::Vector3f y = raw + calibration.offset;

    float w[3];

    for (int i = 0; i < 3; ++i)
    {
        const auto p = t (0, i) * y[0] + t (1, i) * y[1] + t (2, i) * y[2];
        w[i] = p * (1.0f / calibration.radii[i]);
    }

    Eigen::Vector3f corrected;

    for (int i = 0; i < 3; ++i)
        corrected[i] = t (i, 0) * w[0] + t (i, 1) * w[1] + t (i, 2) * w[2];

    return corrected;
}

Eigen::Vector3f applyMagnetometerCalibration (const Eigen::Vector3f& raw) noexcept
{
    return applyMagnetometerCalibration (magnetometerCalibration.load(), raw);
}

//==============================================================================
SharedMagnetometerCalibration::SharedMagnetometerCalibration() noexcept
{
    const MagnetometerCalibration identity;
    write (copies[0], identity);
    write (copies[1], identity);
}

void SharedMagnetometerCalibration::write (Copy& copy, const MagnetometerCalibration& calibration) noexcept
{
    auto* value = copy.data();

    for (int i = 0; i < 3; ++i)
        (value++)->store (calibration.offset[i], std::memory_order_relaxed);

    for (int i = 0; i < 3; ++i)
        (value++)->store (calibration.radii[i], std::memory_order_relaxed);

    for (int i = 0; i < 9; ++i)
        (value++)->store (calibration.transform.data()[i], std::memory_order_relaxed);
}

MagnetometerCalibration SharedMagnetometerCalibration::read (const Copy& copy) noexcept
{
    MagnetometerCalibration calibration;
    const auto* value = copy.data();

    for (int i = 0; i < 3; ++i)
        calibration.offset[i] = (value++)->load (std::memory_order_relaxed);

    for (int i = 0; i < 3; ++i)
        calibration.radii[i] = (value++)->load (std::memory_order_relaxed);

    for (int i = 0; i < 9; ++i)
        calibration.transform.data()[i] = (value++)->load (std::memory_order_relaxed);

    return calibration;
}

MagnetometerCalibration SharedMagnetometerCalibration::load() const noexcept
{
    for (;;)
    {
        const auto before = sequence.load (std::memory_order_acquire);
        const auto calibration = read (copies[before & 1u]);

        // If any value read above came from a store made after the writer
        // moved the sequence on, this fence makes that move visible below.
        std::atomic_thread_fence (std::memory_order_acquire);

        if (sequence.load (std::memory_order_relaxed) == before)
            return calibration;
    }
}

void SharedMagnetometerCalibration::store (const MagnetometerCalibration& calibration) noexcept
{
    const auto start = sequence.load (std::memory_order_relaxed);
    jassert ((start & 1u) == 0); // a second writer is already half way through

    // Readers go to copies[1] (still complete, the old record) while copies[0]
    // is rewritten, then back to copies[0] (the new record) while copies[1]
    // follows. The release fences order each sequence step before the value
    // stores that follow it, so a reader that sees any of those values also
    // sees the step and retries.
    //
    // The odd step is a release store too, because of what it sends readers
    // to: copies[1], whose values the previous publication wrote after its
    // last sequence step. A reader that takes the odd step with its acquire
    // load synchronises with this store only if it is a release, and only
    // then are those values guaranteed to be the ones it reads; with a
    // relaxed store the memory model would let it read older values of
    // copies[1] and accept a mix of two earlier calibrations. (x86 orders
    // every store anyway, which hides the difference there.)
    sequence.store (start + 1, std::memory_order_release);
    std::atomic_thread_fence (std::memory_order_release);
    write (copies[0], calibration);

    sequence.store (start + 2, std::memory_order_release);
    std::atomic_thread_fence (std::memory_order_release);
    write (copies[1], calibration);
}

//==============================================================================
MeasurementLog::MeasurementLog()
    : samples (static_cast<Eigen::Index> (kTrackerFieldCount), static_cast<Eigen::Index> (kMeasurementLogCapacity))
{
}

float measurementLogTime (double hostMilliseconds) noexcept
{
    return static_cast<float> (std::fmod (hostMilliseconds, 100000000.0)) * 1000.0f;
}

void appendToMeasurementLog (MeasurementLog& log, const TrackerSample& sample, double hostMilliseconds) noexcept
{
    if (! log.active || log.sampleCount >= kMeasurementLogCapacity)
        return;

    auto column = log.samples.col (static_cast<Eigen::Index> (log.sampleCount));
    column[0] = measurementLogTime (hostMilliseconds);

    for (std::size_t field = 1; field < kTrackerFieldCount; ++field)
        column[static_cast<Eigen::Index> (field)] = sample[field];

    ++log.sampleCount;
}
