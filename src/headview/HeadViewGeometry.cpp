/*
 * Turns parsed OBJ meshes into interleaved render vertices and builds the matrices the head view's
 * shader uses: a model rotation from three angles in degrees, a fixed perspective frustum, and a
 * camera moved back along z. It also builds a coverage point on the direction that the current
 * rotation turns towards the viewer. The functions share no state and each depends only on its
 * arguments and the constants.
 */
#include "headview/HeadViewGeometry.h"

#include <cmath>

namespace
{
// RGBA given to every vertex; the head view's shaders read no colour.
constexpr float kGreen[4] = { 0.0f, 128.0f / 255.0f, 0.0f, 1.0f };
// π/180 to float precision.
constexpr float kRadiansPerDegree = 0.017453292f;

void setColour (RenderVertex& vertex) noexcept
{
    for (int i = 0; i < 4; ++i)
        vertex.colour[i] = kGreen[i];
}
} // namespace

// Positions, normals and texture coordinates are paired by the same index, so the lists are taken
// as already aligned per vertex. A vertex without a normal or texture coordinate gets 0.5 in each
// component.
std::vector<RenderVertex> makeRenderVertices (const ObjMesh& mesh)
{
    std::vector<RenderVertex> vertices (mesh.positions.size());

    for (std::size_t i = 0; i < vertices.size(); ++i)
    {
        auto& vertex = vertices[i];
        const auto& position = mesh.positions[i];
        const auto normal = i < mesh.normals.size() ? mesh.normals[i] : std::array<float, 3> { 0.5f, 0.5f, 0.5f };
        const auto textureCoord = i < mesh.textureCoords.size() ? mesh.textureCoords[i] : std::array<float, 2> { 0.5f, 0.5f };

        for (int axis = 0; axis < 3; ++axis)
        {
            vertex.position[axis] = kHeadModelScale * position[static_cast<std::size_t> (axis)];
            // Normals are scaled like positions, so the shader's dot product, and with it the grey
            // level, scales with kHeadModelScale too.
            vertex.normal[axis] = kHeadModelScale * normal[static_cast<std::size_t> (axis)];
        }

        setColour (vertex);
        vertex.textureCoord[0] = textureCoord[0];
        vertex.textureCoord[1] = textureCoord[1];
    }

    return vertices;
}

Eigen::Matrix4f modelMatrixFromAngles (float zRotationDeg, float xRotationDeg, float yRotationDeg) noexcept
{
    const auto alpha = zRotationDeg * kRadiansPerDegree;
    const auto beta = xRotationDeg * kRadiansPerDegree;
    const auto gamma = yRotationDeg * kRadiansPerDegree;

    const auto sa = std::sin (alpha), ka = std::cos (alpha);
    const auto sb = std::sin (beta), kb = std::cos (beta);
    const auto sg = std::sin (gamma), kg = std::cos (gamma);

    Eigen::Matrix4f m;
    // The product Ry (gamma) * Rx (beta) * Rz (alpha). All angles 0 give the identity; a
    // yRotationDeg of 90 alone gives rows (0,0,1), (0,1,0), (-1,0,0), turning model +z onto +x.
    m << kg * ka + sg * sb * sa, sg * sb * ka - kg * sa, sg * kb, 0.0f,
        kb * sa, kb * ka, -sb, 0.0f,
        kg * sb * sa - sg * ka, kg * sb * ka + sg * sa, kg * kb, 0.0f,
        0.0f, 0.0f, 0.0f, 1.0f;
    return m;
}

Eigen::Matrix4f projectionMatrixFor (float width, float height) noexcept
{
    jassert (width > 0.0f && height > 0.0f);

    // A symmetric frustum ±2/3 wide at the near plane, its height scaled by the aspect so that
    // pixels stay square: a 400×300 view gives top 0.5.
    constexpr float left = -2.0f / 3.0f, right = 2.0f / 3.0f, nearZ = 4.0f, farZ = 35.0f;
    const auto top = (2.0f / 3.0f) * height / width;
    const auto bottom = -top;

    Eigen::Matrix4f m = Eigen::Matrix4f::Zero();
    m (0, 0) = 2.0f * nearZ / (right - left);
    // Zero for this symmetric frustum, as is m (1, 2).
    m (0, 2) = (right + left) / (right - left);
    m (1, 1) = 2.0f * nearZ / (top - bottom);
    m (1, 2) = (top + bottom) / (top - bottom);
    m (2, 2) = -(farZ + nearZ) / (farZ - nearZ);
    m (2, 3) = -2.0f * farZ * nearZ / (farZ - nearZ);
    m (3, 2) = -1.0f;
    return m;
}

Eigen::Matrix4f viewMatrix() noexcept
{
    Eigen::Matrix4f m = Eigen::Matrix4f::Identity();
    // Moves the scene 5 units away from the camera, placing the head's origin between the near (4)
    // and far (35) planes.
    m (2, 3) = -5.0f;
    return m;
}

RenderVertex makeCoveragePoint (const Eigen::Matrix4f& modelMatrix) noexcept
{
    // The model matrix is a rotation, so its third row is the model direction
    // it turns onto +z, towards the viewer.
    RenderVertex point {};

    for (int axis = 0; axis < 3; ++axis)
    {
        // The identity matrix gives row (0,0,1), so the point sits at (0,0,kCoveragePointRadius).
        // Using the same vector as the normal lights each point like a sphere's surface at that
        // spot.
        const auto component = static_cast<float> (kCoveragePointRadius * static_cast<double> (modelMatrix (2, axis)));
        point.position[axis] = component;
        point.normal[axis] = component;
    }

    setColour (point);
    point.textureCoord[0] = 0.5f;
    point.textureCoord[1] = 0.5f;
    return point;
}
