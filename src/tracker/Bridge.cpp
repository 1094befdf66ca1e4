#include "tracker/Bridge.h"

#include "tracker/OrientationFilter.h"
#include "tracker/TrackerClock.h"

#include <algorithm>

Bridge::~Bridge()
{
    if (connected)
        closePort();
}

bool Bridge::openPort()
{
    if (! openSerialPort (portIndex, kBaudRate))
        return false;

    connectTimeMs = TrackerClock::approximateMillisecondCounter();
    connected = true;
    startTimer (kPollIntervalMs);
    return true;
}

void Bridge::adoptOpenPort (int index, juce::uint32 openedAtMs)
{
    portIndex = index;
    connectTimeMs = openedAtMs;
    connected = true;
    portLost = false;
    startTimer (kPollIntervalMs);
}

void Bridge::closePort()
{
    closeSerialPort (portIndex);
    connected = false;
    stopTimer();
}

void Bridge::timerCallback()
{
    poll();
}

void Bridge::poll()
{
    if (! connected)
        return;

    const auto received = readSerialPort (portIndex, readBuffer);

    // A port that fails stays failed: a USB tracker that was pulled out comes
    // back, if at all, as a new device, which only a new discovery finds.
    if (received == kSerialReadFailed)
    {
        closePort();
        portLost = true;
        return;
    }

    processChunk (std::string_view (readBuffer, static_cast<size_t> (received)));
}

void Bridge::processChunk (std::string_view chunk)
{
    if (parser.parseChunk (chunk))
        head.acceptFilterStep();

    // Checked on every tick, sample or not. The unsigned difference stays
    // right when the 32-bit counter wraps (every 49.7 days of uptime).
    if (connected && TrackerClock::approximateMillisecondCounter() - connectTimeMs > kGainSwitchDelayMs)
        filterGain = kSettledFilterGain;
}

bool looksLikeTrackerOutput (std::string_view received)
{
    // Find the start and end of the second-to-last line.
    std::vector<std::string_view> lines;
    size_t start = 0;

    for (size_t i = 0; i < received.size(); ++i)
    {
        if (received[i] == '\n' || received[i] == '\r')
        {
            lines.push_back (received.substr (start, i - start));

            if (received[i] == '\r' && i + 1 < received.size() && received[i + 1] == '\n')
                ++i;

            start = i + 1;
        }
    }

    lines.push_back (received.substr (start));

    if (lines.size() < 2)
        return false;

    const auto line = lines[lines.size() - 2];

    if (line.empty())
        return false;

    const auto fields = 1 + std::count (line.begin(), line.end(), ',');
    return fields == 11;
}

TrackerPortFound probeSerialPortsForTracker (int probeWaitMs,
                                             const std::function<bool (int)>& wait,
                                             const std::function<void (int, int)>& probing)
{
    const auto portCount = scanSerialPorts();
    char received[kSerialReadChunk];

    for (int index = 0; index < portCount; ++index)
    {
        if (probing)
            probing (index, portCount);

        // A port that cannot be opened yields no bytes below and is skipped
        // like any other that is not the tracker.
        openSerialPort (index, Bridge::kBaudRate);
        const auto openedAtMs = TrackerClock::approximateMillisecondCounter();

        // Nothing reads the port meanwhile, so whatever the device sends
        // piles up in the driver for one read.
        if (! wait (probeWaitMs))
        {
            closeSerialPort (index);
            break;
        }

        const auto count = juce::jmax (0, readSerialPort (index, received));

        if (looksLikeTrackerOutput (std::string_view (received, static_cast<size_t> (count))))
            return { index, openedAtMs };

        closeSerialPort (index);
    }

    return {};
}

bool connectTracker (Bridge& bridge, int probeWaitMs)
{
    jassert (juce::MessageManager::getInstanceWithoutCreating() == nullptr
             || juce::MessageManager::getInstance()->isThisTheMessageThread());

    if (bridge.isConnected())
        return true;

    const auto found = probeSerialPortsForTracker (probeWaitMs, [] (int milliseconds)
                                                   {
                                                       juce::Time::waitForMillisecondCounter (juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds));
                                                       return true; });

    if (found.portIndex >= 0)
        bridge.adoptOpenPort (found.portIndex, found.openedAtMs);

    return bridge.isConnected();
}
