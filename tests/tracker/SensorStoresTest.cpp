/*
 * Tests the sensor stores. The magnetometer correction must map a distorted field ellipsoid onto
 * unit vectors, and the shared calibration must reach a reading thread as one whole record. A
 * capture run must store a fixed number of samples and end on the next one, and the measurement
 * log must stamp host time and stop at its capacity.
 */
#include "tracker/SensorStores.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>

namespace
{
// A fixed rotation about a skewed axis, so the calibration's axes differ from the sensor's and the
// transform actually takes part in the result.
[[nodiscard]] Eigen::Matrix3f someRotation()
{
    return Eigen::AngleAxisf (0.7f, Eigen::Vector3f (1.0f, -2.0f, 0.5f).normalized()).toRotationMatrix();
}
} // namespace

TEST (MagnetometerCalibration, IdentityCorrectionReturnsItsArgument)
{
    const MagnetometerCalibration identity;

    // A default calibration must return each reading unchanged, whether its components are tiny or
    // large.
    for (const Eigen::Vector3f& raw : { Eigen::Vector3f (312.0f, -45.5f, 1.0e-3f), Eigen::Vector3f (-7.0f, 0.0f, 2.0e4f) })
        EXPECT_EQ (applyMagnetometerCalibration (identity, raw), raw);
}

TEST (MagnetometerCalibration, MapsASphereAroundTheCentreOntoUnitVectors)
{
    // Field readings on a sphere of radius 420 around (150, -80, 35): the
    // correction must undo the offset and the scale along any set of axes.
    const Eigen::Vector3f centre (150.0f, -80.0f, 35.0f);
    MagnetometerCalibration calibration;
    // The offset is the negated centre, so a reading on the sphere is expected to come out as its
    // unit direction from that centre.
    calibration.offset = -centre;
    calibration.radii = Eigen::Vector3f::Constant (420.0f);
    calibration.transform = someRotation();

    // The fixed seed gives the same 50 directions on every run, and normalised Gaussian vectors
    // are spread evenly over the sphere.
    std::mt19937 random (7);
    std::normal_distribution<float> normal;

    for (int i = 0; i < 50; ++i)
    {
        const Eigen::Vector3f direction = Eigen::Vector3f (normal (random), normal (random), normal (random)).normalized();
        const auto corrected = applyMagnetometerCalibration (calibration, centre + 420.0f * direction);
        EXPECT_TRUE (corrected.isApprox (direction, 1.0e-5f)) << corrected.transpose();
    }
}

TEST (MagnetometerCalibration, CorrectsAnEllipsoidAlongItsAxesAndIgnoresAxisSigns)
{
    MagnetometerCalibration calibration;
    calibration.offset = Eigen::Vector3f (-10.0f, 20.0f, -30.0f);
    calibration.radii = Eigen::Vector3f (200.0f, 400.0f, 800.0f);
    calibration.transform = someRotation();

    // A point on the ellipsoid's second semi-axis lands on the unit sphere at
    // that axis' direction.
    const Eigen::Vector3f axis = calibration.transform.col (1);
    // The negated offset is the centre (10, -20, 30), and 400 is the radius of column 1, so this
    // point lies on that semi-axis.
    const Eigen::Vector3f raw = -calibration.offset + 400.0f * axis;
    const auto corrected = applyMagnetometerCalibration (calibration, raw);
    EXPECT_TRUE (corrected.isApprox (axis, 1.0e-5f));

    // An eigen solver may return any axis with either sign.
    for (int column = 0; column < 3; ++column)
    {
        SCOPED_TRACE (column);
        auto flipped = calibration;
        flipped.transform.col (column) *= -1.0f;
        EXPECT_TRUE (applyMagnetometerCalibration (flipped, raw).isApprox (corrected, 1.0e-6f));
    }
}

TEST (MagnetometerCalibration, ZeroRadiusGivesNonFiniteValues)
{
    MagnetometerCalibration calibration;
    // Only the x radius is zero and the other two keep their defaults, yet the result is expected
    // to contain non-finite values.
    calibration.radii.x() = 0.0f;
    EXPECT_FALSE (applyMagnetometerCalibration (calibration, Eigen::Vector3f (1.0f, 2.0f, 3.0f)).allFinite());
}

TEST (SharedMagnetometerCalibration, ReadersNeverSeeAMixOfTwoCalibrations)
{
    // The writer publishes records whose fifteen values all equal the same
    // number; a reader that combined two publications would see two numbers.
    SharedMagnetometerCalibration shared;

    const auto record = [] (float value)
    {
        MagnetometerCalibration calibration;
        calibration.offset.setConstant (value);
        calibration.radii.setConstant (value);
        calibration.transform.setConstant (value);
        return calibration;
    };

    shared.store (record (0.0f));

    std::atomic<bool> stop { false };
    std::atomic<int> reads { 0 };
    // A plain int is enough here because only the reader thread writes it, and join() orders that
    // write before the check at the end.
    int mixedReads = 0;

    std::thread reader ([&]
                        {
                            while (! stop.load())
                            {
                                const auto c = shared.load();
                                const auto value = c.offset.x();

                                if (! ((c.offset.array() == value).all() && (c.radii.array() == value).all()
                                       && (c.transform.array() == value).all()))
                                    ++mixedReads;

                                ++reads;
                            } });

    // Publish for as long as the reader needs to make many reads, so that
    // reads and publications really overlap.
    float published = 0.0f;

    // The loop stops only when both limits are met. The float counter stays exact because every
    // whole number up to 2^24 is representable.
    while (reads.load() < 500000 || published < 1000.0f)
    {
        published += 1.0f;
        shared.store (record (published));
    }

    stop = true;
    reader.join();

    EXPECT_EQ (mixedReads, 0);
    // After the join, a load must return the last record published, so no store was lost or held
    // back.
    EXPECT_EQ (shared.load(), record (published));
}

TEST (SharedMagnetometerCalibration, StartsWithTheIdentityCorrection)
{
    SharedMagnetometerCalibration shared;
    // A default-constructed shared store must hold the same values as a default
    // MagnetometerCalibration.
    EXPECT_EQ (shared.load(), MagnetometerCalibration {});
}

TEST (MagnetometerCapture, StoresExactlyTheRunAndTheNextSampleEndsIt)
{
    auto capture = std::make_unique<MagnetometerCapture>();

    // Idle: nothing is stored and the flags stay as they are.
    captureMagnetometerSample (*capture, Eigen::Vector3f (9.0f, 9.0f, 9.0f));
    // While collecting is false the sample is dropped, and column 0 keeps its zero starting value.
    EXPECT_EQ (capture->sampleCount.load(), 0u);
    EXPECT_EQ (capture->samples.col (0), Eigen::Vector3f::Zero());

    capture->collecting = true;

    for (std::uint32_t i = 0; i < kCalibrationSampleCount; ++i)
        captureMagnetometerSample (*capture, Eigen::Vector3f (static_cast<float> (i), 1.0f, -1.0f));

    EXPECT_EQ (capture->sampleCount.load(), kCalibrationSampleCount);
    EXPECT_TRUE (capture->collecting.load()) << "the run ends with the next sample, not the last stored one";
    // Each sample's x equals its index, so 2999 in the last column means the run holds 3000
    // samples.
    EXPECT_EQ (capture->samples.col (kCalibrationSampleCount - 1), Eigen::Vector3f (2999.0f, 1.0f, -1.0f));

    // This copy of the full buffer lets the later check prove that the ending sample was written
    // nowhere.
    const Eigen::Matrix<float, 3, static_cast<int> (kCalibrationSampleCount)> full = capture->samples;
    captureMagnetometerSample (*capture, Eigen::Vector3f (-5.0f, -5.0f, -5.0f));
    EXPECT_FALSE (capture->collecting.load());
    EXPECT_EQ (capture->sampleCount.load(), kCalibrationSampleCount);
    EXPECT_EQ (capture->samples, full);
}

TEST (MeasurementLog, LogsHostTimeInMicrosecondsModulo10To11)
{
    // The modulus of 1e11 microseconds is 1e8 ms. So 100001234.5 ms wraps to 1234.5 ms, which is
    // 1234500 microseconds. For 299999999 ms the remainder 99999999 becomes 100000000 as a float,
    // and times 1000 it gives 1e11 without wrapping again.
    const struct
    {
        double hostMilliseconds;
        float expected;
    } cases[] = {
        { 1234.5, 1234500.0f },
        { 100001234.5, 1234500.0f }, // wrapped once
        { 299999999.0, 99999999.0f * 1000.0f }, // rounded to a float before the scaling
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hostMilliseconds);
        EXPECT_EQ (measurementLogTime (c.hostMilliseconds), c.expected);
    }
}

TEST (MeasurementLog, AppendsOnlyWhileActiveAndNeverPastCapacity)
{
    auto log = std::make_unique<MeasurementLog>();
    TrackerSample sample;

    for (std::size_t field = 0; field < kTrackerFieldCount; ++field)
        sample[field] = static_cast<float> (field) + 0.5f;

    appendToMeasurementLog (*log, sample, 5.0);
    EXPECT_EQ (log->sampleCount, 0u);

    log->active = true;
    appendToMeasurementLog (*log, sample, 5.0);
    ASSERT_EQ (log->sampleCount, 1u);
    // A host time of 5.0 ms becomes 5000 microseconds in row 0, replacing the sample's own field 0
    // value of 0.5.
    EXPECT_EQ (log->samples (0, 0), 5000.0f) << "row 0 holds the host time, not the device's";

    for (Eigen::Index row = 1; row < static_cast<Eigen::Index> (kTrackerFieldCount); ++row)
        EXPECT_EQ (log->samples (row, 0), sample[static_cast<std::size_t> (row)]);

    // Setting the count to one below capacity avoids filling the log sample by sample. Of the two
    // appends only the 7 ms one fits, and the 8 ms one leaves the count at capacity.
    log->sampleCount = kMeasurementLogCapacity - 1;
    appendToMeasurementLog (*log, sample, 7.0);
    appendToMeasurementLog (*log, sample, 8.0);
    EXPECT_EQ (log->sampleCount, kMeasurementLogCapacity);
    EXPECT_EQ (log->samples (0, static_cast<Eigen::Index> (kMeasurementLogCapacity) - 1), 7000.0f);
}
