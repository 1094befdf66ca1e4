/*
 * Counts quiet time from the recorder's received count across looks and latches the first fault
 * seen until start() resets the watch.
 */
#include "audio/RecordingWatch.h"

void RecordingWatch::start (juce::uint32 nowMs) noexcept
{
    lastLookMs = nowMs;
    quietMs = 0;
    lastReceived = 0;
    found = Fault::none;
}

RecordingWatch::Fault RecordingWatch::look (juce::uint32 nowMs, const RecordingProgress& progress) noexcept
{
    if (found != Fault::none)
        return found;

    // Wrap-safe: a counter going from 4294967040 to 256 gives 512 ms, which is capped to 250.
    const auto sinceLastLook = juce::jmin (static_cast<juce::uint32> (nowMs - lastLookMs), kMaxLookMs);
    lastLookMs = nowMs;

    if (progress.samplesReceived != lastReceived)
    {
        lastReceived = progress.samplesReceived;
        quietMs = 0;
    }
    else
    {
        quietMs += sinceLastLook;
    }

    // This order sets the priority when several faults show at once.
    if (progress.deviceStopped)
        found = Fault::deviceStopped;
    else if (progress.writeRefused)
        found = Fault::writeRefused;
    else if (progress.samplesDropped > 0)
        found = Fault::soundLost;
    else if (quietMs >= kQuietLimitMs)
        found = Fault::nothingArrives;

    return found;
}
