/*
 * Tests the sphere's equal-area cell grid and the coverage figures built on it: directions are
 * added to a SphereCoverage, and measure() reports the cells hit, their share of the whole sphere
 * and of the reachable band within 45 degrees of level, and the largest uncovered gap with its
 * centre. The gap is checked against an independent brute-force search over a Fibonacci lattice,
 * to within the grid's resolution of about 5 degrees.
 */
#include "quality/SphereCoverage.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace
{
constexpr double kDegreesPerRadian = 57.29577951308232;

[[nodiscard]] double degreesBetween (const Eigen::Vector3f& a, const Eigen::Vector3f& b)
{
    // atan2 of the cross and dot products keeps its precision near 0 and 180 degrees, where acos
    // of the dot product alone would not.
    return std::atan2 (static_cast<double> (a.cross (b).norm()), static_cast<double> (a.dot (b))) * kDegreesPerRadian;
}

[[nodiscard]] Eigen::Vector3f direction (double azimuthDeg, double elevationDeg)
{
    return toUnitVector ({ static_cast<float> (azimuthDeg), static_cast<float> (elevationDeg) });
}

// The slow, obvious largest gap: of many evenly spread directions in the
// reachable region (a Fibonacci lattice), the one farthest from every
// covered direction, and how far that is.
[[nodiscard]] double bruteForceLargestGapDeg (const std::vector<Eigen::Vector3f>& covered)
{
    // 10000 points on the sphere leave neighbours about 2 degrees apart, well inside the 5-degree
    // tolerance the tests allow.
    constexpr int latticePoints = 10000;
    const auto goldenAngle = 3.141592653589793 * (3.0 - std::sqrt (5.0));
    double largest = 0.0;

    // Plain numbers rather than Eigen's vectors: the inner loop runs some
    // hundred million times, and a Debug build's Eigen calls a function for
    // every coefficient.
    std::vector<std::array<float, 3>> points;

    for (const auto& d : covered)
        points.push_back ({ d.x(), d.y(), d.z() });

    for (int i = 0; i < latticePoints; ++i)
    {
        // Heights step evenly from 0.9999 down to -0.9999, so each point stands for an equal area;
        // turning by the golden angle per index spreads them around the vertical axis.
        const auto y = 1.0 - (i + 0.5) * 2.0 / latticePoints;

        // Points outside the reachable band are skipped; with the 45-degree limit tested below,
        // that keeps those with |y| up to sin 45 = 0.707, about 7071 of them.
        if (std::abs (std::asin (y)) * kDegreesPerRadian > SphereGrid::kReachableElevationDeg)
            continue;

        const auto r = std::sqrt (1.0 - y * y);
        const std::array<float, 3> candidate { static_cast<float> (r * std::cos (goldenAngle * i)), static_cast<float> (y),
                                               static_cast<float> (r * std::sin (goldenAngle * i)) };
        // Starting at cosine -1, the antipodal distance, makes an empty set of covered directions
        // yield a 180-degree gap.
        auto nearestCosine = -1.0f;

        for (const auto& d : points)
            nearestCosine = std::max (nearestCosine, candidate[0] * d[0] + candidate[1] * d[1] + candidate[2] * d[2]);

        // The clamp keeps float rounding of a near-unit dot product from pushing acos out of its
        // domain.
        largest = std::max (largest, std::acos (std::min (1.0, static_cast<double> (nearestCosine))) * kDegreesPerRadian);
    }

    return largest;
}
} // namespace

TEST (SphereGrid, CellsAreEqualInAreaAndHoldWhatLiesAroundTheirCentres)
{
    // Uniformly spread directions fall equally often into every cell: 500 per
    // cell on average, with a spread of about 22.
    constexpr int perCell = 500;
    std::vector<int> counts (SphereGrid::kCellCount, 0);
    std::mt19937 random (3);
    std::normal_distribution<float> normal;
    double farthestFromCentre = 0.0;

    for (int i = 0; i < perCell * SphereGrid::kCellCount; ++i)
    {
        // Normalising three independent normal variables gives directions uniform on the sphere;
        // the bounds of 500 ± 150 are almost seven times the Poisson spread of sqrt(500) ≈ 22, so
        // only a cell of unequal area should fail them.
        const Eigen::Vector3f d = Eigen::Vector3f (normal (random), normal (random), normal (random)).normalized();
        const auto cell = SphereGrid::cellOf (d);
        ASSERT_GE (cell, 0);
        ASSERT_LT (cell, SphereGrid::kCellCount);
        ++counts[static_cast<std::size_t> (cell)];
        farthestFromCentre = std::max (farthestFromCentre, degreesBetween (d, SphereGrid::centreOf (cell)));
    }

    const auto [fewest, most] = std::minmax_element (counts.begin(), counts.end());
    EXPECT_GT (*fewest, perCell - 150);
    EXPECT_LT (*most, perCell + 150);

    // Cells of about 4.9 degrees, the most drawn out near the poles: no
    // direction lies farther than half a cell's diagonal from its centre.
    EXPECT_LT (farthestFromCentre, 5.5);

    // Each centre must fall in its own cell, so adding a cell's centre marks exactly that cell, as
    // the full-coverage case relies on.
    for (int cell = 0; cell < SphereGrid::kCellCount; ++cell)
        EXPECT_EQ (SphereGrid::cellOf (SphereGrid::centreOf (cell)), cell);
}

TEST (SphereGrid, TheReachableRegionIsTheBandAroundTheEars)
{
    // A cell counts as reachable by its centre alone; 1200 centres lie within 45 degrees of level.
    EXPECT_EQ (SphereGrid::reachableCellCount(), 1200);

    for (int cell = 0; cell < SphereGrid::kCellCount; ++cell)
    {
        const auto elevation = std::abs (toHeadDirection (SphereGrid::centreOf (cell)).elevationDeg);
        EXPECT_EQ (SphereGrid::isReachable (cell), elevation <= 45.0f) << cell;
    }
}

TEST (SphereCoverage, KnownAnswersAgreeWithTheSlowComputation)
{
    const struct
    {
        const char* name;
        std::function<std::vector<Eigen::Vector3f>()> directions;
        int coveredCells; // -1: not counted here
        double reachableShare;
        double gapAzimuth, gapElevation, gapRadius; // the expected largest gap
    } cases[] = {
        { "a still head, trembling a little",
          []
          {
              std::vector<Eigen::Vector3f> d;
              for (int i = 0; i < 1000; ++i)
                  d.push_back (direction (0.8 * std::sin (i * 0.1), 0.8 * std::cos (i * 0.13)));
              return d;
          },
          1, 1.0 / 1200.0, 180.0, 0.0, 180.0 },
        { "a full turn on the chair, level",
          []
          {
              std::vector<Eigen::Vector3f> d;
              for (int i = 0; i < 3600; ++i)
                  d.push_back (direction (i * 0.1, 0.0));
              return d;
          },
          48, 48.0 / 1200.0, 0.0, 41.8, 41.8 },
        { "only what lies ahead",
          []
          {
              std::vector<Eigen::Vector3f> d;
              // The front hemisphere, up to 60 degrees high, covers half the reachable band and
              // leaves a gap of radius 90 centred straight behind.
              for (double az = -90.0; az <= 90.0; az += 1.0)
                  for (double el = -60.0; el <= 60.0; el += 1.0)
                      d.push_back (direction (az, el));
              return d;
          },
          -1, 0.5, 180.0, 0.0, 90.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto directions = c.directions();
        SphereCoverage coverage;

        for (const auto& d : directions)
            coverage.add (d);

        const auto figures = coverage.measure();

        if (c.coveredCells >= 0)
        {
            EXPECT_EQ (figures.coveredCells, c.coveredCells);
            // The sphere share is the covered cells over the grid's 1728.
            EXPECT_DOUBLE_EQ (figures.sphereShare, c.coveredCells / 1728.0);
        }

        EXPECT_NEAR (figures.reachableShare, c.reachableShare, 0.02);

        // The gap's place, to the grid's resolution; for the ring either
        // side is as far, and any azimuth.
        EXPECT_NEAR (figures.largestGapRadiusDeg, c.gapRadius, 5.0);
        EXPECT_NEAR (figures.largestGapRadiusDeg, bruteForceLargestGapDeg (directions), 5.0);
        // Only the elevation's size is compared, because a level ring leaves equal gaps above and
        // below.
        EXPECT_NEAR (std::abs (figures.largestGapCentre.elevationDeg), c.gapElevation, 5.0);

        // The azimuth is checked only for a gap centred on the horizon; above or below the ring
        // every azimuth is as far.
        if (c.gapElevation == 0.0)
        {
            EXPECT_NEAR (std::abs (figures.largestGapCentre.azimuthDeg), c.gapAzimuth, 5.0);
        }
    }
}

TEST (SphereCoverage, NothingCoveredIsOneGapAndEverythingCoveredIsNone)
{
    SphereCoverage none;
    // A NaN direction is expected to cover nothing: no cells, and one gap spanning 180 degrees.
    none.add (Eigen::Vector3f::Constant (std::numeric_limits<float>::quiet_NaN()));

    const auto nothing = none.measure();
    EXPECT_EQ (nothing.coveredCells, 0);
    EXPECT_EQ (nothing.reachableShare, 0.0);
    EXPECT_EQ (nothing.largestGapRadiusDeg, 180.0);

    SphereCoverage everything;
    // Adding the centre of every cell covers them all, so both shares are exactly 1 and no gap
    // remains.
    for (int cell = 0; cell < SphereGrid::kCellCount; ++cell)
        everything.add (SphereGrid::centreOf (cell));

    const auto all = everything.measure();
    EXPECT_EQ (all.sphereShare, 1.0);
    EXPECT_EQ (all.reachableShare, 1.0);
    EXPECT_EQ (all.largestGapRadiusDeg, 0.0);
}
