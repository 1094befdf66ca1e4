#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/*  A test signal in which every sample tells where it belongs: its value is
    a hash of the channel and the sample's index since the device started, so
    a sample lost, repeated, moved or taken from the other channel shows as a
    wrong value. The values lie on the 16-bit grid, within +-0.5, where a
    16-bit WAV file holds them exactly: a sample read back from the file is
    the sample played.

    tests/audio/check_wav_pattern.py computes the same values; change both
    together.
*/

/** The sample as a 16-bit PCM value, -16384 to 16383. */
inline int patternPcm16 (int channel, juce::int64 index) noexcept
{
    const auto mixed = static_cast<std::uint64_t> (index) * 2654435761u + static_cast<std::uint64_t> (channel) * 40503u;
    return static_cast<int> ((mixed >> 7) & 0x7fff) - 16384;
}

/** The sample as the device delivers it. */
inline float patternSample (int channel, juce::int64 index) noexcept
{
    return static_cast<float> (patternPcm16 (channel, index)) / 32768.0f;
}
