#include "headview/ObjModel.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using Indices = std::vector<std::uint32_t>;
using Vec3 = std::array<float, 3>;

// Four positions at the corners of a unit square, four normals and five
// texture coordinates, ahead of whatever faces a case adds.
const std::string kSquare = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                            "vn 0 0 1\nvn 0 0 2\nvn 0 0 3\nvn 0 0 4\n"
                            "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvt 0.5 0.5\n";

// Every index of every shape points into that shape's positions.
void expectIndicesInRange (const ObjModel& model)
{
    for (const auto& shape : model.shapes)
    {
        EXPECT_EQ (shape.mesh.indices.size() % 3, 0u);

        for (const auto index : shape.mesh.indices)
            EXPECT_LT (index, shape.mesh.positions.size());
    }
}
} // namespace

TEST (ObjModel, ReadsFacesIntoIndexedTriangles)
{
    const struct
    {
        const char* name;
        std::string faces;
        Indices indices;
        size_t positions, normals, textureCoords;
    } cases[] = {
        { "a quad is a fan around its first corner", "f 1/1/1 2/2/2 3/3/3 4/4/4", { 0, 1, 2, 0, 2, 3 }, 4, 4, 4 },
        { "a pentagon too", "f 1 2 3 4 1/5", { 0, 1, 2, 0, 2, 3, 0, 3, 4 }, 5, 0, 1 },
        { "positions only", "f 1 2 3", { 0, 1, 2 }, 3, 0, 0 },
        { "positions and texture coordinates", "f 1/1 2/2 3/3", { 0, 1, 2 }, 3, 0, 3 },
        { "no texture numbers: the texture array stays short", "f 1//1 2//2 3//3", { 0, 1, 2 }, 3, 3, 0 },
        { "faces sharing the corner 2/2/2 share its vertex", "f 1/1/1 2/2/2 3/3/3\nf 2/2/2 4/4/4 3/3/3", { 0, 1, 2, 1, 3, 2 }, 4, 4, 4 },
        { "the same position with another texture number is another vertex", "f 1/1/1 2/2/2 3/3/3\nf 2/5/2 4/4/4 3/3/3", { 0, 1, 2, 3, 4, 2 }, 5, 5, 5 },
        { "blanks, tabs and a trailing blank", "f\t1/1/1   2/2/2\t3/3/3 \t", { 0, 1, 2 }, 3, 3, 3 },
        { "a texture or normal number out of range adds none", "f 1/9/1 2/2/9 3/-1/0", { 0, 1, 2 }, 3, 1, 1 },

        // Corners without a position of their own are left out of their face.
        { "a position number out of range", "f 1 2 99 3", { 0, 1, 2 }, 3, 0, 0 },
        { "position number 0 (OBJ counts from 1)", "f 0 1 2 3", { 0, 1, 2 }, 3, 0, 0 },
        { "a relative position number", "f 1 -1 2 3", { 0, 1, 2 }, 3, 0, 0 },
        { "an empty position number", "f 1 /2 2 3", { 0, 1, 2 }, 3, 0, 0 },
        { "a number too large for any integer", "f 1 99999999999999999999 2 3", { 0, 1, 2 }, 3, 0, 0 },
        { "garbage in a corner", "f 1 2 x 3", { 0, 1, 2 }, 3, 0, 0 },
        { "a face left with two corners makes nothing", "f 1 2 99\nf 1 2 3", { 0, 1, 2 }, 3, 0, 0 },
        { "a corner of four numbers reads as two corners", "f 1/1/1/4 2 3", { 0, 1, 2 }, 3, 1, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto model = loadObjModel (kSquare + c.faces + "\n");
        ASSERT_EQ (model.shapes.size(), 1u);
        const auto& mesh = model.shapes[0].mesh;
        EXPECT_EQ (mesh.indices, c.indices);
        EXPECT_EQ (mesh.positions.size(), c.positions);
        EXPECT_EQ (mesh.normals.size(), c.normals);
        EXPECT_EQ (mesh.textureCoords.size(), c.textureCoords);
        expectIndicesInRange (model);
    }
}

TEST (ObjModel, VerticesCarryTheirCornersData)
{
    const auto model = loadObjModel (kSquare + "f 3/5/2 4/1/4 1/2/1\n");
    ASSERT_EQ (model.shapes.size(), 1u);
    const auto& mesh = model.shapes[0].mesh;

    EXPECT_EQ (mesh.positions, (std::vector<Vec3> { { 1, 1, 0 }, { 0, 1, 0 }, { 0, 0, 0 } }));
    EXPECT_EQ (mesh.normals, (std::vector<Vec3> { { 0, 0, 2 }, { 0, 0, 4 }, { 0, 0, 1 } }));
    EXPECT_EQ (mesh.textureCoords, (std::vector<std::array<float, 2>> { { 0.5f, 0.5f }, { 0, 0 }, { 1, 0 } }));
}

TEST (ObjModel, ReadsNumbersAsWrittenAndMalformedOnesAsZero)
{
    const struct
    {
        const char* line;
        Vec3 position;
    } cases[] = {
        { "v 1.5 -2 3e2", { 1.5f, -2.0f, 300.0f } },
        { "v +.5 -.25E+1 7.", { 0.5f, -2.5f, 7.0f } },
        { "v 0.1 0.2 0.3 1.0", { 0.1f, 0.2f, 0.3f } }, // a fourth number is ignored
        { "v 1", { 1.0f, 0.0f, 0.0f } },
        { "v 1.5 abc 2", { 1.5f, 0.0f, 0.0f } }, // reading stops where a number cannot go on
        { "v 1,5 2 3", { 1.0f, 0.0f, 0.0f } },
        { "v 1e 2 3", { 1.0f, 0.0f, 0.0f } },
        { "v nan inf 0x10", { 0.0f, 0.0f, 0.0f } },
        { "v 1e999 -1e999 1e-999", { 0.0f, 0.0f, 0.0f } },
        { "v - . e5", { 0.0f, 0.0f, 0.0f } },
        { "  \t v\t4 5 6  ", { 4.0f, 5.0f, 6.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        const auto model = loadObjModel (std::string (c.line) + "\nf 1 1 1\n");
        ASSERT_EQ (model.shapes.size(), 1u);
        ASSERT_EQ (model.shapes[0].mesh.positions.size(), 1u);
        EXPECT_EQ (model.shapes[0].mesh.positions[0], c.position);
    }
}

TEST (ObjModel, SplitsLinesAtEveryKindOfBreakAndMatchesWholeKeywords)
{
    // "\n", "\r\n" and "\r" all end lines; a keyword must stand alone; lines
    // the loader does not know are skipped.
    const auto text = "v 0 0 0\r\nv 1 0 0\rv 0 1 0\n"
                      "vn 0 0 1\r\n"
                      "vp 5 5 5\nvertex 9 9 9\nv5 5 5\n"
                      "# f 1 2 3\ns off\nl 1 2\np 1\n"
                      "f 1//1 2//1 3//1\r";
    const auto model = loadObjModel (text);
    ASSERT_EQ (model.shapes.size(), 1u);
    const auto& mesh = model.shapes[0].mesh;
    EXPECT_EQ (mesh.positions, (std::vector<Vec3> { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } }));
    EXPECT_EQ (mesh.normals.size(), 3u);
    EXPECT_EQ (mesh.indices, (Indices { 0, 1, 2 }));
}

TEST (ObjModel, MakesOneShapePerGroupWithFaces)
{
    const auto model = loadObjModel (kSquare
                                     + "f 1 2 3\n"
                                       "g face ignored words\n"
                                       "g\tjaw\n"
                                       "f 3 4 1\n"
                                       "f 1 3 4\n"
                                       "o\n"
                                       "o skull\n"
                                       "f 1 2 3\n");

    // Faces before any group form a shape without a name; a group that ends
    // before any face makes none.
    ASSERT_EQ (model.shapes.size(), 3u);
    EXPECT_EQ (model.shapes[0].name, "");
    EXPECT_EQ (model.shapes[1].name, "jaw");
    EXPECT_EQ (model.shapes[2].name, "skull");

    // Corners are shared within a shape only.
    EXPECT_EQ (model.shapes[1].mesh.indices, (Indices { 0, 1, 2, 2, 0, 1 }));
    EXPECT_EQ (model.shapes[1].mesh.positions, (std::vector<Vec3> { { 1, 1, 0 }, { 0, 1, 0 }, { 0, 0, 0 } }));
    EXPECT_EQ (model.shapes[2].mesh.indices, (Indices { 0, 1, 2 }));
    EXPECT_EQ (model.shapes[2].mesh.positions[0], (Vec3 { 0, 0, 0 }));
    expectIndicesInRange (model);
}

TEST (ObjModel, TextWithoutFacesGivesAnEmptyModel)
{
    for (const auto* text : { "", "\n\r\n", kSquare.c_str(), "g head\no\nusemtl Skin\n", "f\xff\xfe", "ff 1 2 3\n" })
    {
        SCOPED_TRACE (text);
        EXPECT_TRUE (loadObjModel (text).shapes.empty());
    }
}

TEST (ObjModel, ReadsAnyBytesWithoutReadingPastThem)
{
    // Every way a line can end early, cut at every byte, from a buffer of its
    // own so that a read past the end shows under the address sanitizer.
    const std::string text = kSquare
        + "g a\nf 1/1/1 2//2 3/3 4/-2/x 99/1 /\t\n"
          "usemtl\nmtllib\ng\no\nv -\nvt 1e\nvn .\nf 1/\nf 1//\nf 1/2/\nf -\n";

    for (size_t length = 0; length <= text.size(); ++length)
    {
        const std::unique_ptr<char[]> bytes (new char[length]);
        std::copy_n (text.data(), length, bytes.get());
        expectIndicesInRange (loadObjModel ({ bytes.get(), length }));
    }
}

//==============================================================================
namespace
{
/** A model file and its material library in a folder of their own. */
class ObjModelFiles : public ::testing::Test
{
protected:
    void TearDown() override { folder.deleteRecursively(); }

    juce::File write (const juce::String& name, const juce::String& text) const
    {
        auto file = folder.getChildFile (name);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    }

    const juce::File folder = juce::File::createTempFile ("objmodel");
};

const char* const kLibrary = "# two materials\n"
                             "newmtl Skin\n"
                             "Ka 0.1 0.2 0.3\nKd 0.4 0.5 0.6\nKs 0.7 0.8 0.9\nKt 1 1 1\nKe 0.01 0.02 0.03\n"
                             "Ni 1.45\nNs 96.1\n"
                             "map_Ka skin_a.png\nmap_Kd  skin d.png \nmap_Ks skin_s.png\nmap_Ns skin_n.png\n"
                             "illum 2\nSHARPNESS\t60\nlonely\n"
                             "newmtl Lips\r\n"
                             "Kd 0.8 0.1 0.1\r\n"
                             "newmtl Skin\n"
                             "Kd 0.9 0.9 0.9\n";
} // namespace

TEST_F (ObjModelFiles, MaterialLibraryBesideTheModelNamesTheShapesMaterials)
{
    write ("head.mtl", kLibrary);
    const auto model = loadObjModelFile (write ("head.obj", kSquare + "mtllib head.mtl\n"
                                                                      "g a\nusemtl Lips\nf 1 2 3\n"
                                                                      "g b\nusemtl Skin\nf 1 2 3\n"
                                                                      "g c\nusemtl Tongue\nf 1 2 3\n"
                                                                      "g d\nusemtl\nf 1 2 3\n"));
    ASSERT_EQ (model.shapes.size(), 4u);

    // The shape takes the material in use when its group ends.
    const auto& lips = model.shapes[0].material;
    EXPECT_EQ (lips.name, "Lips");
    EXPECT_EQ (lips.diffuse, (Vec3 { 0.8f, 0.1f, 0.1f }));

    // "newmtl" starts from the values before it, so Lips keeps Skin's
    // ambient colour and parameters: libraries that rely on it stay readable.
    EXPECT_EQ (lips.ambient, (Vec3 { 0.1f, 0.2f, 0.3f }));
    EXPECT_EQ (lips.parameters.size(), 3u);

    // "usemtl" takes the last definition of a name.
    const auto& skin = model.shapes[1].material;
    EXPECT_EQ (skin.name, "Skin");
    EXPECT_EQ (skin.diffuse, (Vec3 { 0.9f, 0.9f, 0.9f }));
    EXPECT_EQ (skin.specular, (Vec3 { 0.7f, 0.8f, 0.9f }));
    EXPECT_EQ (skin.transmittance, (Vec3 { 1, 1, 1 }));
    EXPECT_EQ (skin.emission, (Vec3 { 0.01f, 0.02f, 0.03f }));
    EXPECT_FLOAT_EQ (skin.refractiveIndex, 1.45f);
    EXPECT_FLOAT_EQ (skin.shininess, 96.1f);
    EXPECT_EQ (skin.ambientMap, "skin_a.png");
    EXPECT_EQ (skin.diffuseMap, "skin d.png");
    EXPECT_EQ (skin.specularMap, "skin_s.png");
    EXPECT_EQ (skin.normalMap, "skin_n.png");

    // Any other line of a key and a value is a parameter, found without regard to case.
    EXPECT_EQ (skin.parameters.at ("illum"), "2");
    EXPECT_EQ (skin.parameters.at ("sharpness"), "60");
    EXPECT_EQ (skin.parameters.at ("#"), "two");
    EXPECT_EQ (skin.parameters.count ("lonely"), 0u);

    // An unknown name keeps the material in use; an empty one finds the
    // unnamed default that leads the library.
    EXPECT_EQ (model.shapes[2].material.name, "Skin");
    EXPECT_EQ (model.shapes[3].material.name, "");
    EXPECT_FLOAT_EQ (model.shapes[3].material.shininess, 1.0f);
    EXPECT_EQ (model.shapes[3].material.diffuse, (Vec3 {}));
}

TEST_F (ObjModelFiles, MissingOrOutsideLibrariesLeaveTheMaterialsAsTheyWere)
{
    write ("head.mtl", kLibrary);
    write ("materials/inner.mtl", "newmtl Inner\nKd 1 0 0\n");
    write ("../outside-" + folder.getFileName() + ".mtl", "newmtl Skin\nKd 0 0 1\n");
    const auto outside = folder.getSiblingFile ("outside-" + folder.getFileName() + ".mtl");

    std::vector<ObjMaterial> materials (1);
    materials[0].name = "kept";
    const auto modelFile = folder.getChildFile ("head.obj");

    for (const auto& name : { juce::String ("missing.mtl"), juce::String ("materials"), juce::String(),
                              "../" + outside.getFileName(), outside.getFullPathName(),
                              "materials/../../" + outside.getFileName(), "./.../" + outside.getFileName(),
                              "~/" + outside.getFileName() })
    {
        SCOPED_TRACE (name);
        const auto result = loadMaterialLibrary (materials, modelFile, name);
        EXPECT_EQ (result.getErrorMessage(), "Cannot open file: " + name);
        ASSERT_EQ (materials.size(), 1u);
        EXPECT_EQ (materials[0].name, "kept");
    }

    outside.deleteFile();

    // Names that are not UTF-8, or that go thousands of folders deep, are
    // looked for without harm (JUCE's path functions recursed without end on
    // the first and ran out of stack on the second).
    std::string oddText = kSquare + "mtllib ../outside.mtl\xc6\xc6\xc6g../m\nmtllib ";

    for (int level = 0; level < 100000; ++level)
        oddText += "a/";

    oddText += "head.mtl\nusemtl Skin\nf 1 2 3\n";
    const auto oddFile = folder.getChildFile ("odd.obj");
    ASSERT_TRUE (oddFile.replaceWithData (oddText.data(), oddText.size()));
    const auto odd = loadObjModelFile (oddFile);
    ASSERT_EQ (odd.shapes.size(), 1u);
    EXPECT_EQ (odd.shapes[0].material.name, "");

    // A model read from text has no folder, so finds no library.
    EXPECT_TRUE (loadMaterialLibrary (materials, {}, "head.mtl").failed());

    // A library in a folder below the model's is found; its first entry is the unnamed default.
    EXPECT_TRUE (loadMaterialLibrary (materials, modelFile, "materials/inner.mtl").wasOk());
    ASSERT_EQ (materials.size(), 2u);
    EXPECT_EQ (materials[0].name, "");
    EXPECT_EQ (materials[1].name, "Inner");

    // A model whose library is missing keeps its shapes on the default material.
    const auto model = loadObjModelFile (write ("lost.obj", kSquare + "mtllib lost.mtl\nusemtl Skin\nf 1 2 3\n"));
    ASSERT_EQ (model.shapes.size(), 1u);
    EXPECT_EQ (model.shapes[0].material.name, "");
}
