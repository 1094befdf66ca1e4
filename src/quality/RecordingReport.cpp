#include "quality/RecordingReport.h"

namespace
{
struct KindWords
{
    const char* recording; // as the subject of a sentence
    const char* step; // the step button that leads back
    const char* again; // what to do once the fault is put right
};

KindWords wordsFor (RecordingKind kind)
{
    if (kind == RecordingKind::measurement)
        return { "the measurement", "step4", "redo the measurement" };

    return { "the system response recording", "step5", "record the system response again" };
}
} // namespace

juce::String describeRecordingNotStarted (RecordingKind kind, RecordingStartFailure failure)
{
    const auto words = wordsFor (kind);

    if (failure == RecordingStartFailure::soundCardNotRunning)
        return juce::String ("The sound card is not delivering sound, so ") + words.recording + " could not be started.\n\n"
            + "Check that the sound card is connected, then press '" + words.step + "' and start again.";

    return juce::String ("The files of ") + words.recording + " could not be created in your Documents folder, so it could not be started.\n\n"
        + "Make sure that there is free space there, then press '" + words.step + "' and start again.";
}

juce::String describeRecordingProblems (RecordingKind kind, const RecordingOutcome& outcome)
{
    const auto words = wordsFor (kind);
    juce::StringArray paragraphs;

    if (outcome.interrupted)
        paragraphs.add (juce::String ("The sound card stopped during ") + words.recording
                        + ", so the recording ends where it stopped. Check that the sound card is connected, then press '"
                        + words.step + "' and " + words.again + ".");

    if (outcome.diskFull)
    {
        const auto seconds = outcome.sampleRateHz > 0.0 ? static_cast<double> (outcome.samplesInFile) / outcome.sampleRateHz : 0.0;
        paragraphs.add ("Your Documents folder ran out of space during " + juce::String (words.recording) + ", so only its first "
                        + juce::String (seconds, 2) + " s (" + juce::String (outcome.samplesInFile)
                        + " samples per channel) were recorded. Make free space there, then press '" + words.step + "' and "
                        + words.again + ".");
    }

    if (outcome.samplesDropped > 0)
    {
        const auto seconds = outcome.sampleRateHz > 0.0 ? static_cast<double> (outcome.samplesDropped) / outcome.sampleRateHz : 0.0;
        paragraphs.add ("Part of the sound was lost: " + juce::String (seconds, 2) + " s (" + juce::String (outcome.samplesDropped)
                        + " samples per channel) could not be written in time, so the recording has gaps. Close all other programs and "
                        + words.again + ".");
    }

    if (! outcome.logComplete)
        paragraphs.add (juce::String ("The head-orientation log could not be written completely. Make sure that there is free space in your Documents folder, and ")
                        + words.again + ".");

    return paragraphs.joinIntoString ("\n\n");
}
