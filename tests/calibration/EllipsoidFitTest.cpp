#include "../tracker/TrackerTestSupport.h"
#include "SyntheticMagnetometer.h"

#include "calibration/EllipsoidFit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace Synthetic = SyntheticMagnetometer;

[[nodiscard]] EllipsoidFitResult fitQuietly (const Eigen::MatrixX3d& samples)
{
    std::ostringstream diagnostics;
    return fitEllipsoidToSamples (samples, diagnostics);
}

[[nodiscard]] Eigen::Vector3d sorted (Eigen::Vector3d v)
{
    std::sort (v.data(), v.data() + 3);
    return v;
}

struct Tolerances
{
    double centre, radius, length;
    bool axes; // whether the run pins down the axes of radii this similar
};

// Checks a fit against the ellipsoid the samples came from: the centre, the
// radii as a set, each axis with its own radius (up to sign and order, when
// the radii differ), and that the correction puts the samples on the unit
// sphere, which is what the orientation filter needs.
void expectRecovers (const EllipsoidFitResult& fit, const Eigen::MatrixX3d& samples, const Synthetic::Ellipsoid& truth,
                     const Tolerances& tolerance)
{
    const auto& calibration = fit.calibration;
    EXPECT_LT ((calibration.offset.cast<double>() + truth.centre).norm(), tolerance.centre)
        << "offset " << calibration.offset.transpose();

    const Eigen::Vector3d radii = calibration.radii.cast<double>();
    EXPECT_LT ((sorted (radii) - sorted (truth.radii)).cwiseAbs().maxCoeff(), tolerance.radius) << "radii " << radii.transpose();

    const Eigen::Matrix3d transform = calibration.transform.cast<double>();
    EXPECT_TRUE ((transform.transpose() * transform).isApprox (Eigen::Matrix3d::Identity(), 1.0e-5)) << transform;

    const auto radiiDiffer = (sorted (truth.radii).tail<2>() - sorted (truth.radii).head<2>()).minCoeff() > 1.0;

    if (radiiDiffer && tolerance.axes)
    {
        std::set<Eigen::Index> matched;

        for (int k = 0; k < 3; ++k)
        {
            Eigen::Index j = 0;
            const auto alignment = (truth.axes.transpose() * transform.col (k)).cwiseAbs().maxCoeff (&j);
            EXPECT_GT (alignment, 0.99) << "axis " << k << ": " << transform.col (k).transpose();
            EXPECT_NEAR (radii[k], truth.radii[j], tolerance.radius) << "radius " << k << " belongs to its axis";
            matched.insert (j);
        }

        EXPECT_EQ (matched.size(), 3u);
    }

    double worst = 0.0;

    for (Eigen::Index i = 0; i < samples.rows(); ++i)
    {
        const Eigen::Vector3f raw = samples.row (i).transpose().cast<float>();
        worst = std::max (worst, std::abs (static_cast<double> (applyMagnetometerCalibration (calibration, raw).norm()) - 1.0));
    }

    EXPECT_LT (worst, tolerance.length) << "largest deviation from unit length";
}

struct RecoveryCase
{
    const char* name;
    Synthetic::Ellipsoid truth;
    Eigen::MatrixX3d samples;
    Tolerances tolerance;
};

[[nodiscard]] std::vector<RecoveryCase> recoveryCases()
{
    const auto sphere = Synthetic::sphere ({ 35.0, -42.0, 18.0 }, 50.0);
    const Synthetic::Ellipsoid axisAligned { { -30.0, 45.0, 40.0 }, Eigen::Matrix3d::Identity(), { 46.0, 50.0, 53.0 } };
    const auto tracker = Synthetic::typicalTracker();

    return {
        { "sphere", sphere, Synthetic::everywhere (sphere, 0.0), { 1.0e-3, 1.0e-3, 1.0e-5, true } },
        { "axis-aligned ellipsoid", axisAligned, Synthetic::everywhere (axisAligned, 0.0), { 1.0e-3, 1.0e-3, 1.0e-5, true } },
        { "rotated, offset and noisy", tracker, Synthetic::everywhere (tracker, 0.3), { 0.2, 0.3, 0.04, true } },
        { "head and chair run", tracker, Synthetic::run (tracker, Synthetic::kHeadAndChair, 0.3), { 1.5, 1.0, 0.06, true } },
        // Little of the ellipsoid is covered, so the fit is loose and the axes
        // of radii within 8 % of each other are not found; it still corrects
        // far better than no calibration at all.
        { "stiff-necked run", tracker, Synthetic::run (tracker, Synthetic::kStiffNeck, 0.3), { 6.0, 5.0, 0.12, false } },
    };
}

[[nodiscard]] std::vector<std::string> split (const std::string& text, const std::string& separator)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;

    for (auto end = text.find (separator); end != std::string::npos; end = text.find (separator, start))
    {
        parts.push_back (text.substr (start, end - start));
        start = end + separator.size();
    }

    parts.push_back (text.substr (start));
    return parts;
}

[[nodiscard]] std::vector<double> numbersIn (const std::string& text)
{
    std::istringstream stream (text);
    std::vector<double> numbers;

    for (double value; stream >> value;)
        numbers.push_back (value);

    return numbers;
}

struct DiagnosticBlock
{
    const char* label;
    int rows, columns;
};

// Label, rows and columns of each print, in output order.
constexpr DiagnosticBlock kDiagnosticBlocks[] = {
    { "A: \n", 4, 4 },
    { "center: \n", 3, 1 },
    { "T: \n", 4, 4 },
    { "R: \n", 4, 4 },
    { "argument eigensolver:", 3, 3 },
    { "eigenvalues", 3, 1 },
    { "eigenvectors", 3, 3 },
    { "evals: \n", 3, 1 },
    { "evecs: \n", 3, 3 },
};

// Each print is its label, the matrix in Eigen's default layout (rows on
// their own lines, coefficients separated by blanks) and one empty line.
// Returns the blocks' values, label removed.
std::vector<std::string> expectDiagnosticLayout (const std::string& text)
{
    auto blocks = split (text, "\n\n");
    EXPECT_EQ (blocks.size(), std::size (kDiagnosticBlocks) + 1) << text;
    EXPECT_EQ (blocks.back(), "") << "the last print ends with an empty line";

    std::vector<std::string> values;

    for (size_t i = 0; i < std::min (blocks.size(), std::size (kDiagnosticBlocks)); ++i)
    {
        const auto& expected = kDiagnosticBlocks[i];
        SCOPED_TRACE (expected.label);
        const std::string label (expected.label);

        EXPECT_EQ (blocks[i].compare (0, label.size(), label), 0) << blocks[i];
        values.push_back (blocks[i].substr (std::min (label.size(), blocks[i].size())));

        const auto lines = split (values.back(), "\n");
        EXPECT_EQ (lines.size(), static_cast<size_t> (expected.rows)) << blocks[i];

        for (const auto& line : lines)
        {
            std::istringstream words (line);
            EXPECT_EQ (std::distance (std::istream_iterator<std::string> (words), std::istream_iterator<std::string>()),
                       expected.columns)
                << line;
        }
    }

    return values;
}
} // namespace

TEST (EllipsoidFit, RecoversKnownEllipsoidsAndAcceptsThem)
{
    for (const auto& c : recoveryCases())
    {
        SCOPED_TRACE (c.name);
        const auto fit = fitQuietly (c.samples);
        EXPECT_EQ (fit.outcome, EllipsoidFitOutcome::accepted) << "spread " << fit.spread;
        expectRecovers (fit, c.samples, c.truth, c.tolerance);
    }
}

TEST (EllipsoidFit, RepeatedRadiiStillGiveOrthonormalAxes)
{
    // A sphere or a spheroid gives the eigen solver a repeated eigenvalue,
    // whose eigenvectors it may return far from orthogonal; the correction
    // must still map every reading onto the unit sphere. Where the solver
    // goes wrong depends on rounding, so several centres are tried.
    for (unsigned seed = 1; seed <= 12; ++seed)
    {
        SCOPED_TRACE (seed);
        std::mt19937 random (seed);
        std::uniform_real_distribution<double> offset (-50.0, 50.0);

        auto truth = Synthetic::sphere ({ offset (random), offset (random), offset (random) }, 50.0);

        if (seed % 2 == 0)
            truth.radii.x() = 46.0;

        const auto samples = Synthetic::everywhere (truth, 0.0, 3000, seed);
        const auto fit = fitQuietly (samples);
        EXPECT_EQ (fit.outcome, EllipsoidFitOutcome::accepted);
        expectRecovers (fit, samples, truth, { 1.0e-3, 1.0e-3, 1.0e-5, true });
    }
}

TEST (EllipsoidFit, NegativeEigenvalueGivesPositiveRadiusButIsNoEllipsoid)
{
    // Readings on the hyperboloid x^2/40^2 + y^2/45^2 - z^2/50^2 = 1 around a
    // centre: the shape matrix has eigenvalues 1/40^2, 1/45^2 and -1/50^2.
    const Eigen::Vector3d centre (20.0, -10.0, 5.0);
    Eigen::MatrixX3d samples (600, 3);

    for (int i = 0; i < samples.rows(); ++i)
    {
        const auto angle = 0.7 * i;
        const auto height = -1.0 + 2.0 * (i % 37) / 36.0;
        samples.row (i) << centre.x() + 40.0 * std::cosh (height) * std::cos (angle),
            centre.y() + 45.0 * std::cosh (height) * std::sin (angle),
            centre.z() + 50.0 * std::sinh (height);
    }

    const auto fit = fitQuietly (samples);
    EXPECT_TRUE ((fit.calibration.radii.array() > 0.0f).all());
    EXPECT_TRUE (sorted (fit.calibration.radii.cast<double>()).isApprox (Eigen::Vector3d (40.0, 45.0, 50.0), 1.0e-6))
        << fit.calibration.radii.transpose();
    EXPECT_TRUE (fit.calibration.offset.isApprox (-centre.cast<float>(), 1.0e-5f));
    EXPECT_EQ (fit.outcome, EllipsoidFitOutcome::notAnEllipsoid) << "a hyperboloid is no calibration";
}

TEST (EllipsoidFit, RejectsRunsThatDoNotPinTheEllipsoidDown)
{
    const auto tracker = Synthetic::typicalTracker();
    const auto sphere = Synthetic::sphere ({ 30.0, -40.0, 20.0 }, 50.0);

    auto withNaN = Synthetic::run (tracker, Synthetic::kHeadAndChair, 0.3);
    withNaN (1234, 1) = std::numeric_limits<double>::quiet_NaN();

    const struct
    {
        const char* name;
        Eigen::MatrixX3d samples;
        EllipsoidFitOutcome expected;
    } cases[] = {
        { "all samples equal", Eigen::RowVector3d (30.0, -40.0, 20.0).replicate (3000, 1), EllipsoidFitOutcome::tooLittleSpread },
        // Without soft iron, turning only on the chair draws a horizontal circle...
        { "planar", Synthetic::run (sphere, Synthetic::kChairOnly, 0.0), EllipsoidFitOutcome::tooLittleSpread },
        // ...and with it, an ellipse in a tilted plane.
        { "planar and tilted", Synthetic::run (tracker, Synthetic::kChairOnly, 0.0), EllipsoidFitOutcome::tooLittleSpread },
        { "chair-only turning with noise", Synthetic::run (tracker, Synthetic::kChairOnly, 0.15), EllipsoidFitOutcome::tooLittleSpread },
        // The wobble lifts the spread above the limit; the fit is a flat
        // pancake nonetheless.
        { "chair-only turning, head wobbling", Synthetic::run (tracker, Synthetic::kChairOnlyWobbling, 0.3), EllipsoidFitOutcome::implausibleShape },
        { "a sample that is not a number", withNaN, EllipsoidFitOutcome::invalidSamples },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::ostringstream diagnostics;
        const auto fit = fitEllipsoidToSamples (c.samples, diagnostics);

        EXPECT_EQ (fit.outcome, c.expected) << "spread " << fit.spread << ", radii " << fit.calibration.radii.transpose();
        expectDiagnosticLayout (diagnostics.str());
    }
}

TEST (EllipsoidFit, DiagnosticsShowTheIntermediateMatricesInOrder)
{
    const Eigen::Vector3d centre (35.0, -42.0, 18.0);
    std::ostringstream diagnostics;
    const auto fit = fitEllipsoidToSamples (Synthetic::everywhere (Synthetic::sphere (centre, 50.0), 0.0), diagnostics);

    const auto values = expectDiagnosticLayout (diagnostics.str());
    ASSERT_EQ (values.size(), std::size (kDiagnosticBlocks));

    const auto printedCentre = numbersIn (values[1]);
    ASSERT_EQ (printedCentre.size(), 3u);

    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR (printedCentre[static_cast<size_t> (i)], centre[i], 1.0e-3);

    // T is the identity with the centre in its last row.
    const auto translation = numbersIn (values[2]);
    const std::vector<double> expectedTranslation { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, centre.x(), centre.y(), centre.z(), 1 };
    ASSERT_EQ (translation.size(), expectedTranslation.size());

    for (size_t i = 0; i < translation.size(); ++i)
        EXPECT_NEAR (translation[i], expectedTranslation[i], 1.0e-3) << i;

    // evals are 1 / radius^2: 1 / 2500 for this sphere.
    for (const auto value : numbersIn (values[7]))
        EXPECT_NEAR (value, 4.0e-4, 1.0e-9);

    EXPECT_EQ (fit.outcome, EllipsoidFitOutcome::accepted);
}

//==============================================================================
class FitEllipsoidOnCapture : public TrackerStateTest
{
protected:
    // Puts a run into the capture as the line parser leaves it: single
    // precision, complete, collecting cleared.
    static void capture (const Eigen::MatrixX3d& samples)
    {
        ASSERT_EQ (samples.rows(), static_cast<Eigen::Index> (kCalibrationSampleCount));
        magnetometerCapture.samples = samples.transpose().cast<float>();
        magnetometerCapture.sampleCount = kCalibrationSampleCount;
        magnetometerCapture.collecting = false;
    }

    // The fit as the calibration thread runs it, with standard output captured.
    static EllipsoidFitOutcome fitCapture (std::string& printed)
    {
        ::testing::internal::CaptureStdout();
        const auto outcome = fitEllipsoid();
        printed = ::testing::internal::GetCapturedStdout();
        return outcome;
    }
};

TEST_F (FitEllipsoidOnCapture, PublishesAnAcceptedFitAndKeepsItAgainstARejectedOne)
{
    const auto tracker = Synthetic::typicalTracker();
    const auto good = Synthetic::run (tracker, Synthetic::kHeadAndChair, 0.3);
    capture (good);

    std::string printed;
    EXPECT_EQ (fitCapture (printed), EllipsoidFitOutcome::accepted);
    expectDiagnosticLayout (printed);

    // Exactly what fitting the stored single-precision samples gives.
    const auto expected = fitQuietly (good.cast<float>().cast<double>());
    EXPECT_EQ (magnetometerCalibration.load(), expected.calibration);

    capture (Synthetic::run (tracker, Synthetic::kChairOnly, 0.15, 3000, 2));
    EXPECT_EQ (fitCapture (printed), EllipsoidFitOutcome::tooLittleSpread);
    expectDiagnosticLayout (printed);
    EXPECT_EQ (magnetometerCalibration.load(), expected.calibration) << "a rejected fit keeps the calibration in use";
}
