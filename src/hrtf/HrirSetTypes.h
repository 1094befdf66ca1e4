#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/*  The head-related impulse responses the extraction produces, as the SOFA
    writer takes them. Stands in for the writer's own header until that is
    part of the tree; the two definitions are the same.
*/

/** Where a measurement's sound came from, in the listener's own frame, as
    SOFA's spherical coordinates have it: azimuth in degrees counter-clockwise
    from the front seen from above (left is +90, right is 270 or -90),
    elevation in degrees up from the horizontal plane (-90 to 90), distance in
    metres from the centre of the head. */
struct SofaSourcePosition
{
    double azimuthDeg = 0.0;
    double elevationDeg = 0.0;
    double distanceM = 0.0;
};

/** A listener's head-related impulse responses, one pair per direction: what
    an HRTF file in the convention SimpleFreeFieldHRIR 1.0 holds. */
struct SofaHrirSet
{
    double sampleRateHz = 48000.0;
    int irLength = 0; /**< N, the taps of each impulse response */

    /** M x 2 x N: tap n of receiver r (0 the left ear, 1 the right) of
        measurement m at (m * 2 + r) * N + n. */
    std::vector<float> impulseResponses;

    /** M entries: the direction each pair was measured at. */
    std::vector<SofaSourcePosition> sourcePositions;

    /** Empty: no delay beyond what the impulse responses hold. Otherwise
        M x 2 broadband delays in samples, left ear first. */
    std::vector<double> delaysSamples;

    juce::String comment; /**< how the file was made */
    juce::String listenerShortName; /**< the listener's name or initials; may be empty */
};
