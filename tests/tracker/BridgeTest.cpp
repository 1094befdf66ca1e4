#include "TrackerTestSupport.h"

#include "tracker-simulator/PseudoTerminal.h"
#include "tracker-simulator/SimulatedTracker.h"
#include "tracker-simulator/TrackerStreamer.h"
#include "tracker/Bridge.h"
#include "tracker/OrientationFilter.h"
#include "tracker/PosixSerialBackend.h"
#include "tracker/TrackerDiscovery.h"

#include <gtest/gtest.h>

#include <memory>

TEST (TrackerProbe, RecognisesTheTrackerByItsLastCompleteLine)
{
    const struct
    {
        const char* received;
        bool isTracker;
    } cases[] = {
        { "123,1,2,3,4,5,6,7,8,9,\r\n", true },
        { "5,6,7,8,9,\r\n123,1,2,3,4,5,6,7,8,9,\r\n124,1,2", true }, // cut mid-line: the last complete one counts
        { "123,1,2,3,4,5,6,7,8,9,\n", true },
        { "123,1,2,3,4,5,6,7,8,9,\r", true },
        { "123,1,2,3,4,5,6,7,8,9,10\r\n", true }, // the probe counts fields only
        { "hello,world\r\nhello,world\r\n", false },
        { "123,1,2,3,4,5,6,7,8,9,", false }, // one line, never terminated
        { "123,1,2,3,4,5,6,7,8,9,\r\n\r\n", false }, // the line before the last break is empty
        { "1,2,3,4,5,6,7,8,9,10,11,\r\n", false },
        { "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.received).replace ("\r", "\\r").replace ("\n", "\\n"));
        EXPECT_EQ (looksLikeTrackerOutput (c.received), c.isTracker);
    }
}

#if ! JUCE_WINDOWS

/** Serial ports that are pseudo-terminals: one streams a simulated tracker,
    the others are whatever a test puts there. */
class BridgeOverPseudoTerminals : public TrackerStateTest
{
protected:
    void SetUp() override
    {
        TrackerStateTest::SetUp();

        setSerialBackend (std::make_unique<PosixSerialBackend> ([this]
                                                                { return std::optional<juce::StringArray> (portPaths); }));
    }

    void TearDown() override
    {
        streamer.reset();
        setSerialBackend (nullptr);
        TrackerStateTest::TearDown();
    }

    /** Starts the simulated tracker streaming a head held at these angles. */
    void startTracker (SimulatedTracker::HeadAngles pose = {})
    {
        tracker = std::make_unique<SimulatedTracker> ([pose] (double)
                                                      { return pose; });
        streamer = std::make_unique<TrackerStreamer> (trackerDevice, [this]
                                                      { return tracker->nextLine(); });
        streamer->start();
    }

    static void pumpMessages (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    /** Runs the message loop until the search has ended; its result. */
    static std::optional<bool> pumpUntilFinished (TrackerDiscovery& discovery, Bridge& bridge)
    {
        std::optional<bool> found;

        for (int waited = 0; ! (found = discovery.finish (bridge)).has_value() && waited < 10000; waited += 5)
            pumpMessages (5);

        return found;
    }

    /** Runs the message loop until the search probes its first port. */
    static bool pumpUntilProbing (const TrackerDiscovery& discovery)
    {
        for (int waited = 0; discovery.getProgress().portCount == 0; waited += 5)
        {
            if (waited > 10000)
                return false;

            pumpMessages (5);
        }

        return true;
    }

    static constexpr int kProbeWaitMs = 150;

    /** Whether another program could open the device now: nobody holds it. */
    static bool canBeOpenedAgain (const juce::String& devicePath)
    {
        PosixSerialBackend other;
        const auto handle = other.open (devicePath, Bridge::kBaudRate);
        other.close (handle);
        return handle != kNoSerialHandle;
    }

    PseudoTerminal trackerDevice, chattyDevice;
    juce::StringArray portPaths;
    std::unique_ptr<SimulatedTracker> tracker;
    std::unique_ptr<TrackerStreamer> streamer;
};

TEST_F (BridgeOverPseudoTerminals, DiscoveryKeepsTheTrackerAndClosesTheRest)
{
    portPaths = { chattyDevice.devicePath(), "/dev/pinnavox-vanished-port", trackerDevice.devicePath() };
    ASSERT_TRUE (chattyDevice.write ("hello,world\r\nhello,world\r\n"));
    startTracker();

    Bridge bridge;
    EXPECT_FALSE (bridge.isPolling());
    EXPECT_TRUE (connectTracker (bridge, kProbeWaitMs));
    EXPECT_TRUE (bridge.isConnected());
    EXPECT_TRUE (bridge.isPolling());
    EXPECT_EQ (bridge.getPortIndex(), 2);

    // The rejected port was closed again: another program may open it.
    EXPECT_TRUE (canBeOpenedAgain (chattyDevice.devicePath()));

    // Already connected: no rescan, no probing, no waiting.
    portPaths.clear();
    const auto before = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (connectTracker (bridge, 60000));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 1000.0);
    EXPECT_EQ (serialDevicePath (2), trackerDevice.devicePath());
}

TEST_F (BridgeOverPseudoTerminals, DiscoveryFailsWithoutATracker)
{
    // A device that prints one tracker-like line but never ends it, and one
    // that prints something else entirely.
    portPaths = { trackerDevice.devicePath(), chattyDevice.devicePath() };
    ASSERT_TRUE (trackerDevice.write ("123,1,2,3,4,5,6,7,8,9,"));
    ASSERT_TRUE (chattyDevice.write ("hello,world\r\nhello,world\r\n"));

    Bridge bridge;
    EXPECT_FALSE (connectTracker (bridge, kProbeWaitMs));
    EXPECT_FALSE (bridge.isConnected());
    EXPECT_FALSE (bridge.isPolling());

    portPaths.clear();
    EXPECT_FALSE (connectTracker (bridge, kProbeWaitMs));
}

TEST_F (BridgeOverPseudoTerminals, AnglesFollowTheTrackerAndFreezeWhenItStops)
{
    portPaths = { trackerDevice.devicePath() };
    const SimulatedTracker::HeadAngles pose { -5.0, 10.0, 30.0 };
    startTracker (pose);

    Bridge bridge;
    EXPECT_EQ (bridge.getAboutY(), 0.0f);
    EXPECT_EQ (bridge.getAboutX(), 0.0f);
    EXPECT_EQ (bridge.getHeading(), 0.0f);

    ASSERT_TRUE (connectTracker (bridge, kProbeWaitMs));

    // The real 10 ms timer polls while the message loop runs; the start-up
    // gain pulls the filter onto the pose within a second. The filter keeps
    // its quaternion a little short of unit length (one Newton step of the
    // fast inverse square root), which leaves a tilted head's heading a few
    // degrees off: hence the tolerance.
    pumpMessages (1500);
    EXPECT_GT (bridge.getParser().getSampleCounter(), 75u);
    EXPECT_NEAR (bridge.getAboutY(), pose.aboutY, 1.0);
    EXPECT_NEAR (bridge.getAboutX(), pose.aboutX, 1.0);
    EXPECT_NEAR (bridge.getHeading(), pose.heading, 4.0);

    // The tracker falls silent: nothing is noticed, the angles just stay.
    streamer->pause();
    pumpMessages (100);
    const auto frozen = bridge.getHeadOrientation().getAngles();
    const auto samples = bridge.getParser().getSampleCounter();
    pumpMessages (300);
    EXPECT_TRUE (bridge.isConnected());
    EXPECT_EQ (bridge.getParser().getSampleCounter(), samples);
    EXPECT_EQ (bridge.getAboutY(), frozen.aboutY);
    EXPECT_EQ (bridge.getAboutX(), frozen.aboutX);
    EXPECT_EQ (bridge.getHeading(), frozen.heading);

    // Closing stops the polling; closing again is harmless.
    bridge.closePort();
    bridge.closePort();
    EXPECT_FALSE (bridge.isConnected());
    EXPECT_FALSE (bridge.isPolling());
    streamer->resume();
    pumpMessages (100);
    EXPECT_EQ (bridge.getParser().getSampleCounter(), samples);
}

TEST_F (BridgeOverPseudoTerminals, FilterGainSettlesFiveSecondsAfterThePortOpens)
{
    portPaths = { trackerDevice.devicePath() };

    ASSERT_EQ (scanSerialPorts(), 1);
    Bridge bridge;
    bridge.setPortIndex (0);
    ASSERT_TRUE (bridge.openPort());

    // No sample needs to arrive: the switch is checked on every tick.
    clock.advance (4900.0);
    bridge.processChunk ({});
    EXPECT_EQ (filterGain, 5.0f);

    clock.advance (100.0);
    bridge.processChunk ({});
    EXPECT_EQ (filterGain, 5.0f) << "exactly 5 s is not yet past 5 s";

    clock.advance (1.0);
    bridge.processChunk ({});
    EXPECT_EQ (filterGain, Bridge::kSettledFilterGain);

    // Reconnecting keeps the settled gain and the filter's orientation.
    filterQuaternion = { 0.9f, 0.1f, 0.2f, 0.3f };
    bridge.closePort();
    ASSERT_TRUE (bridge.openPort());
    bridge.processChunk ({});
    EXPECT_EQ (filterGain, Bridge::kSettledFilterGain);
    EXPECT_EQ (filterQuaternion.w, 0.9f);
}

TEST_F (BridgeOverPseudoTerminals, ChunksWithoutACompleteLineLeaveTheAnglesAlone)
{
    Bridge bridge;
    const SimulatedTracker still ([] (double)
                                  { return SimulatedTracker::HeadAngles { 0.0, 20.0, 45.0 }; });

    for (int i = 0; i < 300; ++i)
        bridge.processChunk (still.lineAt (1.0 + 0.01 * i));

    const auto before = bridge.getHeadOrientation().getAngles();

    for (const auto* chunk : { "", "123,4,5", "hello\r\n", ",6,7" })
    {
        SCOPED_TRACE (chunk);
        bridge.processChunk (chunk);
        EXPECT_EQ (bridge.getHeading(), before.heading);
        EXPECT_EQ (bridge.getAboutX(), before.aboutX);
        EXPECT_EQ (bridge.getAboutY(), before.aboutY);
    }
}

//==============================================================================
// The discovery the wizard runs: the same probe on a thread of its own, so
// that the window stays responsive for the seconds it takes.
TEST_F (BridgeOverPseudoTerminals, DiscoveryOnItsThreadReportsEachPortAndFindsTheTracker)
{
    portPaths = { chattyDevice.devicePath(), "/dev/pinnavox-vanished-port", trackerDevice.devicePath() };
    ASSERT_TRUE (chattyDevice.write ("hello,world\r\nhello,world\r\n"));
    startTracker();

    Bridge bridge;
    TrackerDiscovery discovery (kProbeWaitMs);
    ASSERT_TRUE (discovery.start());
    EXPECT_TRUE (discovery.isSearching());
    EXPECT_FALSE (discovery.start()) << "one search at a time";

    // The message loop runs while the ports are probed; each port is
    // reported, in order, with its path.
    std::vector<int> portsSeen;
    std::optional<bool> found;

    for (int waited = 0; ! (found = discovery.finish (bridge)).has_value() && waited < 10000; waited += 5)
    {
        pumpMessages (5);
        const auto progress = discovery.getProgress();

        if (progress.portCount > 0 && (portsSeen.empty() || portsSeen.back() != progress.portIndex))
        {
            portsSeen.push_back (progress.portIndex);
            EXPECT_EQ (progress.portCount, 3);
            EXPECT_EQ (progress.devicePath, portPaths[progress.portIndex]);
        }
    }

    ASSERT_TRUE (found.has_value());
    EXPECT_TRUE (*found);
    EXPECT_FALSE (discovery.isSearching());
    EXPECT_EQ (portsSeen, (std::vector<int> { 0, 1, 2 }));
    EXPECT_TRUE (bridge.isConnected());
    EXPECT_TRUE (bridge.isPolling());
    EXPECT_EQ (bridge.getPortIndex(), 2);
    EXPECT_TRUE (canBeOpenedAgain (chattyDevice.devicePath()));
    EXPECT_FALSE (canBeOpenedAgain (trackerDevice.devicePath())) << "the tracker's port stays open for the bridge";

    // It polls the tracker from then on.
    pumpMessages (300);
    EXPECT_GT (bridge.getParser().getSampleCounter(), 0u);

    // Nothing found: the search ends with nothing open.
    bridge.closePort();
    portPaths = { chattyDevice.devicePath() };
    ASSERT_TRUE (discovery.start());
    ASSERT_TRUE (pumpUntilFinished (discovery, bridge).has_value());
    EXPECT_FALSE (bridge.isConnected());
    EXPECT_TRUE (canBeOpenedAgain (chattyDevice.devicePath()));
}

// Closing the app mid-search does not wait out the probe: the search ends at
// once and closes the port it was probing.
TEST_F (BridgeOverPseudoTerminals, ADiscoveryEndsAtOnceWhenItsOwnerGoes)
{
    portPaths = { trackerDevice.devicePath() };
    startTracker();

    auto discovery = std::make_unique<TrackerDiscovery> (60000);
    ASSERT_TRUE (discovery->start());
    ASSERT_TRUE (pumpUntilProbing (*discovery));

    const auto before = juce::Time::getMillisecondCounterHiRes();
    discovery.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 5000.0);
    EXPECT_TRUE (canBeOpenedAgain (trackerDevice.devicePath()));
}

// A tracker pulled out of the laptop: its port's reads fail, the bridge closes
// the port and says so once, and the tracker is found again once it is back,
// as a new device.
TEST_F (BridgeOverPseudoTerminals, AnUnpluggedTrackerClosesItsPortAndIsFoundAgainOnceBack)
{
    portPaths = { trackerDevice.devicePath() };
    startTracker();

    Bridge bridge;
    ASSERT_TRUE (connectTracker (bridge, kProbeWaitMs));
    pumpMessages (100);
    EXPECT_FALSE (bridge.takePortLost());
    EXPECT_TRUE (bridge.isConnected()) << "a tracker that sends is not lost";

    streamer.reset();
    trackerDevice.unplug();
    bridge.poll();
    EXPECT_FALSE (bridge.isConnected());
    EXPECT_FALSE (bridge.isPolling());
    EXPECT_TRUE (bridge.takePortLost());
    EXPECT_FALSE (bridge.takePortLost()) << "told once";

    // Plugged back in, it is a new device.
    PseudoTerminal pluggedBack;
    TrackerStreamer stream (pluggedBack, [this]
                            { return tracker->nextLine(); });
    stream.start();
    portPaths = { pluggedBack.devicePath() };
    ASSERT_TRUE (connectTracker (bridge, kProbeWaitMs));
    pumpMessages (200);
    EXPECT_TRUE (bridge.isConnected());
    EXPECT_FALSE (bridge.takePortLost());
    stream.stop();
}

#endif
