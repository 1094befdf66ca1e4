#pragma once

#include "audio/AudioRecords.h"
#include "demo/SyntheticRoom.h"

#include <vector>

/** The next kCaptureLength samples of a simulated signal, as the recorder
    stores them: floats widened to double, one row per input channel. */
[[nodiscard]] inline CaptureMatrix captureOf (SimulatedSignal& signal)
{
    std::vector<float> left ((size_t) kCaptureLength), right ((size_t) kCaptureLength);
    float* channels[] = { left.data(), right.data() };
    signal.render (channels, 2, kCaptureLength);

    CaptureMatrix capture (2, kCaptureLength);

    for (int column = 0; column < kCaptureLength; ++column)
    {
        capture (0, column) = left[(size_t) column];
        capture (1, column) = right[(size_t) column];
    }

    return capture;
}

/** Plays a signal on for some samples without keeping them. */
inline void skipSamples (SimulatedSignal& signal, int count)
{
    std::vector<float> left ((size_t) count), right ((size_t) count);
    float* channels[] = { left.data(), right.data() };
    signal.render (channels, 2, count);
}
