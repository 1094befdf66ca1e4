#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <vector>

/*  One period's impulse response, found and cut out of the deconvolved
    stream: where its direct sound arrives, whether that stands clear of the
    noise, and the window that keeps the direct sound and what the head adds
    to it, but not the reflections of the room.

    All lengths in samples at 48 kHz. Pure functions and plain values; any
    thread.
*/

namespace ResponseFrame
{
/** A pair of responses as they are kept: 256 samples (5.3 ms) per ear, the
    direct sound of the earlier ear at kAnchor. Also the length of every
    impulse response in the HRTF file. */
constexpr int kLength = 256;

/** The earlier ear's direct sound sits 1 ms into the frame: room for the
    pulse's own rise and the far ear needs none, since it is later. */
constexpr int kAnchor = 48;

/** The window rises over the frame's first half millisecond and falls over
    0.6 ms before its end. */
constexpr int kRise = 24;
constexpr int kFall = 29;

/** Where the window ends, after the anchor. By default 3.3 ms: in the set-up
    the README describes, the floor reflection arrives 3.5 to 4 ms after the
    direct sound, and the window must close before its first rise. The room's
    own first reflection (seen in the system response) may move it within
    these bounds: not under 2.5 ms, which the pinna and the shoulders need,
    and not past the frame. */
constexpr int kDefaultEnd = 158;
constexpr int kShortestEnd = 120;
constexpr int kLongestEnd = kLength - kAnchor - 6;

/** The noise a direct sound must stand clear of: the stretch from 4 to 1.5 ms
    before it, which holds the room's noise, the echoes of the previous
    sweep when the sweeps follow each other closely, and none of the
    harmonics of the loudspeaker's distortion (these arrive 4.6, 7.3 ... ms
    early, as an exponential sweep puts them). */
constexpr int kNoiseFrom = 192;
constexpr int kNoiseTo = 72;

/** How far the direct sound must stand clear, dB: the peak against the
    noise's RMS. */
constexpr double kMinClarityDb = 20.0;

/** The window, tap by tap, for a window ending endSamples after the anchor. */
[[nodiscard]] std::array<float, kLength> window (int endSamples) noexcept;
} // namespace ResponseFrame

/** The most recent stretch of a deconvolved stream, both ears: a ring of a
    fixed size that remembers the last `capacity` samples appended. */
class DeconvolvedHistory final
{
public:
    /** capacity is rounded up to a power of two. */
    explicit DeconvolvedHistory (int capacity);

    void append (const float* left, const float* right, int count) noexcept;

    /** Forgets everything: the next sample appended is the stream's first. */
    void reset() noexcept { written = 0; }

    /** One past the last sample appended, in the stream's numbering. */
    [[nodiscard]] juce::int64 end() const noexcept { return written; }

    /** Whether samples [from, to) are all still held. */
    [[nodiscard]] bool holds (juce::int64 from, juce::int64 to) const noexcept;

    /** Sample i of an ear (0 left, 1 right); i must be held. */
    [[nodiscard]] float at (int ear, juce::int64 i) const noexcept
    {
        return ears[static_cast<std::size_t> (ear)][static_cast<std::size_t> (i & mask)];
    }

private:
    std::array<std::vector<float>, 2> ears;
    juce::int64 mask = 0;
    juce::int64 written = 0;
};

/** The direct sound of one period. */
struct DirectSound
{
    /** Where the earlier ear's direct sound begins. */
    juce::int64 anchor = 0;

    /** The loudest value near it against the noise before it, dB (see kNoiseFrom). */
    double clarityDb = 0.0;

    /** The right ear's peak minus the left ear's, samples: positive when
        the sound reached the left ear first. */
    int interauralLagSamples = 0;

    [[nodiscard]] bool isClear() const noexcept { return clarityDb >= ResponseFrame::kMinClarityDb; }
};

/** Looks for a period's direct sound between from and to, the stream's
    samples (all of [from - kNoiseFrom, to + kLength) must be held): the
    first place where either ear rises to a third of the loudest value in
    the stretch, so that neither a reflection louder than a shadowed direct
    sound nor the pinna's echoes are taken for it. Nothing when the stretch
    is silent. */
[[nodiscard]] std::optional<DirectSound> findDirectSound (const DeconvolvedHistory& history, juce::int64 from,
                                                          juce::int64 to) noexcept;

/** Copies a pair's frame, windowed: kLength samples of each ear from
    anchor - kAnchor on (all held), times the window. */
void cutResponseFrame (const DeconvolvedHistory& history, juce::int64 anchor,
                       const std::array<float, ResponseFrame::kLength>& window, float* left, float* right) noexcept;
