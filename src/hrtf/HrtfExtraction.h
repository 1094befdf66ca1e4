#pragma once

/*  hrtf/: from a finished measurement's files to the user's own HRTF, with
    no window. Files here may include quality/, calibration/, tracker/ and
    audio/ (the reference sweep), never wizard/ or anything above it.
*/

#include "hrtf/SofaFile.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

/*  The user's HRTF, computed from what the app recorded: the 15-minute
    measurement (WAV), its head-orientation log (CSV), the system response
    (WAV) and the tracker calibration in use (HeadTrackerSettings.csv).

    How, in order:
    1. The system response's stimulus period is found and every period
       deconvolved; the microphones' mean responses make the free-field
       equaliser, and its first reflection sets the window (FreeFieldEqualiser).
    2. The log is replayed through the tracker chain the app ran live, and
       its times are fitted to the recording's (MeasurementTimeline).
    3. The measurement's period is found (SweepPeriod), then the recording
       is deconvolved as it streams from the disk (StreamingDeconvolver).
       Each period's direct sound is found and followed from period to
       period; a pair whose direct sound does not stand 20 dB clear of the
       noise, whose head turned faster than the quality report's limit (50
       degrees a second) or whose moment the log does not cover is left out.
    4. Each remaining pair is windowed around its earlier ear's direct sound
       (one window for both ears, so the delay between them stays) and
       added to the cell of the coverage grid its direction falls in, after
       aligning it with the pairs there, weighted by how near the cell's
       centre it was heard (ResponseCells).
    5. Every cell's mean is equalised, given the bass below the sweep, and
       becomes one pair of 512-tap impulse responses at the weighted mean
       direction of its pairs, at the listener's distance.
    6. The log and the recording must belong together: the delay between the
       ears must follow the loudspeaker's side as the log says the head
       turned. Microphones swapped between the ears show up here too.

    Typical use, on a worker thread (the wizard's "Make my HRTF" button):

        HrtfJob job;
        job.progress = [this] (double share) { progress.store (share); };   // for a progress bar
        job.shouldStop = [this] { return threadShouldExit(); };               // the window closes
        const auto made = makeHrtfFile (inputs, freeSofaFileName (documents), {}, job);

        if (made.result.wasOk())    // show made.file's name, made.directionCount and a picture of made.summary
        else if (! made.stopped)    // show made.result.getErrorMessage() in orange

    A failure leaves no file, whatever the cause: unusable input (each with a
    reason a user can act on), a full disk, a stop request.

    Memory: a few tens of megabytes whatever the recording's length; the
    recording is read block by block and never held whole.
*/

/** The four files an HRTF is made from. */
struct HrtfInputFiles
{
    juce::File measurementWav;
    juce::File measurementLog;
    juce::File systemResponseWav;
    juce::File trackerSettings;
};

/** Choices that are the user's rather than the measurement's. */
struct HrtfSettings
{
    /** From the centre of the head to the loudspeaker, metres: the distance
        every direction in the file is given at. */
    double listenerDistanceM = 1.5;

    /** The listener's name or initials for the file; may be empty. */
    juce::String listenerShortName;
};

/** How the caller follows and stops a running extraction. Both may be
    empty; both are called on the extraction's thread. */
struct HrtfJob
{
    /** The share done, 0 to 1, rising; some hundred calls over a run. */
    std::function<void (double)> progress;

    /** Asked between blocks of work (at least every few milliseconds);
        true ends the extraction soon after, as a failure with `stopped` set. */
    std::function<bool()> shouldStop;
};

/** What the extraction counted on its way, for the result text and for
    diagnosis. */
struct HrtfFigures
{
    double recordingSeconds = 0.0;
    double logSeconds = 0.0;

    /** The stimulus's period as found in the measurement, and in the system response. */
    double periodSamples = 0.0;
    double systemPeriodSamples = 0.0;

    /** Periods of the system response averaged, and where its windows end
        after the direct sound (ms). */
    int systemPeriods = 0;
    double windowMs = 0.0;

    /** The measurement's periods: all that were looked at, those whose
        direct sound was not clear of the noise, those the log does not
        cover, those turned too fast, and those used. */
    int periods = 0;
    int unclear = 0;
    int unlogged = 0;
    int tooFast = 0;
    int used = 0;

    /** How well the delay between the ears follows the loudspeaker's side
        as the log says the head turned: near 1 for a log that belongs to
        the recording (a correlation coefficient). 0 when the head turned
        too little to tell. */
    double logAgreement = 0.0;

    /** Directions in the result. */
    int directions = 0;
};

/** An extraction's outcome: the impulse responses, or why there are none. */
struct HrtfExtraction
{
    juce::Result result = juce::Result::ok();

    /** The failure was a stop request, not a fault. */
    bool stopped = false;

    SofaHrirSet hrirs;
    HrtfFigures figures;
};

/** Computes the HRTF from the four files. Blocks for as long as that takes
    (seconds for a 15-minute measurement): call it on a worker thread. Any
    thread; several may run at once. */
[[nodiscard]] HrtfExtraction extractHrtf (const HrtfInputFiles& inputs, const HrtfSettings& settings = {}, const HrtfJob& job = {});

//==============================================================================
struct HrtfSummary;

/** An HRTF made into its SOFA file: the file, or why there is none. */
struct HrtfFile
{
    juce::Result result = juce::Result::ok();

    /** The failure was a stop request, not a fault. */
    bool stopped = false;

    /** The file written, once whole; otherwise nothing was left behind. */
    juce::File file;

    int directionCount = 0;
    HrtfFigures figures;

    /** For the picture beside the file; empty on a failure. */
    std::shared_ptr<const HrtfSummary> summary;
};

/** extractHrtf() and then writeSofaFile() to destination, which must not
    exist yet (freeSofaFileName() gives one that does not). Progress runs
    over both; a stop or a failure at any point leaves no file. On a worker
    thread, as extractHrtf(). */
[[nodiscard]] HrtfFile makeHrtfFile (const HrtfInputFiles& inputs, const juce::File& destination, const HrtfSettings& settings = {},
                                     const HrtfJob& job = {});

//==============================================================================
/** What a picture of the result needs, taken from the impulse responses. */
struct HrtfSummary
{
    /** Directions near the horizontal plane (within 5 degrees of it), by
        azimuth from -180 to 180 (positive to the left, as in the file but
        turned to centre on the front). */
    struct HorizontalDirection
    {
        double azimuthDeg = 0.0;

        /** The interaural time difference, microseconds: positive when the
            sound reaches the left ear first. */
        double itdMicroseconds = 0.0;

        /** The left ear's level at each of `frequenciesHz`, dB. */
        std::vector<float> leftLevelDb;
    };

    /** Log-spaced from 200 Hz to 20 kHz, for every HorizontalDirection. */
    std::vector<float> frequenciesHz;

    std::vector<HorizontalDirection> horizontal;

    /** Every direction in the file, as in its SourcePosition. */
    std::vector<SofaSourcePosition> directions;
};

/** Summarises a set of impulse responses for a picture. Pure; any thread. */
[[nodiscard]] HrtfSummary summariseHrirs (const SofaHrirSet& hrirs);

/** The interaural time difference of one pair of impulse responses,
    seconds, positive when the left ear leads: where the cross-correlation
    of the two ears, between 500 Hz and 3 kHz (below the sweep's lowest
    frequencies no measurement holds anything, and above 3 kHz the ear
    hears the delay between the ears only in the envelope), peaks within
    1 ms, found to a small fraction of a sample. Pure; any thread. */
[[nodiscard]] double interauralTimeDifference (const float* left, const float* right, int length, double sampleRateHz);
