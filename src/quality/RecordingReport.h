#pragma once

#include <juce_core/juce_core.h>

/*  What the wizard tells the user about a recording that went wrong: one
    that could not start, or one that lost sound or its head-orientation log
    on the way. The texts name the step to go back to and what to do. Pure;
    any thread.
*/

/** The wizard's two recordings. */
enum class RecordingKind
{
    measurement, /**< the 15-minute HRTF measurement of step 4 */
    systemResponse /**< the 30-second system response of step 5 */
};

/** Why a recording could not start. */
enum class RecordingStartFailure
{
    soundCardNotRunning, /**< no sound card delivers sound */
    fileNotCreated /**< its WAV file or its head-orientation log could not be created */
};

/** The message for a recording that did not start. */
[[nodiscard]] juce::String describeRecordingNotStarted (RecordingKind kind, RecordingStartFailure failure);

/** The message for a recording refused before it started because the
    Documents folder cannot hold all of it: how much it needs, how much is
    free, and what to do. */
[[nodiscard]] juce::String describeNoRoomForRecording (RecordingKind kind, juce::int64 bytesNeeded, juce::int64 bytesFree);

/** How a recording ended, as the recorder and the log writer tell it. */
struct RecordingOutcome
{
    /** Samples per channel lost because the file could not be written fast enough. */
    juce::int64 samplesDropped = 0;

    /** The rate the recording was made at, to say how long the loss was. */
    double sampleRateHz = 0.0;

    /** The sound card stopped while the recording was open. */
    bool interrupted = false;

    /** The head-orientation log holds every logged sample (measurements only). */
    bool logComplete = true;

    /** The disk refused part of the recording (it was full): the WAV file
        holds only its first samplesInFile samples per channel. */
    bool diskFull = false;
    juce::int64 samplesInFile = 0;

    /** No sound came from the sound card for a second, although it had not
        stopped (its stream ended, or it stopped delivering). */
    bool soundStopped = false;

    /** The wizard ended the recording itself, as soon as it saw one of the
        problems above, this many seconds after it started; otherwise it ran
        until the user or the timer ended it. */
    bool stoppedAtOnce = false;
    double stoppedAfterSeconds = 0.0;

    /** The WAV file could not be completed, because another program kept it
        from being opened: it is kept as it is. Its name, to say which. */
    bool leftIncomplete = false;
    juce::String fileName {};
};

/** A duration as the texts give it: "45 s", "2 min 13 s". */
[[nodiscard]] juce::String durationText (double seconds);

/** The message for a recording that ended with problems, one paragraph per
    problem; empty when it ended well. */
[[nodiscard]] juce::String describeRecordingProblems (RecordingKind kind, const RecordingOutcome& outcome);
