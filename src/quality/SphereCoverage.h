#pragma once

#include <juce_core/juce_core.h>

#include <Eigen/Core>

#include <bitset>

/*  Which directions around the head a measurement covered, counted on an
    equal-area grid of the sphere.

    Directions are unit vectors in head coordinates, those of the head view's
    model: x towards the left ear, y up, z out of the face. A direction's
    azimuth is its angle from straight ahead towards the left ear (-180 to
    180 degrees, positive to the left); its elevation is its angle above the
    plane through both ears and the nose (-90 to 90 degrees, positive up).

    The grid is HEALPix (Gorski et al., "HEALPix: a framework for high
    resolution discretization and fast analysis of data distributed on the
    sphere", ApJ 622, 2005) at resolution 12: 1728 cells of exactly equal area
    (23.9 square degrees, a square of about 4.9 degrees), in 47 rings of
    constant elevation, counted from straight up. Its poles are straight up
    and down, and it is turned about the vertical so that a cell centre lies
    straight ahead (and so straight behind): a head held still facing the
    loudspeaker covers one cell, not the corner of four.

    Pure values and functions; any thread.
*/

/** A direction as azimuth and elevation in degrees, as defined above. */
struct HeadDirection
{
    float azimuthDeg = 0.0f;
    float elevationDeg = 0.0f;
};

[[nodiscard]] HeadDirection toHeadDirection (const Eigen::Vector3f& unitDirection) noexcept;
[[nodiscard]] Eigen::Vector3f toUnitVector (const HeadDirection& direction) noexcept;

namespace SphereGrid
{
/** HEALPix's Nside: the cells of each base face are 12 x 12. */
constexpr int kResolution = 12;
constexpr int kCellCount = 12 * kResolution * kResolution;

/** The cell that holds a unit direction. */
[[nodiscard]] int cellOf (const Eigen::Vector3f& unitDirection) noexcept;

/** The centre of a cell, 0 to kCellCount - 1, as a unit direction. */
[[nodiscard]] const Eigen::Vector3f& centreOf (int cell) noexcept;

/** The directions a person on a swivel chair can face the loudspeaker from
    by turning the head and the chair, without moving the shoulders:
    every azimuth, and elevations from -45 to +45 degrees. Turning the neck
    up or down, or tilting it towards a shoulder, reaches about 45 degrees
    for nearly everybody; beyond, only some people reach, and straight above
    or below nobody. A cell belongs to the region when its centre does. */
constexpr float kReachableElevationDeg = 45.0f;

[[nodiscard]] bool isReachable (int cell) noexcept;

/** The number of cells in the reachable region: the 25 rings from 41.8
    degrees below to 41.8 above, 1200 cells, reaching to about 44 degrees. */
[[nodiscard]] int reachableCellCount() noexcept;
} // namespace SphereGrid

/** What a set of directions covers. */
struct CoverageFigures
{
    int coveredCells = 0;
    int coveredReachableCells = 0;

    /** Covered shares, 0 to 1, of the whole sphere and of the reachable region. */
    double sphereShare = 0.0;
    double reachableShare = 0.0;

    /** The largest part of the reachable region that nothing covered, as a
        circle on the sphere: no covered cell's centre lies within its radius
        of its centre. Measured between cell centres, so to the grid's
        resolution of about 5 degrees. Radius 0 when every reachable cell is
        covered, and 180 when no cell at all is. */
    HeadDirection largestGapCentre;
    double largestGapRadiusDeg = 180.0;
};

/** The cells a measurement's directions fell into. */
class SphereCoverage final
{
public:
    /** Marks the cell that holds a unit direction; a direction that is not
        finite marks nothing. */
    void add (const Eigen::Vector3f& unitDirection) noexcept;

    [[nodiscard]] bool isCovered (int cell) const noexcept { return covered.test (static_cast<std::size_t> (cell)); }

    /** The shares covered and the largest gap. Takes a few milliseconds. */
    [[nodiscard]] CoverageFigures measure() const;

private:
    std::bitset<SphereGrid::kCellCount> covered;
};
