#pragma once

#include "hrtf/DirectSound.h"

#include <juce_core/juce_core.h>

#include <array>
#include <complex>
#include <vector>

/*  What the system response says about the measuring chain, and how it is
    taken out of the head's responses.

    The system response is the same loudspeaker, room and microphones with
    the microphones held in the hand where the head was. Each of its
    periods is windowed exactly as the head's responses are, and the
    microphones' power spectra are averaged over all periods that stand
    clear of the noise (a power average needs no alignment between periods,
    and over thirty seconds of sweeps the noise it keeps is some 40 dB down).

    Dividing a head response by its microphone's system response leaves the
    head's own transfer function, measured from where the centre of the head
    was (the free-field HRTF): the loudspeaker and the microphone, and so the
    two microphones' differing sensitivities, cancel. Only the magnitude is
    divided, by a minimum-phase filter of the inverse magnitude:
    loudspeakers and microphones are close to minimum phase, and a filter
    that is causal and has no delay of its own cannot move one ear's
    response against the other's, however the two microphones were held. The
    division is regularised: where the chain puts out little (below the
    sweep's 300 Hz, above 20 kHz) it gives up instead of amplifying noise.

    The room's first reflection in the system response sets where the
    windows end (ResponseFrame): the microphones sat where the ears were, so
    it arrives as late there as in the measurement.

    One thread at a time.
*/

/** Taps of every impulse response in the HRTF file (10.7 ms): the window's
    5 ms and the equaliser's own length, so that neither the equalisation
    nor the bass below the sweep is cut short. */
constexpr int kHrirLength = 512;

/** The transforms the finished responses are equalised in: long enough for
    a windowed frame and the equaliser one after the other. */
constexpr int kFinishingFftSize = 2 * kHrirLength;

/** The finished equaliser: per microphone, the filter to multiply a head
    response's spectrum by (bins 0 to kFinishingFftSize / 2), and the
    window end every response is cut with. */
struct FreeFieldEqualiser
{
    std::array<std::vector<std::complex<float>>, 2> spectra;
    int windowEndSamples = ResponseFrame::kDefaultEnd;

    /** Periods of the system response that went into it. */
    int periodsAveraged = 0;
};

/** Collects the system response's periods, then makes the equaliser. */
class SystemResponseAverage final
{
public:
    /** Samples kept of each period after its anchor: as far as a first
        reflection is looked for. */
    static constexpr int kKeptAfterAnchor = 400;

    SystemResponseAverage() = default;

    /** Keeps one period (clear of the noise) of both microphones: samples
        from anchor - ResponseFrame::kAnchor to anchor + kKeptAfterAnchor. */
    void add (const DeconvolvedHistory& history, juce::int64 anchor);

    [[nodiscard]] int periodCount() const noexcept { return count; }

    /** Where the room's first strong reflection arrives after the direct
        sound, samples, looked for between 2.5 and 6 ms; -1 when there is
        none there. */
    [[nodiscard]] int firstReflectionSamples() const;

    /** The equaliser, windowing each kept period as the head's responses
        will be. Needs at least one period. */
    [[nodiscard]] FreeFieldEqualiser makeEqualiser() const;

private:
    static constexpr int kKeptLength = ResponseFrame::kAnchor + kKeptAfterAnchor;
    std::array<std::vector<float>, 2> kept;
    int count = 0;
};

/** The head's response below the sweep's lowest frequency, which no
    measurement holds: the magnitude it has at 470 Hz, with the delay its
    phase shows between 470 and 940 Hz, blended in below 420 Hz. A head is
    too small to shade or colour sound that low, so it passes it at the
    level and with the delay of the lowest measured frequencies. Without
    it the HRTF would have no bass and make everything played through it
    thin. Bins 0 to kFinishingFftSize / 2; changes those below 420 Hz. */
void extendBelowTheSweep (std::vector<std::complex<float>>& spectrum) noexcept;
