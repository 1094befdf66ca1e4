#include "TrackerTestSupport.h"

#include "tracker/HeadOrientation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr float kRadiansPerDegree = 0.017453292f;

// R = Rz (gamma) * Rx (beta) * Ry (alpha), angles in degrees: the head turned
// by alpha about y, then beta about x, then gamma about the vertical, which
// reads as aboutY = alpha, aboutX = beta, heading = -gamma.
[[nodiscard]] Eigen::Quaternionf headRotation (float alpha, float beta, float gamma)
{
    return Eigen::AngleAxisf (gamma * kRadiansPerDegree, Eigen::Vector3f::UnitZ())
        * Eigen::AngleAxisf (beta * kRadiansPerDegree, Eigen::Vector3f::UnitX())
        * Eigen::AngleAxisf (alpha * kRadiansPerDegree, Eigen::Vector3f::UnitY());
}

// The filter quaternion under which the head, with no heading correction, has
// the given orientation.
[[nodiscard]] Quaternion filterQuaternionFor (const Eigen::Quaternionf& head)
{
    const Eigen::Quaternionf mount (HeadOrientation::mountRotation());
    return Quaternion::fromEigen (head * mount.conjugate());
}

void expectAngles (const EulerDegrees& actual, float aboutY, float aboutX, float heading, float tolerance)
{
    EXPECT_NEAR (actual.aboutY, aboutY, tolerance);
    EXPECT_NEAR (actual.aboutX, aboutX, tolerance);
    EXPECT_NEAR (actual.heading, heading, tolerance);
}

// Headings of +180 and -180 are the same direction.
[[nodiscard]] float headingDistanceFrom180 (float heading)
{
    return 180.0f - std::abs (heading);
}

using HeadOrientationTest = TrackerStateTest;
} // namespace

TEST (EulerDegrees, DecomposesTurnsAboutYThenXThenTheVertical)
{
    const struct
    {
        float alpha, beta, gamma;
    } cases[] = {
        { 0.0f, 0.0f, 40.11f },
        { 5.73f, 11.46f, 40.11f },
        { -150.0f, 70.0f, -120.0f },
        { 100.0f, -45.0f, 170.0f },
        { 0.0f, 89.8f, 30.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.alpha) + " " + juce::String (c.beta) + " " + juce::String (c.gamma));
        const auto angles = toEulerDegrees (Quaternion::fromEigen (headRotation (c.alpha, c.beta, c.gamma)));
        expectAngles (angles, c.alpha, c.beta, -c.gamma, 2.0e-3f);
    }
}

TEST (EulerDegrees, HeadingStaysContinuousThroughTheVerticalPoles)
{
    // Rz (30) * Rx (beta) reads heading -30 whether the regular decomposition
    // or, within ~0.11 degree of the pole, the singular one is used (which is
    // off by half the distance to the pole, at most 0.06 degree). Looking
    // straight up or down must not flip it to +30.
    for (const auto beta : { 89.0f, 89.8f, 89.9f, 89.95f, 89.99f, 90.0f, -89.0f, -89.8f, -89.9f, -89.95f, -90.0f })
    {
        SCOPED_TRACE (beta);
        const auto angles = toEulerDegrees (Quaternion::fromEigen (headRotation (0.0f, beta, 30.0f)));
        EXPECT_NEAR (angles.heading, -30.0f, 0.06f);
        EXPECT_NEAR (angles.aboutX, beta, 0.12f);
    }

    // At the poles only the sum of the turns about y and the vertical is
    // defined; it all goes into heading.
    const struct
    {
        float alpha, beta, gamma, heading;
    } poles[] = {
        { 10.0f, 90.0f, 30.0f, -40.0f }, // Rx (90) Ry (a + g)
        { 10.0f, -90.0f, 30.0f, -20.0f }, // Rx (-90) Ry (a - g)
    };

    for (const auto& c : poles)
    {
        SCOPED_TRACE (c.beta);
        const auto angles = toEulerDegrees (Quaternion::fromEigen (headRotation (c.alpha, c.beta, c.gamma)));
        expectAngles (angles, 0.0f, c.beta, c.heading, 2.0e-3f);
    }
}

TEST_F (HeadOrientationTest, AtStartTheHeadIsTheMountRotation)
{
    HeadOrientation head;
    const auto orientation = head.computeOrientation();
    EXPECT_NEAR (orientation.w, std::sqrt (0.5f), 1.0e-7f);
    EXPECT_NEAR (orientation.x, std::sqrt (0.5f), 1.0e-7f);
    EXPECT_EQ (orientation.y, 0.0f);
    EXPECT_EQ (orientation.z, 0.0f);

    // The mount rotation sits on the upper pole: aboutX 90, heading 0. A first
    // filter step at rest shortens the quaternion without turning it.
    filterUpdate (0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f);
    head.acceptFilterStep();
    expectAngles (head.getAngles(), 0.0f, 90.0f, 0.0f, 1.0e-5f);
}

TEST_F (HeadOrientationTest, AnglesFollowTheFilterThroughTheMount)
{
    HeadOrientation head;
    filterQuaternion = filterQuaternionFor (headRotation (5.73f, 11.46f, 40.11f));
    head.acceptFilterStep();
    expectAngles (head.getAngles(), 5.73f, 11.46f, -40.11f, 2.0e-3f);

    const auto& q = head.getCurrentOrientation();
    EXPECT_NEAR (q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z, 1.0f, 1.0e-6f);
}

TEST_F (HeadOrientationTest, ResetHeadingMakesTheCurrentDirectionRead180)
{
    for (const auto turn : { 0.0f, 35.0f, -120.0f, 179.0f })
    {
        SCOPED_TRACE (turn);
        HeadOrientation head;
        filterQuaternion = filterQuaternionFor (headRotation (0.0f, 0.0f, turn));
        head.acceptFilterStep();
        expectAngles (head.getAngles(), 0.0f, 0.0f, -turn, 2.0e-3f);

        // The angles move only with the next accepted sample.
        head.resetHeading();
        expectAngles (head.getAngles(), 0.0f, 0.0f, -turn, 2.0e-3f);

        head.acceptFilterStep();
        EXPECT_NEAR (headingDistanceFrom180 (head.getAngles().heading), 0.0f, 2.0e-3f);
        EXPECT_NEAR (head.getAngles().aboutY, 0.0f, 2.0e-3f);
        EXPECT_NEAR (head.getAngles().aboutX, 0.0f, 2.0e-3f);

        // Resetting again once that sample is in changes nothing.
        head.resetHeading();
        head.acceptFilterStep();
        EXPECT_NEAR (headingDistanceFrom180 (head.getAngles().heading), 0.0f, 2.0e-3f);
    }
}

TEST_F (HeadOrientationTest, TwoResetsWithoutASampleBetweenApplyTwice)
{
    HeadOrientation head;
    filterQuaternion = filterQuaternionFor (headRotation (0.0f, 0.0f, 35.0f));
    head.acceptFilterStep();

    // Both resets turn by 180 - 35 degrees from the same orientation.
    head.resetHeading();
    head.resetHeading();
    head.acceptFilterStep();
    EXPECT_NEAR (head.getAngles().heading, 35.0f, 2.0e-3f);
}

TEST_F (HeadOrientationTest, ResetHeadingKeepsTheTiltOfATiltedHead)
{
    HeadOrientation head;
    filterQuaternion = filterQuaternionFor (headRotation (10.0f, 20.0f, 60.0f));
    head.acceptFilterStep();
    head.resetHeading();
    head.acceptFilterStep();

    // Only a turn about the vertical is added, so the tilt reads the same; the
    // heading lands near 180, exactly only for a level head.
    EXPECT_NEAR (head.getAngles().aboutY, 10.0f, 2.0e-3f);
    EXPECT_NEAR (head.getAngles().aboutX, 20.0f, 2.0e-3f);
    EXPECT_LT (headingDistanceFrom180 (head.getAngles().heading), 5.0f);
}

TEST_F (HeadOrientationTest, ResetWithNoHorizontalDirectionChangesNothing)
{
    HeadOrientation head;

    // (0.5, 0.5, 0.5, 0.5): a third of a turn about (1, 1, 1), whose first
    // matrix row is exactly (0, 0, 1), so there is no heading to zero on.
    head.setCurrentOrientation ({ 0.5f, 0.5f, 0.5f, 0.5f });
    head.resetHeading();
    EXPECT_EQ (head.getHeadingCorrection(), Eigen::Matrix3f::Identity());

    // A row only nearly vertical still gives a proper rotation.
    head.setCurrentOrientation (Quaternion::fromEigen (headRotation (-90.0f, 0.0f, 0.0f)));
    head.resetHeading();
    const auto& correction = head.getHeadingCorrection();
    EXPECT_TRUE (correction.allFinite());
    EXPECT_NEAR (correction.determinant(), 1.0f, 1.0e-5f);
    EXPECT_TRUE ((correction * correction.transpose()).isIdentity (1.0e-5f));
}
