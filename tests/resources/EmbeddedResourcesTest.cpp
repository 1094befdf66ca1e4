/*
 * Checks the lookup of resources compiled into the program: embeddedResourceNameHash must
 * reproduce the hash listed for each name, and findEmbeddedResource returns data and a size for a
 * known name, or null and a zero size otherwise. The returned bytes are checked against the PNG
 * and Wavefront formats' own markers.
 */
#include "resources/EmbeddedResources.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

TEST (EmbeddedResources, HashesMatchTheResourceTable)
{
    const struct
    {
        const char* name;
        unsigned int hash;
    } cases[] = {
        { "Character_Head_Model_obj", 0x05a5f738u },
        { "male_head_obj", 0x6c77640au },
        { "sphere_obj", 0x75829585u },
        { "roomsetup_png", 0x7bb3daecu },
        { "roomsetupcalib_png", 0x496b4f0fu },
        { "Tbold_ttf", 0x1874cd80u },
        { "serial_png", 0xdc56c55eu },
        { "osc_png", 0xb9b0f8e9u },
        { "axis_png", 0xe1ec108bu },
        { "segoeui_ttf", 0xa2520266u },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A name listed with a hash need not be findable: 'sphere_obj' and 'segoeui_ttf' are
        // expected to give null below, so this test pins only the hash function.
        EXPECT_EQ (embeddedResourceNameHash (c.name), c.hash);
    }
}

TEST (EmbeddedResources, FindsTheUsedResourcesByName)
{
    // The fixed 8-byte signature every PNG file starts with.
    const unsigned char pngSignature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

    for (const auto* name : { "roomsetup_png", "roomsetupcalib_png" })
    {
        SCOPED_TRACE (name);
        int size = -1;
        const auto* data = findEmbeddedResource (name, size);
        ASSERT_NE (data, nullptr);
        // More than 8 bytes, so the signature comparison stays within the data.
        ASSERT_GT (size, 8);
        EXPECT_EQ (std::memcmp (data, pngSignature, sizeof (pngSignature)), 0);

        // The pictures are drawn for a portrait area of 2282 x 2896 pixels, RGBA.
        juce::MemoryInputStream stream (data, static_cast<size_t> (size), false);
        // Offset 16 skips the signature and the first chunk's length and type fields, landing on
        // the IHDR chunk's width.
        stream.setPosition (16);
        EXPECT_EQ (stream.readIntBigEndian(), 2282);
        EXPECT_EQ (stream.readIntBigEndian(), 2896);
        EXPECT_EQ (stream.readByte(), 8); // bit depth
        EXPECT_EQ (stream.readByte(), 6); // colour type: RGBA
    }

    int size = -1;
    const auto* model = findEmbeddedResource ("Character_Head_Model_obj", size);
    ASSERT_NE (model, nullptr);
    // fromUTF8 is given the size, so it reads only the returned bytes.
    const auto text = juce::String::fromUTF8 (model, size);
    EXPECT_TRUE (text.contains ("\nv ")) << "a Wavefront model starts its vertex list with 'v '";
    EXPECT_TRUE (text.contains ("\nf "));
}

TEST (EmbeddedResources, UnknownNamesGiveNullAndSizeZero)
{
    // Lookup is exact: a dot for the underscore, a changed capital, the empty string or a trailing
    // space all miss.
    for (const auto* name : { "roomsetup.png", "Character_Head_Model.obj", "Roomsetup_png", "Sphere_obj",
                              "sphere_obj", "segoeui_ttf", "", "roomsetup_png " })
    {
        SCOPED_TRACE (name);
        // Preset to a nonzero value so the test sees the lookup reset it to 0.
        int size = 12345;
        EXPECT_EQ (findEmbeddedResource (name, size), nullptr);
        EXPECT_EQ (size, 0);
    }

    int size = 7;
    // A null name likewise gives null and a zero size.
    EXPECT_EQ (findEmbeddedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
}
