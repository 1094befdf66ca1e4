#include "headview/FramePacer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

// The pacer is driven with made-up clock readings: each frame asks at the
// time the previous one finished, and starts after the wait it is given.

namespace
{
using Clock = FramePacer::Clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

/** Frame start times for frames whose work takes workTime each (after an
    optional stall before one of them), asked for back to back. */
[[nodiscard]] std::vector<Clock::time_point> runFrames (FramePacer& pacer, int frames, Clock::duration workTime,
                                                        int stalledFrame = -1, Clock::duration stall = {})
{
    std::vector<Clock::time_point> starts;
    auto now = Clock::time_point (std::chrono::seconds (100));

    for (int frame = 0; frame < frames; ++frame)
    {
        if (frame == stalledFrame)
            now += stall;

        now += pacer.reserveNextFrame (now);
        starts.push_back (now);
        now += workTime;
    }

    return starts;
}

[[nodiscard]] double microsecondsBetween (Clock::time_point a, Clock::time_point b)
{
    return static_cast<double> (std::chrono::duration_cast<microseconds> (b - a).count());
}
} // namespace

TEST (FramePacer, HoldsAFastLoopToTheDisplayRate)
{
    const struct
    {
        double displayRateHz, expectedRateHz;
    } cases[] = {
        { 60.0, 60.0 },
        { 144.0, 144.0 },
        { 0.0, FramePacer::kFallbackRateHz }, // unknown
        { -50.0, FramePacer::kFallbackRateHz },
        { std::numeric_limits<double>::quiet_NaN(), FramePacer::kFallbackRateHz },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.displayRateHz);
        FramePacer pacer;
        pacer.setFrameRateHz (c.displayRateHz);
        EXPECT_NEAR (pacer.getFrameRateHz(), c.expectedRateHz, 0.01);

        // A driver that returns from its swap at once: 1 ms of work a frame.
        const auto starts = runFrames (pacer, 121, milliseconds (1));
        const auto period = 1.0e6 / c.expectedRateHz;

        for (size_t i = 1; i < starts.size(); ++i)
            EXPECT_GE (microsecondsBetween (starts[i - 1], starts[i]), period - 1.0) << "frame " << i;

        EXPECT_NEAR (microsecondsBetween (starts.front(), starts.back()), 120 * period, 120.0);
    }
}

TEST (FramePacer, NeverHoldsBackALoopThatTheDisplayAlreadyPaces)
{
    // A driver that waits for a 60 Hz display in its swap: frames come one
    // refresh apart, give or take a little scheduling jitter, and must start
    // as they come, or they would miss their refresh.
    FramePacer pacer;
    pacer.setFrameRateHz (60.0);
    auto now = Clock::time_point (std::chrono::seconds (100));
    const auto refresh = microseconds (16667);

    for (int frame = 0; frame < 600; ++frame)
    {
        const auto jitter = microseconds ((frame * 7919) % 700 - 350);
        EXPECT_EQ (pacer.reserveNextFrame (now + jitter), Clock::duration::zero()) << "frame " << frame;
        now += refresh;
    }
}

TEST (FramePacer, ALateFrameStartsANewCadenceWithoutABurst)
{
    // The render thread stalls for a third of a second before frame 10; the
    // frames after it come one period apart, not all at once to catch up.
    FramePacer pacer;
    pacer.setFrameRateHz (60.0);
    const auto starts = runFrames (pacer, 20, milliseconds (1), 10, milliseconds (333));

    for (size_t i = 11; i < starts.size(); ++i)
        EXPECT_GE (microsecondsBetween (starts[i - 1], starts[i]), 1.0e6 / 60.0 - 1.0) << "frame " << i;
}
