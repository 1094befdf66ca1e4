#include "../FullDisk.h"
#include "../ScopedGlobalLocale.h"
#include "../tracker/TrackerTestSupport.h"

#include "calibration/TrackerSettings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// The defaults as the file holds them: five decimals, each followed by ", ".
const std::string kDefaultText = "29.83856, -37.78700, 54.16056, 45.38090, 45.94217, 49.77953, "
                                 "-0.97171, 0.22319, 0.07718, 0.10308, 0.10682, 0.98892, "
                                 "-0.21247, -0.96890, 0.12681, ";

// A usable calibration unlike the defaults, in canonical form: a reader that
// gave up on a file would load the defaults, never these.
const std::string kOtherText = "12.50000, -3.25000, 40.00000, 48.00000, 50.50000, 52.25000, "
                               "1.00000, 0.00000, 0.00000, 0.00000, 0.60000, -0.80000, "
                               "0.00000, 0.80000, 0.60000, ";

[[nodiscard]] MagnetometerCalibration otherCalibration()
{
    MagnetometerCalibration calibration;
    calibration.offset = { 12.5f, -3.25f, 40.0f };
    calibration.radii = { 48.0f, 50.5f, 52.25f };
    calibration.transform << 1.0f, 0.0f, 0.0f,
        0.0f, 0.6f, -0.8f,
        0.0f, 0.8f, 0.6f;
    return calibration;
}

[[nodiscard]] std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return { static_cast<const char*> (data.getData()), data.getSize() };
}

[[nodiscard]] std::uint32_t bitsOf (float value)
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof bits);
    return bits;
}

/** A settings file in a scratch folder of its own, and the process-wide
    calibration put back afterwards. */
class TrackerSettingsFile : public TrackerStateTest
{
protected:
    void SetUp() override
    {
        TrackerStateTest::SetUp();
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override
    {
        folder.deleteRecursively();
        TrackerStateTest::TearDown();
    }

    void write (const std::string& text) const { ASSERT_TRUE (file.replaceWithData (text.data(), text.size())); }

    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getNonexistentChildFile ("PinnavoxSettingsTest", "", false);
    const juce::File file = folder.getChildFile (kTrackerSettingsFileName);
};

} // namespace

TEST (TrackerSettings, DefaultsAreTheExactFloatsOfATypicalTracker)
{
    const auto defaults = defaultMagnetometerCalibration();
    const auto& t = defaults.transform;

    const struct
    {
        const char* field;
        float value;
        std::uint32_t bits;
    } cases[] = {
        { "offset x", defaults.offset.x(), 0x41EEB560 },
        { "offset y", defaults.offset.y(), 0xC21725E3 },
        { "offset z", defaults.offset.z(), 0x4258A469 },
        { "radius x", defaults.radii.x(), 0x4235860B },
        { "radius y", defaults.radii.y(), 0x4237C4C8 },
        { "radius z", defaults.radii.z(), 0x42471E3C },
        { "transform (0, 0)", t (0, 0), 0xBF78C24D },
        { "transform (0, 1)", t (0, 1), 0x3E648B87 },
        { "transform (0, 2)", t (0, 2), 0x3D9E120B },
        { "transform (1, 0)", t (1, 0), 0x3DD31E0C },
        { "transform (1, 1)", t (1, 1), 0x3DDAC4F9 },
        { "transform (1, 2)", t (1, 2), 0x3F7D29DD },
        { "transform (2, 0)", t (2, 0), 0xBE5991F5 },
        { "transform (2, 1)", t (2, 1), 0xBF780A22 },
        { "transform (2, 2)", t (2, 2), 0x3E01D9A9 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (bitsOf (c.value), c.bits) << c.field;

    // A raw reading of minus the offset is the ellipsoid's centre.
    EXPECT_EQ (applyMagnetometerCalibration (defaults, -defaults.offset), Eigen::Vector3f::Zero());
}

TEST_F (TrackerSettingsFile, MissingFileGivesTheDefaultsAndCreatesTheirFile)
{
    loadTrackerSettings (file);

    EXPECT_EQ (magnetometerCalibration.load(), defaultMagnetometerCalibration());
    EXPECT_EQ (bytesOf (file), kDefaultText);
}

TEST_F (TrackerSettingsFile, WhatIsSavedLoadsBackAndSavesAgainByteForByte)
{
    // A fitted calibration has values with more digits than the file keeps.
    MagnetometerCalibration fitted;
    fitted.offset = { -41.2345678f, 35.0000049f, -29.999996f };
    fitted.radii = { 45.8166f, 51.60943f, 49.82617f };
    fitted.transform << 0.8404942f, -0.4396401f, 0.3166803f,
        0.4812345f, 0.8764321f, -0.0123456f,
        -0.2490012f, 0.1964203f, 0.9483421f;
    magnetometerCalibration.store (fitted);

    ASSERT_TRUE (saveTrackerSettings (file));
    const auto saved = bytesOf (file);

    loadTrackerSettings (file);
    const auto loaded = magnetometerCalibration.load();
    EXPECT_TRUE (loaded.offset.isApprox (fitted.offset, 1.0e-6f)) << loaded.offset.transpose();
    EXPECT_LT ((loaded.radii - fitted.radii).cwiseAbs().maxCoeff(), 1.0e-5f); // five decimals and a float step near 50
    EXPECT_LT ((loaded.transform - fitted.transform).cwiseAbs().maxCoeff(), 5.1e-6f);

    EXPECT_EQ (bytesOf (file), saved) << "loading rewrote the file";
    ASSERT_TRUE (saveTrackerSettings (file));
    EXPECT_EQ (bytesOf (file), saved);
}

TEST_F (TrackerSettingsFile, ReadsTheNumbersWhateverTheLayout)
{
    const struct
    {
        const char* name;
        std::string text;
    } cases[] = {
        { "canonical", kOtherText },
        { "commas without blanks", "12.5,-3.25,40,48,50.5,52.25,1,0,0,0,0.6,-0.8,0,0.8,0.6," },
        { "ending with a line break", kOtherText + "\n" },
        { "ending with a Windows line break", kOtherText + "\r\n" },
        { "no comma after the last field", kOtherText.substr (0, kOtherText.size() - 2) },
        { "one field per line", "12.5,\n-3.25,\n40,\n48,\n50.5,\n52.25,\n1,\n0,\n0,\n0,\n0.6,\n-0.8,\n0,\n0.8,\n0.6,\n" },
        { "tabs and extra blanks", "\t12.5 ,  -3.25,\t40, 48, 50.5, 52.25, 1, 0, 0, 0, 0.6, -0.8, 0, 0.8, 0.6" },
        { "fields after the fifteenth", kOtherText + "99, written by a later version, " },
        // Longer than its rewrite, which must not keep the old tail.
        { "more decimals", "12.500000000000, -3.250000000000, 40.000000000000, 48.000000000000, "
                           "50.500000000000, 52.250000000000, 1.000000000000, 0.000000000000, "
                           "0.000000000000, 0.000000000000, 0.600000000000, -0.800000000000, "
                           "0.000000000000, 0.800000000000, 0.600000000000, " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        write (c.text);
        loadTrackerSettings (file);

        EXPECT_EQ (magnetometerCalibration.load(), otherCalibration());
        EXPECT_EQ (bytesOf (file), kOtherText) << "rewritten in canonical form";
    }
}

TEST_F (TrackerSettingsFile, UnusableFileIsReplacedByTheDefaults)
{
    // Each would leave the tracker dividing by zero or by a non-number for
    // every sample from then on.
    const struct
    {
        const char* name;
        std::string text;
    } cases[] = {
        { "empty", "" },
        { "blank", " \r\n" },
        { "only a byte-order mark", "\xEF\xBB\xBF" },
        { "overlong UTF-8 for line breaks", "\xC0\x8D\xCF\x8D\xC0\x8D\xC0\x8D\xC0\x8D\xC0\x8D\xC0\x8D\xC0\x8D" },
        { "truncated", kOtherText.substr (0, 70) },
        { "a zero radius", "12.5, -3.25, 40, 48, 0, 52.25, 1, 0, 0, 0, 0.6, -0.8, 0, 0.8, 0.6, " },
        { "a negative radius", "12.5, -3.25, 40, 48, -50.5, 52.25, 1, 0, 0, 0, 0.6, -0.8, 0, 0.8, 0.6, " },
        { "not a number", "12.5, -3.25, nan, 48, 50.5, 52.25, 1, 0, 0, 0, 0.6, -0.8, 0, 0.8, 0.6, " },
        { "infinite", "12.5, -3.25, 40, 48, 50.5, inf, 1, 0, 0, 0, 0.6, -0.8, 0, 0.8, 0.6, " },
        { "beyond single precision", "12.5, -3.25, 40, 48, 50.5, 52.25, 1, 0, 0, 0, 0.6, -0.8, 0, 1e39, 0.6, " },
        { "beyond any double", "12.5, -3.25, 40, 48, 50.5, 52.25, 1, 0, 0, 0, 0.6, -0.8, 0, 8528859e8184516925440, 0.6, " },
        { "text in a field", "12.5, -3.25, 40, 48, 50.5, 52.25, 1, 0, 0, 0, zero, -0.8, 0, 0.8, 0.6, " },
        { "an empty field", "12.5, -3.25, 40, 48, 50.5, 52.25, 1, 0, 0, , 0.6, -0.8, 0, 0.8, 0.6, " },
        { "a lone minus sign", "12.5, -, 40, 48, 50.5, 52.25, 1, 0, 0, 0, 0.6, -0.8, 0, 0.8, 0.6, " },
        { "a lone full stop", "12.5, -3.25, 40, 48, 50.5, 52.25, 1, 0, ., 0, 0.6, -0.8, 0, 0.8, 0.6, " },
        { "a sign and a full stop", "12.5, -3.25, 40, 48, 50.5, 52.25, 1, 0, 0, 0, 0.6, -0.8, +., 0.8, 0.6, " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        magnetometerCalibration.store (otherCalibration());
        write (c.text);
        loadTrackerSettings (file);

        EXPECT_EQ (magnetometerCalibration.load(), defaultMagnetometerCalibration());
        EXPECT_EQ (bytesOf (file), kDefaultText);
    }
}

TEST_F (TrackerSettingsFile, DirectoryOfThatNameCountsAsNoFile)
{
    ASSERT_TRUE (file.createDirectory());
    magnetometerCalibration.store (otherCalibration());

    loadTrackerSettings (file);

    EXPECT_EQ (magnetometerCalibration.load(), defaultMagnetometerCalibration());
    EXPECT_TRUE (file.isDirectory());
    EXPECT_FALSE (saveTrackerSettings (file));
    EXPECT_EQ (magnetometerCalibration.load(), defaultMagnetometerCalibration());
}

#if JUCE_LINUX
TEST_F (TrackerSettingsFile, AFullDiskKeepsThePreviousFileAndSaysSo)
{
    // A file rewritten in place is gone the moment it is truncated; if the new
    // text then finds no room, the next start reads an empty or short file and
    // silently falls back to the defaults. Two ways for the room to run out:
    // none left at all, and a file cut off part way through its text.
    const struct
    {
        const char* name;
        bool mayMount;
        rlim_t fileSizeLimit;
    } cases[] = {
        { "no room for another byte", true, 0 },
        { "room for part of the text", false, 64 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (folder.createDirectory());

        {
            FullDisk disk (folder, c.mayMount, c.fileSizeLimit);
            SCOPED_TRACE (disk.how());

            magnetometerCalibration.store (otherCalibration());
            ASSERT_TRUE (saveTrackerSettings (file));
            ASSERT_TRUE (disk.fill());

            magnetometerCalibration.store (defaultMagnetometerCalibration());
            EXPECT_FALSE (saveTrackerSettings (file)) << "a failed write reported as success";
            EXPECT_EQ (bytesOf (file), kOtherText);

            // Nothing half written is left beside it, hidden or not.
            EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*HeadTrackerSettings*").size(), 1);

            // The next start reads the user's calibration, whether or not
            // its rewrite finds room.
            loadTrackerSettings (file);
            EXPECT_EQ (magnetometerCalibration.load(), otherCalibration());
        }

        folder.deleteRecursively();
    }
}
#endif

TEST_F (TrackerSettingsFile, NumbersUseAFullStopWhateverTheLocale)
{
    // Under a German locale, printf's "%f" writes 12,50000, and a reader
    // splitting at commas would then see thirty fields.
    const ScopedGermanLocale german;
    ASSERT_TRUE (german.active) << "no German locale installed (tools/install-deps.sh generates one)";
    ASSERT_EQ (*std::localeconv()->decimal_point, ',');

    magnetometerCalibration.store (otherCalibration());
    ASSERT_TRUE (saveTrackerSettings (file));
    EXPECT_EQ (bytesOf (file), kOtherText);

    magnetometerCalibration.store (MagnetometerCalibration {});
    loadTrackerSettings (file);
    EXPECT_EQ (magnetometerCalibration.load(), otherCalibration());
}

TEST_F (TrackerSettingsFile, LivesInTheUsersDocumentsFolder)
{
    // This writes the real settings file of whoever runs it, so only where
    // the Documents folder is a scratch one.
#if JUCE_WINDOWS
    // tools/wine-run.sh keeps the Wine prefix's Documents folder inside the
    // build tree and says so; on a real Windows machine it is the user's own.
    if (juce::SystemStats::getEnvironmentVariable ("PINNAVOX_SCRATCH_DOCUMENTS", {}) != "1")
        GTEST_SKIP() << "the Documents folder is not a scratch one (run under tools/wine-run.sh)";

    const juce::File home (juce::SystemStats::getEnvironmentVariable ("USERPROFILE", {}));
#else
    // The test runner points HOME at a scratch folder (ctest, or the test
    // program itself when started by hand).
    const juce::File home (juce::SystemStats::getEnvironmentVariable ("HOME", {}));

    if (! home.getFullPathName().contains ("test-home"))
        GTEST_SKIP() << "HOME is not the test runner's scratch folder";
#endif

    const auto expected = home.getChildFile ("Documents").getChildFile ("HeadTrackerSettings.csv");
    ASSERT_EQ (trackerSettingsFile(), expected);
    ASSERT_TRUE (expected.getParentDirectory().createDirectory());
    expected.deleteFile();

    loadTrackerSettings();
    EXPECT_EQ (bytesOf (expected), kDefaultText);

    magnetometerCalibration.store (otherCalibration());
    EXPECT_TRUE (saveTrackerSettings());
    EXPECT_EQ (bytesOf (expected), kOtherText);
}
