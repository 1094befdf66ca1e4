#include "headview/ObjModel.h"
#include "resources/EmbeddedResources.h"

#include <gtest/gtest.h>
#include <tiny_obj_loader.h>

#include <set>
#include <sstream>

// The embedded head model read by our loader and by an independent one
// (tinyobjloader): both must see the same positions and the same triangles.
// tinyobjloader is asked for the faces as written and they are fanned here,
// since it would split quads along their shorter diagonal.

namespace
{
using Position = std::array<float, 3>;
using Triangle = std::array<Position, 3>;

[[nodiscard]] std::string embeddedHeadModelText()
{
    int size = 0;
    const auto* data = findEmbeddedResource ("Character_Head_Model_obj", size);
    return data != nullptr ? std::string (data, static_cast<size_t> (size)) : std::string();
}
} // namespace

TEST (HeadModel, OurLoaderAndTinyObjLoaderSeeTheSameMesh)
{
    const auto text = embeddedHeadModelText();
    ASSERT_FALSE (text.empty());

    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warnings, errors;
    std::istringstream stream (text);
    ASSERT_TRUE (tinyobj::LoadObj (&attrib, &shapes, &materials, &warnings, &errors, &stream, nullptr, false)) << errors;

    std::vector<Triangle> expected;
    std::set<std::array<int, 3>> distinctCorners;
    const auto positionAt = [&attrib] (const tinyobj::index_t& index)
    {
        const auto i = static_cast<size_t> (index.vertex_index) * 3;
        return Position { attrib.vertices[i], attrib.vertices[i + 1], attrib.vertices[i + 2] };
    };

    for (const auto& shape : shapes)
    {
        size_t first = 0;

        for (const auto cornerCount : shape.mesh.num_face_vertices)
        {
            const auto* corners = &shape.mesh.indices[first];

            for (size_t k = 0; k < cornerCount; ++k)
                distinctCorners.insert ({ corners[k].vertex_index, corners[k].texcoord_index, corners[k].normal_index });

            for (size_t k = 1; k + 1 < cornerCount; ++k)
                expected.push_back ({ positionAt (corners[0]), positionAt (corners[k]), positionAt (corners[k + 1]) });

            first += cornerCount;
        }
    }

    const auto model = loadObjModel (text);

    // One object; the material switches within it make no groups.
    ASSERT_EQ (model.shapes.size(), 1u);
    const auto& mesh = model.shapes[0].mesh;
    EXPECT_EQ (model.shapes[0].name, "Head");

    std::vector<Triangle> ours;

    for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3)
        ours.push_back ({ mesh.positions[mesh.indices[i]], mesh.positions[mesh.indices[i + 1]], mesh.positions[mesh.indices[i + 2]] });

    ASSERT_EQ (ours.size(), expected.size());

    for (size_t t = 0; t < ours.size(); ++t)
        ASSERT_EQ (ours[t], expected[t]) << "triangle " << t;

    // Every position of the file is used, and no other.
    std::set<Position> filePositions, meshPositions (mesh.positions.begin(), mesh.positions.end());

    for (size_t i = 0; i + 2 < attrib.vertices.size(); i += 3)
        filePositions.insert ({ attrib.vertices[i], attrib.vertices[i + 1], attrib.vertices[i + 2] });

    EXPECT_EQ (meshPositions, filePositions);

    // Each distinct corner (position, texture, normal) is one vertex, with all three.
    EXPECT_EQ (mesh.positions.size(), distinctCorners.size());
    EXPECT_EQ (mesh.normals.size(), mesh.positions.size());
    EXPECT_EQ (mesh.textureCoords.size(), mesh.positions.size());
}
