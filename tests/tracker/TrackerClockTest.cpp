/*
 * Checks that TrackerClock's static readings follow JUCE's millisecond counters by default and a
 * ManualTrackerClock while a ScopedTrackerClock installs it, with a nested scope giving the outer
 * source back when it ends, and that the manual 32-bit counter wraps like JUCE's.
 */
#include "tracker/TrackerClock.h"

#include <gtest/gtest.h>

TEST (TrackerClock, ReadsJuceCountersUnlessASourceIsInstalled)
{
    const auto before = juce::Time::getMillisecondCounterHiRes();
    const auto reading = TrackerClock::millisecondCounterHiRes();
    EXPECT_GE (reading, before);
    EXPECT_LT (reading - before, 1000.0);

    {
        ManualTrackerClock manual (5000.25);
        const ScopedTrackerClock outer (manual);
        EXPECT_EQ (TrackerClock::millisecondCounterHiRes(), 5000.25);
        EXPECT_EQ (TrackerClock::approximateMillisecondCounter(), 5000u);
        EXPECT_EQ (TrackerClock::millisecondCounter(), 5000u);

        {
            ManualTrackerClock inner (1.0);
            const ScopedTrackerClock innerScope (inner);
            EXPECT_EQ (TrackerClock::millisecondCounterHiRes(), 1.0);
        }

        manual.advance (4999.75);
        // 5000.25 plus 4999.75 is exactly 10000, and reading the outer manual clock here shows the
        // inner scope handed the source back.
        EXPECT_EQ (TrackerClock::millisecondCounterHiRes(), 10000.0);
        EXPECT_EQ (TrackerClock::approximateMillisecondCounter(), 10000u);
    }

    EXPECT_LT (std::abs (TrackerClock::millisecondCounterHiRes() - juce::Time::getMillisecondCounterHiRes()), 1000.0);
    // Adding 1000 to the unsigned difference and comparing it with 2000 accepts a drift of under a
    // second in either direction.
    EXPECT_LT (TrackerClock::millisecondCounter() - juce::Time::getMillisecondCounter() + 1000u, 2000u);
}

TEST (TrackerClock, ManualApproximateCounterWrapsLikeJuces)
{
    // The 32-bit counter wraps after about 49.7 days; elapsed times are taken
    // as unsigned differences, which survive the wrap.
    ManualTrackerClock manual (4294967295.0 - 2000.0);
    const auto start = manual.approximateMillisecondCounter();
    manual.advance (5001.0);
    EXPECT_LT (manual.approximateMillisecondCounter(), start);
    // 4294965295 plus 5001 passes 2^32 and reads 3000; 3000 minus the start, taken modulo 2^32, is
    // 5001.
    EXPECT_EQ (manual.approximateMillisecondCounter() - start, 5001u);
}
