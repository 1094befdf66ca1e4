#pragma once

/*  archive/: the result archive as a file, with no window and nothing of the
    wizard. ZipArchiveWriter writes a ZIP archive entry by entry, and
    checkResultArchive reads one back against the files it was packed from.
    The packaging job uses both; anything else that reads an archive, the
    check. Files here include JUCE, zlib and each other only.
*/

#include <juce_core/juce_core.h>

#include <optional>

/*  The last look at a result archive before it is called ready to upload: it
    is reopened and read back whole, as the remote processing will read it,
    so that a damaged or incomplete archive is caught while the user can
    still pack it again.
*/

/** The three files one archive holds; an empty juce::File: not found. */
struct ResultFiles
{
    juce::File measurementWav;
    juce::File measurementCsv;
    juce::File calibrationWav;
};

/** What the check of an archive found. */
struct ArchiveCheck
{
    /** One plain sentence per problem; none when the archive is ready. */
    juce::StringArray problems;

    [[nodiscard]] bool isReady() const noexcept { return problems.isEmpty(); }
};

/** The sample rate of the recordings the archive carries: the sound card is
    opened at it, and the remote processing expects it. */
constexpr double kArchiveRecordingSampleRate = 48000.0;

/** Reopens a written archive and checks it against the three files it was
    packed from:

    - it holds exactly three entries, named after the three files;
    - each entry unpacks whole, to the CRC-32 and length its ZIP directory
      records (JUCE's reader checks neither), and to the same bytes as its
      file on disk;
    - both recordings are 16-bit stereo WAV files at 48000 Hz whose header
      accounts for exactly the sound they hold (a recording whose header was
      never completed, or that was cut short, is caught);
    - the head-orientation log ends with a complete line and has
      expectedLogLines lines, when given (the number of log columns written).

    Blocks while it reads the archive and the files, about a second for a
    15-minute measurement: run it on the zip thread, after writing. Any thread. */
[[nodiscard]] ArchiveCheck checkResultArchive (const juce::File& archive, const ResultFiles& sources,
                                               std::optional<juce::int64> expectedLogLines = std::nullopt);
