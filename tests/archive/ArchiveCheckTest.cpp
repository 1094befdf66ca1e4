/*
 * Tests checkResultArchive against archives packed from two small recordings and a two-line log.
 * PackedResults writes the sources when constructed, packs them with pack(), and corrupts one byte
 * with flipByteAt(), whose offset comes from find and findLast. Each table case builds a fresh
 * PackedResults, alters files before or after packing, and expects exactly one problem whose text
 * names the fault. The last test writes the three entries twice with JUCE's own builder and
 * expects the entry count to be reported.
 */
#include "../TestFiles.h"

#include "archive/ArchiveCheck.h"
#include "archive/ZipArchiveWriter.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// One complete log line, newline included; the log holds it twice, which is why most checks are
// told 2 lines were logged.
constexpr const char* kLogLine = "1234.50000, 0.00000, 0.00000, 0.00000, 0.00000, -0.25000, 0.00000, 0.00000, 0.00000, 0.00000, \n";

/** Three small result files and the archive packed from them. */
struct PackedResults
{
    PackedResults()
    {
        writeTestWav (files.measurementWav, 48000, 440.0);
        writeTestWav (files.calibrationWav, 4800, 1000.0);
        // Two whole lines, so the log ends on a newline and counts 2.
        files.measurementCsv.replaceWithText (juce::String (kLogLine) + kLogLine);
    }

    /** Packs the three files as the packaging step does: in this order,
        each under its own name, at level 9. */
    void pack() const
    {
        // JUCE's FileOutputStream appends to an existing file, so an earlier archive must go first
        // or pack() would write after it.
        archive.deleteFile();
        juce::FileOutputStream out (archive);
        ASSERT_TRUE (out.openedOk());
        ZipArchiveWriter zip (out);

        // This order puts the log's local header straight after the measurement recording's data,
        // which the corrupted-byte offsets rely on.
        for (const auto& file : { files.calibrationWav, files.measurementWav, files.measurementCsv })
        {
            juce::FileInputStream in (file);
            ASSERT_EQ (zip.addEntry (in, file.getSize(), file.getFileName(), file.getLastModificationTime(), 9, []
                                     { return false; }),
                       ZipArchiveWriter::Result::ok);
        }

        ASSERT_EQ (zip.finish(), ZipArchiveWriter::Result::ok);
    }

    /** Where the first occurrence of text lies in the archive: a local
        header's name comes before the directory's. */
    [[nodiscard]] juce::int64 find (const std::string& text) const
    {
        const auto bytes = bytesOf (archive);
        // Local headers precede the central directory, so the first match of a name lies in its
        // entry's local header.
        const auto at = bytes.find (text);
        return at == std::string::npos ? -1 : static_cast<juce::int64> (at);
    }

    [[nodiscard]] juce::int64 findLast (const std::string& text) const
    {
        const auto bytes = bytesOf (archive);
        // The last match of a name lies in its central directory record.
        const auto at = bytes.rfind (text);
        return at == std::string::npos ? -1 : static_cast<juce::int64> (at);
    }

    void flipByteAt (juce::int64 at) const
    {
        ASSERT_GE (at, 0);
        juce::MemoryBlock data;
        ASSERT_TRUE (archive.loadFileAsData (data));
        ASSERT_LT (at, static_cast<juce::int64> (data.getSize()));
        // XOR with a nonzero mask always changes the byte, whatever it held.
        static_cast<char*> (data.getData())[at] ^= 0x5a;
        ASSERT_TRUE (archive.replaceWithData (data.getData(), data.getSize()));
    }

    ScratchFolder scratch;
    ResultFiles files { scratch / "PinnavoxMeasurement.wav", scratch / "PinnavoxMeasurement.csv",
                        scratch / "PinnavoxCalibration.wav" };
    juce::File archive = scratch / "PinnavoxMeasurement.zip";
};

void expectOneProblem (const ArchiveCheck& check, const char* expected)
{
    EXPECT_FALSE (check.isReady());
    ASSERT_EQ (check.problems.size(), 1) << check.problems.joinIntoString ("\n");
    // contains() lets a case give only the start of a message, such as "was cut short".
    EXPECT_TRUE (check.problems[0].contains (expected)) << check.problems[0];
}
} // namespace

TEST (ArchiveCheck, AnArchiveWrittenFromSoundFilesIsReady)
{
    PackedResults results;
    results.pack();

    const auto check = checkResultArchive (results.archive, results.files, 2);
    EXPECT_TRUE (check.isReady()) << check.problems.joinIntoString ("\n");
}

TEST (ArchiveCheck, CatchesACorruptedByte)
{
    const struct
    {
        const char* name;
        // Maps a freshly packed archive to the offset of the byte to flip.
        std::function<juce::int64 (const PackedResults&)> where;
        const char* problem;
    } cases[] = {
        { "in the measurement recording's deflated sound", [] (const PackedResults& r)
          {
              // A third of the way into the entry's data, well past its header.
              const auto name = r.find ("PinnavoxMeasurement.wav");
              // A local header's fixed part is 30 bytes, so this is where the log's header starts,
              // just past the measurement's data.
              const auto next = r.find ("PinnavoxMeasurement.csv") - 30;
              // With the name at 1000 and the log's header at 4000, this flips byte 2000.
              return name + (next - name) / 3;
          },
          "The archive's copy of PinnavoxMeasurement.wav is damaged." },
        { "in the log's CRC in the directory", [] (const PackedResults& r)
          {
              // The directory's record: the name's last occurrence, 46 bytes
              // after the record's start; the CRC is at 16.
              return r.findLast ("PinnavoxMeasurement.csv") - 46 + 16;
          },
          "The archive's copy of PinnavoxMeasurement.csv is damaged." },
        { "in a name in the directory", [] (const PackedResults& r)
          { return r.findLast ("PinnavoxCalibration.wav") + 3; },
          "The archive lacks PinnavoxCalibration.wav." },
        { "in the directory's end record", [] (const PackedResults& r)
          { return r.archive.getSize() - 22; },
          "The archive cannot be read as a ZIP file." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh instance per case, so no flip carries over into the next case's archive.
        PackedResults results;
        results.pack();
        results.flipByteAt (c.where (results));

        expectOneProblem (checkResultArchive (results.archive, results.files, 2), c.problem);
    }
}

TEST (ArchiveCheck, CatchesIncompleteOrWrongContent)
{
    const struct
    {
        const char* name;
        // before alters the sources so the archive packs the altered files; after alters them once
        // packed, so disk and archive differ.
        std::function<void (PackedResults&)> before, after; // around packing
        // The line count the check is told was logged.
        juce::int64 logLines;
        const char* problem;
    } cases[] = {
        { "a recording whose header was last written half-way", [] (PackedResults& r)
          {
              // The data chunk's length says half the sound, as when the app
              // stopped before the recording was completed.
              const auto dataChunk = static_cast<juce::int64> (bytesOf (r.files.measurementWav).find ("data"));
              // The "data" tag and its 4-byte length precede the sound, which runs to the end of
              // the file.
              const auto soundBytes = r.files.measurementWav.getSize() - dataChunk - 8;
              // Opens the existing file for writing at a chosen position, so the length field is
              // overwritten in place rather than appended.
              juce::FileOutputStream out (r.files.measurementWav, 16);
              out.setPosition (dataChunk + 4);
              out.writeInt (static_cast<int> (soundBytes / 2));
          },
          {},
          2,
          "PinnavoxMeasurement.wav holds more sound than its header says: the recording was not completed." },
        { "a recording cut short", [] (PackedResults& r)
          {
              juce::FileOutputStream out (r.files.measurementWav, 16);
              // Cuts the last 1000 bytes while the header still states the full length.
              out.setPosition (r.files.measurementWav.getSize() - 1000);
              out.truncate();
          },
          {},
          2,
          "PinnavoxMeasurement.wav was cut short" },
        { "a mono recording", [] (PackedResults& r)
          {
              juce::WavAudioFormat format;
              r.files.calibrationWav.deleteFile();
              auto stream = r.files.calibrationWav.createOutputStream();
              // Rate and bit depth are right and only the channel count is wrong; the writer takes
              // ownership of the released stream.
              const std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.release(), 48000.0, 1, 16, {}, 0));
              juce::AudioBuffer<float> silence (1, 100);
              silence.clear();
              writer->writeFromAudioSampleBuffer (silence, 0, 100);
          },
          {},
          2,
          "PinnavoxCalibration.wav is not a 16-bit stereo recording at 48000 Hz." },
        { "a log changed after packing", {}, [] (PackedResults& r)
          { r.files.measurementCsv.appendText (kLogLine); },
          2,
          "The archive's copy of PinnavoxMeasurement.csv differs from the file on disk." },
        { "a log with fewer lines than were logged", {}, {}, 3, "PinnavoxMeasurement.csv has 2 lines instead of 3." },
        { "a log ending in half a line", [] (PackedResults& r)
          { r.files.measurementCsv.appendText ("1234.5"); },
          {},
          2,
          "PinnavoxMeasurement.csv ends with an incomplete line." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PackedResults results;

        if (c.before)
            c.before (results);

        // pack() runs between before and after, as the packaging step would.
        results.pack();

        if (c.after)
            c.after (results);

        expectOneProblem (checkResultArchive (results.archive, results.files, c.logLines), c.problem);
    }
}

TEST (ArchiveCheck, AnArchiveMustHoldExactlyItsThreeEntries)
{
    // What a ZIP builder kept from one job to the next writes: the three
    // entries twice.
    PackedResults results;
    // One builder kept across both jobs accumulates their entries, giving 6.
    juce::ZipFile::Builder builder;

    for (int job = 0; job < 2; ++job)
        for (const auto& file : { results.files.calibrationWav, results.files.measurementWav, results.files.measurementCsv })
            builder.addFile (file, 9, file.getFileName());

    {
        // Scoped so the stream is closed before the check reads the archive.
        juce::FileOutputStream out (results.archive);
        ASSERT_TRUE (builder.writeToStream (out, nullptr));
    }

    expectOneProblem (checkResultArchive (results.archive, results.files), "The archive holds 6 entries instead of 3.");
}
