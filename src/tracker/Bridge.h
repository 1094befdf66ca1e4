#pragma once

#include "tracker/HeadOrientation.h"
#include "tracker/SerialPort.h"
#include "tracker/TrackerLineParser.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <string_view>
#include <utility>
#include <vector>

/** The head tracker as the rest of the app sees it: owns the tracker's serial
    port, polls it every 10 ms, pushes each read through the line parser and the
    orientation filter, and keeps the head angles for the display.

    Discovery (connectTracker(), or TrackerDiscovery on a thread of its own)
    picks the port and opens it; from then on the timer runs until the port is
    closed. A tracker that goes quiet is not noticed: the angles simply stay
    where they were. A port whose read fails (the tracker was unplugged) is
    closed, and the bridge says so once (takePortLost()).

    Message thread only: the timer, the wizard's handlers and the display all
    run there, so nothing here needs a lock. */
class Bridge final : private juce::Timer
{
public:
    static constexpr int kBaudRate = 115200;
    static constexpr int kPollIntervalMs = 10;

    /** The filter starts with a high gain so that it finds the orientation
        quickly, and settles to a low one after this long with the port open. */
    static constexpr juce::uint32 kGainSwitchDelayMs = 5000;
    static constexpr float kSettledFilterGain = 0.6f;

    Bridge() = default;

    /** Closes the port if it is open. */
    ~Bridge() override;

    /** The port table row of the tracker; set by discovery before openPort(). */
    void setPortIndex (int index) noexcept { portIndex = index; }
    [[nodiscard]] int getPortIndex() const noexcept { return portIndex; }

    /** Opens the row's port and starts polling. On failure nothing changes and
        false is returned. */
    bool openPort();

    /** Takes over the row's port that a discovery has opened and found to be
        the tracker, and starts polling it. The filter gain settles
        kGainSwitchDelayMs after openedAtMs, the approximate millisecond
        counter when the port was opened. */
    void adoptOpenPort (int index, juce::uint32 openedAtMs);

    /** Closes the port (if open) and stops polling. Harmless when closed. */
    void closePort();

    [[nodiscard]] bool isConnected() const noexcept { return connected; }

    /** True once after a read of the port failed, which closed it: the
        tracker was unplugged, or its port went away. */
    [[nodiscard]] bool takePortLost() noexcept { return std::exchange (portLost, false); }

    /** One polling step, what the timer runs every 10 ms while connected: one
        non-blocking read of what has arrived, then processChunk(); or, when
        the read fails, closePort() and a note that the port was lost. */
    void poll();

    /** True while the 10 ms polling timer runs. */
    [[nodiscard]] bool isPolling() const noexcept { return isTimerRunning(); }

    /** One polling step's work after the read: parse the chunk, follow an
        accepted filter step with the head orientation and angles, and lower
        the filter gain once the port has been open long enough. The timer
        calls it with each read; tests and tools may call it with any chunk. */
    void processChunk (std::string_view chunk);

    /** Re-zeroes the heading at the current head orientation (see
        HeadOrientation::resetHeading). */
    void resetHeading() noexcept { head.resetHeading(); }

    /** The head angles after the last accepted sample, in degrees. */
    [[nodiscard]] float getAboutY() const noexcept { return head.getAngles().aboutY; }
    [[nodiscard]] float getAboutX() const noexcept { return head.getAngles().aboutX; }
    [[nodiscard]] float getHeading() const noexcept { return head.getAngles().heading; }

    [[nodiscard]] const HeadOrientation& getHeadOrientation() const noexcept { return head; }
    [[nodiscard]] const TrackerLineParser& getParser() const noexcept { return parser; }

private:
    void timerCallback() override;

    int portIndex = -1;
    TrackerLineParser parser;
    HeadOrientation head;
    juce::uint32 connectTimeMs = 0;
    bool connected = false;
    bool portLost = false;
    char readBuffer[kSerialReadChunk] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Bridge)
};

/** How long each serial port is left to fill before its one probe read. */
inline constexpr int kTrackerProbeWaitMs = 2000;

/** A port the tracker probe left open, found to be the tracker. */
struct TrackerPortFound
{
    int portIndex = -1; // -1: none was
    juce::uint32 openedAtMs = 0; // the approximate millisecond counter when it was opened
};

/** The tracker probe: rescans the serial ports, then opens each in turn,
    waits for probeWaitMs through `wait`, reads it once, and leaves it open if
    the last complete line it received has the tracker's eleven
    comma-separated fields; otherwise closes it again and goes on. `probing`
    hears of each port before it is opened (index, count). When `wait`
    returns false the probe stops at once, closing the port it had opened.

    Runs on the calling thread, which must be the only one using the serial
    layer until the probe has returned and its port has been handed on. */
[[nodiscard]] TrackerPortFound probeSerialPortsForTracker (int probeWaitMs,
                                                           const std::function<bool (int milliseconds)>& wait,
                                                           const std::function<void (int index, int count)>& probing = {});

/** Finds the tracker among the serial ports with the tracker probe and hands
    its port to the bridge. Returns at once with true when the bridge is
    already connected.

    Message thread only; blocks it for probeWaitMs per probed port. The wizard
    uses TrackerDiscovery instead, which probes on a thread of its own. */
bool connectTracker (Bridge& bridge, int probeWaitMs = kTrackerProbeWaitMs);

/** The probe's test of one read: the second-to-last line of the text (lines
    end at "\n", "\r\n" or "\r"; a text ending in a line break has an empty last
    line) splits at commas into exactly eleven fields. */
[[nodiscard]] bool looksLikeTrackerOutput (std::string_view received);
