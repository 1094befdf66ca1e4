// pinnavox-hrtf: the user's HRTF from a measurement's files, on the command
// line (see HrtfCommandLine.h).

#include "hrtf/HrtfCommandLine.h"

#include <atomic>
#include <csignal>
#include <iostream>

#if JUCE_WINDOWS
 #include <windows.h>

 #include <shellapi.h>
#endif

namespace
{
std::atomic<bool> interrupted { false };

extern "C" void onInterrupt (int)
{
    interrupted = true;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray arguments;

#if JUCE_WINDOWS
    // The arguments as Windows holds them, UTF-16, so that a file name in any
    // language arrives whole (argv has them in the ANSI code page).
    juce::ignoreUnused (argc, argv);
    int count = 0;

    if (auto** wide = CommandLineToArgvW (GetCommandLineW(), &count))
    {
        for (int i = 1; i < count; ++i)
            arguments.add (juce::String (wide[i]));

        LocalFree (wide);
    }
#else
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));
#endif

    // Ctrl-C stops the work cleanly, leaving no file.
    std::signal (SIGINT, onInterrupt);
    std::signal (SIGTERM, onInterrupt);

    return runHrtfCommandLine (arguments, std::cout, std::cerr, []
                               { return interrupted.load(); });
}
