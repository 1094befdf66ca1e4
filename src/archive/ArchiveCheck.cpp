/*
 * Reads a written archive back in two ways and compares them. The central directory is parsed by
 * hand for each entry's name, CRC-32 and length, while juce::ZipFile unpacks the entries. Each
 * unpacked entry is digested in one pass and compared with its directory record and with its
 * source file on disk. The log entry is then checked for complete lines. The two recordings are
 * checked by reading their WAV header from the digest's first bytes. Every problem found is added
 * as a sentence, and only an unreadable directory ends the check early.
 */
#include "archive/ArchiveCheck.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
// Each read asks for 64 KiB, so a large recording is digested without being held in memory.
constexpr int kReadBlockSize = 1 << 16;

// The header of one of our recordings is 68 bytes; this leaves room for the
// chunks another writer might put before the sound.
constexpr int kWavHeaderBytes = 4096;

//==============================================================================
/** What one pass over a stream of bytes found. */
struct Digest
{
    juce::uint32 crc = 0;
    juce::int64 length = 0;
    juce::int64 lineFeeds = 0;
    bool endsWithLineFeed = false;
    juce::MemoryBlock head; // the first kWavHeaderBytes, or fewer
};

// Reads until read returns zero or less. The CRC, length and line-feed count accumulate over every
// block. endsWithLineFeed is set from the last byte of the last non-empty block, so it stays false
// for an empty stream.
[[nodiscard]] Digest digestOf (juce::InputStream& in)
{
    Digest digest;
    std::vector<char> block (kReadBlockSize);
    // zlib returns the CRC's starting value when given no buffer.
    auto crc = crc32 (0L, nullptr, 0);

    for (;;)
    {
        const auto count = in.read (block.data(), kReadBlockSize);

        if (count <= 0)
            break;

        const auto* bytes = reinterpret_cast<const Bytef*> (block.data());
        crc = crc32 (crc, bytes, static_cast<uInt> (count));

        // The head fills across blocks until it reaches kWavHeaderBytes; with a first block of
        // 65536 bytes, 4096 are appended and later blocks add none.
        if (digest.head.getSize() < static_cast<size_t> (kWavHeaderBytes))
            digest.head.append (block.data(), std::min (static_cast<size_t> (count), kWavHeaderBytes - digest.head.getSize()));

        digest.lineFeeds += std::count (block.begin(), block.begin() + count, '\n');
        // count is positive here, so count - 1 indexes the block's last byte read.
        digest.endsWithLineFeed = block[static_cast<size_t> (count - 1)] == '\n';
        digest.length += count;
    }

    digest.crc = static_cast<juce::uint32> (crc);
    return digest;
}

//==============================================================================
/** One record of the archive's central directory, as far as it is checked. */
struct DirectoryEntry
{
    juce::String name;
    juce::uint32 crc = 0;
    juce::int64 uncompressedSize = 0;
};

// The ZIP format's records: signatures, sizes and the fields read here, as
// offsets from each record's start (PKWARE's APPNOTE, section 4.3).
constexpr juce::uint32 kDirectoryRecordSignature = 0x02014b50, kEndRecordSignature = 0x06054b50;
constexpr int kDirectoryRecordSize = 46, kDirectoryRecordCrc = 16, kDirectoryRecordUncompressedSize = 24,
              kDirectoryRecordNameLength = 28, kDirectoryRecordExtraLength = 30, kDirectoryRecordCommentLength = 32;
constexpr int kEndRecordSize = 22, kEndRecordEntryCount = 10, kEndRecordDirectorySize = 12, kEndRecordDirectoryOffset = 16;
constexpr int kLongestArchiveComment = 0xffff;

/** The central directory's records, or nothing when the file has none that
    can be read (not a ZIP file, cut short, or one in the 64-bit form, which
    an archive of ours never needs). */
[[nodiscard]] std::optional<std::vector<DirectoryEntry>> readCentralDirectory (const juce::File& archive)
{
    // Opened separately from the juce::ZipFile below, so the sizes and CRCs come from the
    // directory itself.
    juce::FileInputStream in (archive);

    if (! in.openedOk())
        return std::nullopt;

    const auto size = in.getTotalLength();
    // The end record plus the longest possible comment; a 100-byte file gives a tail of the whole
    // 100 bytes.
    const auto tailLength = static_cast<int> (std::min<juce::int64> (size, kEndRecordSize + kLongestArchiveComment));
    juce::MemoryBlock tail;

    if (! in.setPosition (size - tailLength) || in.readIntoMemoryBlock (tail, tailLength) != static_cast<size_t> (tailLength))
        return std::nullopt;

    const auto* t = static_cast<const char*> (tail.getData());
    const auto u16 = [] (const char* at)
    { return static_cast<juce::int64> (juce::ByteOrder::littleEndianShort (at)); };
    const auto u32 = [] (const char* at)
    { return static_cast<juce::int64> (juce::ByteOrder::littleEndianInt (at)); };

    // The end record is the last one; a comment may follow it.
    auto end = tailLength - kEndRecordSize;

    // Scans backward from the latest place the 22-byte end record could start, so the last
    // signature in the tail is taken.
    while (end >= 0 && u32 (t + end) != kEndRecordSignature)
        --end;

    if (end < 0)
        return std::nullopt;

    const auto entryCount = u16 (t + end + kEndRecordEntryCount);
    const auto directorySize = u32 (t + end + kEndRecordDirectorySize);
    const auto directoryOffset = u32 (t + end + kEndRecordDirectoryOffset);
    juce::MemoryBlock directory;

    // A count of 0xffff marks the 64-bit form. A directory reaching past the file's end marks a
    // damaged or cut-short file.
    if (entryCount == 0xffff || directoryOffset + directorySize > size || ! in.setPosition (directoryOffset)
        || in.readIntoMemoryBlock (directory, static_cast<juce::int64> (directorySize)) != static_cast<size_t> (directorySize))
        return std::nullopt;

    std::vector<DirectoryEntry> entries;
    const auto* d = static_cast<const char*> (directory.getData());
    juce::int64 at = 0;

    for (juce::int64 i = 0; i < entryCount; ++i)
    {
        // Every record must fit within the directory size the end record gave and must start with
        // its signature.
        if (at + kDirectoryRecordSize > directorySize || u32 (d + at) != kDirectoryRecordSignature)
            return std::nullopt;

        const auto nameLength = u16 (d + at + kDirectoryRecordNameLength);
        // A record's length is its fixed 46 bytes plus its variable name, extra field and comment.
        const auto recordSize = kDirectoryRecordSize + nameLength + u16 (d + at + kDirectoryRecordExtraLength)
            + u16 (d + at + kDirectoryRecordCommentLength);
        const auto uncompressedSize = u32 (d + at + kDirectoryRecordUncompressedSize);

        // A size of 0xffffffff means the real size sits in a 64-bit extra field, which is not
        // read.
        if (at + recordSize > directorySize || uncompressedSize == 0xffffffff)
            return std::nullopt;

        entries.push_back ({ juce::String::fromUTF8 (d + at + kDirectoryRecordSize, static_cast<int> (nameLength)),
                             static_cast<juce::uint32> (u32 (d + at + kDirectoryRecordCrc)),
                             uncompressedSize });
        at += recordSize;
    }

    return entries;
}

//==============================================================================
/** The problem with a recording's bytes, if any: the format, and whether the
    header's length accounts for the sound that follows it. */
[[nodiscard]] juce::String recordingProblem (const juce::String& name, const Digest& content)
{
    const auto notARecording = name + " is not a WAV recording.";
    const auto* head = static_cast<const char*> (content.head.getData());
    const auto headLength = static_cast<juce::int64> (content.head.getSize());

    // The reader sees only the head bytes, so lengthInSamples is what the header claims, not what
    // the file holds.
    juce::WavAudioFormat format;
    const std::unique_ptr<juce::AudioFormatReader> reader (
        format.createReaderFor (new juce::MemoryInputStream (content.head, false), true));

    if (reader == nullptr)
        return notARecording;

    if (reader->numChannels != 2 || reader->bitsPerSample != 16 || reader->usesFloatingPointData
        || reader->sampleRate != kArchiveRecordingSampleRate)
        return name + " is not a 16-bit stereo recording at " + juce::String (kArchiveRecordingSampleRate, 0) + " Hz.";

    // Where the sound starts: the RIFF chunks after "RIFF", the size and "WAVE".
    juce::int64 at = 12;

    // Each chunk is skipped as its 8-byte header plus its size rounded up to even. With a "fmt "
    // chunk of size 16, at moves from 12 to 36, where "data" starts in a 44-byte file.
    while (at + 8 <= headLength && std::memcmp (head + at, "data", 4) != 0)
        at += 8 + (static_cast<juce::int64> (juce::ByteOrder::littleEndianInt (head + at + 4)) + 1) / 2 * 2;

    if (at + 8 > headLength)
        return notARecording;

    if (reader->lengthInSamples <= 0)
        return name + " holds no sound: the recording was not completed.";

    // Four bytes per frame, two channels of 16 bits. For 48000 frames with "data" at 36, the sound
    // ends at 36 + 8 + 192000 = 192044.
    const auto soundEnd = at + 8 + reader->lengthInSamples * 4;

    if (soundEnd > content.length)
        return name + " was cut short: it holds less sound than its header says.";

    if (soundEnd < content.length)
        return name + " holds more sound than its header says: the recording was not completed.";

    return {};
}
} // namespace

//==============================================================================
ArchiveCheck checkResultArchive (const juce::File& archive, const ResultFiles& sources, std::optional<juce::int64> expectedLogLines)
{
    ArchiveCheck check;
    const auto problem = [&check] (const juce::String& text)
    { check.problems.add (text); };

    // Every later step looks entries up in this directory, so without it nothing else can be
    // checked.
    const auto directory = readCentralDirectory (archive);

    if (! directory.has_value())
    {
        problem ("The archive cannot be read as a ZIP file.");
        return check;
    }

    // A count other than three is reported, but the three expected names are still looked for.
    if (directory->size() != 3)
        problem ("The archive holds " + juce::String (static_cast<int> (directory->size())) + " entries instead of 3.");

    juce::ZipFile zip (archive);

    for (const auto& source : { sources.calibrationWav, sources.measurementWav, sources.measurementCsv })
    {
        const auto name = source.getFileName();
        const auto record = std::find_if (directory->begin(), directory->end(), [&name] (const DirectoryEntry& e)
                                          { return e.name == name; });
        // An entry counts as present only when both the hand-read directory and JUCE's reader find
        // its name.
        const auto index = zip.getIndexOfFileName (name);

        if (record == directory->end() || index < 0)
        {
            problem ("The archive lacks " + name + ".");
            continue;
        }

        const std::unique_ptr<juce::InputStream> stream (zip.createStreamForEntry (index));

        if (stream == nullptr)
        {
            problem ("The archive's copy of " + name + " cannot be unpacked.");
            continue;
        }

        const auto packed = digestOf (*stream);

        // The unpacked bytes are compared with the directory's record, so damaged compressed data
        // is caught here.
        if (packed.length != record->uncompressedSize || packed.crc != record->crc)
        {
            problem ("The archive's copy of " + name + " is damaged.");
            continue;
        }

        // The disk comparison reuses the packed digest's length and CRC, so each file is read
        // once.
        if (juce::FileInputStream original (source); ! original.openedOk())
        {
            problem (name + " is no longer on disk to compare the archive's copy with.");
        }
        else if (const auto onDisk = digestOf (original); onDisk.length != packed.length || onDisk.crc != packed.crc)
        {
            problem ("The archive's copy of " + name + " differs from the file on disk.");
        }

        // Only the log gets the line checks. Each recording gets the WAV check, even after a
        // mismatch with its disk copy has been reported.
        if (source == sources.measurementCsv)
        {
            if (packed.length > 0 && ! packed.endsWithLineFeed)
                problem (name + " ends with an incomplete line.");

            // With the last line ending in a line feed, the line-feed count equals the number of
            // lines; a count of 1 gives the singular "line".
            if (expectedLogLines.has_value() && packed.lineFeeds != *expectedLogLines)
                problem (name + " has " + juce::String (packed.lineFeeds) + (packed.lineFeeds == 1 ? " line" : " lines") + " instead of "
                         + juce::String (*expectedLogLines) + ".");
        }
        else if (const auto wavProblem = recordingProblem (name, packed); wavProblem.isNotEmpty())
        {
            problem (wavProblem);
        }
    }

    // An empty problems list means isReady() returns true.
    return check;
}
