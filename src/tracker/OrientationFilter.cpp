#include "tracker/OrientationFilter.h"

#include <cmath>
#include <cstdint>
#include <cstring>

// The arithmetic below keeps the reference implementation's operation order
// term by term, so its results can be compared bit for bit; this file is
// built without floating-point contraction (see CMakeLists.txt) so that no
// compiler fuses a product and a sum into one differently rounded step.

float fastInverseSqrt (float x) noexcept
{
    const auto halfX = 0.5f * x;

    std::int32_t i;
    std::memcpy (&i, &x, sizeof (i));
    i = 0x5f3759df - (i >> 1);

    float y;
    std::memcpy (&y, &i, sizeof (y));
    return y * (1.5f - (halfX * y * y));
}

namespace
{
/** The quaternion's rate of change during one step. */
struct QuaternionRate
{
    float w, x, y, z;
};

/** Rate of change from the gyroscope alone: 0.5 q * (0, g). */
QuaternionRate gyroscopeRate (float q0, float q1, float q2, float q3, float gx, float gy, float gz) noexcept
{
    return { 0.5f * (-q1 * gx - q2 * gy - q3 * gz),
             0.5f * (q0 * gx + q2 * gz - q3 * gy),
             0.5f * (q0 * gy - q1 * gz + q3 * gx),
             0.5f * (q0 * gz + q1 * gy - q2 * gx) };
}

/** Steps the rate down the normalised gradient s, as far as the gain says. */
void descendGradient (QuaternionRate& rate, float gain, float s0, float s1, float s2, float s3) noexcept
{
    const auto recipNorm = fastInverseSqrt (s0 * s0 + s1 * s1 + s2 * s2 + s3 * s3);
    s0 *= recipNorm;
    s1 *= recipNorm;
    s2 *= recipNorm;
    s3 *= recipNorm;

    rate.w -= gain * s0;
    rate.x -= gain * s1;
    rate.y -= gain * s2;
    rate.z -= gain * s3;
}

void integrateAndNormalise (Quaternion& quaternion, float q0, float q1, float q2, float q3, const QuaternionRate& rate) noexcept
{
    q0 += rate.w * (1.0f / filterRateHz);
    q1 += rate.x * (1.0f / filterRateHz);
    q2 += rate.y * (1.0f / filterRateHz);
    q3 += rate.z * (1.0f / filterRateHz);

    const auto recipNorm = fastInverseSqrt (q0 * q0 + q1 * q1 + q2 * q2 + q3 * q3);
    quaternion = { q0 * recipNorm, q1 * recipNorm, q2 * recipNorm, q3 * recipNorm };
}
} // namespace

void filterUpdate (float gx, float gy, float gz, float ax, float ay, float az, float mx, float my, float mz) noexcept
{
    filterUpdate (filterQuaternion, filterGain, gx, gy, gz, ax, ay, az, mx, my, mz);
}

void filterUpdateImu (float gx, float gy, float gz, float ax, float ay, float az) noexcept
{
    filterUpdateImu (filterQuaternion, filterGain, gx, gy, gz, ax, ay, az);
}

void filterUpdate (Quaternion& quaternion, float gain,
                   float gx, float gy, float gz, float ax, float ay, float az, float mx, float my, float mz) noexcept
{
    // A zero magnetometer cannot be normalised; the reference falls back to the
    // IMU step rather than feeding NaN into the gradient.
    if (mx == 0.0f && my == 0.0f && mz == 0.0f)
    {
        filterUpdateImu (quaternion, gain, gx, gy, gz, ax, ay, az);
        return;
    }

    const auto q0 = quaternion.w;
    const auto q1 = quaternion.x;
    const auto q2 = quaternion.y;
    const auto q3 = quaternion.z;

    auto rate = gyroscopeRate (q0, q1, q2, q3, gx, gy, gz);

    if (! (ax == 0.0f && ay == 0.0f && az == 0.0f))
    {
        auto recipNorm = fastInverseSqrt (ax * ax + ay * ay + az * az);
        ax *= recipNorm;
        ay *= recipNorm;
        az *= recipNorm;

        recipNorm = fastInverseSqrt (mx * mx + my * my + mz * mz);
        mx *= recipNorm;
        my *= recipNorm;
        mz *= recipNorm;

        const auto twoQ0Mx = 2.0f * q0 * mx;
        const auto twoQ0My = 2.0f * q0 * my;
        const auto twoQ0Mz = 2.0f * q0 * mz;
        const auto twoQ1Mx = 2.0f * q1 * mx;
        const auto twoQ0 = 2.0f * q0;
        const auto twoQ1 = 2.0f * q1;
        const auto twoQ2 = 2.0f * q2;
        const auto twoQ3 = 2.0f * q3;
        const auto twoQ0Q2 = 2.0f * q0 * q2;
        const auto twoQ2Q3 = 2.0f * q2 * q3;
        const auto q0q0 = q0 * q0;
        const auto q0q1 = q0 * q1;
        const auto q0q2 = q0 * q2;
        const auto q0q3 = q0 * q3;
        const auto q1q1 = q1 * q1;
        const auto q1q2 = q1 * q2;
        const auto q1q3 = q1 * q3;
        const auto q2q2 = q2 * q2;
        const auto q2q3 = q2 * q3;
        const auto q3q3 = q3 * q3;

        // The earth's field seen from the current estimate, reduced to its
        // horizontal length (twoBx) and vertical part (twoBz): the reference
        // direction the measured field is compared with. As in the reference
        // implementation, twoBx is the plain horizontal length, not twice it.
        const auto hx = mx * q0q0 - twoQ0My * q3 + twoQ0Mz * q2 + mx * q1q1 + twoQ1 * my * q2 + twoQ1 * mz * q3 - mx * q2q2 - mx * q3q3;
        const auto hy = twoQ0Mx * q3 + my * q0q0 - twoQ0Mz * q1 + twoQ1Mx * q2 - my * q1q1 + my * q2q2 + twoQ2 * mz * q3 - my * q3q3;
        const auto twoBx = std::sqrt (hx * hx + hy * hy);
        const auto twoBz = -twoQ0Mx * q2 + twoQ0My * q1 + mz * q0q0 + twoQ1Mx * q3 - mz * q1q1 + twoQ2 * my * q3 - mz * q2q2 + mz * q3q3;
        const auto fourBx = 2.0f * twoBx;
        const auto fourBz = 2.0f * twoBz;

        // Residuals of gravity (g) and field (f) against the measurements.
        const auto g1 = 2.0f * q1q3 - twoQ0Q2 - ax;
        const auto g2 = 2.0f * q0q1 + twoQ2Q3 - ay;
        const auto g3 = 1.0f - 2.0f * q1q1 - 2.0f * q2q2 - az;
        const auto f1 = twoBx * (0.5f - q2q2 - q3q3) + twoBz * (q1q3 - q0q2) - mx;
        const auto f2 = twoBx * (q1q2 - q0q3) + twoBz * (q0q1 + q2q3) - my;
        const auto f3 = twoBx * (q0q2 + q1q3) + twoBz * (0.5f - q1q1 - q2q2) - mz;

        // Gradient of the squared residual (Jacobian transposed times residual).
        const auto s0 = -twoQ2 * g1 + twoQ1 * g2 - twoBz * q2 * f1 + (-twoBx * q3 + twoBz * q1) * f2 + twoBx * q2 * f3;
        const auto s1 = twoQ3 * g1 + twoQ0 * g2 - 4.0f * q1 * g3 + twoBz * q3 * f1 + (twoBx * q2 + twoBz * q0) * f2 + (twoBx * q3 - fourBz * q1) * f3;
        const auto s2 = -twoQ0 * g1 + twoQ3 * g2 - 4.0f * q2 * g3 + (-fourBx * q2 - twoBz * q0) * f1 + (twoBx * q1 + twoBz * q3) * f2 + (twoBx * q0 - fourBz * q2) * f3;
        const auto s3 = twoQ1 * g1 + twoQ2 * g2 + (-fourBx * q3 + twoBz * q1) * f1 + (-twoBx * q0 + twoBz * q2) * f2 + twoBx * q1 * f3;

        descendGradient (rate, gain, s0, s1, s2, s3);
    }

    integrateAndNormalise (quaternion, q0, q1, q2, q3, rate);
}

void filterUpdateImu (Quaternion& quaternion, float gain, float gx, float gy, float gz, float ax, float ay, float az) noexcept
{
    const auto q0 = quaternion.w;
    const auto q1 = quaternion.x;
    const auto q2 = quaternion.y;
    const auto q3 = quaternion.z;

    auto rate = gyroscopeRate (q0, q1, q2, q3, gx, gy, gz);

    if (! (ax == 0.0f && ay == 0.0f && az == 0.0f))
    {
        const auto recipNorm = fastInverseSqrt (ax * ax + ay * ay + az * az);
        ax *= recipNorm;
        ay *= recipNorm;
        az *= recipNorm;

        const auto twoQ0 = 2.0f * q0;
        const auto twoQ1 = 2.0f * q1;
        const auto twoQ2 = 2.0f * q2;
        const auto twoQ3 = 2.0f * q3;
        const auto fourQ0 = 4.0f * q0;
        const auto fourQ1 = 4.0f * q1;
        const auto fourQ2 = 4.0f * q2;
        const auto eightQ1 = 8.0f * q1;
        const auto eightQ2 = 8.0f * q2;
        const auto q0q0 = q0 * q0;
        const auto q1q1 = q1 * q1;
        const auto q2q2 = q2 * q2;
        const auto q3q3 = q3 * q3;

        const auto s0 = fourQ0 * q2q2 + twoQ2 * ax + fourQ0 * q1q1 - twoQ1 * ay;
        const auto s1 = fourQ1 * q3q3 - twoQ3 * ax + 4.0f * q0q0 * q1 - twoQ0 * ay - fourQ1 + eightQ1 * q1q1 + eightQ1 * q2q2 + fourQ1 * az;
        const auto s2 = 4.0f * q0q0 * q2 + twoQ0 * ax + fourQ2 * q3q3 - twoQ3 * ay - fourQ2 + eightQ2 * q1q1 + eightQ2 * q2q2 + fourQ2 * az;
        const auto s3 = 4.0f * q1q1 * q3 - twoQ1 * ax + 4.0f * q2q2 * q3 - twoQ2 * ay;

        descendGradient (rate, gain, s0, s1, s2, s3);
    }

    integrateAndNormalise (quaternion, q0, q1, q2, q3, rate);
}
