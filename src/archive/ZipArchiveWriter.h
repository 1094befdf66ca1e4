#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

/** Writes a ZIP archive into a file one entry at a time, deflating each entry
    straight from its source into the file.

    Use it where JUCE's ZipFile::Builder would hold up the thread or the
    memory: the builder deflates each entry whole into memory before writing
    it (as much memory again as a 173 MB recording deflates to), and once
    started it cannot be stopped until its last entry is written (a quarter
    of a minute for a measurement). This writer keeps memory at a few
    buffers, and asks whether to stop between any two blocks of an entry.

    The archive is laid out byte for byte as the builder lays it out: the
    same records, fields, flags and deflate settings, so that whatever reads
    the builder's archives reads these. The one difference: an entry's time
    is stored as the format defines it, the seconds in two-second steps,
    where the builder stores them unhalved.

    Entries are added in order; finish() writes the central directory. Until
    it has, the file is not an archive, and after any result but ok it never
    will be: delete it. Entries and the archive are limited to 4 GiB less a
    byte (no ZIP64 records). One thread at a time. */
class ZipArchiveWriter final
{
public:
    enum class Result
    {
        ok,
        sourceUnreadable, /**< the source ended or failed before it had given the entry's length */
        writeFailed, /**< a write to the file failed (a full disk), or the archive outgrew the format */
        stopped /**< shouldStop() said so */
    };

    /** Writes into destination from its present position on. It must stay
        alive while the writer is used, and be seekable: each entry's checksum
        and sizes go into its header once the entry is written. */
    explicit ZipArchiveWriter (juce::FileOutputStream& destination);

    /** Appends an entry holding the next length bytes of source, deflated at
        compressionLevel (1 to 9), under the stored name (UTF-8; '/' between
        folders) with the time modified. Calls shouldStop before each block of
        64 KB; when it returns true, the entry is abandoned and stopped
        returned. */
    [[nodiscard]] Result addEntry (juce::InputStream& source, juce::int64 length, const juce::String& name,
                                   juce::Time modified, int compressionLevel, const std::function<bool()>& shouldStop);

    /** Writes the central directory and the end record, and flushes. The
        writer takes nothing more after it. */
    [[nodiscard]] Result finish();

private:
    struct Entry
    {
        juce::String name;
        juce::Time modified;
        juce::uint32 crc = 0;
        juce::int64 compressedSize = 0, size = 0, headerOffset = 0;
    };

    [[nodiscard]] bool writeFields (const Entry& entry);

    juce::FileOutputStream& out;
    const juce::int64 archiveStart;
    std::vector<Entry> entries;
    bool broken = false; // after a failure, a stop or finish(): nothing more may be written

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZipArchiveWriter)
};
