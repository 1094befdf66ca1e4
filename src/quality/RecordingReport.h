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
};

/** The message for a recording that ended with problems, one paragraph per
    problem; empty when it ended well. */
[[nodiscard]] juce::String describeRecordingProblems (RecordingKind kind, const RecordingOutcome& outcome);
