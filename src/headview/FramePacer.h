#pragma once

#include <atomic>
#include <chrono>

/** Keeps a continuously repainting render loop to at most one frame per
    display refresh.

    A driver that waits for the display in its buffer swap paces the loop by
    itself; one that does not (software rendering, a virtual display, vsync
    switched off) would otherwise draw as fast as it can and keep a core busy
    for a picture nobody can see change, on a laptop that runs on its battery
    through the measurement. The render loop asks before each frame how long
    to wait. Frames keep to a steady cadence: a frame that comes late does not
    make the next ones come early, and a wait shorter than the tolerance is
    skipped so that a loop already paced by the display is never held back
    past its next refresh.

    setFrameRateHz() may be called from any thread; the rest belongs to the
    render thread. */
class FramePacer final
{
public:
    using Clock = std::chrono::steady_clock;

    /** The rate used when the display's is unknown. */
    static constexpr double kFallbackRateHz = 60.0;

    /** Waits shorter than this are not worth a sleep. */
    static constexpr std::chrono::microseconds kTolerance { 1000 };

    /** The display's refresh rate; anything not above 0 (or not a number)
        means unknown. */
    void setFrameRateHz (double rateHz) noexcept;

    [[nodiscard]] double getFrameRateHz() const noexcept { return 1.0e6 / static_cast<double> (periodMicroseconds.load()); }

    /** Given the time now, how long to wait before starting the next frame
        (zero when it may start at once). Counts that frame as started. */
    [[nodiscard]] Clock::duration reserveNextFrame (Clock::time_point now) noexcept;

    /** Sleeps until the next frame may start. */
    void waitForNextFrame();

private:
    std::atomic<long long> periodMicroseconds { static_cast<long long> (1.0e6 / kFallbackRateHz) };
    Clock::time_point nextFrame {};
    bool started = false;
};
