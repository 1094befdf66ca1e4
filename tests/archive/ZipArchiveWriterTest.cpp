#include "../TestFiles.h"

#include "archive/ZipArchiveWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
/** Bytes of some kinds a result file holds: none, text, noise, and noise
    with long runs in it, several blocks long. */
std::vector<juce::MemoryBlock> sampleContents()
{
    juce::MemoryBlock text;
    juce::MemoryOutputStream lines (text, false);

    for (int i = 0; i < 2000; ++i)
        lines << i << ".00000, 0.25000, -0.50000, \n";

    lines.flush();

    juce::MemoryBlock noise (300000), mixed (200000, true);
    juce::Random random (7);
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    random.fillBitsRandomly (static_cast<char*> (mixed.getData()) + 70000, 60000);

    return { juce::MemoryBlock(), text, noise, mixed };
}

[[nodiscard]] bool neverStop() { return false; }
} // namespace

// The archive is the one JUCE's builder writes of the same entries, byte for
// byte, so that whatever reads the builder's archives reads ours. (The
// builder stores an entry's seconds unhalved; at a whole minute that is the
// same.)
TEST (ZipArchiveWriter, WritesWhatJUCEsBuilderWrites)
{
    ScratchFolder scratch;
    const auto contents = sampleContents();
    const juce::Time wholeMinute (2026, 11, 13, 9, 41, 0, 0, true);
    juce::ZipFile::Builder builder;
    std::vector<juce::File> files;

    for (size_t i = 0; i < contents.size(); ++i)
    {
        // Names as the results have them, and one in UTF-8 beyond ASCII.
        const auto file = scratch.folder.getChildFile (i == 3 ? juce::String (juce::CharPointer_UTF8 ("Messung \xc3\xa4.wav"))
                                                              : "entry" + juce::String (i) + ".csv");
        // (replaceWithData() deletes the file for no data.)
        ASSERT_TRUE (contents[i].isEmpty() ? file.create().wasOk() : file.replaceWithData (contents[i].getData(), contents[i].getSize()));
        ASSERT_TRUE (file.setLastModificationTime (wholeMinute));
        builder.addFile (file, 9, file.getFileName());
        files.push_back (file);
    }

    juce::MemoryOutputStream builders;
    ASSERT_TRUE (builder.writeToStream (builders, nullptr));

    const auto archive = scratch / "ours.zip";

    {
        juce::FileOutputStream out (archive);
        ZipArchiveWriter writer (out);

        for (const auto& file : files)
        {
            juce::FileInputStream in (file);
            ASSERT_EQ (writer.addEntry (in, file.getSize(), file.getFileName(), wholeMinute, 9, neverStop),
                       ZipArchiveWriter::Result::ok);
        }

        ASSERT_EQ (writer.finish(), ZipArchiveWriter::Result::ok);
    }

    juce::MemoryBlock ours;
    ASSERT_TRUE (archive.loadFileAsData (ours));
    ASSERT_EQ (ours.getSize(), builders.getDataSize());
    EXPECT_TRUE (ours.matches (builders.getData(), builders.getDataSize()));
}

// Asked before every block, it stops at the first yes; and a writer that
// has failed, or stopped, writes nothing more.
TEST (ZipArchiveWriter, StopsWithinABlockAndTakesNothingAfterAFailure)
{
    ScratchFolder scratch;
    constexpr juce::int64 kMegabyte = 1 << 20;
    juce::MemoryBlock megabyte (static_cast<size_t> (kMegabyte));
    juce::Random (3).fillBitsRandomly (megabyte.getData(), megabyte.getSize());

    const auto write = [&] (juce::int64 declaredLength, int stopAtQuestion, int& questions)
    {
        juce::FileOutputStream out (scratch / "archive.zip");
        out.setPosition (0);
        out.truncate();
        ZipArchiveWriter writer (out);
        juce::MemoryInputStream in (megabyte, false);

        const auto result = writer.addEntry (in, declaredLength, "entry.wav", juce::Time::getCurrentTime(), 9,
                                             [&]
                                             { return ++questions == stopAtQuestion; });
        juce::MemoryInputStream more (megabyte, false);
        EXPECT_EQ (writer.addEntry (more, 10, "more.wav", juce::Time::getCurrentTime(), 9, neverStop),
                   ZipArchiveWriter::Result::writeFailed);
        EXPECT_EQ (writer.finish(), ZipArchiveWriter::Result::writeFailed);
        return result;
    };

    int questions = 0;
    EXPECT_EQ (write (kMegabyte, 5, questions), ZipArchiveWriter::Result::stopped);
    EXPECT_EQ (questions, 5);

    // Sixteen blocks in the megabyte; the source ends before the length said.
    questions = 0;
    EXPECT_EQ (write (kMegabyte + 1, 0, questions), ZipArchiveWriter::Result::sourceUnreadable);
    EXPECT_EQ (questions, 17);
}
