#include "tracker/TrackerDiscovery.h"

namespace
{
// Opening a port is the one step the search cannot interrupt, and a
// Bluetooth port may take this long to give up. Past it the thread is ended
// by force, which only ever happens as the app closes.
constexpr int kStopTimeoutMs = 15000;
} // namespace

TrackerDiscovery::TrackerDiscovery (int waitMs)
    : Thread ("Tracker discovery")
    , probeWaitMs (waitMs)
{
}

TrackerDiscovery::~TrackerDiscovery()
{
    JUCE_ASSERT_MESSAGE_THREAD
    stopThread (kStopTimeoutMs);

    // A port found and not handed on is ours to close.
    if (searching && ended.load (std::memory_order_acquire) && found.portIndex >= 0)
        closeSerialPort (found.portIndex);
}

void TrackerDiscovery::setProbeWaitMs (int milliseconds) noexcept
{
    jassert (! searching);
    probeWaitMs = milliseconds;
}

bool TrackerDiscovery::start()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (searching)
        return false;

    // The last search's thread has returned from run() but may not have
    // quite ended yet.
    waitForThreadToExit (-1);

    {
        const juce::ScopedLock lock (progressLock);
        progress = {};
    }

    found = {};
    ended.store (false, std::memory_order_relaxed);
    searching = true;
    startThread();
    return true;
}

TrackerDiscovery::Progress TrackerDiscovery::getProgress() const
{
    const juce::ScopedLock lock (progressLock);
    return progress;
}

std::optional<bool> TrackerDiscovery::finish (Bridge& bridge)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! searching || ! ended.load (std::memory_order_acquire))
        return std::nullopt;

    searching = false;

    if (found.portIndex < 0)
        return false;

    bridge.adoptOpenPort (found.portIndex, found.openedAtMs);
    return true;
}

void TrackerDiscovery::run()
{
    const auto wait = [this] (int milliseconds)
    {
        // Woken early only when the search is to end.
        Thread::wait (milliseconds);
        return ! threadShouldExit();
    };

    const auto probing = [this] (int index, int count)
    {
        const auto path = serialDevicePath (index);
        const juce::ScopedLock lock (progressLock);
        progress = { index, count, path };
    };

    found = probeSerialPortsForTracker (probeWaitMs, wait, probing);
    ended.store (true, std::memory_order_release);
}
