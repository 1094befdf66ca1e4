#include "SofaTestSupport.h"

#if JUCE_LINUX
 #include "../FullDisk.h"
#endif

#include "hrtf/SofaFile.h"
#include "wizard/AppInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <regex>

namespace
{
class SofaFileTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    /** Every file in the folder and below it, hidden ones too, by name: what a failed write must not leave. */
    [[nodiscard]] juce::StringArray filesIn (const juce::File& where) const
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (where, true, "*", juce::File::findFiles))
            names.add (entry.getFile().getRelativePathFrom (where));

        return names;
    }

    // A random name: test programs may run side by side.
    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getNonexistentChildFile ("pinnavox-sofa-test-" + juce::Uuid().toString(), {}, false);
};

double expectedAzimuth (double degrees)
{
    return std::fmod (std::fmod (degrees, 360.0) + 360.0, 360.0);
}
} // namespace

// The file holds what the set held, in the convention's layout, as netCDF
// reads it back: every tap exactly (floats become doubles and back), both
// ears in their places, the directions in SOFA's spherical coordinates, the
// fixed geometry of a listener at the origin looking along +x, the ears on
// the y axis (left at +y), and the attributes the convention asks for. Cases
// of one chunk, of several with a short last one, and with delays.
TEST_F (SofaFileTest, WritesTheSetAsSimpleFreeFieldHrir)
{
    const struct
    {
        const char* name;
        int directions, taps;
        bool delays;
    } cases[] = {
        { "a few directions, one chunk", 5, 64, false },
        { "many directions in several chunks, the last one short", 301, 256, false },
        { "with a delay for each ear of each direction", 9, 32, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto set = distinctHrirSet (c.directions, c.taps);
        set.sampleRateHz = 44100.0;

        if (c.delays)
            for (int i = 0; i < 2 * c.directions; ++i)
                set.delaysSamples.push_back (0.25 * i);

        const auto file = folder.getChildFile (juce::String (c.directions) + ".sofa");
        const auto result = writeSofaFile (set, file);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

        const NetcdfReadBack sofa (file);
        ASSERT_TRUE (sofa.opened());
        EXPECT_EQ (sofa.format(), NC_FORMAT_NETCDF4);

        const auto m = static_cast<long long> (c.directions);
        EXPECT_EQ (sofa.dimension ("M"), m);
        EXPECT_EQ (sofa.dimension ("R"), 2);
        EXPECT_EQ (sofa.dimension ("N"), c.taps);
        EXPECT_EQ (sofa.dimension ("E"), 1);
        EXPECT_EQ (sofa.dimension ("I"), 1);
        EXPECT_EQ (sofa.dimension ("C"), 3);

        EXPECT_EQ (sofa.dimensionsOf ("Data.IR"), "M,R,N");
        EXPECT_EQ (sofa.typeOf ("Data.IR"), NC_DOUBLE);
        const auto ir = sofa.values ("Data.IR");
        ASSERT_EQ (ir.size(), set.impulseResponses.size());

        for (size_t i = 0; i < ir.size(); ++i)
            if (static_cast<float> (ir[i]) != set.impulseResponses[i] || static_cast<double> (set.impulseResponses[i]) != ir[i])
                FAIL() << "tap " << i % static_cast<size_t> (c.taps) << " of ear " << (i / static_cast<size_t> (c.taps)) % 2
                       << " of direction " << i / (2 * static_cast<size_t> (c.taps)) << ": " << ir[i] << " where "
                       << set.impulseResponses[i] << " was written";

        EXPECT_EQ (sofa.dimensionsOf ("SourcePosition"), "M,C");
        EXPECT_EQ (sofa.attribute ("SourcePosition", "Type"), "spherical");
        EXPECT_EQ (sofa.attribute ("SourcePosition", "Units"), "degree, degree, metre");
        const auto positions = sofa.values ("SourcePosition");
        ASSERT_EQ (positions.size(), 3 * set.sourcePositions.size());

        for (size_t i = 0; i < set.sourcePositions.size(); ++i)
        {
            SCOPED_TRACE ("direction " + std::to_string (i));
            const auto& p = set.sourcePositions[i];
            EXPECT_DOUBLE_EQ (positions[3 * i], expectedAzimuth (p.azimuthDeg));
            EXPECT_GE (positions[3 * i], 0.0);
            EXPECT_LT (positions[3 * i], 360.0);
            EXPECT_DOUBLE_EQ (positions[3 * i + 1], p.elevationDeg);
            EXPECT_DOUBLE_EQ (positions[3 * i + 2], p.distanceM);
        }

        EXPECT_EQ (sofa.dimensionsOf ("Data.SamplingRate"), "I");
        EXPECT_EQ (sofa.values ("Data.SamplingRate"), std::vector<double> { 44100.0 });
        EXPECT_EQ (sofa.attribute ("Data.SamplingRate", "Units"), "hertz");

        if (c.delays)
        {
            EXPECT_EQ (sofa.dimensionsOf ("Data.Delay"), "M,R");
            EXPECT_EQ (sofa.values ("Data.Delay"), set.delaysSamples);
        }
        else
        {
            EXPECT_EQ (sofa.dimensionsOf ("Data.Delay"), "I,R");
            EXPECT_EQ (sofa.values ("Data.Delay"), (std::vector<double> { 0.0, 0.0 }));
        }

        EXPECT_EQ (sofa.dimensionsOf ("ListenerPosition"), "I,C");
        EXPECT_EQ (sofa.values ("ListenerPosition"), (std::vector<double> { 0.0, 0.0, 0.0 }));
        EXPECT_EQ (sofa.dimensionsOf ("ListenerView"), "I,C");
        EXPECT_EQ (sofa.values ("ListenerView"), (std::vector<double> { 1.0, 0.0, 0.0 }));
        EXPECT_EQ (sofa.dimensionsOf ("ListenerUp"), "I,C");
        EXPECT_EQ (sofa.values ("ListenerUp"), (std::vector<double> { 0.0, 0.0, 1.0 }));
        EXPECT_EQ (sofa.dimensionsOf ("ReceiverPosition"), "R,C,I");
        EXPECT_EQ (sofa.values ("ReceiverPosition"), (std::vector<double> { 0.0, kSofaEarOffsetM, 0.0, 0.0, -kSofaEarOffsetM, 0.0 }));
        EXPECT_EQ (sofa.dimensionsOf ("EmitterPosition"), "E,C,I");
        EXPECT_EQ (sofa.values ("EmitterPosition"), (std::vector<double> { 0.0, 0.0, 0.0 }));

        for (const auto* variable : { "ListenerPosition", "ReceiverPosition", "EmitterPosition", "ListenerView" })
        {
            SCOPED_TRACE (variable);
            EXPECT_EQ (sofa.attribute (variable, "Type"), "cartesian");
            EXPECT_EQ (sofa.attribute (variable, "Units"), "metre");
        }

        const struct
        {
            const char* name;
            std::string value;
        } attributes[] = {
            { "Conventions", "SOFA" },
            { "Version", "2.0" },
            { "SOFAConventions", "SimpleFreeFieldHRIR" },
            { "SOFAConventionsVersion", "1.0" },
            { "DataType", "FIR" },
            { "RoomType", "free field" },
            { "ApplicationName", kApplicationName },
            { "ApplicationVersion", kApplicationVersion },
            { "APIVersion", kApplicationVersion },
            { "Comment", "Test set" },
            { "ListenerShortName", "Test Listener" },
            { "DatabaseName", kApplicationName },
            { "License", "No license provided, ask the author for permission" },
            { "AuthorContact", "" },
            { "Organization", "" },
        };

        for (const auto& a : attributes)
            EXPECT_EQ (sofa.attribute (nullptr, a.name), a.value) << a.name;

        for (const auto* name : { "APIName", "Title" })
            EXPECT_NE (sofa.attribute (nullptr, name).find (kApplicationName), std::string::npos) << name;

        const auto created = sofa.attribute (nullptr, "DateCreated");
        EXPECT_TRUE (std::regex_match (created, std::regex (R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})"))) << created;
        EXPECT_EQ (juce::String (created).substring (0, 10), juce::Time::getCurrentTime().formatted ("%Y-%m-%d"));
        EXPECT_EQ (sofa.attribute (nullptr, "DateModified"), created);

        EXPECT_EQ (filesIn (folder).size(), 1) << filesIn (folder).joinIntoString (", ") << ": nothing but the file";
        file.deleteFile();
    }
}

// Users' Documents folders lie under their names, and names are not ASCII:
// a name of the system's code page, and one that no Western code page spells
// (which Windows reaches by its short name).
TEST_F (SofaFileTest, WritesIntoFoldersWithNamesBeyondAscii)
{
    const struct
    {
        const char* folder;
        const char* file;
    } cases[] = {
        { "J\xc3\xbcrgen/Documents", "PinnavoxHRTF.sofa" },
        { "\xe9\x9f\xb3\xe6\xa5\xbd", "H\xc3\xb6ren.sofa" },
    };

    const auto set = distinctHrirSet (3, 16);

    for (const auto& c : cases)
    {
        const auto where = folder.getChildFile (juce::CharPointer_UTF8 (c.folder));
        SCOPED_TRACE (where.getFullPathName().toStdString());
        ASSERT_TRUE (where.createDirectory());

        const auto file = where.getChildFile (juce::CharPointer_UTF8 (c.file));
        const auto result = writeSofaFile (set, file);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

        const NetcdfReadBack sofa (file);
        ASSERT_TRUE (sofa.opened());
        EXPECT_EQ (sofa.dimension ("M"), 3);
        EXPECT_EQ (sofa.values ("Data.IR").size(), set.impulseResponses.size());
        EXPECT_EQ (filesIn (where), juce::StringArray (file.getFileName()));
    }
}

// A result file is never replaced: not one there before, and not one that
// another program puts at the name while the file is being written (the
// rename itself refuses). Either way the other file is left as it was, and
// nothing of ours stays behind.
TEST_F (SofaFileTest, NeverReplacesAFile)
{
    const auto set = distinctHrirSet (4, 32);
    const auto file = folder.getChildFile ("PinnavoxHRTF.sofa");

    for (const auto beforehand : { true, false })
    {
        SCOPED_TRACE (beforehand ? "there before" : "put there while writing");

        const auto putTheOtherFile = [&]
        { return file.replaceWithText ("someone else's"); };

        if (beforehand)
        {
            ASSERT_TRUE (putTheOtherFile());
        }

        const auto result = writeSofaFile (set, file, [&]
                                           {
            if (! file.exists())
            {
                EXPECT_TRUE (putTheOtherFile());
            }

            return false; });

        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains ("already exists")) << result.getErrorMessage();
        EXPECT_EQ (file.loadFileAsString(), "someone else's");
        EXPECT_EQ (filesIn (folder), juce::StringArray (file.getFileName()));
        file.deleteFile();
    }
}

// The caller's window may close at any time: asked to stop at any of the
// moments it is asked, the writer stops and leaves nothing. Not asked to, it
// writes the file; each stop happens at a later moment than the one before.
TEST_F (SofaFileTest, StoppingAtAnyMomentLeavesNoFile)
{
    const auto set = distinctHrirSet (100, 512); // four chunks
    const auto file = folder.getChildFile ("PinnavoxHRTF.sofa");

    int moments = 0;
    ASSERT_TRUE (writeSofaFile (set, file, [&]
                                { ++moments; return false; })
                     .wasOk());
    ASSERT_TRUE (file.deleteFile());
    EXPECT_GE (moments, 5) << "between the chunks, and before the file takes its name";

    for (int stopAt = 1; stopAt <= moments; ++stopAt)
    {
        SCOPED_TRACE ("stopped when asked for the " + std::to_string (stopAt) + ". time");
        int asked = 0;
        const auto result = writeSofaFile (set, file, [&]
                                           { return ++asked == stopAt; });

        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().startsWith ("Stopped")) << result.getErrorMessage();
        EXPECT_EQ (asked, stopAt) << "not asked again once stopped";
        EXPECT_TRUE (filesIn (folder).isEmpty()) << filesIn (folder).joinIntoString (", ");
    }
}

// A set that would make a broken file is refused with its reason, and no
// file is made.
TEST_F (SofaFileTest, RefusesASetThatWouldMakeABrokenFile)
{
    const struct
    {
        const char* name;
        std::function<void (SofaHrirSet&)> spoil;
        const char* reason;
    } cases[] = {
        { "no directions", [] (SofaHrirSet& s)
          { s.sourcePositions.clear(); s.impulseResponses.clear(); },
          "no directions" },
        { "no taps", [] (SofaHrirSet& s)
          { s.irLength = 0; s.impulseResponses.clear(); },
          "no taps" },
        { "a tap too few", [] (SofaHrirSet& s)
          { s.impulseResponses.pop_back(); },
          "samples where" },
        { "a direction too many", [] (SofaHrirSet& s)
          { s.sourcePositions.push_back ({}); },
          "samples where" },
        { "delays for one ear only", [] (SofaHrirSet& s)
          { s.delaysSamples.assign (s.sourcePositions.size(), 0.0); },
          "delays where" },
        { "not a number in a response", [] (SofaHrirSet& s)
          { s.impulseResponses[2 * 8 * 3 + 5] = std::nanf (""); },
          "direction 4 holds a value that is not a number" },
        { "an infinite delay", [] (SofaHrirSet& s)
          { s.delaysSamples.assign (2 * s.sourcePositions.size(), 0.0); s.delaysSamples[3] = INFINITY; },
          "delay that is not a number" },
        { "no sampling rate", [] (SofaHrirSet& s)
          { s.sampleRateHz = 0.0; },
          "sampling rate" },
        { "an elevation past the pole", [] (SofaHrirSet& s)
          { s.sourcePositions[2].elevationDeg = 91.0; },
          "Direction 3" },
        { "no distance", [] (SofaHrirSet& s)
          { s.sourcePositions[1].distanceM = 0.0; },
          "Direction 2" },
        { "an azimuth that is not a number", [] (SofaHrirSet& s)
          { s.sourcePositions[0].azimuthDeg = std::nan (""); },
          "Direction 1" },
    };

    const auto file = folder.getChildFile ("PinnavoxHRTF.sofa");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto set = distinctHrirSet (6, 8);
        c.spoil (set);

        const auto result = writeSofaFile (set, file);
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (c.reason)) << result.getErrorMessage();
        EXPECT_TRUE (filesIn (folder).isEmpty());
    }
}

// A folder that is not there, or not a folder, is named in the reason.
TEST_F (SofaFileTest, SaysWhenTheFolderIsMissing)
{
    const auto missing = folder.getChildFile ("missing").getChildFile ("PinnavoxHRTF.sofa");
    const auto result = writeSofaFile (distinctHrirSet (2, 8), missing);
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains (missing.getParentDirectory().getFullPathName())) << result.getErrorMessage();
    EXPECT_FALSE (missing.exists());
}

#if JUCE_LINUX
// A disk that fills while the file is written: the reason says so, and
// neither the file nor its temporary stays. Once at the start of the
// writing, once part way through.
TEST_F (SofaFileTest, AFullDiskLeavesNoFileAndSaysWhy)
{
    const struct
    {
        const char* name;
        bool mayMount;
        rlim_t roomBytes;
    } cases[] = {
        { "the disk fills part way", true, 64 * 1024 },
        { "a file may grow no further", false, 64 * 1024 },
        { "the disk is full from the start", true, 4096 },
    };

    const auto set = distinctHrirSet (200, 256); // about 400 KB once packed

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto disk = folder.getChildFile ("disk");
        ASSERT_TRUE (disk.createDirectory());
        const auto file = disk.getChildFile ("PinnavoxHRTF.sofa");

        {
            FullDisk full (disk, c.mayMount, c.roomBytes);
            SCOPED_TRACE (full.how());
            ASSERT_TRUE (full.limit());

            const auto result = writeSofaFile (set, file);
            EXPECT_TRUE (result.failed());
            const auto expected = juce::String (full.how()) == "a small tmpfs" ? "no room left on the disk" : "larger than this system lets a file grow";
            EXPECT_TRUE (result.getErrorMessage().contains (expected)) << result.getErrorMessage();
            EXPECT_TRUE (filesIn (disk).isEmpty()) << filesIn (disk).joinIntoString (", ");
        }

        disk.deleteRecursively();
    }
}
#endif

// Result files are numbered as the archive is: the first free name wins.
TEST_F (SofaFileTest, FreeNamesCountUpFromTheBareName)
{
    for (const auto* expected : { "PinnavoxHRTF.sofa", "PinnavoxHRTF(2).sofa", "PinnavoxHRTF(3).sofa" })
    {
        const auto name = freeSofaFileName (folder);
        EXPECT_EQ (name.getFileName(), expected);
        EXPECT_EQ (name.getParentDirectory(), folder);
        ASSERT_TRUE (name.create());
    }
}
