#include "app/CommandLine.h"
#include "app/ParentConsole.h"
#include "app/XEventQueueWake.h"
#include "audio/AudioDeviceSetup.h"
#include "audio/AudioRecords.h"
#include "demo/DemonstrationMode.h"
#include "wizard/AppInfo.h"
#include "wizard/MainComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <iostream>

namespace
{
void printDemonstrationCheck()
{
    for (const auto& line : checkDemonstrationHardware (deviceManager).describe())
        std::cout << line << std::endl;
}
} // namespace

/** The application object: opens the one main window and closes it on quit.
    Several copies may run side by side; they know nothing of each other.

    Of the command line (CommandLine.h) only "--demo" reaches it, which runs
    the app on simulated hardware (DemonstrationMode.h), and "--demo
    --self-check", which then also reports whether the wizard will find that
    hardware; the entry point below has answered the others. */
class PinnavoxApplication final : public juce::JUCEApplication
{
public:
    PinnavoxApplication() = default;

    const juce::String getApplicationName() override { return kApplicationName; }
    const juce::String getApplicationVersion() override { return kApplicationVersion; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        // Without a display there is no window to open; JUCE would go on
        // regardless and crash on the first window it made.
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        {
            std::cerr << kApplicationName << ": no display to show the window on";

            if (const auto* name = std::getenv ("DISPLAY"); name != nullptr && *name != 0)
                std::cerr << " (none can be reached at DISPLAY=" << name << ")";

            std::cerr << ". Start it from the desktop." << std::endl;
            setApplicationReturnValue (1);
            quit();
            return;
        }

        const auto arguments = getCommandLineParameterArray();

        // Before the wizard panel is built: its device selector has the
        // device manager create its device types, and the simulated card
        // must be among them by then.
        if (isDemonstrationRequested (arguments))
        {
            demonstration = std::make_unique<DemonstrationHardware> (deviceManager);
            std::cout << demonstration->describe() << std::endl;
        }

        mainWindow = std::make_unique<MainWindow> (getApplicationName());

        if (isDemonstrationCheckRequested (arguments))
            juce::MessageManager::callAsync (printDemonstrationCheck);
    }

    void shutdown() override
    {
        mainWindow.reset();

        // The device manager is a static object; its device and device types
        // go now, while the framework still runs, rather than after it.
        releaseAudioDevices (deviceManager);

        // Last: the wizard panel has closed the tracker's port.
        demonstration.reset();
    }

    void anotherInstanceStarted (const juce::String&) override {}

    void systemRequestedQuit() override
    {
        quit();
    }

    /** The full-screen window whose only content is the wizard panel. */
    class MainWindow final : public juce::DocumentWindow
        , private juce::Timer
    {
    public:
        explicit MainWindow (const juce::String& name)
            : DocumentWindow (name,
                              juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                              DocumentWindow::allButtons,
                              true)
        {
            setUsingNativeTitleBar (true);
            setContentOwned (new MainComponent(), false);
            setResizable (false, true);

            // Made at its content's size, which the panel leaves to the
            // window, the window would appear as a sliver before it is
            // maximised, and under Wine that sliver's pixels stayed over the
            // maximised panel's top left corner, hiding the first step
            // buttons. So it starts nearly as large as it is about to be.
            const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
            const auto startArea = display != nullptr ? display->userArea : juce::Rectangle<int> (1280, 800);
            centreWithSize (startArea.getWidth() * 9 / 10, startArea.getHeight() * 9 / 10);
            setFullScreen (true);
            setVisible (true);

            // With a native title bar, full screen means asking the window
            // manager to maximise the window, and X window managers refuse that
            // for a window whose minimum and maximum sizes are equal, as a
            // non-resizable one's are (Wine's windows run into the same refusal).
            // So once the manager has framed the window, size it ourselves where
            // the request was refused: the frame, title bar included, covers the
            // display's usable area.
            startTimer (20);
        }

        void closeButtonPressed() override
        {
            JUCEApplication::getInstance()->systemRequestedQuit();
        }

    private:
        void timerCallback() override
        {
            auto* peer = getPeer();

            if (peer == nullptr)
                return;

            const auto frame = peer->getFrameSizeIfPresent();

            // The manager may take a moment to reparent the window; give up
            // waiting after two seconds and cover the area unframed.
            if (! frame && ++framePolls < 100)
                return;

            const auto border = frame ? *frame : juce::BorderSize<int>();
            const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds());

#if JUCE_WINDOWS
            // Windows itself maximises a fixed-size window; leave that alone.
            // But keep watching for ten seconds: Wine reports the window as
            // maximised at once and restores it only when the X window
            // manager's refusal arrives, which on a busy machine comes late.
            // Cover the area again whenever the window has left where it
            // was put (not merely where it was asked to go: Wine's frame is
            // a pixel or two off X's).
            if (++coverPolls >= 500)
                stopTimer();

            if (peer->isFullScreen() || getBounds() == coveredBounds)
                return;
#else
            stopTimer();
#endif

            if (display != nullptr)
            {
                setBounds (border.subtractedFrom (display->userArea));
                coveredBounds = getBounds();
            }
        }

        int framePolls = 0, coverPolls = 0;
        juce::Rectangle<int> coveredBounds;
        XEventQueueWake eventWake { *this };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    std::unique_ptr<DemonstrationHardware> demonstration;
    std::unique_ptr<MainWindow> mainWindow;
};

JUCE_CREATE_APPLICATION_DEFINE (PinnavoxApplication)

// The entry point START_JUCE_APPLICATION would make, with the command line
// read first: the options that only print are answered before JUCE starts,
// so they need no display and open no window.
extern "C" JUCE_MAIN_FUNCTION
{
    attachToParentConsole();

#if JUCE_WINDOWS
    const auto arguments = juce::JUCEApplicationBase::getCommandLineParameterArray();
#else
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::CharPointer_UTF8 (argv[i]));
#endif

    const auto request = parseCommandLine (arguments);

    switch (request.action)
    {
        case CommandLineRequest::Action::printHelp:
            std::cout << commandLineUsage() << std::flush;
            return 0;

        case CommandLineRequest::Action::printVersion:
            std::cout << versionLine() << std::endl;
            return 0;

        case CommandLineRequest::Action::refuse:
            std::cerr << kApplicationName << ": " << request.problem << "\n\n"
                      << commandLineUsage() << std::flush;
            return 2;

        case CommandLineRequest::Action::startWizard:
            break;
    }

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (JUCE_MAIN_FUNCTION_ARGS);
}
