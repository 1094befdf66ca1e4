#pragma once

#include <array>
#include <cstddef>

/** Number of values the tracker sends per line. */
constexpr std::size_t kTrackerFieldCount = 10;

/** Where each sensor starts in a TrackerSample (x, y, z follow in order). */
constexpr std::size_t kTimeStampField = 0;
constexpr std::size_t kAccelerometerField = 1;
constexpr std::size_t kGyroscopeField = 4;
constexpr std::size_t kMagnetometerField = 7;

/** The ten values of one tracker line, in the line's field order: the device
    time stamp in microseconds, then accelerometer, gyroscope and magnetometer
    x, y, z.

    Fresh from the wire the values are as sent. After the line parser's scaling
    the accelerometer is in g, the gyroscope in radians per second, and the
    magnetometer stays in raw sensor units; see TrackerLineParser for the signs.

    A plain value: copy it freely. */
struct TrackerSample
{
    std::array<float, kTrackerFieldCount> values {};

    [[nodiscard]] float& operator[] (std::size_t field) noexcept { return values[field]; }
    [[nodiscard]] float operator[] (std::size_t field) const noexcept { return values[field]; }

    [[nodiscard]] bool operator== (const TrackerSample& other) const noexcept { return values == other.values; }
    [[nodiscard]] bool operator!= (const TrackerSample& other) const noexcept { return values != other.values; }
};
