#include "hrtf/DirectSound.h"

#include <algorithm>
#include <cmath>

namespace
{
// Where the direct sound begins: where either ear first reaches this share
// of the loudest value near it. Above the ripple of the band-limited pulse
// before its rise (a fifth of its height), well below its peak.
constexpr float kOnsetShare = 0.35f;
} // namespace

std::array<float, ResponseFrame::kLength> ResponseFrame::window (int endSamples) noexcept
{
    constexpr double pi = 3.141592653589793;
    const auto end = kAnchor + std::clamp (endSamples, kShortestEnd, kLongestEnd);
    std::array<float, kLength> weights {};

    for (int n = 0; n < kLength; ++n)
    {
        double weight = 1.0;

        if (n < kRise)
            weight = 0.5 - 0.5 * std::cos (pi * (n + 0.5) / kRise);
        else if (n >= end)
            weight = 0.0;
        else if (n >= end - kFall)
            weight = 0.5 + 0.5 * std::cos (pi * (n - (end - kFall) + 0.5) / kFall);

        weights[static_cast<std::size_t> (n)] = static_cast<float> (weight);
    }

    return weights;
}

DeconvolvedHistory::DeconvolvedHistory (int capacity)
{
    juce::int64 size = 1;

    while (size < capacity)
        size *= 2;

    mask = size - 1;

    for (auto& ear : ears)
        ear.assign (static_cast<std::size_t> (size), 0.0f);
}

void DeconvolvedHistory::append (const float* left, const float* right, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const auto at = static_cast<std::size_t> ((written + i) & mask);
        ears[0][at] = left[i];
        ears[1][at] = right[i];
    }

    written += count;
}

bool DeconvolvedHistory::holds (juce::int64 from, juce::int64 to) const noexcept
{
    return from >= 0 && to <= written && from >= written - (mask + 1);
}

std::optional<DirectSound> findDirectSound (const DeconvolvedHistory& history, juce::int64 from, juce::int64 to) noexcept
{
    const auto level = [&history] (juce::int64 i)
    { return std::max (std::abs (history.at (0, i)), std::abs (history.at (1, i))); };

    float loudest = 0.0f;

    for (auto i = from; i < to; ++i)
        loudest = std::max (loudest, level (i));

    if (! (loudest > 0.0f))
        return std::nullopt;

    // The first arrival's rise, not the largest of the peaks that follow
    // it: the pinna's reflections make several of nearly equal height, and
    // which is largest changes from one direction to the next.
    auto anchor = from;

    while (level (anchor) < kOnsetShare * loudest)
        ++anchor;

    double noise = 0.0;

    for (auto i = anchor - ResponseFrame::kNoiseFrom; i < anchor - ResponseFrame::kNoiseTo; ++i)
        noise += 0.5 * (static_cast<double> (history.at (0, i)) * history.at (0, i) + static_cast<double> (history.at (1, i)) * history.at (1, i));

    noise = std::sqrt (noise / (ResponseFrame::kNoiseFrom - ResponseFrame::kNoiseTo));

    // Each ear's own peak around it, the far ear's up to 1.5 ms later (the
    // widest head delays sound by 0.8 ms).
    constexpr int reach = 72;
    std::array<juce::int64, 2> peaks { anchor, anchor };

    for (int ear = 0; ear < 2; ++ear)
        for (auto i = anchor - reach; i <= anchor + reach; ++i)
            if (std::abs (history.at (ear, i)) > std::abs (history.at (ear, peaks[static_cast<std::size_t> (ear)])))
                peaks[static_cast<std::size_t> (ear)] = i;

    DirectSound sound;
    sound.anchor = anchor;
    sound.clarityDb = 20.0 * std::log10 (static_cast<double> (loudest) / std::max (noise, 1.0e-30));
    sound.interauralLagSamples = static_cast<int> (peaks[1] - peaks[0]);
    return sound;
}

void cutResponseFrame (const DeconvolvedHistory& history, juce::int64 anchor,
                       const std::array<float, ResponseFrame::kLength>& window, float* left, float* right) noexcept
{
    const auto start = anchor - ResponseFrame::kAnchor;

    for (int n = 0; n < ResponseFrame::kLength; ++n)
    {
        const auto w = window[static_cast<std::size_t> (n)];
        left[n] = w * history.at (0, start + n);
        right[n] = w * history.at (1, start + n);
    }
}
