#!/usr/bin/env python3
"""Checks a recording of the audio tests' pattern signal with Python's own
wave module, a reader that shares no code with the app.

usage: check_wav_pattern.py <file.wav> <fewest frames> <most frames>

Passes (exit 0) when the file is 16-bit stereo PCM at 48000 Hz, holds between
the fewest and the most frames, and every frame is the pattern's frame of the
same index (see AudioTestPattern.h). Prints what it found either way.
"""
import sys
import wave
from array import array


def pattern_pcm16(channel, index):
    mixed = (index * 2654435761 + channel * 40503) & 0xFFFFFFFFFFFFFFFF
    return ((mixed >> 7) & 0x7FFF) - 16384


def main():
    path, fewest, most = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])

    with wave.open(path, "rb") as wav:
        channels, width, rate, frames = wav.getnchannels(), wav.getsampwidth(), wav.getframerate(), wav.getnframes()
        print(f"{path}: {channels} channels, {8 * width} bits, {rate} Hz, {frames} frames")

        if (channels, width, rate) != (2, 2, 48000):
            print("not 16-bit stereo at 48000 Hz")
            return 1

        if not fewest <= frames <= most:
            print(f"expected {fewest} to {most} frames")
            return 1

        index = 0
        while index < frames:
            samples = array("h")
            samples.frombytes(wav.readframes(min(65536, frames - index)))
            if sys.byteorder == "big":
                samples.byteswap()
            if len(samples) == 0:
                print(f"the data ends at frame {index}")
                return 1
            for offset in range(0, len(samples), 2):
                frame = index + offset // 2
                expected = (pattern_pcm16(0, frame), pattern_pcm16(1, frame))
                if (samples[offset], samples[offset + 1]) != expected:
                    print(f"frame {frame} is {samples[offset]}, {samples[offset + 1]}; expected {expected[0]}, {expected[1]}")
                    return 1
            index += len(samples) // 2

    print("every frame is the pattern's")
    return 0


if __name__ == "__main__":
    sys.exit(main())
