/*
 * Turns the program's arguments into the input files, the output file and the listener distance,
 * then runs makeHrtfFile and maps its outcome to an exit code. parseOptions rejects a wrong
 * command line before anything is read. runHrtfCommandLine then checks that the output does not
 * exist and that its folder does, before any work starts. While makeHrtfFile works, ProgressLine
 * redraws one line on out. Failure text goes to err.
 */
#include "hrtf/HrtfCommandLine.h"

#include "hrtf/HrtfExtraction.h"

#include <cmath>
#include <optional>
#include <ostream>

namespace
{
// When help is true, parsing stopped at that argument, and the other fields may still be unset.
struct Options
{
    HrtfInputFiles inputs;
    juce::File output;
    HrtfSettings settings;
    bool help = false;
};

/** The options, or a reason the command line is wrong. */
[[nodiscard]] std::optional<Options> parseOptions (const juce::StringArray& arguments, juce::String& problem)
{
    Options options;
    const auto here = juce::File::getCurrentWorkingDirectory();
    juce::StringArray seen;

    for (int i = 0; i < arguments.size(); ++i)
    {
        auto name = arguments[i];
        juce::String value;
        auto hasValue = false;

        // Both "--log M.csv" and "--log=M.csv".
        if (name.startsWith ("--") && name.containsChar ('='))
        {
            // The value is everything after the first '=', so "--log=a=b.csv" gives "a=b.csv".
            // Only names starting with "--" are split this way, so "-o=x" stays whole and is
            // rejected as unknown.
            value = name.fromFirstOccurrenceOf ("=", false, false);
            name = name.upToFirstOccurrenceOf ("=", false, false);
            hasValue = true;
        }

        // Help wins at once, even after earlier arguments, and whatever follows it is never
        // checked.
        if (name == "--help" || name == "-h")
        {
            options.help = true;
            return options;
        }

        const juce::StringArray takesValue { "--measurement", "--log", "--system-response", "--settings", "--distance", "-o", "--output" };

        // Any other token is refused here, including a bare file name with no option before it.
        if (! takesValue.contains (name))
        {
            problem = "unknown option " + name.quoted();
            return std::nullopt;
        }

        if (! hasValue)
        {
            // The next argument is taken as the value as it stands, even when it looks like
            // another option.
            if (i + 1 >= arguments.size())
            {
                problem = name + " needs a value";
                return std::nullopt;
            }

            value = arguments[++i];
        }

        // "-o" and "--output" share one key, so giving both counts as the same option given twice.
        const auto key = name == "-o" ? juce::String ("--output") : name;

        if (seen.contains (key))
        {
            problem = key + " is given twice";
            return std::nullopt;
        }

        seen.add (key);
        // Relative paths are resolved against the working directory. This runs for --distance too,
        // where the file is not used.
        const auto file = here.getChildFile (value);

        if (key == "--measurement")
            options.inputs.measurementWav = file;
        else if (key == "--log")
            options.inputs.measurementLog = file;
        else if (key == "--system-response")
            options.inputs.systemResponseWav = file;
        else if (key == "--settings")
            options.inputs.trackerSettings = file;
        else if (key == "--output")
            options.output = file;
        else
        {
            // Only --distance reaches this branch. Digits and dots only, so "-1" and "1e1" fail,
            // and "0.1" fails the range check.
            const auto metres = value.trim().getDoubleValue();

            if (! value.trim().containsOnly ("0123456789.") || ! std::isfinite (metres) || metres < 0.2 || metres > 20.0)
            {
                problem = "--distance takes the listener's distance to the loudspeaker in metres, from 0.2 to 20, not " + value.quoted();
                return std::nullopt;
            }

            options.settings.listenerDistanceM = metres;
        }
    }

    // --distance is not required; when it is absent, the default in HrtfSettings stays.
    for (const auto* required : { "--measurement", "--log", "--system-response", "--settings", "--output" })
        if (! seen.contains (required))
        {
            problem = juce::String (required) + " is missing";
            return std::nullopt;
        }

    return options;
}

/** Prints the share done as a percentage on one line, rewritten in place. */
class ProgressLine
{
public:
    explicit ProgressLine (std::ostream& stream)
        : out (stream)
    {
    }

    void show (double share)
    {
        // The share is truncated, not rounded: 0.999 shows 99 and 1.2 shows 100.
        const auto percent = juce::jlimit (0, 100, static_cast<int> (share * 100.0));

        // The line is rewritten only when the whole percentage changes, not on every callback.
        if (percent == shown)
            return;

        shown = percent;
        out << "\rMaking the HRTF: " << percent << " %" << std::flush;
    }

    void end()
    {
        // A newline is written only if a percentage was shown. Resetting shown lets the same
        // object be used again.
        if (shown >= 0)
            out << "\n";

        shown = -1;
    }

private:
    std::ostream& out;
    int shown = -1;
};
} // namespace

juce::String hrtfCommandLineUsage()
{
    return "usage: pinnavox-hrtf --measurement M.wav --log M.csv --system-response C.wav\n"
           "                     --settings HeadTrackerSettings.csv [--distance METRES] -o OUT.sofa\n"
           "\n"
           "Makes the listener's own HRTF from a PinnavoxApp measurement and writes it as a\n"
           "SOFA file (AES69, SimpleFreeFieldHRIR 1.0) that binaural renderers load.\n"
           "\n"
           "  --measurement M.wav        the measurement recording (step 4)\n"
           "  --log M.csv                its head-orientation log\n"
           "  --system-response C.wav    the system response recording (step 5)\n"
           "  --settings FILE            the tracker calibration in use then (HeadTrackerSettings.csv)\n"
           "  --distance METRES          the listener's distance to the loudspeaker (default 1.5)\n"
           "  -o, --output OUT.sofa      the file to write; it must not exist yet\n"
           "  --help                     this text\n"
           "\n"
           "Exit codes: 0 the file was written; 1 the input was rejected (the reason is\n"
           "printed); 2 the command line was wrong.\n";
}

int runHrtfCommandLine (const juce::StringArray& arguments, std::ostream& out, std::ostream& err, const std::function<bool()>& interrupted)
{
    juce::String problem;
    const auto options = parseOptions (arguments, problem);

    if (! options.has_value())
    {
        err << "pinnavox-hrtf: " << problem << "\n\n"
            << hrtfCommandLineUsage();
        return hrtfUsageError;
    }

    if (options->help)
    {
        out << hrtfCommandLineUsage();
        return hrtfWritten;
    }

    const auto& output = options->output;

    if (output.exists())
    {
        err << "pinnavox-hrtf: " << output.getFullPathName() << " exists already; an HRTF is never written over a file. Choose another name.\n";
        return hrtfInputRejected;
    }

    if (! output.getParentDirectory().isDirectory())
    {
        err << "pinnavox-hrtf: the folder " << output.getParentDirectory().getFullPathName() << " does not exist.\n";
        return hrtfInputRejected;
    }

    // The callback holds progress by reference, and progress lives until after makeHrtfFile
    // returns.
    ProgressLine progress (out);
    HrtfJob job;
    job.progress = [&progress] (double share)
    { progress.show (share); };
    job.shouldStop = interrupted;

    const auto made = makeHrtfFile (options->inputs, output, options->settings, job);
    // The progress line is closed before the result or the reason is printed, so that text does
    // not join the percentage line.
    progress.end();

    if (made.result.failed())
    {
        // When the run was stopped, the fixed message is printed instead of the result's own error
        // text.
        err << "pinnavox-hrtf: " << (made.stopped ? juce::String ("stopped; no file was written.") : made.result.getErrorMessage()) << "\n";
        return hrtfInputRejected;
    }

    out << "Wrote " << made.file.getFullPathName() << ": " << made.directionCount << " directions from " << made.figures.used << " of "
        << made.figures.periods << " sweeps.\n";
    return hrtfWritten;
}
