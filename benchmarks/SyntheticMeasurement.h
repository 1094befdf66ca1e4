#pragma once

#include "tracker/SensorStores.h"

#include <juce_core/juce_core.h>

#include <cstdint>

/*  Stand-ins for what a 15-minute HRTF measurement leaves behind, for the
    benchmarks of the log writer and of the packaging: deterministic, and
    shaped like the real thing where that changes the cost (number lengths in
    the log, how well the recording deflates).
*/

/** Tracker samples in a 15-minute measurement at 100 per second. */
constexpr std::uint32_t kMeasurementSampleCount = 90000;

/** Fills columns 0 to count - 1 of the log as the line parser would while the
    head turns slowly: host times in microseconds, accelerometer in g,
    gyroscope in radians per second, raw magnetometer, each with sensor noise;
    then sets sampleCount to count. */
void fillSyntheticMeasurementLog (MeasurementLog& log, std::uint32_t count);

/** A whole 15-minute log, filled once on first use and shared by the
    benchmarks that only read it. */
const MeasurementLog& sharedSyntheticMeasurementLog();

/** Writes what the in-ear microphones record while the loudspeaker plays its
    repeating sine sweep and the head turns: a 48 kHz 16-bit stereo WAV of the
    given length, the ears differing in level, delay and colour as the head
    turns, over room and microphone noise. Returns false if it could not be
    written. */
bool writeSyntheticRecording (const juce::File& file, double seconds);
