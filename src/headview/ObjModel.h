#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <map>
#include <string_view>
#include <tuple>
#include <vector>

/** One corner of a face line as the file writes it: the 0-based position,
    texture coordinate and normal numbers, each -1 when the corner gives none.
    Ordered by position, then texture, then normal number, so that a shape can
    find the vertex it already made for a corner it meets again. */
struct ObjCorner
{
    int position = -1;
    int texture = -1;
    int normal = -1;

    [[nodiscard]] bool operator<(const ObjCorner& other) const noexcept
    {
        return std::tie (position, texture, normal) < std::tie (other.position, other.texture, other.normal);
    }

    [[nodiscard]] bool operator== (const ObjCorner& other) const noexcept
    {
        return position == other.position && texture == other.texture && normal == other.normal;
    }
};

/** Orders material parameter names regardless of case, as MTL files are
    written by tools that disagree about it. */
struct CaseInsensitiveLess
{
    [[nodiscard]] bool operator() (const juce::String& a, const juce::String& b) const noexcept
    {
        return a.compareIgnoreCase (b) < 0;
    }
};

/** A material as a material library (MTL) describes it. A default-constructed
    material is the unnamed default that shapes get when no library defines
    the name they ask for. */
struct ObjMaterial
{
    juce::String name;
    std::array<float, 3> ambient {}, diffuse {}, specular {}, transmittance {}, emission {};
    float shininess = 1.0f;
    float refractiveIndex = 0.0f;
    juce::String ambientMap, diffuseMap, specularMap, normalMap;

    /** Every other line of a key and a value; keys compare without case. */
    std::map<juce::String, juce::String, CaseInsensitiveLess> parameters;
};

/** An indexed triangle mesh. One position per distinct corner of the shape,
    in order of first use. A normal or a texture coordinate is appended only
    for corners that carry a valid number for it, so in a file that mixes
    corners with and without them entry i of normals or textureCoords need
    not belong to position i. Every index is below positions.size(). */
struct ObjMesh
{
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 3>> normals;
    std::vector<std::array<float, 2>> textureCoords;
    std::vector<std::uint32_t> indices; // three per triangle
};

/** One group or object of the file, with a copy of the material in use when it ended. */
struct ObjShape
{
    juce::String name;
    ObjMesh mesh;
    ObjMaterial material;
};

/** The shapes of a Wavefront OBJ file, in the order their groups end. */
struct ObjModel
{
    std::vector<ObjShape> shapes;

    /** The file the model was read from; material libraries are looked for
        beside it. Empty for a model read from text, which therefore finds no
        material library. */
    juce::File sourceFile;
};

/** Reads Wavefront OBJ text: positions, normals, texture coordinates, faces
    (corners 7, 7/3, 7//5 and 7/3/5, fanned into triangles), groups and
    objects, and material switches. Everything else is ignored.

    Loading never fails. Unknown lines are skipped and malformed numbers read
    as 0. A face corner whose position number is missing or out of range is
    left out of its face, and a face left with fewer than three corners makes
    no triangle, so every index points into the shape's positions. Relative
    (negative) numbers are not supported and count as missing.

    Takes time in proportion to the text, times the logarithm of a shape's
    corner count. Any thread; it touches nothing but its arguments. */
[[nodiscard]] ObjModel loadObjModel (std::string_view text);

/** Reads an OBJ file as loadObjModel does its text, remembering the file so
    that its "mtllib" lines find material libraries beside it. A file that
    cannot be read gives an empty model. */
[[nodiscard]] ObjModel loadObjModelFile (const juce::File& file);

/** Reads the material library fileName, named relative to the model file,
    as an "mtllib" line does. When the library exists, knownMaterials is
    replaced by its materials, the first one being the unnamed default from
    before its first "newmtl". Otherwise the result says "Cannot open file: "
    and the name, and knownMaterials is left as it was.

    Only libraries inside the model file's folder (or below it) are read, as
    the name comes from the model's text. */
juce::Result loadMaterialLibrary (std::vector<ObjMaterial>& knownMaterials,
                                  const juce::File& modelFile,
                                  const juce::String& fileName);
