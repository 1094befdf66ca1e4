/*
 * Builds the texts the wizard shows for recordings that could not start, were refused for lack of
 * space, or ended with problems. wordsFor picks a recording's noun phrase, step button and retry
 * phrase by kind, and each describe function splices them into fixed sentences, while megabytes
 * and durationText format the figures. describeRecordingProblems checks the outcome's flags in a
 * fixed order and adds one paragraph for each problem it finds.
 */
#include "quality/RecordingReport.h"

#include <cmath>

namespace
{
struct KindWords
{
    const char* recording; // as the subject of a sentence
    const char* step; // the step button that leads back, as it reads
    const char* again; // what to do once the fault is put right
};

// Every kind other than measurement gets the system response's words.
KindWords wordsFor (RecordingKind kind)
{
    if (kind == RecordingKind::measurement)
        return { "the measurement", "step 4", "redo the measurement" };

    return { "the system response recording", "step 5", "record the system response again" };
}

// Rounded up for what is needed, down for what is free: never "175 MB are
// needed and 175 MB are free" for a recording that does not fit.
juce::String megabytes (juce::int64 bytes, bool roundUp)
{
    // Negative byte counts are clamped to 0, and a megabyte is 10^6 bytes, so 175,000,001 bytes
    // read as 176 MB when needed but 175 MB when free.
    const auto value = static_cast<double> (juce::jmax<juce::int64> (0, bytes)) / 1.0e6;
    return juce::String (static_cast<juce::int64> (roundUp ? std::ceil (value) : std::floor (value))) + " MB";
}
} // namespace

juce::String durationText (double seconds)
{
    // Rounds to the nearest whole second, halves away from zero, and clamps negatives to 0: 132.6
    // s becomes 133, shown as 2 min 13 s, and 44.5 s becomes 45 s.
    const auto whole = juce::jmax<juce::int64> (0, static_cast<juce::int64> (std::llround (seconds)));
    const auto minutes = whole / 60;

    if (minutes == 0)
        return juce::String (whole) + " s";

    return juce::String (minutes) + " min " + juce::String (whole % 60) + " s";
}

juce::String describeRecordingNotStarted (RecordingKind kind, RecordingStartFailure failure)
{
    const auto words = wordsFor (kind);

    if (failure == RecordingStartFailure::soundCardNotRunning)
        return juce::String ("The sound card is not delivering sound, so ") + words.recording + " could not be started.\n\n"
            + "Check that the sound card is connected, then press '" + words.step + "' and start again.";

    return juce::String ("The files of ") + words.recording + " could not be created in your Documents folder, so it could not be started.\n\n"
        + "Make sure that there is free space there, then press '" + words.step + "' and start again.";
}

juce::String describeNoRoomForRecording (RecordingKind kind, juce::int64 bytesNeeded, juce::int64 bytesFree)
{
    const auto words = wordsFor (kind);
    return "There is not enough free space in your Documents folder for " + juce::String (words.recording) + ", so it was not started: it needs about "
        + megabytes (bytesNeeded, true) + ", and " + megabytes (bytesFree, false) + " are free.\n\nMake free space there, then press '" + words.step
        + "' and start again.";
}

juce::String describeRecordingProblems (RecordingKind kind, const RecordingOutcome& outcome)
{
    const auto words = wordsFor (kind);
    const auto stopped = outcome.stoppedAtOnce;
    // Built once because both the interruption and the silence paragraphs append it when the
    // wizard stopped the recording itself.
    const auto stoppedAfter = juce::String (", so ") + words.recording + " was stopped after " + durationText (outcome.stoppedAfterSeconds);
    juce::StringArray paragraphs;

    if (outcome.interrupted)
        paragraphs.add (juce::String ("The sound card stopped during ") + words.recording
                        + (stopped ? stoppedAfter : juce::String (", so the recording ends where it stopped"))
                        + ". Check that the sound card is connected, then press '" + words.step + "' and " + words.again + ".");

    // Skipped when the sound card was interrupted, because the paragraph above already reports the
    // lost sound.
    if (outcome.soundStopped && ! outcome.interrupted)
        paragraphs.add (juce::String ("No sound came from the sound card for a second during ") + words.recording + (stopped ? stoppedAfter : juce::String())
                        + ". Check that the sound card is connected and that no other program is using it, then press '" + words.step
                        + "' and " + words.again + ".");

    if (outcome.diskFull)
    {
        // A rate of 0 would divide by zero, so the length then reads 0.00 s; otherwise, for
        // example, 96000 samples at 48000 Hz give 2.00 s, shown to two decimals.
        const auto seconds = outcome.sampleRateHz > 0.0 ? static_cast<double> (outcome.samplesInFile) / outcome.sampleRateHz : 0.0;
        paragraphs.add ("Your Documents folder ran out of space during " + juce::String (words.recording)
                        + (stopped ? ", so it was stopped after its first " : ", so only its first ") + juce::String (seconds, 2) + " s ("
                        + juce::String (outcome.samplesInFile) + " samples per channel)" + (stopped ? "" : " were recorded")
                        + ". Make free space there, then press '" + words.step + "' and " + words.again + ".");
    }

    // Uses the same conversion as the full-disk paragraph, so 24000 dropped samples at 48000 Hz
    // read as 0.50 s.
    if (outcome.samplesDropped > 0)
    {
        const auto seconds = outcome.sampleRateHz > 0.0 ? static_cast<double> (outcome.samplesDropped) / outcome.sampleRateHz : 0.0;
        paragraphs.add ("Part of the sound was lost: " + juce::String (seconds, 2) + " s (" + juce::String (outcome.samplesDropped)
                        + " samples per channel) could not be written in time, so the recording has gaps" + (stopped ? " and was stopped" : "")
                        + ". Close all other programs, then press '" + words.step + "' and " + words.again + ".");
    }

    // The file name from the outcome is inserted exactly as given.
    if (outcome.leftIncomplete)
        paragraphs.add ("Another program (perhaps a virus scanner, or a sync client such as OneDrive) kept the recording's file, "
                        + outcome.fileName + ", from being completed. It is kept as it is, with all the sound it holds, but its header "
                        + "may not say how long it is. Press '" + words.step + "' and " + words.again + ".");

    if (! outcome.logComplete)
        paragraphs.add (juce::String ("The head-orientation log could not be written completely. Make sure that there is free space in your Documents folder, and ")
                        + words.again + ".");

    // With no flag set the array stays empty and the result is an empty string, which is how
    // callers can tell that a recording ended well.
    return paragraphs.joinIntoString ("\n\n");
}
