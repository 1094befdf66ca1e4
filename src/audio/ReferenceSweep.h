#pragma once

/*  The reference sweep: the exponential sine sweep that the measurement
    stimulus repeats, from 300 Hz to about 22 kHz in 1375 samples at 48 kHz
    (28.6 ms). The audio check deconvolves microphone captures with its
    inverse; the demonstration room plays it. Pure functions, any thread.
*/
namespace ReferenceSweep
{
/** The rate the sweep is defined at. */
constexpr double kRateHz = 48000.0;

/** Samples of the sweep at kRateHz. */
constexpr int kLength = 1375;

/** The sweep's time constant L in seconds: its instantaneous frequency is
    300 Hz × exp(t / L). That of a 25 ms sweep from 300 Hz to 22 kHz, rounded
    to a whole number of 1/300 s: 2/300 s, which stretches the sweep to 28.6 ms. */
[[nodiscard]] double timeConstantSeconds() noexcept;

/** The sweep's value t seconds after its start (valid for 0 <= t < kLength / kRateHz).
    At t = n / kRateHz this is sample n of the sweep at 48 kHz. */
[[nodiscard]] double valueAt (double seconds) noexcept;
} // namespace ReferenceSweep
