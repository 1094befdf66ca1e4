#pragma once

#include "tracker/SensorStores.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <memory>

/*  The head-orientation log of an HRTF measurement: where the head pointed
    while the WAV recording beside it was made, one line per logged tracker
    sample, PinnavoxMeasurement.csv (or the first free "(n)" name) in the
    user's Documents folder.

    A line holds the ten values of one MeasurementLog column in row order
    (host time in microseconds, accelerometer, gyroscope, magnetometer), each
    in fixed point with five decimals and followed by ", ", the tenth too,
    then a single "\n". No header, no byte-order mark, and always a full stop
    as decimal separator, whatever the user's locale:

        1234.50000, 0.00000, 0.00000, 0.00000, 0.00000, -0.25000, 0.00000, 0.00000, 0.00000, 0.00000,

    Everything here may run on any thread, but the log itself is the message
    thread's (see MeasurementLog), so in the app it runs there.
*/

/** The log's name: this prefix, an optional "(n)", and the suffix. */
constexpr const char* kMeasurementLogPrefix = "PinnavoxMeasurement";
constexpr const char* kMeasurementLogSuffix = ".csv";

/** The file stream's buffer: 16 KB, a few hundred lines per write to disk. */
constexpr int kMeasurementLogBufferSize = 16384;

/** The longest line formatMeasurementLogLine() writes: ten of the longest
    finite floats in fixed notation (sign, 39 digits, point, five decimals),
    each with ", ", and the line feed. */
constexpr std::size_t kMaxMeasurementLogLineLength = kTrackerFieldCount * (1 + 39 + 1 + 5 + 2) + 1;

/** Writes the line for one log column (its ten values, in row order) into
    dest, which has room for kMaxMeasurementLogLineLength characters, and
    returns its length. Rounds each value's exact binary value to five
    decimals, as printf's "%.5f" does in the "C" locale; never looks at the
    locale. Never allocates. */
[[nodiscard]] std::size_t formatMeasurementLogLine (const float* values, char* dest) noexcept;

//==============================================================================
/** Writes the lines of a MeasurementLog into one CSV file, a batch of new
    columns at a time.

    Let's say the log should reach the disk while the measurement still runs:
    open one writer on the file when the measurement starts and call
    appendNewSamples() now and then; each call writes only the columns logged
    since the previous one. Written in one go at the end, or in batches
    along the way, the file ends up byte for byte the same.

    The file is written from its start: a file already there is cut to
    nothing. Not thread-safe: one thread at a time. */
class MeasurementLogWriter final
{
public:
    /** Opens the file, creating it if needed, for lines from column
        firstColumn of the log onwards. The stream collects streamBufferSize
        bytes before it writes; with 0, every appendNewSamples() hands its
        lines to the file system before it returns. */
    explicit MeasurementLogWriter (const juce::File& file, std::uint32_t firstColumn = 0,
                                   size_t streamBufferSize = kMeasurementLogBufferSize);

    /** False when the file could not be created or emptied; nothing will be written. */
    [[nodiscard]] bool openedOk() const noexcept { return ok; }

    /** Writes the columns from the first not yet written up to the log's
        sampleCount (into the stream's buffer; see flush()). Returns false once
        any write has failed. */
    bool appendNewSamples (const MeasurementLog& log);

    /** Hands everything buffered to the file system and waits until the disk
        has it. Returns false if any write so far has failed or fallen short. */
    bool flush();

    /** The columns written so far, counting from column 0 of the log. */
    [[nodiscard]] std::uint32_t getNextColumn() const noexcept { return nextColumn; }

private:
    juce::FileOutputStream stream;
    std::uint32_t nextColumn;
    bool ok;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeasurementLogWriter)
};

//==============================================================================
/** The log of a running measurement, in its file from the moment the
    measurement starts, so that a crash, a killed process or a power cut
    late in a measurement loses its last moments rather than all of it.

    start() creates the file under the first free name, which it keeps for
    the measurement (the name is taken at once, so no other log gets it).
    append() hands the samples logged since the last call to the file system,
    which keeps them even if the process dies next; it does not wait for the
    disk, so it costs the caller little (writing a second's 100 samples takes
    some tens of microseconds). finish() writes the rest, waits until the disk
    has it all and closes the file, which then is byte for byte what
    writeMeasurementLogFile() writes for the same log.

    Not thread-safe: the message thread, which owns the MeasurementLog. */
class LiveMeasurementLog final
{
public:
    /** A log that was not finished is closed as it is: everything appended
        is in its file already. */
    LiveMeasurementLog() = default;

    /** Creates a new, empty log file in folder, named by the free-name rule,
        for the log's lines from column 0 on. Returns false, leaving no file,
        when it cannot be created. A log still open is closed first, as it is. */
    bool start (const juce::File& folder);

    /** True between a successful start() and finish() or discard(). */
    [[nodiscard]] bool isOpen() const noexcept { return writer != nullptr; }

    /** The file of the open log, or of the one finished last. */
    [[nodiscard]] juce::File getFile() const { return file; }

    /** Hands the lines of the samples logged since the last call to the
        file system. Returns false once any write has failed. */
    bool append (const MeasurementLog& log);

    /** Writes the remaining lines, waits until the disk has everything and
        closes the file. Returns the file, or an empty juce::File when it
        could not be written completely (or no log was open). */
    juce::File finish (const MeasurementLog& log);

    /** Closes the log and deletes its file: a measurement that never began. */
    void discard();

private:
    std::unique_ptr<MeasurementLogWriter> writer;
    juce::File file;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiveMeasurementLog)
};

//==============================================================================
/** Writes every logged sample (columns 0 to sampleCount - 1) to a new file in
    folder, named by the free-name rule so that no earlier log is replaced.
    Returns the file, or an empty juce::File if it could not be created or not
    be written completely (a partly written file is left as it is). */
[[nodiscard]] juce::File writeMeasurementLogFile (const MeasurementLog& log, const juce::File& folder);
