#pragma once

#include "tracker/OrientationMaths.h"

/*  Madgwick's gradient-descent attitude filter, in the single-precision form of
    its published reference implementation: MARG form with an IMU-only
    fallback, every normalisation by the fast inverse square root.

    The filter has one state for the whole process, kept in the records below
    (defined with the tracker's other process-wide records in
    TrackerRecords.cpp). It is never reset, also not when the tracker is
    reconnected, so the head keeps its orientation across a lost connection.

    Message thread only: the line parser steps the filter from the poller's
    timer, and nothing else touches this state. A replay of logged samples
    runs the same steps on a state of its own (the overloads at the end).
*/

/** The filter's orientation estimate, (1, 0, 0, 0) at start. Changed only by
    filterUpdate() and put back by the line parser when it rejects a step. */
extern Quaternion filterQuaternion;

/** The filter gain beta: 5.0 at start for fast convergence, lowered to 0.6 by
    the poller once the tracker has streamed for 5 seconds. */
extern float filterGain;

/** The integration rate: every step integrates over 1 / filterRateHz seconds,
    whatever the real sample interval. */
extern const float filterRateHz;

/** Approximate 1 / sqrt(x) for a positive x: the bit-level first guess and one
    Newton step, as in the reference implementation. fastInverseSqrt (4.0f) is
    0.4991536f, so a normalised vector is only about 0.2 % short of unit length. */
[[nodiscard]] float fastInverseSqrt (float x) noexcept;

/** One filter step from the gyroscope (radians per second, body frame), the
    accelerometer (pointing up at rest; any unit) and the magnetometer (any
    unit). An all-zero magnetometer falls back to filterUpdateImu(); an all-zero
    accelerometer integrates the gyroscope alone. Updates filterQuaternion. */
void filterUpdate (float gx, float gy, float gz, float ax, float ay, float az, float mx, float my, float mz) noexcept;

/** One filter step without magnetometer; the heading then drifts with the
    gyroscope. Updates filterQuaternion. */
void filterUpdateImu (float gx, float gy, float gz, float ax, float ay, float az) noexcept;

/** The same steps on a state of the caller's own, with the given gain: what
    the process-wide functions above do to filterQuaternion with filterGain,
    bit for bit. For replaying logged samples without moving the live head.
    Change only the quaternion given; any thread. */
void filterUpdate (Quaternion& quaternion, float gain,
                   float gx, float gy, float gz, float ax, float ay, float az, float mx, float my, float mz) noexcept;
void filterUpdateImu (Quaternion& quaternion, float gain, float gx, float gy, float gz, float ax, float ay, float az) noexcept;
