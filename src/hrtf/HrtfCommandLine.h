#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <iosfwd>

/*  pinnavox-hrtf, the HRTF extraction as a command-line program:

        pinnavox-hrtf --measurement M.wav --log M.csv --system-response C.wav
                      --settings HeadTrackerSettings.csv [--distance METRES] -o OUT.sofa

    The program's whole behaviour, apart from reading its command line and
    catching Ctrl-C, which main() does.
*/

/** What pinnavox-hrtf --help prints. */
[[nodiscard]] juce::String hrtfCommandLineUsage();

/** The exit codes. */
enum HrtfExitCode
{
    hrtfWritten = 0, /**< the SOFA file was written */
    hrtfInputRejected = 1, /**< the input could not be made into an HRTF; the reason went to err */
    hrtfUsageError = 2 /**< the command line was wrong; the usage went to err */
};

/** Runs the program with its arguments (without the program's own name):
    progress on one line of out, the result there too, a reason on err.
    interrupted (may be empty) is asked while it works; true stops it with
    no file written. Returns the exit code. Any one thread. */
[[nodiscard]] int runHrtfCommandLine (const juce::StringArray& arguments, std::ostream& out, std::ostream& err,
                                      const std::function<bool()>& interrupted = {});
