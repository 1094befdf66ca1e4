#include "archive/ZipArchiveWriter.h"

#include <zlib.h>

namespace
{
// The records' signatures, and where the checksum and the sizes stand in a
// local header (after the signature and five 16-bit fields).
constexpr int kLocalHeaderSignature = 0x04034b50, kDirectoryHeaderSignature = 0x02014b50,
              kEndRecordSignature = 0x06054b50;
constexpr juce::int64 kLocalHeaderChecksumOffset = 14;

// The versions the builder writes: 1.0 needed to extract, made by 2.0 under MS-DOS.
constexpr short kVersionNeeded = 10, kVersionMadeBy = 0x0014;
constexpr short kUtf8NamesFlag = 1 << 11, kDeflated = 8;

// The largest size, offset and count the records without ZIP64 can hold.
constexpr juce::int64 kLargestField = 0xffffffffLL;
constexpr size_t kLargestCount = 0xffff;

// Between two questions whether to stop: a few milliseconds of deflating.
constexpr int kBlockSize = 65536;

/** A time as an entry keeps it, local time in MS-DOS's two fields: the time
    with the seconds in two-second steps, then the date. The fields hold the
    years 1980 to 2107 only; a time outside them is stored as the nearest one
    they hold. */
[[nodiscard]] std::pair<short, short> dosTimeAndDate (juce::Time time)
{
    if (time.getYear() < 1980)
        time = juce::Time (1980, 0, 1, 0, 0, 0, 0, true);
    else if (time.getYear() > 2107)
        time = juce::Time (2107, 11, 31, 23, 59, 58, 0, true);

    const auto dosTime = (time.getSeconds() / 2) | (time.getMinutes() << 5) | (time.getHours() << 11);
    const auto dosDate = time.getDayOfMonth() | ((time.getMonth() + 1) << 5) | ((time.getYear() - 1980) << 9);

    return { static_cast<short> (dosTime), static_cast<short> (dosDate) };
}
} // namespace

ZipArchiveWriter::ZipArchiveWriter (juce::FileOutputStream& destination)
    : out (destination)
    , archiveStart (destination.getPosition())
{
}

bool ZipArchiveWriter::writeFields (const Entry& entry)
{
    const auto [time, date] = dosTimeAndDate (entry.modified);

    return out.writeShort (kVersionNeeded) && out.writeShort (kUtf8NamesFlag) && out.writeShort (kDeflated)
        && out.writeShort (time) && out.writeShort (date) && out.writeInt (static_cast<int> (entry.crc))
        && out.writeInt (static_cast<int> (static_cast<juce::uint32> (entry.compressedSize)))
        && out.writeInt (static_cast<int> (static_cast<juce::uint32> (entry.size)))
        && out.writeShort (static_cast<short> (entry.name.getNumBytesAsUTF8())) && out.writeShort (0); // no extra field
}

ZipArchiveWriter::Result ZipArchiveWriter::addEntry (juce::InputStream& source, juce::int64 length,
                                                     const juce::String& name, juce::Time modified,
                                                     int compressionLevel, const std::function<bool()>& shouldStop)
{
    jassert (compressionLevel >= 1 && compressionLevel <= 9);

    if (broken)
        return Result::writeFailed;

    // Any way out but the last leaves the archive unfinishable.
    broken = true;

    Entry entry { name, modified, 0, 0, length, out.getPosition() - archiveStart };

    if (length < 0 || length > kLargestField || entry.headerOffset > kLargestField || entries.size() >= kLargestCount
        || name.getNumBytesAsUTF8() > kLargestCount)
        return Result::writeFailed;

    // The checksum and the sizes are known only at the end: zeros for now.
    if (! out.writeInt (kLocalHeaderSignature) || ! writeFields (entry) || ! out.write (name.toRawUTF8(), name.getNumBytesAsUTF8()))
        return Result::writeFailed;

    const auto dataStart = out.getPosition();
    auto crc = ::crc32 (0, nullptr, 0);

    {
        // Raw deflate, as the format holds it: no zlib header or trailer.
        juce::GZIPCompressorOutputStream deflater (out, compressionLevel, juce::GZIPCompressorOutputStream::windowBitsRaw);
        juce::HeapBlock<char> block (kBlockSize);

        for (juce::int64 done = 0; done < length;)
        {
            if (shouldStop())
                return Result::stopped;

            const auto wanted = static_cast<int> (juce::jmin (static_cast<juce::int64> (kBlockSize), length - done));
            const auto got = source.read (block, wanted);

            if (got <= 0)
                return Result::sourceUnreadable;

            crc = ::crc32 (crc, reinterpret_cast<const Bytef*> (block.get()), static_cast<uInt> (got));

            if (! deflater.write (block, static_cast<size_t> (got)))
                return Result::writeFailed;

            done += got;
        }

        // Ends the deflate stream; its last writes show in the file's status.
        deflater.flush();
    }

    const auto dataEnd = out.getPosition();
    entry.crc = static_cast<juce::uint32> (crc);
    entry.compressedSize = dataEnd - dataStart;

    if (entry.compressedSize > kLargestField || ! out.getStatus().wasOk())
        return Result::writeFailed;

    if (! out.setPosition (archiveStart + entry.headerOffset + kLocalHeaderChecksumOffset)
        || ! out.writeInt (static_cast<int> (entry.crc))
        || ! out.writeInt (static_cast<int> (static_cast<juce::uint32> (entry.compressedSize)))
        || ! out.writeInt (static_cast<int> (static_cast<juce::uint32> (entry.size))) || ! out.setPosition (dataEnd))
        return Result::writeFailed;

    entries.push_back (std::move (entry));
    broken = false;
    return Result::ok;
}

ZipArchiveWriter::Result ZipArchiveWriter::finish()
{
    if (broken)
        return Result::writeFailed;

    broken = true;
    const auto directoryStart = out.getPosition() - archiveStart;

    if (directoryStart > kLargestField)
        return Result::writeFailed;

    for (const auto& entry : entries)
    {
        if (! out.writeInt (kDirectoryHeaderSignature) || ! out.writeShort (kVersionMadeBy) || ! writeFields (entry)
            || ! out.writeShort (0) // no comment
            || ! out.writeShort (0) // on disk 0
            || ! out.writeShort (0) // internal attributes: none
            || ! out.writeInt (0) // external attributes: none
            || ! out.writeInt (static_cast<int> (static_cast<juce::uint32> (entry.headerOffset)))
            || ! out.write (entry.name.toRawUTF8(), entry.name.getNumBytesAsUTF8()))
            return Result::writeFailed;
    }

    const auto directorySize = out.getPosition() - archiveStart - directoryStart;
    const auto count = static_cast<short> (entries.size());

    if (directorySize > kLargestField || ! out.writeInt (kEndRecordSignature)
        || ! out.writeShort (0) // this disk
        || ! out.writeShort (0) // the directory's disk
        || ! out.writeShort (count) || ! out.writeShort (count)
        || ! out.writeInt (static_cast<int> (static_cast<juce::uint32> (directorySize)))
        || ! out.writeInt (static_cast<int> (static_cast<juce::uint32> (directoryStart)))
        || ! out.writeShort (0)) // no comment
        return Result::writeFailed;

    // The archive is complete: nothing more may be added (broken stays set).
    out.flush();
    return out.getStatus().wasOk() ? Result::ok : Result::writeFailed;
}
