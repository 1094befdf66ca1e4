#pragma once

#include "hrtf/DirectSound.h"
#include "quality/SphereCoverage.h"

#include <Eigen/Core>

#include <complex>
#include <memory>
#include <vector>

/*  The responses of a measurement gathered by direction: every pair that
    falls into the same cell of the coverage grid (about 5 degrees across)
    is added to that cell's sum, after it has been shifted, by a fraction of
    a sample where need be, into line with the pairs already there.

    Why merge rather than keep each pair: a quarter of an hour of sweeps
    back to back gives some 31000 pairs, about twenty per cell, each alone
    as noisy as a single short sweep; the file keeps at most 1728 directions
    of nearly equal spacing that any renderer loads at once.

    How: a weighted mean, each pair weighted by how near the cell's centre
    it was heard (a Gaussian of 0.75 degrees). Across a whole cell, 5
    degrees wide, the ear's response changes enough at high frequencies
    (its notches move with the direction) that a plain mean would blur
    them: against a measured dummy head, a quarter of an hour's plain means
    miss by 0.8 dB more at 16 kHz and by a third more at the 95th
    percentile. The pairs nearest the centre carry the result, the others
    still lower its noise, and a cell heard from one side only is as good
    as its nearest pairs. Each cell reports the weighted mean direction of
    its pairs, so its response is the one measured where it says.

    Why align: the pairs of one cell were cut from different moments, with
    the head a few millimetres nearer or further and the player's clock a
    fraction of a sample off the card's. Cut on whole samples, their mean
    would lose up to 1.6 dB at 16 kHz. Each pair is moved, both ears by the
    same amount so that the delay between them stays, to where it best
    matches the cell's sum (the peak of their cross-correlation, refined
    between samples).

    One thread at a time; allocates a cell's sum when its first pair arrives.
*/
class ResponseCells final
{
public:
    /** Transform length: a frame and as much silence, so shifts and the
        equalisation later never wrap the response onto itself. */
    static constexpr int kFftSize = 2 * ResponseFrame::kLength;

    /** The furthest a pair is moved to match its cell, samples (0.5 ms):
        more than the head's movements make between two pairs of one
        direction, and than the onset found moves when the first arrival's
        height hovers about the share it is found by. */
    static constexpr int kLargestShift = 24;

    ResponseCells();
    ~ResponseCells();

    /** Adds a windowed pair (ResponseFrame::kLength samples per ear) heard
        from a direction (head coordinates, unit length). */
    void add (const float* left, const float* right, const Eigen::Vector3f& direction);

    /** The width of the weighting around a cell's centre, degrees. */
    static constexpr double kCentreWeightDeg = 0.75;

    struct Cell
    {
        /** Sum of the aligned pairs' transforms, the left ear in the real
            part and the right in the imaginary part of one complex signal:
            weighted, and plain (which every new pair is aligned with, so
            that a cell whose first pairs lie far from its centre still has
            a firm reference). */
        std::vector<std::complex<float>> weightedSum, plainSum;
        Eigen::Vector3d directionSum = Eigen::Vector3d::Zero();
        double weightSum = 0.0;
        int count = 0;
    };

    /** Every cell of the grid, in its order; cells that got no pair have a count of 0. */
    [[nodiscard]] const std::vector<Cell>& getCells() const noexcept { return cells; }

    /** The weighted mean of a cell's pairs: its two ears' spectra, bins 0
        to kFftSize / 2 of the kFftSize-point transform. */
    void meanSpectra (const Cell& cell, std::vector<std::complex<float>>& left, std::vector<std::complex<float>>& right) const;

private:
    struct Transforms;
    std::unique_ptr<Transforms> transforms;
    std::vector<Cell> cells;
};
