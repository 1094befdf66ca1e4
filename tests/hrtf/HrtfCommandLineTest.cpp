/*
 * Tests the HRTF command line both in process and as a separate program. One short measurement of
 * a head is written into a scratch folder the first time it is needed and is then shared by every
 * test. run hands arguments to runHrtfCommandLine with string streams standing in for its output
 * and errors, and argumentsFor builds a full command line of four inputs and an output. The tests
 * expect three outcomes: a wrong command line gives exit code 2 and the usage, rejected input
 * gives exit code 1 and a reason with nothing written, and a real run gives exit code 0 and a SOFA
 * file that libmysofa loads where it is built in.
 */
#include "../TestFiles.h"

#include "hrtf/HrtfCommandLine.h"
#include "measurement-simulator/SimulatedMeasurement.h"

#include <gtest/gtest.h>

#include <sstream>

#if PINNAVOX_HAS_LIBMYSOFA
 #include <mysofa.h>
#endif

namespace
{
/** A short measurement of a spherical head, made once per test program. */
struct Measurement
{
    ScratchFolder scratch;
    HrtfInputFiles files;

    Measurement()
    {
        // jassert compiles to nothing outside debug builds, so [[maybe_unused]] keeps the result
        // from drawing a warning there.
        [[maybe_unused]] const auto written = writeShortMeasurementOfAHead (scratch.folder, files);
        jassert (written.wasOk());
    }
};

const Measurement& measurement()
{
    // A function-local static is built on the first call and kept until the program ends, so its
    // scratch folder and files outlive every test that reads them.
    static const Measurement made;
    return made;
}

struct Run
{
    int exitCode = -1;
    std::string out, err;
};

[[nodiscard]] Run run (const juce::StringArray& arguments)
{
    std::ostringstream out, err;
    Run result;
    // The program writes to the given streams instead of the console, so each test can search what
    // it printed.
    result.exitCode = runHrtfCommandLine (arguments, out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
}

[[nodiscard]] juce::StringArray argumentsFor (const HrtfInputFiles& files, const juce::File& output)
{
    // The last two entries are "-o" and its path; the "no output" case drops exactly these by
    // keeping size - 2 entries.
    return { "--measurement", files.measurementWav.getFullPathName(), "--log", files.measurementLog.getFullPathName(),
             "--system-response", files.systemResponseWav.getFullPathName(), "--settings", files.trackerSettings.getFullPathName(),
             "-o", output.getFullPathName() };
}
} // namespace

TEST (HrtfCommandLine, AWrongCommandLineGetsTheUsageAndExitCode2)
{
    ScratchFolder scratch;
    const auto full = argumentsFor (measurement().files, scratch / "out.sofa");

    // Each case spoils the full command line in one way, and its problem must appear as a
    // substring of the error text.
    const struct
    {
        const char* name;
        juce::StringArray arguments;
        const char* problem;
    } cases[] = {
        { "nothing", {}, "--measurement is missing" },
        { "no output", juce::StringArray (full.begin(), full.size() - 2), "--output is missing" },
        { "an unknown option", [&]
          { auto a = full; a.add ("--fast"); return a; }(),
          "unknown option \"--fast\"" },
        { "an option without its value", [&]
          { auto a = full; a.add ("--distance"); return a; }(),
          "--distance needs a value" },
        { "a distance that is no number", [&]
          { auto a = full; a.addArray ({ "--distance", "far" }); return a; }(),
          "--distance takes" },
        { "a negative distance", [&]
          { auto a = full; a.add ("--distance=-1"); return a; }(),
          "--distance takes" },
        { "the log twice", [&]
          { auto a = full; a.addArray ({ "--log", "other.csv" }); return a; }(),
          "--log is given twice" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = run (c.arguments);
        EXPECT_EQ (result.exitCode, 2);
        EXPECT_NE (result.err.find (c.problem), std::string::npos) << result.err;
        EXPECT_NE (result.err.find ("usage: pinnavox-hrtf"), std::string::npos);
        // A command line that is refused writes nothing.
        EXPECT_FALSE ((scratch / "out.sofa").exists());
    }

    const auto help = run ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);
    // rfind with position 0 matches only at the start, so this checks that the help text begins
    // with the usage.
    EXPECT_EQ (help.out.rfind ("usage: pinnavox-hrtf --measurement M.wav --log M.csv --system-response C.wav", 0), 0u);
    EXPECT_TRUE (help.err.empty());
}

TEST (HrtfCommandLine, RejectedInputGetsItsReasonAndExitCode1)
{
    ScratchFolder scratch;
    // A copy, so pointing it at a missing file below leaves the shared measurement untouched.
    auto files = measurement().files;

    // An output that exists already is never written over.
    const auto taken = scratch / "taken.sofa";
    ASSERT_TRUE (taken.replaceWithText ("mine"));
    const auto overwrite = run (argumentsFor (files, taken));
    EXPECT_EQ (overwrite.exitCode, 1);
    EXPECT_NE (overwrite.err.find ("exists already"), std::string::npos);
    EXPECT_EQ (taken.loadFileAsString(), "mine");

    files.systemResponseWav = scratch / "missing.wav";
    const auto missing = run (argumentsFor (files, scratch / "out.sofa"));
    EXPECT_EQ (missing.exitCode, 1);
    EXPECT_NE (missing.err.find ("The system response \"missing.wav\" was not found"), std::string::npos) << missing.err;
    EXPECT_FALSE ((scratch / "out.sofa").exists());
    // The one file is taken.sofa: no out.sofa and nothing else was left behind.
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFiles), 1); // only taken.sofa
}

// The program itself, as a user runs it: progress on one line, the file,
// exit code 0; and the file is one that another SOFA reader accepts.
TEST (HrtfCommandLine, ARealRunWritesASofaFileOtherProgramsRead)
{
    // The program is looked for next to the test executable.
    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getChildFile (PINNAVOX_HRTF_PROGRAM);
    ASSERT_TRUE (program.existsAsFile()) << program.getFullPathName();

    ScratchFolder scratch;
    const auto output = scratch / "Listener.sofa";
    auto arguments = argumentsFor (measurement().files, output);
    // juce::ChildProcess::start takes the program as the first argument.
    arguments.insert (0, program.getFullPathName());
    arguments.addArray ({ "--distance", "1.2" });

    juce::ChildProcess child;
    ASSERT_TRUE (child.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    // The output is read to its end before the wait, and the process gets up to 120 s to finish.
    const auto printed = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (120000));
    EXPECT_EQ (child.getExitCode(), 0u) << printed;
    EXPECT_TRUE (printed.contains ("Making the HRTF: 100 %")) << printed;
    EXPECT_TRUE (printed.contains ("Wrote " + output.getFullPathName())) << printed;
    ASSERT_TRUE (output.existsAsFile());

#if PINNAVOX_HAS_LIBMYSOFA
    int error = 0;
    auto* loaded = mysofa_load (output.getFullPathName().toRawUTF8(), &error);
    ASSERT_NE (loaded, nullptr) << "libmysofa error " << error;
    EXPECT_EQ (mysofa_check (loaded), MYSOFA_OK);
    // N is the length of each response, M the number of directions, and the third value of the
    // first source position is its distance, 1.2 as given with --distance.
    EXPECT_EQ (loaded->N, 512u);
    EXPECT_GT (loaded->M, 20u);
    EXPECT_NEAR (loaded->SourcePosition.values[2], 1.2f, 1.0e-4f);
    mysofa_free (loaded);
#endif
}
