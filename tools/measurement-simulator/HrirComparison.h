#pragma once

#include "HrirSources.h"

#include "hrtf/SofaFile.h"

#include <vector>

/*  How close a set of head-related impulse responses comes to the head it
    was measured from, each pair compared with the head's own at the
    direction the set gives it.
*/
struct HrirAccuracy
{
    /** Log-spectral distortion per pair and ear (left, right, left, ...),
        dB: the RMS difference of the levels in the third-octave bands from
        500 Hz to 16 kHz, after one overall gain per ear. */
    std::vector<double> lsdDb;

    /** The interaural time difference's error per pair, microseconds. */
    std::vector<double> itdErrorUs;

    double medianLsdDb = 0.0;
    double p95LsdDb = 0.0;
    double medianItdErrorUs = 0.0;

    /** The median distortion against the head's responses at the mirrored
        directions: left for right, and front for back. */
    double leftRightMirrorLsdDb = 0.0;
    double frontBackMirrorLsdDb = 0.0;

    /** The median error of the interaural time difference against the
        left-right mirrored head. */
    double leftRightMirrorItdErrorUs = 0.0;

    /** The overall gain per ear that was taken out, dB. */
    double gainDb[2] {};
};

/** Compares every pair of a set with the truth at its direction. */
[[nodiscard]] HrirAccuracy compareWithTruth (const SofaHrirSet& measured, HrirSource& truth);

/** The q-th quantile (0 to 1) of values, interpolated; 0 for none. */
[[nodiscard]] double quantile (std::vector<double> values, double q);
