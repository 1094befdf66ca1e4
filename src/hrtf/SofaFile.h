#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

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

    /** Empty: no delay beyond what the impulse responses hold, which is
        where the interaural delay stays. Otherwise M x 2 broadband delays in
        samples, measurement by measurement, left ear first. */
    std::vector<double> delaysSamples;

    juce::String comment; /**< how the file was made, for whoever opens it later */
    juce::String listenerShortName; /**< the listener's name or initials; may be empty */
};

/** Half the distance between the ears at which the file places its two
    receivers: the left ear at +y, the right at -y. The average adult head's
    radius, which spherical-head models and renderers assume as well. */
inline constexpr double kSofaEarOffsetM = 0.0875;

/** Writes the set to destination as an AES69 SOFA file (netCDF-4) in the
    convention SimpleFreeFieldHRIR 1.0, with the variables and attributes
    that convention requires; the date, the app's name and version and the
    set's comment go into its attributes. Azimuths are written within
    [0, 360).

    The file is complete or not there at all: it is made in memory, written
    under a temporary name beside destination, and takes destination's name
    only once whole and on the disk; and it never replaces a file, not even
    one that appears at that name while it is being written. An unusable
    set, a full disk, a folder that cannot be written or an error of the
    netCDF library gives a reason that can be shown to the user, and leaves
    no file behind. Memory: the file's size twice over for a moment (about
    half of the responses' size as doubles, once packed).

    shouldStop is asked between chunks of measurements and once more before
    the file takes its name; when it returns true, the writing ends with a
    failure and leaves no file.

    Blocks for as long as the writing takes (a fraction of a second for a few
    thousand directions): call it from a worker thread. Any thread, and
    several at once, though they take turns in the netCDF library, which
    serves one caller at a time; nothing else in the process may call netCDF
    or HDF5 while a file is being made. */
[[nodiscard]] juce::Result writeSofaFile (const SofaHrirSet& set, const juce::File& destination,
                                          const std::function<bool()>& shouldStop = {});

/** The first name not yet taken in folder by the app's rule for result files:
    "PinnavoxHRTF.sofa", then "PinnavoxHRTF(2).sofa", "PinnavoxHRTF(3).sofa", ... */
[[nodiscard]] juce::File freeSofaFileName (const juce::File& folder);

/** Gives from the name of to, unless a file of that name exists: the check
    and the rename are one step, so a file that another program puts there
    meanwhile is never replaced (juce::File::moveFileTo replaces). For the
    HRTF's files, which are made under a temporary name beside their own.
    Any thread. */
[[nodiscard]] juce::Result moveWithoutReplacing (const juce::File& from, const juce::File& to);
