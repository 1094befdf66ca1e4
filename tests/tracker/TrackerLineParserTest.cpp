#include "TrackerTestSupport.h"

#include "tracker/TrackerLineParser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double kDegreesPerRadian = 57.29577951308232;

// A level sensor at rest, facing the field: wire accelerometer (0, 0, -1000)
// reaches the filter as (0, 0, 1), pointing up.
[[nodiscard]] Values restLine (double timeStamp)
{
    return { timeStamp, 0, 0, -1000, 0, 0, 0, 300, 0, 0 };
}

class TrackerLineParserTest : public TrackerStateTest
{
protected:
    bool feed (const Values& values) { return parser.parseChunk (wireLine (values)); }

    TrackerLineParser parser;
};
} // namespace

TEST_F (TrackerLineParserTest, ScalesWireValuesToSensorUnitsWithTheirSigns)
{
    EXPECT_TRUE (feed ({ 123, 1000, -500, 250, 90, 90, -45, 12, -34, 56 }));

    // The first sample seeds the smoothing, so it comes through as it is.
    const auto& sample = parser.getFilteredSample();
    const float expected[] = { 123.0f, -1.0f, -0.5f, 0.25f, 1.5707963f, -1.5707963f, 0.7853982f, 12.0f, -34.0f, 56.0f };

    for (std::size_t field = 0; field < kTrackerFieldCount; ++field)
    {
        SCOPED_TRACE (field);
        EXPECT_FLOAT_EQ (sample[field], expected[field]);
    }

    // The identity calibration passes the magnetometer through untouched.
    EXPECT_EQ (parser.getCorrectedMagnetometer(), Eigen::Vector3f (12.0f, -34.0f, 56.0f));
    EXPECT_EQ (parser.getSampleCounter(), 1u);
}

TEST_F (TrackerLineParserTest, MedianRemovesASpikeAndDelaysByOneSample)
{
    const Values steady { 0, 100, 200, -1000, 1, 2, 3, 300, 40, 50 };
    auto spike = steady;
    spike[2] = 9000; // accelerometer y
    spike[8] = -800; // magnetometer y

    const Values sequence[] = { steady, steady, spike, steady, steady };
    const auto expected = [&]
    {
        TrackerLineParser reference;
        EXPECT_TRUE (reference.parseChunk (wireLine (steady)));
        return reference.getFilteredSample();
    }();

    for (std::size_t i = 0; i < std::size (sequence); ++i)
    {
        SCOPED_TRACE (i);
        auto line = sequence[i];
        line[0] = 1000.0 * static_cast<double> (i + 1);
        EXPECT_TRUE (parser.parseChunk (wireLine (line)));

        auto smoothed = parser.getFilteredSample();
        EXPECT_EQ (smoothed[kTimeStampField], i == 0 ? 1000.0f : 1000.0f * static_cast<float> (i)) << "the previous line's time";
        smoothed[kTimeStampField] = expected[kTimeStampField];
        EXPECT_EQ (smoothed, expected);
    }
}

TEST_F (TrackerLineParserTest, RateIsNominalForTenSamplesThenFollowsTheDeviceClock)
{
    // Time stamps 1 us apart for the first ten samples would mean 1 MHz; the
    // estimate ignores them. From the 11th sample on it is one million over
    // the time between the two samples before.
    const double stamps[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 5010, 15010, 25010, 35010 };
    const float rates[] = { 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 1.0e6f, 200, 100, 100 };

    for (std::size_t i = 0; i < std::size (stamps); ++i)
    {
        SCOPED_TRACE (i + 1);
        EXPECT_TRUE (feed (restLine (stamps[i])));
        EXPECT_FLOAT_EQ (parser.getSampleRateHz(), rates[i]);
    }
}

TEST_F (TrackerLineParserTest, ASpeedAbove2000DegreesPerSecondIsUndone)
{
    // One gyroscope-only step (no accelerometer, no magnetometer) from the
    // start turns by 2 atan (0.005 |g|); at the nominal 100 Hz a turn of
    // 0.3 rad is 30 rad/s and stands, 0.4 rad is 40 rad/s and is undone.
    const struct
    {
        double turnRadians;
        bool accepted;
    } cases[] = { { 0.3, true }, { 0.4, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.turnRadians);
        filterQuaternion = {};
        rotationSpeed = 0.0;
        TrackerLineParser fresh;

        const auto wireDegreesPerSecond = std::tan (c.turnRadians / 2.0) / 0.005 * kDegreesPerRadian;
        EXPECT_EQ (fresh.parseChunk (wireLine ({ 0, 0, 0, 0, wireDegreesPerSecond, 0, 0, 0, 0, 0 })), c.accepted);

        EXPECT_EQ (fresh.getSampleCounter(), 1u);
        EXPECT_EQ (filterQuaternion.w == 1.0f && filterQuaternion.x == 0.0f, ! c.accepted);
        EXPECT_NEAR (rotationSpeed, c.turnRadians * 100.0 / 5.0, 1.0e-4) << "a rejected step still counts in the average";
    }
}

TEST_F (TrackerLineParserTest, EqualTimeStampsRejectTheNextStepButKeepTheSpeedFinite)
{
    // Samples 13 and 14 carry the same time stamp, so sample 15 is measured at
    // an infinite rate. Whether it turns (inf) or not (0 * inf), the step is
    // undone and the average speed stays what it was.
    const struct
    {
        const char* name;
        double gyroscopeX;
    } cases[] = { { "turning", 20.0 }, { "still", 0.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        filterQuaternion = {};
        TrackerLineParser fresh;

        for (int i = 1; i <= 12; ++i)
            EXPECT_TRUE (fresh.parseChunk (wireLine (restLine (10000.0 * i))));

        auto line = restLine (130000.0);
        line[4] = c.gyroscopeX;
        EXPECT_TRUE (fresh.parseChunk (wireLine (line)));
        EXPECT_TRUE (fresh.parseChunk (wireLine (line))) << "the median still holds the gyroscope back";

        const auto before = filterQuaternion;
        const auto speedBefore = rotationSpeed;
        line[0] = 150000.0;
        EXPECT_FALSE (fresh.parseChunk (wireLine (line)));
        EXPECT_TRUE (std::isinf (fresh.getSampleRateHz()));
        EXPECT_EQ (filterQuaternion.w, before.w);
        EXPECT_EQ (filterQuaternion.x, before.x);
        EXPECT_EQ (rotationSpeed, speedBefore);

        // The next sample is measured normally again.
        line[0] = 160000.0;
        EXPECT_TRUE (fresh.parseChunk (wireLine (line)));
        EXPECT_TRUE (std::isfinite (rotationSpeed));
    }
}

TEST_F (TrackerLineParserTest, NonFiniteStepsNeverReachTheFilterState)
{
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE (feed (restLine (10000.0 * i)));

    const auto good = filterQuaternion;

    // A zero radius (a damaged settings file) makes the correction infinite.
    auto broken = magnetometerCalibration.load();
    broken.radii.x() = 0.0f;
    magnetometerCalibration.store (broken);
    EXPECT_FALSE (feed (restLine (40000.0)));
    EXPECT_TRUE (filterQuaternion.isFinite());
    EXPECT_EQ (filterQuaternion.w, good.w);
    EXPECT_TRUE (std::isfinite (rotationSpeed));

    // A value beyond the float range, past the median on two samples.
    magnetometerCalibration.store (MagnetometerCalibration {});
    auto overflowing = restLine (50000.0);
    overflowing[5] = 1.0e39;
    EXPECT_TRUE (feed (overflowing)) << "one sample is held back by the median";
    overflowing[0] = 60000.0;
    EXPECT_FALSE (feed (overflowing));
    EXPECT_TRUE (filterQuaternion.isFinite());
    EXPECT_TRUE (std::isfinite (rotationSpeed));

    // Once the input is sane again the filter carries on.
    EXPECT_FALSE (feed (restLine (70000.0))) << "the median still holds one overflowing sample";
    EXPECT_TRUE (feed (restLine (80000.0)));
    EXPECT_TRUE (filterQuaternion.isFinite());
    EXPECT_EQ (parser.getSampleCounter(), 8u);
}

TEST_F (TrackerLineParserTest, CapturesExactly3000SmoothedRawMagnetometerSamples)
{
    // The capture takes the magnetometer before the correction.
    MagnetometerCalibration calibration;
    calibration.offset = Eigen::Vector3f (-300.0f, 200.0f, -100.0f);
    calibration.radii = Eigen::Vector3f (400.0f, 400.0f, 400.0f);
    magnetometerCalibration.store (calibration);

    magnetometerCapture.collecting = true;

    for (std::uint32_t i = 1; i <= kCalibrationSampleCount; ++i)
        EXPECT_TRUE (parser.parseChunk (wireLine ({ 10000.0 * i, 0, 0, -1000, 0, 0, 0, 320, -200, 100 })));

    EXPECT_EQ (magnetometerCapture.sampleCount.load(), kCalibrationSampleCount);
    EXPECT_TRUE (magnetometerCapture.collecting.load());
    EXPECT_EQ (magnetometerCapture.samples.col (kCalibrationSampleCount - 1), Eigen::Vector3f (320.0f, -200.0f, 100.0f));

    EXPECT_TRUE (parser.parseChunk (wireLine ({ 1.0e8, 0, 0, -1000, 0, 0, 0, 320, -200, 100 })));
    EXPECT_FALSE (magnetometerCapture.collecting.load());
    EXPECT_EQ (magnetometerCapture.sampleCount.load(), kCalibrationSampleCount);
}

TEST_F (TrackerLineParserTest, LogsTheSmoothedSampleWithTheHostReceiveTime)
{
    EXPECT_TRUE (feed (restLine (10000.0)));
    EXPECT_EQ (measurementLog.sampleCount, 0u) << "the log is not active";

    measurementLog.active = true;
    clock.setMilliseconds (100001234.5);
    EXPECT_TRUE (feed ({ 20000, 10, -20, -990, 1, 2, 3, 310, -5, 7 }));
    ASSERT_EQ (measurementLog.sampleCount, 1u);
    EXPECT_EQ (parser.getLastSampleTimeMs(), 100001234.5);

    const auto& smoothed = parser.getFilteredSample();
    EXPECT_EQ (measurementLog.samples (0, 0), 1234500.0f) << "host time in microseconds, modulo 10^11";

    for (std::size_t field = 1; field < kTrackerFieldCount; ++field)
        EXPECT_EQ (measurementLog.samples (static_cast<Eigen::Index> (field), 0), smoothed[field]) << field;

    // A read without a complete line decodes nothing and logs nothing.
    EXPECT_FALSE (parser.parseChunk ("30000,1,2"));
    EXPECT_EQ (measurementLog.sampleCount, 1u);
    EXPECT_EQ (parser.getSampleCounter(), 2u);
}
