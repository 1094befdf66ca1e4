#pragma once

#include "tracker/Bridge.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <optional>

/** Looks for the head tracker on a thread of its own, so that the window
    stays responsive while each serial port is probed for two seconds (a
    laptop lists Bluetooth, modem and management ports too, some of which
    take seconds just to open). The probe and the port it chooses are those of
    connectTracker(); only the thread differs.

    The message thread starts a search, may ask which port is being probed,
    and takes the result with finish(), which hands a found port to the
    bridge. While a search runs (from start() until finish() has taken its
    result) the serial layer belongs to the search's thread: nothing else may
    use it, and the bridge must not be connected.

    start(), isSearching(), finish() and the destructor: message thread.
    getProgress(): any thread. */
class TrackerDiscovery final : private juce::Thread
{
public:
    explicit TrackerDiscovery (int probeWaitMs = kTrackerProbeWaitMs);

    /** Ends a running search, interrupting its probe's wait, and closes a
        port it found that nobody took. */
    ~TrackerDiscovery() override;

    /** How long each port is left to fill before it is read. Not while a
        search runs. */
    void setProbeWaitMs (int milliseconds) noexcept;

    /** Starts a search. Does nothing (and returns false) while one runs. */
    bool start();

    /** From start() until finish() has taken the result. */
    [[nodiscard]] bool isSearching() const noexcept { return searching; }

    /** The port being probed: its row, the number of rows, and its path.
        Before the ports have been listed the count is 0. */
    struct Progress
    {
        int portIndex = -1;
        int portCount = 0;
        juce::String devicePath;
    };

    [[nodiscard]] Progress getProgress() const;

    /** Once the search has ended: hands the tracker's port to the bridge
        (open and polled) and returns true, or returns false when no port was
        the tracker; either way the search is over. Nothing (std::nullopt)
        while it still runs, or when none was started. */
    std::optional<bool> finish (Bridge& bridge);

private:
    void run() override;

    int probeWaitMs;
    bool searching = false;

    // Set by the thread as it ends, after it has written `found`.
    std::atomic<bool> ended { false };
    TrackerPortFound found;

    juce::CriticalSection progressLock;
    Progress progress;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackerDiscovery)
};
