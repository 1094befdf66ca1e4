#pragma once

#include <juce_core/juce_core.h>

#include <Eigen/Core>

#include <memory>

/*  Heads for the measurement simulator to put between the loudspeaker and
    the microphones: a pair of head-related impulse responses at 48 kHz for
    any direction.

    Directions are unit vectors in the listener's frame as SOFA has it: x to
    the front, y to the left, z up.
*/
class HrirSource
{
public:
    virtual ~HrirSource() = default;

    /** Taps of each impulse response. */
    [[nodiscard]] virtual int length() const noexcept = 0;

    /** The left and the right ear's response (length() taps each) for a
        direction. Not thread-safe: one caller at a time. */
    virtual void pairFor (const Eigen::Vector3d& direction, float* left, float* right) = 0;

    /** What the head is, for messages. */
    [[nodiscard]] virtual juce::String describe() const = 0;
};

/** A measured head from a SOFA file (SimpleFreeFieldHRIR), read with
    libmysofa and resampled to 48 kHz; between its measured directions
    libmysofa interpolates. Nothing, with a reason in error, when the file
    cannot be read or libmysofa is not part of this build. */
[[nodiscard]] std::unique_ptr<HrirSource> openSofaHrirSource (const juce::File& sofaFile, juce::String& error);

/** The measured dummy head Debian's libmysofa ships (MIT's KEMAR with its
    normal pinna), if this build has libmysofa and the machine has the file;
    otherwise nothing. */
[[nodiscard]] std::unique_ptr<HrirSource> openDefaultSofaHrirSource();

/** Whether this build can read SOFA files. */
[[nodiscard]] bool canReadSofaHrirs() noexcept;

/** A rigid sphere with the ears at its sides (Brown and Duda, "A structural
    model for binaural sound synthesis", IEEE Trans. Speech Audio Process.
    6 (5), 1998): each ear's delay around the sphere (Woodworth's formula)
    and its one-pole, one-zero head shadow. Alike in front and behind, so it
    serves where libmysofa is missing, not to tell front from back. */
[[nodiscard]] std::unique_ptr<HrirSource> makeSphericalHeadHrirSource();
