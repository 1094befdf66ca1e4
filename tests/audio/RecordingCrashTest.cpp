#include "AudioTestSupport.h"

#include "../ChildOutputLines.h"

#include <optional>

namespace
{
#if JUCE_WINDOWS
constexpr const char* kChildProgram = "recording_child.exe";
#else
constexpr const char* kChildProgram = "recording_child";
#endif

} // namespace

// The process recording a measurement is killed without warning (a crash, a
// task manager, a computer switched off). The file it leaves must open with
// JUCE's reader and with Python's wave module, and hold every sample up to
// at most one second before the kill.
TEST (RecordingCrash, AKilledRecordingLeavesAFileMissingAtMostTheLastSecond)
{
    const auto childProgram = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (kChildProgram);
    ASSERT_TRUE (childProgram.existsAsFile()) << childProgram.getFullPathName();

    ScratchFolder scratch;
    const auto take = scratch.file ("killed.wav");

    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { childProgram.getFullPathName(), take.getFullPathName() }, juce::ChildProcess::wantStdOut));

    ChildOutputLines output (child);
    juce::int64 reported = 0;

    // Three seconds of recording, then the kill.
    while (reported < 3 * 48000)
    {
        const auto line = output.next();
        ASSERT_TRUE (line.has_value()) << "the recording ended by itself, exit code " << child.getExitCode();
        reported = juce::jmax (reported, line->getLargeIntValue());
    }

    ASSERT_TRUE (child.kill());

    // What it said before it died.
    while (const auto line = output.next())
        reported = juce::jmax (reported, line->getLargeIntValue());

    child.waitForProcessToFinish (10000);

    // The child reports a few milliseconds apart and the card delivers a
    // block every 42.7 ms: beyond the last report it may have handed over one
    // more block, two to be safe.
    const auto handedOverAtMost = reported + 2 * kSoundCardBlockSize;
    const auto oneSecond = static_cast<juce::int64> (kSoundCardSampleRate);
    const auto facts = wavFacts (take);

    ASSERT_EQ (facts.channels, 2) << "JUCE's reader cannot open the file";
    EXPECT_EQ (facts.sampleRate, 48000.0);
    EXPECT_GE (facts.length, handedOverAtMost - oneSecond) << "reported " << reported;
    EXPECT_LE (facts.length, handedOverAtMost);
    EXPECT_TRUE (holdsPattern (take, 0, facts.length));

#if JUCE_WINDOWS
    // Python runs beside the Linux build; the Linux suite makes this check.
#else
    juce::ChildProcess python;
    ASSERT_TRUE (python.start (juce::StringArray { PINNAVOX_PYTHON3, PINNAVOX_WAV_CHECK_SCRIPT, take.getFullPathName(),
                                                   juce::String (handedOverAtMost - oneSecond), juce::String (handedOverAtMost) }));
    const auto said = python.readAllProcessOutput();
    python.waitForProcessToFinish (60000);
    EXPECT_EQ (python.getExitCode(), 0u) << said;
#endif
}
