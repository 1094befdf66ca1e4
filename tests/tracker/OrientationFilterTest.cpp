#include "TrackerTestSupport.h"

#include "tracker/OrientationFilter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using OrientationFilter = TrackerStateTest;

// Reference values given to seven decimals, compared in double so that
// the literal is not first rounded to a float.
constexpr double kLastDigit = 5.0e-8;

void expectQuaternionNear (const Quaternion& actual, const Quaternion& expected, float tolerance)
{
    EXPECT_NEAR (actual.w, expected.w, tolerance);
    EXPECT_NEAR (actual.x, expected.x, tolerance);
    EXPECT_NEAR (actual.y, expected.y, tolerance);
    EXPECT_NEAR (actual.z, expected.z, tolerance);
}

[[nodiscard]] bool bitwiseEqual (const Quaternion& a, const Quaternion& b)
{
    return std::memcmp (&a, &b, sizeof (Quaternion)) == 0;
}
} // namespace

TEST (FastInverseSqrt, TakesExactlyOneNewtonStep)
{
    // One step from the magic first guess; a second would give 0.4999980 and
    // 0.9999957, a true square root 0.5 and 1.
    EXPECT_NEAR (fastInverseSqrt (4.0f), 0.4991536, kLastDigit);
    EXPECT_NEAR (fastInverseSqrt (1.0f), 0.9983072, kLastDigit);
    EXPECT_NEAR (fastInverseSqrt (1.0e6f), 0.001f, 0.001f * 0.002f);
}

TEST_F (OrientationFilter, OneStepMatchesTheReferenceResults)
{
    const struct
    {
        const char* name;
        float gain;
        float mx, my, mz;
        Quaternion expected;
    } cases[] = {
        { "MARG, start-up gain", 5.0f, 0.3f, 0.1f, -0.5f, { 0.997089f, 0.036944f, -0.032531f, -0.011216f } },
        { "MARG, running gain", 0.6f, 0.3f, 0.1f, -0.5f, { 0.998285f, 0.004878f, -0.004787f, -0.000030f } },
        { "no magnetometer", 5.0f, 0.0f, 0.0f, 0.0f, { 0.997075f, 0.045080f, -0.023288f, 0.001496f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        filterQuaternion = {};
        filterGain = c.gain;
        filterUpdate (0.1f, -0.2f, 0.3f, 0.1f, 0.2f, 0.97f, c.mx, c.my, c.mz);
        expectQuaternionNear (filterQuaternion, c.expected, 1.5e-6f);
    }
}

TEST_F (OrientationFilter, ZeroMagnetometerIsExactlyTheImuStep)
{
    filterQuaternion = { 0.9f, 0.1f, -0.3f, 0.2f };
    filterUpdate (0.4f, 0.1f, -0.7f, 0.2f, -0.1f, 0.9f, 0.0f, 0.0f, 0.0f);
    const auto viaMarg = filterQuaternion;

    filterQuaternion = { 0.9f, 0.1f, -0.3f, 0.2f };
    filterUpdateImu (0.4f, 0.1f, -0.7f, 0.2f, -0.1f, 0.9f);

    EXPECT_TRUE (bitwiseEqual (viaMarg, filterQuaternion));
}

TEST_F (OrientationFilter, AtRestOnlyTheApproximateNormalisationActs)
{
    // Level, facing the field, not turning: the gradient is zero, so only the
    // normalisation by 0.9983072 (not 1) changes the quaternion's length.
    filterUpdate (0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_NEAR (filterQuaternion.w, 0.9983072, kLastDigit);
    EXPECT_EQ (filterQuaternion.x, 0.0f);
    EXPECT_EQ (filterQuaternion.y, 0.0f);
    EXPECT_EQ (filterQuaternion.z, 0.0f);

    for (int step = 0; step < 200; ++step)
        filterUpdate (0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f);

    EXPECT_NEAR (filterQuaternion.w, 0.9983124, kLastDigit);
}

TEST_F (OrientationFilter, ZeroAccelerometerIntegratesTheGyroscopeAlone)
{
    // (1, 0, 0, 0.005) before the normalisation, whatever the magnetometer says.
    for (const auto mx : { 0.0f, 0.7f })
    {
        SCOPED_TRACE (mx);
        filterQuaternion = {};
        filterUpdate (0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, mx, 0.0f, 0.0f);
        EXPECT_NEAR (filterQuaternion.w, 0.9982952, kLastDigit);
        EXPECT_EQ (filterQuaternion.x, 0.0f);
        EXPECT_EQ (filterQuaternion.y, 0.0f);
        EXPECT_NEAR (filterQuaternion.z, 0.0049915, kLastDigit);
    }
}

TEST_F (OrientationFilter, ConvergesToTheOrientationTheSensorsDescribe)
{
    // Sensor readings of a body turned 30 degrees about the vertical and 20
    // degrees about its own x axis: gravity and field seen in the body frame.
    const Eigen::Quaternionf truth = Eigen::AngleAxisf (0.5235988f, Eigen::Vector3f::UnitZ())
        * Eigen::AngleAxisf (0.3490659f, Eigen::Vector3f::UnitX());
    const Eigen::Vector3f up = truth.conjugate() * Eigen::Vector3f::UnitZ();
    const Eigen::Vector3f field = truth.conjugate() * Eigen::Vector3f (0.6f, 0.0f, -0.8f);

    filterGain = 0.6f;

    for (int step = 0; step < 3000; ++step)
        filterUpdate (0.0f, 0.0f, 0.0f, up.x(), up.y(), up.z(), field.x(), field.y(), field.z());

    const auto estimate = filterQuaternion.toEigen().normalized();
    EXPECT_LT (estimate.angularDistance (truth), 0.01f);
}

TEST_F (OrientationFilter, AStateOfItsOwnStepsLikeTheLiveOneAndLeavesItAlone)
{
    // A replay steps a quaternion of its own; it must take exactly the live
    // steps, with its own gain, and never move the head the user sees.
    const Quaternion start { 0.9f, 0.1f, -0.3f, 0.2f };
    const Quaternion live { 0.5f, 0.5f, 0.5f, 0.5f };

    for (const auto& field : { Eigen::Vector3f (0.3f, 0.1f, -0.5f), Eigen::Vector3f::Zero().eval() })
    {
        SCOPED_TRACE (field.x());
        filterQuaternion = start;
        filterGain = 0.6f;
        filterUpdate (0.4f, 0.1f, -0.7f, 0.2f, -0.1f, 0.9f, field.x(), field.y(), field.z());
        const auto expected = filterQuaternion;

        filterQuaternion = live;
        filterGain = 5.0f;
        auto own = start;
        filterUpdate (own, 0.6f, 0.4f, 0.1f, -0.7f, 0.2f, -0.1f, 0.9f, field.x(), field.y(), field.z());

        EXPECT_TRUE (bitwiseEqual (own, expected));
        EXPECT_TRUE (bitwiseEqual (filterQuaternion, live));
    }
}
