#include "calibration/TrackerSettings.h"
#include "tracker/HeadOrientation.h"
#include "tracker/OrientationFilter.h"
#include "tracker/SensorStores.h"
#include "tracker/TrackerClock.h"
#include "tracker/TrackerLineParser.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Arbitrary serial traffic, cut into reads of arbitrary sizes as the poller
// hands them over, through the whole tracker chain: framing, scaling and
// smoothing, the calibration capture and the measurement log, the
// magnetometer correction (a real one or arbitrary numbers, zero and
// non-finite radii included), the filter step with its speed check, the head
// angles, and now and then a heading reset.
//
// Whatever arrives, the process-wide filter state must stay a finite
// quaternion of about unit length (the fast inverse square root leaves it
// within 0.2 % of one), since nothing ever resets it; the head angles must
// stay finite, and the capture and the log within their capacity.

namespace
{
[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "invariant broken: %s\n", what);
    std::abort();
}

[[nodiscard]] MagnetometerCalibration calibrationFrom (FuzzedDataProvider& input)
{
    switch (input.ConsumeIntegralInRange (0, 2))
    {
        case 0:
            return MagnetometerCalibration {};
        case 1:
            return defaultMagnetometerCalibration();
        default:
            break;
    }

    MagnetometerCalibration calibration;

    for (int i = 0; i < 3; ++i)
        calibration.offset[i] = input.ConsumeFloatingPoint<float>();

    for (int i = 0; i < 3; ++i)
        calibration.radii[i] = input.ConsumeFloatingPoint<float>();

    for (int i = 0; i < 9; ++i)
        calibration.transform.data()[i] = input.ConsumeFloatingPoint<float>();

    return calibration;
}

void checkInvariants (const HeadOrientation& head)
{
    const auto& q = filterQuaternion;

    if (! q.isFinite())
        fail ("the filter quaternion is not finite");

    const auto length = std::sqrt (q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);

    if (! (std::abs (length - 1.0f) < 0.01f))
        fail ("the filter quaternion is not of unit length");

    const auto& angles = head.getAngles();

    if (! (std::isfinite (angles.aboutY) && std::isfinite (angles.aboutX) && std::isfinite (angles.heading)))
        fail ("a head angle is not finite");

    if (! std::isfinite (rotationSpeed))
        fail ("the rotation speed is not finite");

    if (magnetometerCapture.sampleCount.load() > kCalibrationSampleCount)
        fail ("the capture holds more than a run");

    if (measurementLog.sampleCount > kMeasurementLogCapacity)
        fail ("the log holds more than its capacity");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input (data, size);

    // Every input starts from the state of a fresh process.
    filterQuaternion = {};
    filterGain = input.ConsumeBool() ? 5.0f : 0.6f;
    rotationSpeed = 0.0;
    magnetometerCalibration.store (calibrationFrom (input));
    magnetometerCapture.sampleCount = 0;
    magnetometerCapture.collecting = true;
    measurementLog.sampleCount = 0;
    measurementLog.active = true;

    ManualTrackerClock clock (input.ConsumeFloatingPoint<double>());
    const ScopedTrackerClock clockScope (clock);

    TrackerLineParser parser;
    HeadOrientation head;

    while (input.remaining_bytes() > 0)
    {
        const auto action = input.ConsumeIntegral<std::uint8_t>();

        if (action == 0xff)
            head.resetHeading();

        const auto length = input.ConsumeIntegralInRange<std::size_t> (0, 2048); // one serial read at most
        const auto chunk = input.ConsumeBytesAsString (length);

        if (parser.parseChunk (chunk))
            head.acceptFilterStep();

        clock.advance (10.0);
        checkInvariants (head);
    }

    return 0;
}
