#include "quality/SphereCoverage.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
constexpr double kPi = 3.141592653589793;
constexpr double kDegreesPerRadian = 180.0 / kPi;

constexpr int kNside = SphereGrid::kResolution;
constexpr int kPolarCapCells = 2 * kNside * (kNside - 1); // cells of each polar cap
constexpr int kCellsPerEquatorialRing = 4 * kNside;

// HEALPix puts the first centre of the equator's ring half a cell east of
// longitude 0. Turning the grid by that half cell puts a centre straight ahead.
constexpr double kLongitudeOfStraightAhead = kPi / (4.0 * kNside);

// The integer remainder that is never negative, for cell numbers in a ring.
[[nodiscard]] int positiveModulo (int value, int modulus) noexcept
{
    const auto remainder = value % modulus;
    return remainder < 0 ? remainder + modulus : remainder;
}

/** HEALPix's ang2pix in the ring scheme, for z = cos (colatitude) and the
    longitude phi in radians. */
[[nodiscard]] int ringCellOf (double z, double phi) noexcept
{
    const auto za = std::abs (z);
    auto tt = std::fmod (phi, 2.0 * kPi) * (2.0 / kPi); // 0 to 4, a quarter turn per unit

    if (tt < 0.0)
        tt += 4.0;

    if (za <= 2.0 / 3.0)
    {
        // Between the caps: the rings cut by the two families of cell edges.
        const auto t1 = kNside * (0.5 + tt);
        const auto t2 = kNside * z * 0.75;
        const auto ascending = static_cast<int> (t1 - t2);
        const auto descending = static_cast<int> (t1 + t2);
        const auto ring = kNside + 1 + ascending - descending; // 1 to 2 Nside + 1, from z = 2/3
        const auto shift = 1 - (ring & 1);
        const auto inRing = positiveModulo ((ascending + descending - kNside + shift + 1) / 2, kCellsPerEquatorialRing);
        return kPolarCapCells + (ring - 1) * kCellsPerEquatorialRing + inRing;
    }

    // A polar cap: rings counted from the nearer pole.
    const auto tp = tt - std::floor (tt);
    const auto scale = kNside * std::sqrt (3.0 * (1.0 - za));
    const auto ascending = static_cast<int> (tp * scale);
    const auto descending = static_cast<int> ((1.0 - tp) * scale);
    const auto ring = ascending + descending + 1;
    const auto inRing = positiveModulo (static_cast<int> (tt * ring), 4 * ring);

    return z > 0.0 ? 2 * ring * (ring - 1) + inRing
                   : SphereGrid::kCellCount - 2 * ring * (ring + 1) + inRing;
}

/** HEALPix's pix2ang in the ring scheme: the centre's z and longitude. */
void ringCellCentre (int cell, double& z, double& phi) noexcept
{
    constexpr double cellsPerSphere = SphereGrid::kCellCount;

    if (cell < kPolarCapCells)
    {
        const auto ring = static_cast<int> ((1.0 + std::sqrt (1.0 + 2.0 * cell)) / 2.0);
        const auto inRing = cell + 1 - 2 * ring * (ring - 1);
        z = 1.0 - ring * ring * 4.0 / cellsPerSphere;
        phi = (inRing - 0.5) * kPi / (2.0 * ring);
    }
    else if (cell < SphereGrid::kCellCount - kPolarCapCells)
    {
        const auto index = cell - kPolarCapCells;
        const auto ring = index / kCellsPerEquatorialRing + kNside;
        const auto inRing = index % kCellsPerEquatorialRing + 1;
        const auto offset = ((ring + kNside) & 1) != 0 ? 1.0 : 0.5;
        z = (2 * kNside - ring) * 2.0 / (3.0 * kNside);
        phi = (inRing - offset) * kPi / (2.0 * kNside);
    }
    else
    {
        const auto fromEnd = SphereGrid::kCellCount - cell;
        const auto ring = static_cast<int> ((1.0 + std::sqrt (2.0 * fromEnd - 1.0)) / 2.0);
        const auto inRing = 4 * ring + 1 - (fromEnd - 2 * ring * (ring - 1));
        z = -1.0 + ring * ring * 4.0 / cellsPerSphere;
        phi = (inRing - 0.5) * kPi / (2.0 * ring);
    }
}

struct GridTables
{
    GridTables()
    {
        for (int cell = 0; cell < SphereGrid::kCellCount; ++cell)
        {
            double z = 0.0, phi = 0.0;
            ringCellCentre (cell, z, phi);

            const auto azimuth = phi - kLongitudeOfStraightAhead;
            const auto horizontal = std::sqrt (std::max (0.0, 1.0 - z * z));
            centres[static_cast<std::size_t> (cell)] = Eigen::Vector3d (horizontal * std::sin (azimuth), z, horizontal * std::cos (azimuth)).cast<float>();

            const auto reachable = std::abs (std::asin (z)) * kDegreesPerRadian <= SphereGrid::kReachableElevationDeg;
            reachableCells.set (static_cast<std::size_t> (cell), reachable);
        }
    }

    std::array<Eigen::Vector3f, SphereGrid::kCellCount> centres;
    std::bitset<SphereGrid::kCellCount> reachableCells;
};

[[nodiscard]] const GridTables& gridTables()
{
    static const GridTables tables;
    return tables;
}
} // namespace

//==============================================================================
HeadDirection toHeadDirection (const Eigen::Vector3f& d) noexcept
{
    const auto elevation = std::asin (std::clamp (d.y(), -1.0f, 1.0f));
    return { static_cast<float> (std::atan2 (d.x(), d.z()) * kDegreesPerRadian),
             static_cast<float> (elevation * kDegreesPerRadian) };
}

Eigen::Vector3f toUnitVector (const HeadDirection& direction) noexcept
{
    const auto azimuth = direction.azimuthDeg / kDegreesPerRadian;
    const auto elevation = direction.elevationDeg / kDegreesPerRadian;
    return Eigen::Vector3d (std::cos (elevation) * std::sin (azimuth), std::sin (elevation), std::cos (elevation) * std::cos (azimuth)).cast<float>();
}

//==============================================================================
int SphereGrid::cellOf (const Eigen::Vector3f& d) noexcept
{
    const auto z = std::clamp (static_cast<double> (d.y()), -1.0, 1.0);
    const auto phi = std::atan2 (static_cast<double> (d.x()), static_cast<double> (d.z())) + kLongitudeOfStraightAhead;
    return ringCellOf (z, phi);
}

const Eigen::Vector3f& SphereGrid::centreOf (int cell) noexcept
{
    jassert (cell >= 0 && cell < kCellCount);
    return gridTables().centres[static_cast<std::size_t> (cell)];
}

bool SphereGrid::isReachable (int cell) noexcept
{
    return gridTables().reachableCells.test (static_cast<std::size_t> (cell));
}

int SphereGrid::reachableCellCount() noexcept
{
    return static_cast<int> (gridTables().reachableCells.count());
}

//==============================================================================
void SphereCoverage::add (const Eigen::Vector3f& unitDirection) noexcept
{
    // cellOf() of a NaN would be no cell at all.
    if (unitDirection.allFinite())
        covered.set (static_cast<std::size_t> (SphereGrid::cellOf (unitDirection)));
}

CoverageFigures SphereCoverage::measure() const
{
    const auto& tables = gridTables();

    CoverageFigures figures;
    figures.coveredCells = static_cast<int> (covered.count());
    figures.coveredReachableCells = static_cast<int> ((covered & tables.reachableCells).count());
    figures.sphereShare = figures.coveredCells / static_cast<double> (SphereGrid::kCellCount);
    figures.reachableShare = figures.coveredReachableCells / static_cast<double> (tables.reachableCells.count());

    if (figures.coveredCells == 0)
        return figures; // the whole sphere is one gap

    // The uncovered reachable cell farthest from every covered one: the
    // largest cosine to a covered centre is the nearest, and the smallest of
    // those the farthest. A few million products at most.
    std::vector<const Eigen::Vector3f*> coveredCentres;
    coveredCentres.reserve (static_cast<std::size_t> (figures.coveredCells));

    for (int cell = 0; cell < SphereGrid::kCellCount; ++cell)
        if (isCovered (cell))
            coveredCentres.push_back (&tables.centres[static_cast<std::size_t> (cell)]);

    auto farthestCosine = 2.0f;
    int farthestCell = -1;

    for (int cell = 0; cell < SphereGrid::kCellCount; ++cell)
    {
        if (isCovered (cell) || ! tables.reachableCells.test (static_cast<std::size_t> (cell)))
            continue;

        const auto& centre = tables.centres[static_cast<std::size_t> (cell)];
        auto nearestCosine = -1.0f;

        for (const auto* other : coveredCentres)
            nearestCosine = std::max (nearestCosine, centre.dot (*other));

        if (nearestCosine < farthestCosine)
        {
            farthestCosine = nearestCosine;
            farthestCell = cell;
        }
    }

    if (farthestCell < 0)
    {
        figures.largestGapRadiusDeg = 0.0;
        return figures;
    }

    figures.largestGapCentre = toHeadDirection (tables.centres[static_cast<std::size_t> (farthestCell)]);
    figures.largestGapRadiusDeg = std::acos (std::clamp (static_cast<double> (farthestCosine), -1.0, 1.0)) * kDegreesPerRadian;
    return figures;
}
