#include "headview/FramePacer.h"

#include <cmath>
#include <thread>

void FramePacer::setFrameRateHz (double rateHz) noexcept
{
    if (! (rateHz > 0.0) || ! std::isfinite (rateHz))
        rateHz = kFallbackRateHz;

    periodMicroseconds = std::max (1LL, std::llround (1.0e6 / rateHz));
}

FramePacer::Clock::duration FramePacer::reserveNextFrame (Clock::time_point now) noexcept
{
    const auto period = std::chrono::microseconds (periodMicroseconds.load (std::memory_order_relaxed));

    if (! started)
    {
        started = true;
        nextFrame = now + period;
        return Clock::duration::zero();
    }

    // A frame due within the tolerance starts now but keeps its slot, so the
    // cadence stays that of the display. A late frame starts a new cadence
    // rather than letting the missed frames through in a burst.
    if (nextFrame - now > kTolerance)
    {
        const auto wait = nextFrame - now;
        nextFrame += period;
        return wait;
    }

    nextFrame = std::max (nextFrame, now) + period;
    return Clock::duration::zero();
}

void FramePacer::waitForNextFrame()
{
    const auto wait = reserveNextFrame (Clock::now());

    if (wait > Clock::duration::zero())
        std::this_thread::sleep_for (wait);
}
