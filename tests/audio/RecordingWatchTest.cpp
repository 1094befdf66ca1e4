#include "audio/RecordingWatch.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using Fault = RecordingWatch::Fault;

/** One look: this long after the previous one, with the recorder's figures then. */
struct Look
{
    juce::uint32 afterMs;
    RecordingProgress progress;
};

/** The time of the first look that finds a fault, and the fault; 0 and
    none when no look finds one. Starts at startMs, which may be close to
    the counter's wrap. */
std::pair<juce::uint32, Fault> firstFault (const std::vector<Look>& looks, juce::uint32 startMs = 1000)
{
    RecordingWatch watch;
    watch.start (startMs);
    auto now = startMs;

    for (const auto& look : looks)
    {
        now += look.afterMs;

        if (const auto fault = watch.look (now, look.progress); fault != Fault::none)
            return { static_cast<juce::uint32> (now - startMs), fault };
    }

    return { 0u, Fault::none };
}

/** Looks every `periodMs` for `count` looks; the figures at each come from `at` (by look number). */
std::vector<Look> looks (int count, juce::uint32 periodMs, const std::function<RecordingProgress (int)>& at)
{
    std::vector<Look> result;

    for (int i = 0; i < count; ++i)
        result.push_back ({ periodMs, at (i) });

    return result;
}

RecordingProgress received (juce::int64 samples)
{
    RecordingProgress progress;
    progress.samplesReceived = samples;
    return progress;
}
} // namespace

// Sound that stops arriving is a fault once a second has passed without any,
// and not before; so is anything that shows the recording cannot go on, at
// once. A look counts for a quarter of a second at most, so a message loop
// that stalled, or a clock that jumped, calls no card stopped.
TEST (RecordingWatch, CallsARecordingStoppedOnlyWhenItHas)
{
    RecordingProgress stopped = received (2048);
    stopped.deviceStopped = true;
    RecordingProgress refused = received (2048);
    refused.writeRefused = true;
    RecordingProgress lost = received (4096);
    lost.samplesDropped = 2048;

    auto jumped = looks (10, 50, [] (int i)
                         { return received (2048 * i); });
    jumped.push_back ({ 900000, received (2048 * 9) });
    jumped.push_back ({ 50, received (2048 * 9) });

    auto quietAfterJump = jumped;
    const auto quiet = looks (40, 50, [] (int)
                              { return received (2048 * 9); });
    quietAfterJump.insert (quietAfterJump.end(), quiet.begin(), quiet.end());

    const struct
    {
        const char* what;
        std::vector<Look> looks;
        juce::uint32 startMs;
        Fault fault;
        juce::uint32 atMs; // when it is found, after the start
    } cases[] = {
        { "sound arriving for ten seconds", looks (200, 50, [] (int i)
                                                   { return received (2048 * (i / 2)); }),
          1000, Fault::none, 0 },
        { "sound that stops after 0.5 s, found when a second has passed without any",
          looks (60, 50, [] (int i)
                 { return received (2048 * juce::jmin (i, 9)); }),
          1000, Fault::nothingArrives, 1500 },
        { "no sound from the start", looks (30, 50, [] (int)
                                            { return received (0); }),
          1000, Fault::nothingArrives, 1000 },
        { "the same across the counter's wrap", looks (30, 50, [] (int)
                                                       { return received (0); }),
          0xffffff00u, Fault::nothingArrives, 1000 },
        { "a message loop stalled for two seconds, sound still arriving",
          { { 50, received (2048) }, { 2000, received (50000) }, { 50, received (52048) } },
          1000,
          Fault::none,
          0 },
        { "a clock that jumps 15 minutes ahead", jumped, 1000, Fault::none, 0 },
        { "quiet after the jump: a second of looks still needed", quietAfterJump, 1000, Fault::nothingArrives, 900000 + 500 + 50 + 700 },
        { "the sound card stops", { { 50, received (2048) }, { 50, stopped } }, 1000, Fault::deviceStopped, 100 },
        { "the disk refuses the recording", { { 50, refused } }, 1000, Fault::writeRefused, 50 },
        { "sound lost", { { 50, received (2048) }, { 50, lost } }, 1000, Fault::soundLost, 100 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto [atMs, fault] = firstFault (c.looks, c.startMs);
        EXPECT_EQ (fault, c.fault);
        EXPECT_EQ (atMs, c.atMs);
    }
}
