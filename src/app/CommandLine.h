#pragma once

#include "wizard/AppInfo.h"

#include <juce_core/juce_core.h>

/*  The app's command line. Without options it starts the wizard; "--demo"
    (with "--self-check") starts it on simulated hardware; "--help" and
    "--version" only print and end the process, before any window or device
    is touched, so they work without a display too. */

/** What the command line asks for. */
struct CommandLineRequest
{
    enum class Action
    {
        startWizard,
        printHelp,
        printVersion,
        refuse // an option the app does not know; `problem` says which
    };

    Action action = Action::startWizard;
    juce::String problem;
};

/** The usage text "--help" prints. */
[[nodiscard]] inline juce::String commandLineUsage()
{
    return juce::String ("Usage: ") + kApplicationName + " [--demo [--self-check] | --version | --help]\n"
        + "\n"
        + "Guides you through measuring your own head-related transfer function (HRTF).\n"
        + "\n"
        + "  (no option)          start the measurement wizard\n"
        + "  --demo               start it on simulated hardware, without the measurement kit\n"
        + "  --demo --self-check  the same, and print at start-up whether the wizard finds that hardware\n"
        + "  --version            print the version and exit\n"
        + "  --help               print this text and exit\n";
}

/** The line "--version" prints. */
[[nodiscard]] inline juce::String versionLine()
{
    return juce::String (kApplicationName) + " " + kApplicationVersion;
}

/** Reads the arguments (without the program's name). A request for help or
    the version wins over everything else, so that "--demo --help" helps. */
[[nodiscard]] inline CommandLineRequest parseCommandLine (const juce::StringArray& arguments)
{
    using Action = CommandLineRequest::Action;

    for (const auto& argument : arguments)
        if (argument == "--help" || argument == "-h" || argument == "/?")
            return { Action::printHelp, {} };

    if (arguments.contains ("--version"))
        return { Action::printVersion, {} };

    for (const auto& argument : arguments)
        if (argument != "--demo" && argument != "--self-check")
            return { Action::refuse, "unknown option \"" + argument + "\"" };

    if (arguments.contains ("--self-check") && ! arguments.contains ("--demo"))
        return { Action::refuse, "\"--self-check\" goes with \"--demo\"" };

    return {};
}
