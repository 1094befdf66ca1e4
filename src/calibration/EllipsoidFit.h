#pragma once

#include "tracker/SensorStores.h"

#include <Eigen/Core>

#include <iosfwd>

/*  The magnetometer's hard- and soft-iron correction, fitted to the raw
    samples of one calibration run.

    Turning the tracker through all orientations moves its magnetometer reading
    over the surface of an ellipsoid: a sphere of the earth's field strength,
    scaled and sheared by nearby soft iron and displaced by hard iron. A linear
    least-squares fit of a general quadric gives that ellipsoid's centre,
    principal axes and semi-axis lengths, which become the
    MagnetometerCalibration the line parser applies to every sample.

    A fit is only as good as the run behind it. A user who barely moves, or who
    only turns on the chair, leaves samples close to a point or a plane; the
    normal equations are then (nearly) rank-deficient and the solver returns
    finite nonsense that no finiteness test catches. So every fit is judged
    before it replaces the calibration in use, and a rejected fit keeps the
    previous one.
*/

/** The verdict on one fit, in the order the checks are made. */
enum class EllipsoidFitOutcome
{
    /** Published: the tracker now uses this calibration. */
    accepted,

    /** The samples hold a NaN or an infinity; nothing can be fitted to them. */
    invalidSamples,

    /** The samples do not spread in all three directions: the user barely moved,
        or only turned on the chair. Rotating the head more widely fixes it. */
    tooLittleSpread,

    /** The fitted surface is not a proper ellipsoid: a value is not finite, or
        an axis has a non-positive eigenvalue (a hyperboloid, or a plane). */
    notAnEllipsoid,

    /** An ellipsoid, but far flatter or longer than soft iron can make a
        magnetometer's field sphere: the samples covered too little of it to
        pin it down. */
    implausibleShape
};

/** The smallest ratio of the centred samples' smallest to largest singular
    value that counts as spreading in all three directions. Good runs measure
    about 0.27 to 0.97; a run made only by turning on the chair 0.01 or less,
    and about 0.05 if the head wobbles by two degrees while doing so. */
constexpr double kMinimumSampleSpread = 0.05;

/** The smallest ratio of the shortest to the longest fitted radius that a
    magnetometer's soft-iron distortion can plausibly produce. Real distortion
    stays within some tens of percent (ratios above 0.7); fits to samples that
    only cover a band of the ellipsoid (a chair-only run with a wobbling head,
    small nods) come out as flattened shapes with ratios of 0.4 and below. */
constexpr double kMinimumRadiusRatio = 0.5;

/** Everything one fit produced. */
struct EllipsoidFitResult
{
    /** The fitted correction, whatever the verdict; published only when accepted. */
    MagnetometerCalibration calibration;

    /** Smallest over largest singular value of the centred samples: 0 for
        samples that are all equal or lie in a plane, 1 for a full sphere. */
    double spread = 0.0;

    EllipsoidFitOutcome outcome = EllipsoidFitOutcome::notAnEllipsoid;
};

/** Fits an ellipsoid to n samples (one row each: x, y, z) in double
    precision and judges the result. Writes the fit's nine intermediate
    matrices to diagnostics, each as its label followed by the value in Eigen's
    default layout and an empty line: "A: \n", "center: \n", "T: \n", "R: \n",
    "argument eigensolver:", "eigenvalues", "eigenvectors", "evals: \n",
    "evecs: \n". They are written for every fit, rejected or not.

    The calibration's axes are the eigen solver's, in its order and with its
    signs; only when it returns non-orthogonal vectors for a repeated
    eigenvalue (a sphere, a spheroid) are they made orthonormal, since the
    correction depends on that. Pure apart from the stream; any thread. */
[[nodiscard]] EllipsoidFitResult fitEllipsoidToSamples (const Eigen::Ref<const Eigen::MatrixX3d>& samples,
                                                        std::ostream& diagnostics);

/** Smallest over largest singular value of the samples after their mean is
    removed; 0 when they are all equal, NaN when one is not finite. */
[[nodiscard]] double sampleSpread (const Eigen::Ref<const Eigen::MatrixX3d>& samples);

/** True when the tracker can divide by every radius: all fifteen values
    finite and every radius positive. */
[[nodiscard]] bool isUsableCalibration (const MagnetometerCalibration& calibration) noexcept;

/** Fits the completed run in magnetometerCapture (its first sampleCount
    columns), writes the diagnostics to standard output, and publishes the
    result to magnetometerCalibration only when it is accepted; otherwise the
    calibration in use stays. Does not save the settings file.

    Calibration thread only, after it has seen collecting cleared (acquire), so
    that the line parser no longer writes the samples. Where the process has no
    console (a Windows GUI application) the diagnostics go nowhere. */
EllipsoidFitOutcome fitEllipsoid();
