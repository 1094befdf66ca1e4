#pragma once

#include "MainComponentTestAccess.h"
#include "WizardTestSupport.h"

#include "../headview/LeakSuppressions.h"

#include "audio/AudioRecords.h"
#include "calibration/TrackerSettings.h"
#include "demo/SimpleSignals.h"
#include "demo/SimulatedAudioDeviceType.h"
#include "tracker/OrientationFilter.h"
#include "tracker/SensorStores.h"
#include "tracker/SerialPort.h"
#include "tracker/TrackerClock.h"
#include "tracker/TrackerLineParser.h"
#include "wizard/PackagingRecords.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <set>

#if ! JUCE_WINDOWS
 #include "tracker-simulator/PseudoTerminal.h"
 #include "tracker-simulator/SimulatedTracker.h"
 #include "tracker-simulator/TrackerStreamer.h"
 #include "tracker/PosixSerialBackend.h"

 #include <cstdlib>
 #include <mutex>
 #include <string>
#endif

/** A clock that runs with real time plus whatever the test adds: the tracker
    and the sound card keep their real pace, while the wizard's timer sees a
    measurement's fifteen minutes pass in a moment. It can also be held
    still, for a test that holds the sound card back meanwhile and must not
    have the wizard see the card silent for the time that takes. */
class JumpingClock final : public TrackerClockSource
{
public:
    void jump (double milliseconds) noexcept { offset = offset.load() + milliseconds; }

    void hold() noexcept
    {
        heldAt = millisecondCounterHiRes();
        held = true;
    }

    void release() noexcept
    {
        offset = heldAt.load() - juce::Time::getMillisecondCounterHiRes();
        held = false;
    }

    [[nodiscard]] double millisecondCounterHiRes() const noexcept override
    {
        return held.load() ? heldAt.load() : juce::Time::getMillisecondCounterHiRes() + offset.load();
    }

    [[nodiscard]] juce::uint32 approximateMillisecondCounter() const noexcept override
    {
        return static_cast<juce::uint32> (static_cast<juce::uint64> (static_cast<juce::int64> (millisecondCounterHiRes())));
    }

private:
    std::atomic<double> offset { 0.0 };
    std::atomic<double> heldAt { 0.0 };
    std::atomic<bool> held { false };
};

/** A machine without serial ports: discovery finds nothing, at once. */
class NoSerialPorts final : public SerialBackend
{
public:
    std::optional<juce::StringArray> listDevicePaths() override { return juce::StringArray(); }
    SerialHandle open (const juce::String&, int) override { return kNoSerialHandle; }
    int read (SerialHandle, char*, int) override { return 0; }
    void close (SerialHandle) override {}
};

/** Runs the message loop until the condition holds; false after timeoutMs. */
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto start = juce::Time::getMillisecondCounter();

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() - start > static_cast<juce::uint32> (timeoutMs))
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    return true;
}

inline void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** Clicks a button as a user does: only one that is visible and enabled, and
    (in a window) on screen; through JUCE's own click, which arrives
    asynchronously. Returns once the click has been handled, and for a click
    of the wizard's that started a search for the tracker, once the search
    has ended and the step shows what it found. */
inline ::testing::AssertionResult click (juce::Button& button)
{
    const auto name = button.getButtonText();

    if (! button.isVisible() || ! button.isEnabled())
        return ::testing::AssertionFailure() << "'" << name << "' cannot be clicked: "
                                             << (button.isVisible() ? "disabled" : "hidden");

    if (button.findParentComponentOfClass<juce::DocumentWindow>() != nullptr && ! button.isShowing())
        return ::testing::AssertionFailure() << "'" << name << "' is not on screen";

    struct Seen final : juce::Button::Listener
    {
        void buttonClicked (juce::Button*) override { clicked = true; }
        bool clicked = false;
    } seen;

    button.addListener (&seen);
    button.triggerClick();
    const auto arrived = pumpUntil ([&seen]
                                    { return seen.clicked; });
    button.removeListener (&seen);

    if (! arrived)
        return ::testing::AssertionFailure() << "the click of '" << name << "' never arrived";

    if (auto* panel = button.findParentComponentOfClass<MainComponent>())
    {
        const MainComponentTestAccess access (*panel);

        if (! pumpUntil ([&access]
                         { return ! access.isLookingForTracker(); },
                         30000))
            return ::testing::AssertionFailure() << "the tracker search that '" << name << "' started never ended";
    }

    return ::testing::AssertionSuccess();
}

#if ! JUCE_WINDOWS
/** The head tracker on a pseudo-terminal, streaming a simulated head's lines
    at 100 Hz (or faster) from power-on, and keeping every line it sent. Its
    magnetometer is distorted as the app's default calibration undoes. */
class TrackerOnPseudoTerminal final
{
public:
    using Path = SimulatedTracker::Path;

    explicit TrackerOnPseudoTerminal (Path path, int periodMs = 10)
        : tracker (std::move (path), magnetometer())
        , streamer (
              device, [this]
              { return nextLine(); },
              periodMs)
    {
        streamer.start();
    }

    ~TrackerOnPseudoTerminal() { streamer.stop(); }

    [[nodiscard]] juce::String devicePath() const { return device.devicePath(); }

    void pause() noexcept { streamer.pause(); }
    void resume() noexcept { streamer.resume(); }

    /** Every line sent so far, in order. */
    [[nodiscard]] std::vector<std::string> linesSent() const
    {
        const std::scoped_lock lock (mutex);
        return lines;
    }

    /** A head held level, facing the loudspeaker. */
    static SimulatedTracker::HeadAngles still (double) { return {}; }

    /** A head that nods, tilts and turns all the way round on the chair, as
        a calibration run asks for. */
    static SimulatedTracker::HeadAngles turningEverywhere (double t)
    {
        const auto twoPi = juce::MathConstants<double>::twoPi;
        return { 35.0 * std::sin (twoPi * t / 7.0), 55.0 * std::sin (twoPi * t / 9.0), 30.0 * t };
    }

private:
    static SimulatedTracker::Magnetometer magnetometer()
    {
        const auto calibration = defaultMagnetometerCalibration();
        SimulatedTracker::Magnetometer distortion;
        distortion.centre = -calibration.offset.cast<double>();
        distortion.shape = (calibration.transform * calibration.radii.asDiagonal() * calibration.transform.transpose()).cast<double>();
        return distortion;
    }

    std::string nextLine()
    {
        auto line = tracker.nextLine();
        const std::scoped_lock lock (mutex);
        lines.push_back (line);
        return line;
    }

    PseudoTerminal device;
    SimulatedTracker tracker;
    mutable std::mutex mutex;
    std::vector<std::string> lines;
    TrackerStreamer streamer;
};
#endif

//==============================================================================
/** A wizard panel with its devices under the test's control: the simulated
    sound card (unplugged until the test plugs it in), the serial ports the
    test lists (none at first), and a clock the test can move on. On POSIX
    systems the panel's Documents folder is a fresh scratch folder of this
    test's own (HOME points there while it runs).

    Every process-wide record the wizard touches is put back afterwards, so
    tests may run in any order in one process. */
class WizardPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
#if ! JUCE_WINDOWS
        ::setenv ("HOME", home.folder.getFullPathName().toRawUTF8(), 1);
        documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
        ASSERT_TRUE (documents.isAChildOf (home.folder));

        setSerialBackend (std::make_unique<PosixSerialBackend> ([this]
                                                                { return std::optional<juce::StringArray> (portPaths); }));
#else
        documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
        setSerialBackend (std::make_unique<NoSerialPorts>());
#endif

        card = findSimulatedSoundCard (deviceManager);
        ASSERT_NE (card, nullptr) << "the test program registers a simulated card";
        card->setSignal (std::make_shared<SilentSignal>());
        card->setSpeed (1.0);
        card->setBlockLimit (SimulatedAudioDeviceType::kNoBlockLimit);

        panel = std::make_unique<MainComponent>();
        panel->setSize (1400, 800);
    }

    void TearDown() override
    {
        // The panel's head view may have had the OpenGL driver loaded; keep
        // it so, as the head view's own tests do, or what the driver still
        // holds at exit reads as leaked.
        keepOpenGLDriverLoaded();
        window.reset();
        panel.reset();

        setSerialBackend (nullptr);
        deviceManager.closeAudioDevice();

        if (card != nullptr)
        {
            card->unplug();
            card->setSignal (nullptr);
            card->setConsumerReady (nullptr);
            card->setBlockLimit (SimulatedAudioDeviceType::kNoBlockLimit);
            card->setOtherDevices ({}, {});
            card->setOpenError ({});
            card->setFormats ({}, {});
        }

#if ! JUCE_WINDOWS
        previousDirectory.setAsCurrentWorkingDirectory();
        ::setenv ("HOME", previousHome.toRawUTF8(), 1);
#endif

        filterQuaternion = savedQuaternion;
        filterGain = savedGain;
        rotationSpeed = savedRotationSpeed;
        magnetometerCalibration.store (savedCalibration);
        magnetometerCapture.sampleCount = savedCaptureCount;
        magnetometerCapture.collecting = false;
        magnetometerCapture.fitDone = savedFitDone;
        measurementLog.sampleCount = savedLogCount;
        measurementLog.active = false;
        captureComplete = false;
        captureBuffer.setZero();
        latestMeasurementWav = latestMeasurementCsv = latestCalibrationWav = zipFile = juce::File();
        zipProgress = 0.0;
    }

    /** Shows the panel in a window of its own, as the app does. False when
        there is no display to open it on. */
    [[nodiscard]] bool showInWindow()
    {
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
            return false;

        // Not titled as the app: the smoke test, which may run meanwhile, looks
        // for the app's window by its title.
        window = std::make_unique<juce::DocumentWindow> ("wizard panel test", juce::Colours::black, 0);
        window->setUsingNativeTitleBar (true);
        window->setContentNonOwned (panel.get(), true);
        window->setTopLeftPosition (0, 0);
        window->setVisible (true);
        return pumpUntil ([this]
                          { return panel->isShowing(); },
                          5000);
    }

    /** The panel's visible children. */
    [[nodiscard]] std::set<juce::Component*> visibleChildren() const
    {
        std::set<juce::Component*> visible;

        for (auto* child : panel->getChildren())
            if (child->isVisible())
                visible.insert (child);

        return visible;
    }

    /** Plugs the simulated card in, with what its microphones hear. */
    void plugInCard (std::shared_ptr<SimulatedSignal> signal, double speed = 1.0)
    {
        card->setSignal (std::move (signal));
        card->setSpeed (speed);
        card->plugIn();
    }

    [[nodiscard]] MainComponentTestAccess access() { return MainComponentTestAccess (*panel); }

    [[nodiscard]] bool stepButtonsEnabled()
    {
        for (auto* button : access().stepButtons())
            if (! button->isEnabled())
                return false;

        return true;
    }

#if ! JUCE_WINDOWS
    const juce::String previousHome = std::getenv ("HOME");
    const juce::File previousDirectory = juce::File::getCurrentWorkingDirectory();
    ScratchFolder home;
#endif

    juce::File documents;
    juce::StringArray portPaths;
    JumpingClock clock;
    ScopedTrackerClock clockScope { clock };
    SimulatedAudioDeviceType* card = nullptr;
    std::unique_ptr<MainComponent> panel;
    std::unique_ptr<juce::DocumentWindow> window;

private:
    const Quaternion savedQuaternion = filterQuaternion;
    const float savedGain = filterGain;
    const double savedRotationSpeed = rotationSpeed;
    const MagnetometerCalibration savedCalibration = magnetometerCalibration.load();
    const std::uint32_t savedCaptureCount = magnetometerCapture.sampleCount;
    const bool savedFitDone = magnetometerCapture.fitDone;
    const std::uint32_t savedLogCount = measurementLog.sampleCount;
};
