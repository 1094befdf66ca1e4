#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** Where the head tracker and the wizard read the time: the high-resolution
    millisecond counter stamped on every logged sample, the 32-bit approximate
    counter the poller compares against when it lowers the filter gain, and
    the 32-bit counter that times the wizard's activities.

    Production code reads it through the functions in TrackerClock, which
    read JUCE's juce::Time counters unless a test has installed a source of
    its own. That lets a test drive the whole tracker chain sample by sample,
    and the wizard through a 15-minute measurement, at any time it likes,
    without waiting.

    Reading is safe from any thread. Installing a source (ScopedTrackerClock)
    is meant for tests, from one thread at a time. */
class TrackerClockSource
{
public:
    virtual ~TrackerClockSource() = default;

    /** Milliseconds since an arbitrary start, sub-millisecond resolution. */
    [[nodiscard]] virtual double millisecondCounterHiRes() const noexcept = 0;

    /** Milliseconds since an arbitrary start, coarse, wrapping at 2^32. */
    [[nodiscard]] virtual juce::uint32 approximateMillisecondCounter() const noexcept = 0;
};

namespace TrackerClock
{
/** The current source's high-resolution counter (juce::Time::getMillisecondCounterHiRes). */
[[nodiscard]] double millisecondCounterHiRes() noexcept;

/** The current source's approximate counter (juce::Time::getApproximateMillisecondCounter). */
[[nodiscard]] juce::uint32 approximateMillisecondCounter() noexcept;

/** The current source's exact 32-bit counter (juce::Time::getMillisecondCounter).
    A source of a test's own gives its approximate counter here, which it
    keeps exact. */
[[nodiscard]] juce::uint32 millisecondCounter() noexcept;
} // namespace TrackerClock

/** Installs a source for as long as it lives, then puts back the one it
    replaced. Scopes must nest (the usual case: one per test). The source must
    outlive the scope. */
class ScopedTrackerClock final
{
public:
    explicit ScopedTrackerClock (const TrackerClockSource& source) noexcept;
    ~ScopedTrackerClock();

private:
    const TrackerClockSource* previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedTrackerClock)
};

/** A clock that only moves when told to. Both counters derive from one time
    value, the way JUCE's two counters follow the same system clock: the
    approximate counter is the time truncated to whole milliseconds, modulo 2^32.

    setMilliseconds() and advance() may be called from any thread while
    others read. */
class ManualTrackerClock final : public TrackerClockSource
{
public:
    explicit ManualTrackerClock (double startMilliseconds = 0.0) noexcept
        : milliseconds (startMilliseconds)
    {
    }

    void setMilliseconds (double newMilliseconds) noexcept { milliseconds.store (newMilliseconds); }

    void advance (double deltaMilliseconds) noexcept
    {
        auto current = milliseconds.load();

        while (! milliseconds.compare_exchange_weak (current, current + deltaMilliseconds))
        {
        }
    }

    [[nodiscard]] double millisecondCounterHiRes() const noexcept override { return milliseconds.load(); }

    [[nodiscard]] juce::uint32 approximateMillisecondCounter() const noexcept override
    {
        return static_cast<juce::uint32> (static_cast<juce::uint64> (static_cast<juce::int64> (milliseconds.load())));
    }

private:
    std::atomic<double> milliseconds;
};
