#include "SofaTestSupport.h"

#include "hrtf/SofaFile.h"

#include <gtest/gtest.h>
#include <mysofa.h>

#include <cmath>
#include <memory>

namespace
{
class SofaReadersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (folder.createDirectory());

        // Six directions a renderer must tell apart: front, left, back,
        // right (written as -90), up and down; each pair is marked with its
        // direction in its first tap, the right ear's negated.
        set.irLength = 32;
        set.comment = "Six marked directions";
        set.sourcePositions = { { 0.0, 0.0, 1.5 }, { 90.0, 0.0, 1.5 }, { 180.0, 0.0, 1.5 }, { -90.0, 0.0, 1.5 }, { 0.0, 90.0, 1.5 }, { 0.0, -90.0, 1.5 } };

        for (size_t m = 0; m < set.sourcePositions.size(); ++m)
            for (const auto ear : { 1.0f, -1.0f })
                for (int n = 0; n < set.irLength; ++n)
                    set.impulseResponses.push_back (n == 0 ? ear * static_cast<float> (m + 1) : 0.01f * ear / static_cast<float> (n));

        const auto result = writeSofaFile (set, file);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    }

    void TearDown() override { folder.deleteRecursively(); }

    /** The program's whole output, once it has ended with exit code 0. */
    static juce::String run (const juce::StringArray& command)
    {
        juce::ChildProcess process;

        if (! process.start (command))
            return "<could not start " + command[0] + ">";

        const auto output = process.readAllProcessOutput();

        if (process.getExitCode() != 0)
            return "<" + command[0] + " failed: " + output + ">";

        return output;
    }

    SofaHrirSet set;
    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getNonexistentChildFile ("pinnavox-sofa-readers-test-" + juce::Uuid().toString(), {}, false);
    const juce::File file = folder.getChildFile ("PinnavoxHRTF.sofa");
};

struct HrtfDeleter
{
    void operator() (MYSOFA_HRTF* hrtf) const { mysofa_free (hrtf); }
};

struct EasyDeleter
{
    void operator() (MYSOFA_EASY* easy) const { mysofa_close (easy); }
};
} // namespace

// libmysofa reads HDF5 with a parser of its own and accepts only what its
// check finds in order; the values come through as written.
TEST_F (SofaReadersTest, LibmysofaLoadsAndAcceptsTheFile)
{
    int error = -1;
    const std::unique_ptr<MYSOFA_HRTF, HrtfDeleter> hrtf (mysofa_load (file.getFullPathName().toRawUTF8(), &error));
    ASSERT_EQ (error, MYSOFA_OK);
    ASSERT_NE (hrtf, nullptr);
    EXPECT_EQ (mysofa_check (hrtf.get()), MYSOFA_OK);

    EXPECT_EQ (hrtf->M, 6u);
    EXPECT_EQ (hrtf->R, 2u);
    EXPECT_EQ (hrtf->N, 32u);
    ASSERT_EQ (hrtf->DataIR.elements, set.impulseResponses.size());

    for (size_t i = 0; i < set.impulseResponses.size(); ++i)
        ASSERT_EQ (hrtf->DataIR.values[i], set.impulseResponses[i]) << "value " << i;

    ASSERT_EQ (hrtf->DataSamplingRate.elements, 1u);
    EXPECT_EQ (hrtf->DataSamplingRate.values[0], 48000.0f);
    EXPECT_STREQ (mysofa_getAttribute (hrtf->attributes, const_cast<char*> ("Comment")), "Six marked directions");
}

// What a renderer does with the file: it asks for the pair nearest to a
// direction in its own Cartesian frame (x ahead, y to the left, z up). Each
// direction must come back where it was measured, the left ear first: a
// mistake in the spherical convention (left and right, front and back, up
// and down) sends a sound to the mirrored side.
TEST_F (SofaReadersTest, ARendererFindsEachDirectionWhereItWasMeasured)
{
    int filterLength = 0, error = -1;
    const std::unique_ptr<MYSOFA_EASY, EasyDeleter> easy (
        mysofa_open_no_norm (file.getFullPathName().toRawUTF8(), 48000.0f, &filterLength, &error));
    ASSERT_EQ (error, MYSOFA_OK);
    ASSERT_NE (easy, nullptr);
    ASSERT_EQ (filterLength, set.irLength);

    const struct
    {
        const char* name;
        float x, y, z;
        float marker;
    } cases[] = {
        { "ahead", 1.5f, 0.0f, 0.0f, 1.0f },
        { "to the left", 0.0f, 1.5f, 0.0f, 2.0f },
        { "behind", -1.5f, 0.0f, 0.0f, 3.0f },
        { "to the right", 0.0f, -1.5f, 0.0f, 4.0f },
        { "above", 0.0f, 0.0f, 1.5f, 5.0f },
        { "below", 0.0f, 0.0f, -1.5f, 6.0f },
    };

    std::vector<float> left (static_cast<size_t> (filterLength)), right (left.size());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        float leftDelay = -1.0f, rightDelay = -1.0f;
        mysofa_getfilter_float_nointerp (easy.get(), c.x, c.y, c.z, left.data(), right.data(), &leftDelay, &rightDelay);
        EXPECT_EQ (left[0], c.marker);
        EXPECT_EQ (right[0], -c.marker);
        EXPECT_EQ (leftDelay, 0.0f);
        EXPECT_EQ (rightDelay, 0.0f);
    }
}

// Debian's mysofa2json prints the whole file as JSON.
TEST_F (SofaReadersTest, Mysofa2jsonPrintsTheFile)
{
    const auto output = run ({ PINNAVOX_MYSOFA2JSON, file.getFullPathName() });
    const auto json = juce::JSON::parse (output);
    ASSERT_TRUE (json.isObject()) << output;

    EXPECT_EQ (json["Attributes"]["SOFAConventions"].toString(), "SimpleFreeFieldHRIR");
    EXPECT_EQ (json["Attributes"]["RoomType"].toString(), "free field");
    EXPECT_EQ (static_cast<int> (json["Dimensions"]["M"]), 6);
    EXPECT_EQ (static_cast<int> (json["Dimensions"]["N"]), 32);

    const auto positions = json["Variables"]["SourcePosition"];
    EXPECT_EQ (positions["Attributes"]["Type"].toString(), "spherical");
    ASSERT_EQ (positions["Values"].size(), 18);
    EXPECT_EQ (static_cast<double> (positions["Values"][9]), 270.0) << "the right as 270 degrees";
    EXPECT_EQ (json["Variables"]["Data.IR"]["Values"].size(), static_cast<int> (set.impulseResponses.size()));
}

// netCDF's own ncdump shows the convention's names: dimensions, variables
// with their dimensions, and the attributes.
TEST_F (SofaReadersTest, NcdumpShowsTheConventionsNames)
{
    const auto header = run ({ PINNAVOX_NCDUMP, "-h", file.getFullPathName() });

    for (const auto* expected : { "M = 6 ;", "R = 2 ;", "N = 32 ;", "I = 1 ;", "C = 3 ;", "E = 1 ;",
                                  "double Data.IR(M, R, N) ;", "double Data.SamplingRate(I) ;",
                                  "Data.SamplingRate:Units = \"hertz\" ;", "double Data.Delay(I, R) ;",
                                  "double SourcePosition(M, C) ;", "SourcePosition:Type = \"spherical\" ;",
                                  "SourcePosition:Units = \"degree, degree, metre\" ;", "double ListenerPosition(I, C) ;",
                                  "double ReceiverPosition(R, C, I) ;", "double EmitterPosition(E, C, I) ;",
                                  "double ListenerView(I, C) ;", "double ListenerUp(I, C) ;",
                                  ":Conventions = \"SOFA\" ;", ":SOFAConventions = \"SimpleFreeFieldHRIR\" ;",
                                  ":SOFAConventionsVersion = \"1.0\" ;", ":DataType = \"FIR\" ;",
                                  ":RoomType = \"free field\" ;" })
        EXPECT_TRUE (header.contains (expected)) << expected << "\n"
                                                 << header;
}
