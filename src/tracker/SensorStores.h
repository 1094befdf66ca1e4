#pragma once

#include "tracker/TrackerSample.h"

#include <juce_core/juce_core.h>

#include <Eigen/Core>

#include <array>
#include <atomic>
#include <cstdint>

/*  The process-wide records that carry head-tracker data between the line
    parser, the magnetometer calibration and the measurement log. Each has one
    instance of static lifetime, defined in TrackerRecords.cpp; every reader
    and writer names it directly. All storage is allocated once, at process
    start, so that storing a sample never allocates.

    Matrices are column-major: column j holds sample j, its values contiguous.
*/

/** Samples in one magnetometer calibration run: 30 seconds at the tracker's
    nominal 100 samples per second. */
constexpr std::uint32_t kCalibrationSampleCount = 3000;

/** Columns in the measurement log: 30 minutes at 100 samples per second (a
    measurement takes 15). */
constexpr std::uint32_t kMeasurementLogCapacity = 180000;

//==============================================================================
/** The raw magnetometer samples of one calibration run.

    Shared by the message thread and the calibration thread. The message
    thread's line parser is the only writer of samples, and writes a column
    only while collecting is set and before it increments sampleCount
    (release). A run starts (CalibrationThread::startRun) by storing
    sampleCount = 0 and then collecting = true (release); the calibration
    thread reads samples only after it has seen collecting cleared (acquire). The wizard reads sampleCount and fitDone
    for its progress display. */
struct MagnetometerCapture
{
    MagnetometerCapture() { samples.setZero(); }

    /** Column j: the j-th stored raw magnetometer vector (x, y, z). Never
        cleared between runs; a complete run overwrites every column. */
    Eigen::Matrix<float, 3, static_cast<int> (kCalibrationSampleCount)> samples;

    /** Columns stored in the current run, 0 to kCalibrationSampleCount. */
    std::atomic<std::uint32_t> sampleCount { 0 };

    /** While set, the line parser stores samples. */
    std::atomic<bool> collecting { false };

    /** Set by the calibration thread when the current run's fit has finished. */
    std::atomic<bool> fitDone { false };

    JUCE_DECLARE_NON_COPYABLE (MagnetometerCapture)
};

/** Stores one smoothed, uncorrected magnetometer vector while a run collects.
    The first sample that arrives with the capture already full clears
    collecting instead, which ends the run. Message thread only (the line
    parser); never allocates. */
void captureMagnetometerSample (MagnetometerCapture& capture, const Eigen::Vector3f& raw) noexcept;

//==============================================================================
/** The hard- and soft-iron correction of the magnetometer: the fitted
    ellipsoid has centre -offset, principal axes the columns of transform and
    semi-axis lengths radii (raw sensor units). A plain value. */
struct MagnetometerCalibration
{
    Eigen::Vector3f offset = Eigen::Vector3f::Zero();
    Eigen::Vector3f radii = Eigen::Vector3f::Ones();
    Eigen::Matrix3f transform = Eigen::Matrix3f::Identity();

    [[nodiscard]] bool operator== (const MagnetometerCalibration& other) const noexcept
    {
        return offset == other.offset && radii == other.radii && transform == other.transform;
    }
};

/** transform * diag (1 / radii) * transform^T * (raw + offset), in single
    precision and in that order: a well calibrated sensor's field maps onto the
    unit sphere. A zero radius gives non-finite components; the line parser
    rejects the filter step such a value would spoil. Pure; any thread. */
[[nodiscard]] Eigen::Vector3f applyMagnetometerCalibration (const MagnetometerCalibration& calibration,
                                                            const Eigen::Vector3f& raw) noexcept;

/** The process-wide calibration, which the calibration thread replaces while
    the message thread reads it for every tracker sample.

    A reader must never combine fields of an old and a new calibration, and the
    message thread must never wait for the calibration thread. So the record is
    kept twice, with a sequence number that says which copy is stable (a
    "latch", the double-buffered form of a sequence lock): the writer bumps the
    sequence to steer readers to the other copy before it overwrites one, so at
    any moment one copy is complete. A reader copies the stable one and checks
    that the sequence has not moved; it retries only if a whole publication
    overlapped its copy, and the retry then reads a copy the writer has finished
    with. A reader never waits for a writer in progress, and a writer never
    waits at all.

    load() is safe from any thread. store() is safe from any one thread at a
    time (the settings loader at start-up, the fit afterwards); concurrent
    writers are not supported. Every value is held in an atomic, so there is no
    data race for a sanitizer to report. */
class SharedMagnetometerCalibration final
{
public:
    /** Starts with the identity correction (zero offset, unit radii), until the
        settings file or a fit provides a real one. */
    SharedMagnetometerCalibration() noexcept;

    /** One consistent copy of the current calibration. Never blocks. */
    [[nodiscard]] MagnetometerCalibration load() const noexcept;

    /** Publishes a new calibration as a whole. */
    void store (const MagnetometerCalibration& calibration) noexcept;

private:
    static constexpr std::size_t kValueCount = 15; // offset, radii, transform column by column
    using Copy = std::array<std::atomic<float>, kValueCount>;

    static void write (Copy& copy, const MagnetometerCalibration& calibration) noexcept;
    [[nodiscard]] static MagnetometerCalibration read (const Copy& copy) noexcept;

    std::atomic<std::uint32_t> sequence { 0 }; // even: copies[0] is stable; odd: copies[1]
    std::array<Copy, 2> copies;

    JUCE_DECLARE_NON_COPYABLE (SharedMagnetometerCalibration)
};

/** Applies the process-wide calibration, taking one consistent copy of it. */
[[nodiscard]] Eigen::Vector3f applyMagnetometerCalibration (const Eigen::Vector3f& raw) noexcept;

//==============================================================================
/** The tracker samples logged during an HRTF measurement, written out as the
    measurement's CSV file when it stops.

    Written and read on the message thread only (the line parser runs from the
    poller's timer), so it needs no synchronisation. */
struct MeasurementLog
{
    MeasurementLog();

    /** Column j: the j-th logged sample. Row 0 is the host receive time in
        microseconds modulo 10^11 (see measurementLogTime()); rows 1 to 9 are the
        smoothed, scaled accelerometer and gyroscope and the smoothed,
        uncorrected magnetometer, in TrackerSample order. Columns at and
        beyond sampleCount are not initialised. */
    Eigen::Matrix<float, static_cast<int> (kTrackerFieldCount), Eigen::Dynamic> samples;

    /** Columns written; only ever increased by the line parser. */
    std::uint32_t sampleCount = 0;

    /** While set, the line parser appends every sample. */
    bool active = false;

    JUCE_DECLARE_NON_COPYABLE (MeasurementLog)
};

/** The host-time row of a log column: the high-resolution millisecond counter
    taken modulo 10^8 in double precision, then converted to float and scaled
    to microseconds in single precision (so it wraps every 10^11 microseconds). */
[[nodiscard]] float measurementLogTime (double hostMilliseconds) noexcept;

/** Appends the sample while the log is active and not full; field 0 is
    replaced by measurementLogTime (hostMilliseconds). A full log stores
    nothing more. Message thread only; never allocates. */
void appendToMeasurementLog (MeasurementLog& log, const TrackerSample& sample, double hostMilliseconds) noexcept;

//==============================================================================
// The process-wide instances.

extern MagnetometerCapture magnetometerCapture;
extern SharedMagnetometerCalibration magnetometerCalibration;
extern MeasurementLog measurementLog;
