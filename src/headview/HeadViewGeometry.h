#pragma once

#include "headview/ObjModel.h"

#include <Eigen/Core>

#include <cstddef>
#include <vector>

/** The head view's scene, without OpenGL: what goes into its vertex buffers
    and the matrices its shader is given.

    Conventions: the model's axes are those of the embedded head (right-handed,
    +y up, +z where the face looks, +x the head's left); the camera sits 5 units
    out on +z and looks along -z, so at all angles 0 the face looks at the
    viewer. Matrices are column-major, as OpenGL takes them. Angles are degrees.

    Pure functions; any thread. */

/** One vertex as the head view's vertex buffers hold it, 48 bytes. */
struct RenderVertex
{
    float position[3];
    float normal[3];
    float colour[4]; // red, green, blue, alpha
    float textureCoord[2];
};

static_assert (sizeof (RenderVertex) == 48);
static_assert (offsetof (RenderVertex, position) == 0);
static_assert (offsetof (RenderVertex, normal) == 12);
static_assert (offsetof (RenderVertex, colour) == 24);
static_assert (offsetof (RenderVertex, textureCoord) == 40);

/** The scale from the model file's units to the scene's. */
constexpr float kHeadModelScale = 0.2f;

/** Coverage points sit this far from the model's origin. */
constexpr double kCoveragePointRadius = 0.75;

/** The light, in the camera's frame: a direction (w = 0) towards the viewer. */
constexpr float kLightPosition[4] = { 0.0f, 0.0f, 25.0f, 0.0f };

/** One vertex per mesh position: the position and normal scaled into the
    scene, opaque green, and the texture coordinate. A position without a
    normal or texture coordinate of the same number gets (0.5, 0.5, 0.5),
    scaled, or (0.5, 0.5). */
[[nodiscard]] std::vector<RenderVertex> makeRenderVertices (const ObjMesh& mesh);

/** Ry (yRotationDeg) * Rx (xRotationDeg) * Rz (zRotationDeg), right-handed
    rotations about the model's axes, in single precision. */
[[nodiscard]] Eigen::Matrix4f modelMatrixFromAngles (float zRotationDeg, float xRotationDeg, float yRotationDeg) noexcept;

/** The perspective frustum of a viewport width x height pixels: left -2/3,
    right 2/3, top and bottom +-(2/3) * height / width, near 4, far 35. Both
    sizes must be positive. */
[[nodiscard]] Eigen::Matrix4f projectionMatrixFor (float width, float height) noexcept;

/** The camera: the scene moved 5 units away along -z. */
[[nodiscard]] Eigen::Matrix4f viewMatrix() noexcept;

/** The coverage point for a head turned by modelMatrix: the model direction
    that the matrix turns towards the viewer, at kCoveragePointRadius, with
    its normal along the same direction. */
[[nodiscard]] RenderVertex makeCoveragePoint (const Eigen::Matrix4f& modelMatrix) noexcept;
