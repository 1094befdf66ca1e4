/*
 * Sends each tracker clock reading to a test's installed source when there is one, otherwise to
 * JUCE's counters. A single atomic pointer holds the source; ScopedTrackerClock swaps a source in
 * and later puts back the one it replaced.
 */
#include "tracker/TrackerClock.h"

namespace
{
// Null means JUCE's own counters. A plain pointer initialised to null is
// constant-initialised, so the clock is usable from any static initialiser.
std::atomic<const TrackerClockSource*> installedSource { nullptr };
} // namespace

double TrackerClock::millisecondCounterHiRes() noexcept
{
    if (const auto* source = installedSource.load (std::memory_order_acquire))
        return source->millisecondCounterHiRes();

    return juce::Time::getMillisecondCounterHiRes();
}

juce::uint32 TrackerClock::approximateMillisecondCounter() noexcept
{
    if (const auto* source = installedSource.load (std::memory_order_acquire))
        return source->approximateMillisecondCounter();

    return juce::Time::getApproximateMillisecondCounter();
}

juce::uint32 TrackerClock::millisecondCounter() noexcept
{
    // A source has no exact counter, so its approximate one stands in here.
    if (const auto* source = installedSource.load (std::memory_order_acquire))
        return source->approximateMillisecondCounter();

    return juce::Time::getMillisecondCounter();
}

// The exchange returns the replaced source for the destructor to put back.
ScopedTrackerClock::ScopedTrackerClock (const TrackerClockSource& source) noexcept
    : previous (installedSource.exchange (&source, std::memory_order_acq_rel))
{
}

ScopedTrackerClock::~ScopedTrackerClock()
{
    // This is correct only if scopes nest; an out-of-order end would reinstall a stale source.
    installedSource.store (previous, std::memory_order_release);
}
