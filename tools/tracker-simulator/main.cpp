// pinnavox-tracker-sim: a head tracker on a pseudo-terminal, for using and
// testing the app without the hardware. It prints the device path, then
// streams 100 lines a second of a head that looks around slowly, as the
// wizard asks its user to, until it is stopped (Ctrl-C, SIGTERM) or the given
// time has passed. (The app's demonstration mode runs the same tracker inside
// the app.)
//
//   pinnavox-tracker-sim [--still | --chatty | --silent] [--seconds N] [--link PATH]
//
// --still holds the head level. The other two are serial devices that are not
// the tracker, for testing discovery: --chatty prints "hello,world" lines at
// the same rate, --silent sends nothing at all.
//
// The app looks for trackers where USB serial devices appear (/dev/ttyACM*,
// /dev/ttyUSB*, ...). --link makes a symbolic link there to the simulator's
// device and removes it on exit; creating one under /dev needs root:
//
//   sudo pinnavox-tracker-sim --link /dev/ttyACM99

#include "HeadPaths.h"
#include "PseudoTerminal.h"
#include "SimulatedTracker.h"
#include "TrackerStreamer.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <csignal>
#include <iostream>

namespace
{
std::atomic<bool> stopRequested { false };

void requestStop (int)
{
    stopRequested = true;
}
} // namespace

int main (int argc, char** argv)
{
    bool still = false;
    bool chatty = false;
    bool silent = false;
    double seconds = -1.0;
    juce::String linkPath;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);

        if (arg == "--still")
            still = true;
        else if (arg == "--chatty")
            chatty = true;
        else if (arg == "--silent")
            silent = true;
        else if (arg == "--seconds" && i + 1 < argc)
            seconds = juce::String (argv[++i]).getDoubleValue();
        else if (arg == "--link" && i + 1 < argc)
            linkPath = argv[++i];
        else
        {
            std::cerr << "usage: pinnavox-tracker-sim [--still | --chatty | --silent] [--seconds N] [--link PATH]\n";
            return 2;
        }
    }

    PseudoTerminal device;

    if (! device.isOpen())
    {
        std::cerr << "no pseudo-terminal available\n";
        return 1;
    }

    SimulatedTracker tracker (still ? HeadPaths::still : HeadPaths::followingInstructions,
                              defaultCalibratedMagnetometer());
    TrackerStreamer streamer (device, [&tracker]
                              { return tracker.nextLine(); });

    TrackerStreamer chattyStreamer (device, []
                                    { return std::string ("hello,world\r\n"); });
    auto* const sender = silent ? nullptr : (chatty ? &chattyStreamer : &streamer);

    std::signal (SIGINT, requestStop);
    std::signal (SIGTERM, requestStop);

    const juce::File link (linkPath);

    if (linkPath.isNotEmpty() && ! juce::File (device.devicePath()).createSymbolicLink (link, true))
    {
        std::cerr << "cannot create the link " << linkPath << "\n";
        return 1;
    }

    std::cout << device.devicePath() << std::endl;

    if (sender != nullptr)
        sender->start();

    const auto started = juce::Time::getMillisecondCounterHiRes();

    while (! stopRequested && (seconds < 0.0 || juce::Time::getMillisecondCounterHiRes() - started < seconds * 1000.0))
        juce::Thread::sleep (50);

    if (sender != nullptr)
        sender->stop();

    if (linkPath.isNotEmpty())
        link.deleteFile();

    return 0;
}
