#pragma once

#include "tracker/OrientationFilter.h"
#include "tracker/SensorStores.h"
#include "tracker/TrackerClock.h"
#include "tracker/TrackerLineParser.h"

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <string>

/** Gives a test the head tracker's process-wide state as it is at start-up
    (identity filter, gain 5, identity calibration, idle capture and log) and a
    manual clock, and puts everything back afterwards, so tests may run in any
    order in one process. */
class TrackerStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        filterQuaternion = {};
        filterGain = 5.0f;
        rotationSpeed = 0.0;
        magnetometerCalibration.store (MagnetometerCalibration {});
        magnetometerCapture.sampleCount = 0;
        magnetometerCapture.collecting = false;
        magnetometerCapture.fitDone = false;
        measurementLog.sampleCount = 0;
        measurementLog.active = false;
    }

    void TearDown() override
    {
        filterQuaternion = savedQuaternion;
        filterGain = savedGain;
        rotationSpeed = savedRotationSpeed;
        magnetometerCalibration.store (savedCalibration);
        magnetometerCapture.sampleCount = savedCaptureCount;
        magnetometerCapture.collecting = savedCollecting;
        magnetometerCapture.fitDone = savedFitDone;
        measurementLog.sampleCount = savedLogCount;
        measurementLog.active = savedLogActive;
    }

    ManualTrackerClock clock { 1000.0 };
    ScopedTrackerClock clockScope { clock };

private:
    const Quaternion savedQuaternion = filterQuaternion;
    const float savedGain = filterGain;
    const double savedRotationSpeed = rotationSpeed;
    const MagnetometerCalibration savedCalibration = magnetometerCalibration.load();
    const std::uint32_t savedCaptureCount = magnetometerCapture.sampleCount;
    const bool savedCollecting = magnetometerCapture.collecting;
    const bool savedFitDone = magnetometerCapture.fitDone;
    const std::uint32_t savedLogCount = measurementLog.sampleCount;
    const bool savedLogActive = measurementLog.active;
};

/** The ten numbers of one tracker line, as sent. */
using Values = std::array<double, 10>;

/** One tracker line as the device sends it: ten numbers, each followed by a
    comma, then "\r\n". Numbers are written in their shortest exact form,
    whatever the locale. */
inline std::string wireLine (const Values& values, const char* lineBreak = "\r\n")
{
    std::string line;

    for (const auto value : values)
    {
        char text[32];
        const auto result = std::to_chars (std::begin (text), std::end (text), value);
        line.append (text, result.ptr);
        line += ',';
    }

    return line + lineBreak;
}
