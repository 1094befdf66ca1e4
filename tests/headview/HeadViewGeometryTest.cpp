/*
 * Checks the head view's geometry helpers against hand-worked numbers or against matrices rebuilt
 * from Eigen's own rotations. The model matrix turns the head by three angles. The projection and
 * view matrices place it on screen. Mesh vertices become render vertices that are scaled, coloured
 * and padded with defaults. Coverage points lie on the axis towards the viewer. Nothing here needs
 * an OpenGL context.
 */
#include "headview/HeadViewGeometry.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

namespace
{
constexpr float kPi = 3.14159265f;

// The rotation is kept and the translation column and projective row are dropped, so a model
// matrix can be compared with a pure 3x3 rotation.
[[nodiscard]] Eigen::Matrix3f rotationPart (const Eigen::Matrix4f& m)
{
    return m.topLeftCorner<3, 3>();
}
} // namespace

TEST (HeadViewGeometry, ModelMatrixTurnsAboutYThenXThenZ)
{
    // All 0: nothing turns.
    EXPECT_TRUE (modelMatrixFromAngles (0.0f, 0.0f, 0.0f).isApprox (Eigen::Matrix4f::Identity()));

    // yRotationDeg 180 (the tracker's heading 0) is half a turn about the
    // vertical: the face (+z) looks away, the head's left (+x) goes to the
    // viewer's left, up stays up.
    const Eigen::Matrix3f halfTurn = rotationPart (modelMatrixFromAngles (0.0f, 0.0f, 180.0f));
    // A 180-degree turn about y maps (x, y, z) to (-x, y, -z), hence the diagonal (-1, 1, -1).
    EXPECT_TRUE (halfTurn.isApprox (Eigen::Vector3f (-1.0f, 1.0f, -1.0f).asDiagonal().toDenseMatrix(), 1.0e-6f)) << halfTurn;

    // Any angles: Ry (y) * Rx (x) * Rz (z), a rotation with no translation,
    // built here from Eigen's own axis rotations.
    const struct
    {
        // The fields follow the parameter order of modelMatrixFromAngles (z, x, y), so each case
        // reads as a call.
        float z, x, y;
    } cases[] = { { 30.0f, 0.0f, 0.0f }, { 0.0f, 30.0f, 0.0f }, { 0.0f, 0.0f, 30.0f }, { 10.0f, -25.0f, 160.0f }, { -170.0f, 80.0f, 360.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "z " << c.z << " x " << c.x << " y " << c.y);
        const auto degrees = kPi / 180.0f;
        // In Ry * Rx * Rz, a vector is turned about z first, then x, then y.
        const Eigen::Matrix3f expected = (Eigen::AngleAxisf (c.y * degrees, Eigen::Vector3f::UnitY())
                                          * Eigen::AngleAxisf (c.x * degrees, Eigen::Vector3f::UnitX())
                                          * Eigen::AngleAxisf (c.z * degrees, Eigen::Vector3f::UnitZ()))
                                             .toRotationMatrix();

        const auto m = modelMatrixFromAngles (c.z, c.x, c.y);
        EXPECT_TRUE (rotationPart (m).isApprox (expected, 1.0e-5f)) << rotationPart (m) << "\n\n"
                                                                    << expected;
        // The last column and the last row both equal unit W, so the matrix carries no translation
        // and no perspective.
        EXPECT_TRUE (m.col (3).isApprox (Eigen::Vector4f::UnitW()));
        EXPECT_TRUE (m.row (3).isApprox (Eigen::Vector4f::UnitW().transpose()));
    }
}

TEST (HeadViewGeometry, ProjectionKeepsTheWidthAndFitsTheHeight)
{
    const struct
    {
        float width, height, yScale;
    } cases[] = { { 600.0f, 300.0f, 12.0f }, { 300.0f, 600.0f, 3.0f }, { 606.0f, 605.0f, 4.0f / (2.0f / 3.0f * 605.0f / 606.0f) } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.width << " x " << c.height);
        Eigen::Matrix4f expected = Eigen::Matrix4f::Zero();
        expected (0, 0) = 6.0f;
        expected (1, 1) = c.yScale;
        // These are the standard perspective depth terms for near 4 and far 35. (f + n) / (n - f)
        // = 39 / -31 and 2fn / (n - f) = 280 / -31.
        expected (2, 2) = -39.0f / 31.0f;
        expected (2, 3) = -280.0f / 31.0f;
        expected (3, 2) = -1.0f;

        const auto projection = projectionMatrixFor (c.width, c.height);
        EXPECT_TRUE (projection.isApprox (expected, 1.0e-6f)) << projection;

        // The camera 5 units out sees the model's origin in the middle, and
        // the near and far planes at depth -1 and 1.
        const Eigen::Matrix4f toClip = projection * viewMatrix();
        const Eigen::Vector4f origin = toClip * Eigen::Vector4f (0, 0, 0, 1);
        EXPECT_NEAR (origin.x(), 0.0f, 1.0e-6f);
        EXPECT_NEAR (origin.y(), 0.0f, 1.0e-6f);
        // Depths -4 and -35 are the near and far planes, which must land on -1 and 1 after the
        // divide by w.
        const Eigen::Vector4f nearPoint = projection * Eigen::Vector4f (0, 0, -4, 1);
        const Eigen::Vector4f farPoint = projection * Eigen::Vector4f (0, 0, -35, 1);
        EXPECT_NEAR (nearPoint.z() / nearPoint.w(), -1.0f, 1.0e-5f);
        EXPECT_NEAR (farPoint.z() / farPoint.w(), 1.0f, 1.0e-5f);
    }
}

TEST (HeadViewGeometry, VerticesAreScaledGreenAndPaddedWhereTheMeshIsShort)
{
    ObjMesh mesh;
    mesh.positions = { { 1.0f, 2.0f, -5.0f }, { 0.5f, 0.0f, 0.0f } };
    mesh.normals = { { 0.0f, 0.0f, 1.0f } };
    mesh.textureCoords = { { 0.25f, 0.75f } };

    const auto vertices = makeRenderVertices (mesh);
    ASSERT_EQ (vertices.size(), 2u);

    // Positions are scaled by 0.2, so (1, 2, -5) becomes (0.2, 0.4, -1).
    const float expectedPositions[2][3] = { { 0.2f, 0.4f, -1.0f }, { 0.1f, 0.0f, 0.0f } };
    // Normals are scaled by 0.2 as well. The second vertex has no normal, so it gets the padded
    // (0.1, 0.1, 0.1).
    const float expectedNormals[2][3] = { { 0.0f, 0.0f, 0.2f }, { 0.1f, 0.1f, 0.1f } };
    // The second vertex has no texture coordinate, so it gets the padded (0.5, 0.5).
    const float expectedTextureCoords[2][2] = { { 0.25f, 0.75f }, { 0.5f, 0.5f } };

    for (size_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (i);

        for (int axis = 0; axis < 3; ++axis)
        {
            EXPECT_FLOAT_EQ (vertices[i].position[axis], expectedPositions[i][axis]);
            EXPECT_FLOAT_EQ (vertices[i].normal[axis], expectedNormals[i][axis]);
        }

        EXPECT_FLOAT_EQ (vertices[i].textureCoord[0], expectedTextureCoords[i][0]);
        EXPECT_FLOAT_EQ (vertices[i].textureCoord[1], expectedTextureCoords[i][1]);
        // Opaque green, 0xff008000.
        EXPECT_EQ (std::vector<float> (std::begin (vertices[i].colour), std::end (vertices[i].colour)),
                   (std::vector<float> { 0.0f, 128.0f / 255.0f, 0.0f, 1.0f }));
    }
}

TEST (HeadViewGeometry, CoveragePointIsTheDirectionFacingTheViewer)
{
    // Whatever the head's angles, the point made now is drawn, turned by the
    // same matrix, on the axis towards the viewer.
    const Eigen::Vector3f angles[] = { { 0, 0, 0 }, { 0, 0, 90 }, { 20, -35, 200 }, { -90, 60, -45 } };

    for (const auto& a : angles)
    {
        SCOPED_TRACE (testing::Message() << a.transpose());
        const auto modelMatrix = modelMatrixFromAngles (a.x(), a.y(), a.z());
        const auto point = makeCoveragePoint (modelMatrix);
        const Eigen::Vector4f position (point.position[0], point.position[1], point.position[2], 1.0f);

        // The point is built so that the model matrix carries it to (0, 0, 0.75), 0.75 units in
        // front of the head towards the viewer.
        EXPECT_TRUE ((modelMatrix * position).isApprox (Eigen::Vector4f (0.0f, 0.0f, 0.75f, 1.0f), 1.0e-5f));
        // The normal equals the position itself, unnormalised, with length 0.75.
        EXPECT_TRUE (Eigen::Map<const Eigen::Vector3f> (point.normal).isApprox (position.head<3>()));
    }

    // At angles 0 that is straight out of the face.
    const auto front = makeCoveragePoint (Eigen::Matrix4f::Identity());
    // With the identity matrix nothing turns, so the point is compared exactly, with no tolerance.
    EXPECT_EQ (Eigen::Map<const Eigen::Vector3f> (front.position), Eigen::Vector3f (0.0f, 0.0f, 0.75f));
}
