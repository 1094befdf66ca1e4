#include "calibration/EllipsoidFit.h"

#include "tracker/FloatConversion.h"

#include <Eigen/Dense>
#include <Eigen/Eigenvalues>

#include <cmath>
#include <complex>
#include <iostream>
#include <limits>

namespace
{
template <typename Derived>
void printDiagnostic (std::ostream& out, const char* label, const Eigen::DenseBase<Derived>& value)
{
    out << label << value << "\n\n";
}

// The shape matrix is symmetric, so its eigenvectors can always be chosen
// orthonormal, and the correction relies on that: it undoes the rotation into
// the ellipsoid's axes with the transpose. The general solver delivers
// orthogonal vectors for distinct eigenvalues, but for a repeated one (a
// sphere, or a spheroid with two equal radii) it returns unit vectors of that
// eigenspace which can be far from orthogonal, cosines of 0.7 between them,
// and the correction would then bend the field by as much. Any orthonormal
// basis of the eigenspace is as good, so Gram-Schmidt in the solver's order
// makes one: it keeps each axis' order and sign, and leaves axes of distinct
// eigenvalues, already orthogonal, where they are.
[[nodiscard]] Eigen::Matrix3d orthonormalised (const Eigen::Matrix3d& axes)
{
    const Eigen::Vector3d first = axes.col (0).normalized();
    Eigen::Vector3d second = axes.col (1) - first.dot (axes.col (1)) * first;

    // Two solver vectors can even coincide; any vector at right angles will do then.
    second = second.norm() > 1.0e-6 ? second.normalized() : first.unitOrthogonal();

    Eigen::Vector3d third = first.cross (second);

    if (third.dot (axes.col (2)) < 0.0)
        third = -third;

    Eigen::Matrix3d result;
    result << first, second, third;
    return result;
}

[[nodiscard]] EllipsoidFitOutcome judge (const Eigen::Ref<const Eigen::MatrixX3d>& samples,
                                         double spread,
                                         const Eigen::Vector3d& eigenvalues,
                                         const MagnetometerCalibration& calibration)
{
    if (! samples.allFinite())
        return EllipsoidFitOutcome::invalidSamples;

    // Written so that a NaN spread would fail too.
    if (! (spread >= kMinimumSampleSpread))
        return EllipsoidFitOutcome::tooLittleSpread;

    // The radii come from absolute eigenvalues, so a hyperboloid would still
    // get three positive radii; only the signs show that it is not an ellipsoid.
    if (! isUsableCalibration (calibration) || ! (eigenvalues.array() > 0.0).all())
        return EllipsoidFitOutcome::notAnEllipsoid;

    const auto& radii = calibration.radii;

    if (! (radii.minCoeff() >= static_cast<float> (kMinimumRadiusRatio) * radii.maxCoeff()))
        return EllipsoidFitOutcome::implausibleShape;

    return EllipsoidFitOutcome::accepted;
}
} // namespace

double sampleSpread (const Eigen::Ref<const Eigen::MatrixX3d>& samples)
{
    if (samples.rows() == 0)
        return 0.0;

    if (! samples.allFinite())
        return std::numeric_limits<double>::quiet_NaN();

    // The centred samples' singular values are the square roots of the
    // eigenvalues of their 3 x 3 scatter matrix. Centring first keeps the
    // hard-iron offset, often as large as the field itself, out of the sums.
    const Eigen::RowVector3d mean = samples.colwise().mean();
    const Eigen::MatrixX3d centred = samples.rowwise() - mean;
    const Eigen::Matrix3d scatter = centred.transpose() * centred;

    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver (scatter, Eigen::EigenvaluesOnly);
    const auto largest = solver.eigenvalues().maxCoeff();

    if (solver.info() != Eigen::Success || ! (largest > 0.0))
        return 0.0;

    // Rounding can leave the smallest eigenvalue of a planar set slightly negative.
    return std::sqrt (std::max (0.0, solver.eigenvalues().minCoeff()) / largest);
}

bool isUsableCalibration (const MagnetometerCalibration& calibration) noexcept
{
    return calibration.offset.allFinite() && calibration.radii.allFinite() && calibration.transform.allFinite()
        && (calibration.radii.array() > 0.0f).all();
}

EllipsoidFitResult fitEllipsoidToSamples (const Eigen::Ref<const Eigen::MatrixX3d>& samples, std::ostream& diagnostics)
{
    const auto n = samples.rows();
    const auto x = samples.col (0).array();
    const auto y = samples.col (1).array();
    const auto z = samples.col (2).array();

    // The ellipsoid is a quadric a x^2 + b y^2 + c z^2 + 2d xy + 2e xz + 2f yz
    // + 2g x + 2h y + 2i z + j = 0 whose scale is fixed by a + b + c = -3.
    // Writing a, b and c through the two unknowns of the first two columns
    // keeps that sum and moves x^2 + y^2 + z^2 to the right-hand side, which
    // leaves a linear least-squares problem in nine unknowns.
    Eigen::Matrix<double, Eigen::Dynamic, 9> design (n, 9);
    design.col (0) = x * x + y * y - 2.0 * z * z;
    design.col (1) = x * x + z * z - 2.0 * y * y;
    design.col (2) = 2.0 * x * y;
    design.col (3) = 2.0 * x * z;
    design.col (4) = 2.0 * y * z;
    design.col (5) = 2.0 * x;
    design.col (6) = 2.0 * y;
    design.col (7) = 2.0 * z;
    design.col (8) = 0.0 * x + 1.0; // not setOnes(): a non-finite sample must spoil its row here too

    const Eigen::VectorXd squaredLengths = x * x + y * y + z * z;

    const Eigen::Matrix<double, 9, Eigen::Dynamic> designTransposed = design.transpose();
    const Eigen::Matrix<double, 9, 9> normalMatrix = designTransposed * design;
    const Eigen::Matrix<double, 9, 1> u = normalMatrix.colPivHouseholderQr().solve (designTransposed * squaredLengths);

    Eigen::Matrix<double, 10, 1> v;
    v[0] = u[0] + u[1] - 1.0;
    v[1] = u[0] - 2.0 * u[1] - 1.0;
    v[2] = u[1] - 2.0 * u[0] - 1.0;
    v.tail<7>() = u.tail<7>();

    Eigen::Matrix4d algebraic;
    algebraic << v[0], v[3], v[4], v[6],
        v[3], v[1], v[5], v[7],
        v[4], v[5], v[2], v[8],
        v[6], v[7], v[8], v[9];
    printDiagnostic (diagnostics, "A: \n", algebraic);

    const Eigen::Matrix3d negatedQuadratic = -algebraic.topLeftCorner<3, 3>();
    const Eigen::Vector3d centre = negatedQuadratic.colPivHouseholderQr().solve (v.segment<3> (6));
    printDiagnostic (diagnostics, "center: \n", centre);

    Eigen::Matrix4d translation = Eigen::Matrix4d::Identity();
    translation.row (3).head<3>() = centre.transpose();
    printDiagnostic (diagnostics, "T: \n", translation);

    // The quadric moved to the centre: no linear terms are left, so the upper
    // 3 x 3 block over minus the constant is the ellipsoid's shape matrix.
    const Eigen::Matrix4d centred = translation * algebraic * translation.transpose();
    printDiagnostic (diagnostics, "R: \n", centred);

    const Eigen::Matrix3d shape = centred.topLeftCorner<3, 3>() / -centred (3, 3);
    printDiagnostic (diagnostics, "argument eigensolver:", shape);

    // A degenerate fit can leave the shape matrix infinite or NaN; the solver
    // then fails and leaves its results unset, so NaN stands in for them.
    Eigen::Vector3cd complexEigenvalues = Eigen::Vector3cd::Constant (std::numeric_limits<double>::quiet_NaN());
    Eigen::Matrix3cd complexEigenvectors = Eigen::Matrix3cd::Constant (std::numeric_limits<double>::quiet_NaN());

    if (shape.allFinite())
    {
        const Eigen::EigenSolver<Eigen::Matrix3d> solver (shape, true);

        if (solver.info() == Eigen::Success)
        {
            complexEigenvalues = solver.eigenvalues();
            complexEigenvectors = solver.eigenvectors();
        }
    }

    printDiagnostic (diagnostics, "eigenvalues", complexEigenvalues);
    printDiagnostic (diagnostics, "eigenvectors", complexEigenvectors);

    // The shape matrix is symmetric, so its eigenvalues are real up to
    // rounding. Neither they nor the (unit) eigenvectors are reordered or
    // re-signed: radius k belongs to axis k.
    const Eigen::Vector3d eigenvalues = complexEigenvalues.real();
    const Eigen::Matrix3d eigenvectors = complexEigenvectors.real();
    printDiagnostic (diagnostics, "evals: \n", eigenvalues);
    printDiagnostic (diagnostics, "evecs: \n", eigenvectors);

    const Eigen::Vector3d radii = eigenvalues.array().abs().inverse().sqrt();

    // Printed as delivered above; only a repeated eigenvalue changes them here.
    const auto needsOrthonormalising = eigenvectors.allFinite()
        && ! (eigenvectors.transpose() * eigenvectors).isIdentity (1.0e-9);
    const Eigen::Matrix3d axes = needsOrthonormalising ? orthonormalised (eigenvectors) : eigenvectors;

    // A nearly flat or degenerate fit can give radii and a centre beyond the
    // float range; they arrive as infinities, which the verdict rejects. The
    // axes are unit vectors (or NaN) and always fit.
    const auto toFloat = [] (double value)
    { return roundToFloat (value); };

    EllipsoidFitResult result;
    result.calibration.radii = radii.unaryExpr (toFloat);
    result.calibration.offset = -centre.unaryExpr (toFloat);
    result.calibration.transform = axes.cast<float>();
    result.spread = sampleSpread (samples);
    result.outcome = judge (samples, result.spread, eigenvalues, result.calibration);
    return result;
}

EllipsoidFitOutcome fitEllipsoid()
{
    const auto& capture = magnetometerCapture;
    const auto count = capture.sampleCount.load (std::memory_order_acquire);
    jassert (count <= kCalibrationSampleCount);

    const Eigen::MatrixX3d samples = capture.samples.leftCols (static_cast<Eigen::Index> (count)).cast<double>().transpose();

    const auto result = fitEllipsoidToSamples (samples, std::cout);
    std::cout.flush();

    if (result.outcome == EllipsoidFitOutcome::accepted)
        magnetometerCalibration.store (result.calibration);

    return result.outcome;
}
