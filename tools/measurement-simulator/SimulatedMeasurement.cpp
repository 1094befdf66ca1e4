/*
 * Simulates a whole measurement session and writes its files: tracker settings, a CSV log of
 * tracker samples as the app would log them, a stereo recording of the reference sweep heard
 * through a head in a room, and one of the same room with bare microphones. RecordingRenderer
 * builds each ear's chain from the sweep, the loudspeaker and that ear's microphone. It renders
 * each stimulus period's direct sound and image-source reflections through the head's pair at the
 * head's pose mid-sweep, adds a precomputed reverberant tail, and mixes the periods in a ring
 * buffer that is written out in blocks with noise. simulatedTrackerReads models the serial bytes
 * each timer poll would find. The measurement renderer must be built before the bare one, which
 * takes its level scale.
 */
#include "SimulatedMeasurement.h"

#include "audio/ReferenceSweep.h"
#include "calibration/TrackerSettings.h"
#include "tracker/TrackerLineFramer.h"
#include "wizard/MeasurementLogFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <unsupported/Eigen/FFT>

#include <algorithm>
#include <cmath>
#include <complex>
#include <optional>
#include <random>

namespace
{
constexpr double kRateHz = 48000.0;
constexpr double kPi = 3.141592653589793;
constexpr double kSpeedOfSound = 343.0;

// A period's sound is rendered in one block, a little after the block's
// start so that the fractional part of its delay has room to ring.
constexpr int kGuard = 32;

// The recording is written, and its noise added, in blocks of this many frames.
constexpr int kWriteBlock = 16384;

using Complex = std::complex<double>;

//==============================================================================
// The measuring chain: loudspeaker and microphones, as cascades of the
// second-order sections of Robert Bristow-Johnson's "Audio EQ Cookbook".

struct Biquad
{
    // Coefficients are held with a0 divided out; the defaults pass a signal unchanged.
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    [[nodiscard]] static Biquad make (double b0, double b1, double b2, double a0, double a1, double a2) noexcept
    {
        // Dividing by a0 normalises the denominator, so the filter loop needs no a0.
        return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
    }

    [[nodiscard]] static Biquad highPass (double hz, double q) noexcept
    {
        const auto w = 2.0 * kPi * hz / kRateHz, alpha = std::sin (w) / (2.0 * q), c = std::cos (w);
        return make ((1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
    }

    [[nodiscard]] static Biquad lowPass (double hz, double q) noexcept
    {
        const auto w = 2.0 * kPi * hz / kRateHz, alpha = std::sin (w) / (2.0 * q), c = std::cos (w);
        return make ((1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
    }

    [[nodiscard]] static Biquad peak (double hz, double q, double gainDb) noexcept
    {
        const auto w = 2.0 * kPi * hz / kRateHz, alpha = std::sin (w) / (2.0 * q), c = std::cos (w);
        // The cookbook's amplitude is the square root of the linear gain: +4 dB gives a ≈ 1.259.
        const auto a = std::pow (10.0, gainDb / 40.0);
        return make (1.0 + alpha * a, -2.0 * c, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * c, 1.0 - alpha / a);
    }

    [[nodiscard]] static Biquad highShelf (double hz, double gainDb) noexcept
    {
        const auto w = 2.0 * kPi * hz / kRateHz, c = std::cos (w), a = std::pow (10.0, gainDb / 40.0);
        // This is the cookbook's shelf alpha for a slope of one, where its square-root term
        // reduces to √2.
        const auto alpha = std::sin (w) / 2.0 * std::sqrt (2.0);
        const auto root = 2.0 * std::sqrt (a) * alpha;
        return make (a * ((a + 1.0) + (a - 1.0) * c + root), -2.0 * a * ((a - 1.0) + (a + 1.0) * c), a * ((a + 1.0) + (a - 1.0) * c - root),
                     (a + 1.0) - (a - 1.0) * c + root, 2.0 * ((a - 1.0) - (a + 1.0) * c), (a + 1.0) - (a - 1.0) * c - root);
    }
};

/** The impulse response of a gain and a cascade of sections, length taps. */
[[nodiscard]] std::vector<double> impulseResponse (double gain, const std::vector<Biquad>& sections, int length)
{
    std::vector<double> signal (static_cast<std::size_t> (length), 0.0);
    signal[0] = gain;

    // Each section filters the previous one's output in place, in direct form I, with its own
    // state starting at zero. Whatever rings on past length taps is dropped.
    for (const auto& s : sections)
    {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

        for (auto& value : signal)
        {
            const auto y = s.b0 * value + s.b1 * x1 + s.b2 * x2 - s.a1 * y1 - s.a2 * y2;
            x2 = x1;
            x1 = value;
            y2 = y1;
            y1 = y;
            value = y;
        }
    }

    return signal;
}

/** A small two-way loudspeaker: no deep bass, a presence bump, a dip at the crossover. */
[[nodiscard]] std::vector<double> loudspeakerResponse()
{
    // The cascade is cut at 1024 taps.
    return impulseResponse (1.0,
                            { Biquad::highPass (85.0, 0.7), Biquad::peak (2500.0, 1.2, 4.0), Biquad::peak (3200.0, 4.0, -3.0),
                              Biquad::peak (11000.0, 2.0, 2.5), Biquad::lowPass (19500.0, 0.7) },
                            1024);
}

/** Two in-ear microphones of one kind that do not quite match: the right
    one 3 dB less sensitive and a little duller. */
[[nodiscard]] std::vector<double> microphoneResponse (int ear)
{
    // The right microphone's gain of 0.7 is 20·log10(0.7) ≈ −3.1 dB.
    return ear == 0 ? impulseResponse (1.0, { Biquad::highShelf (6000.0, 2.0), Biquad::highPass (40.0, 0.7) }, 128)
                    : impulseResponse (0.7, { Biquad::peak (10000.0, 1.0, -2.0), Biquad::highPass (55.0, 0.7) }, 128);
}

[[nodiscard]] std::vector<double> convolve (const std::vector<double>& a, const std::vector<double>& b)
{
    // Full linear convolution of a.size() + b.size() − 1 taps, skipping zero taps of a. Both
    // inputs must be non-empty.
    std::vector<double> result (a.size() + b.size() - 1, 0.0);

    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != 0.0)
            for (std::size_t j = 0; j < b.size(); ++j)
                result[i + j] += a[i] * b[j];

    return result;
}

[[nodiscard]] std::vector<double> convolveLong (const std::vector<double>& a, const std::vector<double>& b)
{
    std::size_t size = 1;

    // A power of two no shorter than the full result keeps the FFT's circular convolution from
    // wrapping: 3000 and 5000 taps need 8192.
    while (size < a.size() + b.size())
        size *= 2;

    // This FFT keeps Eigen's default scaling, so its inverse already divides by size. The
    // renderer's FFT is unscaled.
    Eigen::FFT<double> fft;
    std::vector<Complex> x (size), y (size), sa, sb, out;
    std::copy (a.begin(), a.end(), x.begin());
    std::copy (b.begin(), b.end(), y.begin());
    fft.fwd (sa, x);
    fft.fwd (sb, y);

    for (std::size_t k = 0; k < size; ++k)
        sa[k] *= sb[k];

    fft.inv (out, sa);
    std::vector<double> result (a.size() + b.size() - 1);

    for (std::size_t n = 0; n < result.size(); ++n)
        result[n] = out[n].real();

    return result;
}

[[nodiscard]] std::vector<double> referenceSweep()
{
    std::vector<double> sweep (ReferenceSweep::kLength);

    // Values are taken at ReferenceSweep's own rate, kRateHz of that class.
    for (int n = 0; n < ReferenceSweep::kLength; ++n)
        sweep[static_cast<std::size_t> (n)] = ReferenceSweep::valueAt (n / ReferenceSweep::kRateHz);

    return sweep;
}

/** Adds a band-limited impulse at a fractional position (a Hann-windowed sinc). */
void addImpulse (std::vector<double>& signal, double position, double gain)
{
    // The taps from centre − 15 to centre + 16 surround the position. The Hann window reaches zero
    // 16 samples from it, and taps outside signal are skipped.
    constexpr int reach = 16;
    const auto centre = static_cast<int> (std::floor (position));

    for (int n = centre - reach + 1; n <= centre + reach; ++n)
    {
        if (n < 0 || n >= static_cast<int> (signal.size()))
            continue;

        const auto x = n - position;
        // At an integer position the sinc is 1 there and 0 at every other tap, so the impulse is a
        // plain sample.
        const auto sinc = std::abs (x) < 1.0e-9 ? 1.0 : std::sin (kPi * x) / (kPi * x);
        const auto window = 0.5 + 0.5 * std::cos (kPi * x / reach);
        signal[static_cast<std::size_t> (n)] += gain * sinc * window;
    }
}

//==============================================================================
// Where things are.

/** The room's axes in the tracker's world: to the loudspeaker (where the
    head faced, level, at the start), to the left of that, up. */
struct RoomFrame
{
    Eigen::Vector3d forward, left, up { 0.0, 0.0, 1.0 };

    explicit RoomFrame (const SimulatedTracker::Path& path)
    {
        // The head's y axis points out of the face. Its starting direction, flattened to the
        // horizontal, becomes forward, and up × forward gives left (z × x = y).
        const Eigen::Vector3d facing = SimulatedTracker::headRotation (path (0.0)) * Eigen::Vector3d::UnitY();
        forward = Eigen::Vector3d (facing.x(), facing.y(), 0.0).normalized();
        left = up.cross (forward);
    }

    /** A room position's direction from the head, in the listener's frame
        (x front, y left, z up) for the head angles given. */
    [[nodiscard]] Eigen::Vector3d seenFrom (const SimulatedTracker::HeadAngles& angles, const Eigen::Vector3d& position) const
    {
        // Only the direction counts: room positions anywhere along one ray give the same result.
        const Eigen::Vector3d world = (position.x() * forward + position.y() * left + position.z() * up).normalized();

        // The head's own axes: x to the right, y out of the face, z up.
        const Eigen::Vector3d body = SimulatedTracker::headRotation (angles).conjugate() * world;
        // Converts from the head's axes (x right, y out of the face) to the listener's: front is
        // the head's y and left is minus its x.
        return { body.y(), -body.x(), body.z() };
    }
};

[[nodiscard]] SimulatedTracker::HeadAngles headAt (const SimulatedTracker::Path& path, double seconds)
{
    // Times before zero hold the head at its starting pose.
    return path (std::max (0.0, seconds));
}

//==============================================================================
/** Renders a recording: the head's, or (no head) the system response's. */
class RecordingRenderer
{
public:
    /** The system response (no head) is played as loud as the measurement
        was: give it the measurement's renderer's scale. */
    RecordingRenderer (const SimulatedMeasurementSettings& s, bool withHead, std::optional<double> levelScale = std::nullopt)
        : settings (s)
        , head (withHead)
        , frame (s.headPath)
    {
        const auto& room = settings.room;
        const auto distance = room.loudspeakerDistanceM;
        // The direct sound is an image source at the loudspeaker distance on the room's x axis,
        // with gain 1; the reflections follow as further image sources.
        sources.push_back ({ Eigen::Vector3d (distance, 0.0, 0.0), 1.0f });

        for (const auto& reflection : room.reflections)
            sources.push_back (reflection);

        const auto sweep = referenceSweep();
        const auto loudspeaker = loudspeakerResponse();

        for (int ear = 0; ear < 2; ++ear)
            chain[static_cast<std::size_t> (ear)] = convolve (convolve (sweep, loudspeaker), microphoneResponse (ear));

        // The block a period's early sound is rendered in: the chain after the
        // latest early arrival and the head's response.
        double latest = 0.0;

        // latest is how many samples the furthest image source trails the direct sound. With the
        // loudspeaker 1.5 m away, the source at (1.5, −4.4, 0) is 4.65 m away, 3.15 m further,
        // about 441 samples at 48 kHz.
        for (const auto& source : sources)
            latest = std::max (latest, (source.imageSource.norm() - distance) / kSpeedOfSound * kRateHz);

        // blockSize is the smallest power of two from 1024 up that holds this. Then renderPeriod's
        // circular FFT filtering does not wrap, and every pair fits inside the block.
        const auto needed = kGuard + static_cast<int> (std::ceil (latest)) + 64 + headLength() + static_cast<int> (chain[0].size());
        blockSize = 1024;

        while (blockSize < needed)
            blockSize *= 2;

        // Unscaled: renderPeriod divides the inverse by blockSize itself, together with the level
        // scale.
        fft.SetFlag (Eigen::FFT<double>::Unscaled);
        // The tail does not depend on scale; it is scaled below, once scale is known.
        makeTail();

        // Level: the loudest sample of a period heard facing the loudspeaker.
        if (levelScale.has_value())
        {
            scale = *levelScale;
        }
        else
        {
            // The probe must be rendered with scale 1 so that its peak is the unscaled one. It
            // uses the head at time 0 with a quarter-sample delay and leaves out the tail.
            scale = 1.0;
            std::vector<Complex> probe;
            renderPeriod (0.0, 0.25, probe);
            double loudest = 0.0;

            for (const auto& value : probe)
                loudest = std::max ({ loudest, std::abs (value.real()), std::abs (value.imag()) });

            // A silent probe leaves the scale at 1 instead of dividing by zero.
            scale = loudest > 0.0 ? settings.peakLevel / loudest : 1.0;
        }

        for (auto& ear : tail)
            for (auto& value : ear)
                value *= scale;
    }

    [[nodiscard]] double levelScale() const noexcept { return scale; }

    juce::Result write (const juce::File& file, double seconds)
    {
        // createOutputStream appends to an existing file, so the old file is removed first.
        file.deleteFile();
        auto stream = file.createOutputStream();

        if (stream == nullptr)
            return juce::Result::fail ("cannot create " + file.getFullPathName());

        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), kRateHz, 2, 16, {}, 0));

        if (writer == nullptr)
            return juce::Result::fail ("cannot write a WAV to " + file.getFullPathName());

        stream.release(); // the writer owns it now

        const auto total = static_cast<juce::int64> (std::llround (seconds * kRateHz));
        // The player's clock drift changes the period in the recorder's samples: 96000 samples at
        // +100 ppm become about 95990.4.
        const auto period = settings.stimulusPeriodSamples / (1.0 + 1.0e-6 * settings.playerClockPpm);
        const auto directDelay = settings.room.loudspeakerDistanceM / kSpeedOfSound * kRateHz;
        const auto tailLength = static_cast<juce::int64> (tail[0].size());

        ring.assign (2, std::vector<double> (static_cast<std::size_t> (ringSize), 0.0));
        written = 0;
        // The seed comes from settings.seed and differs between the head and the bare recordings,
        // so each file's noise repeats from run to run and the two files differ.
        noise.seed (settings.seed * 7919u + (head ? 1u : 2u));
        out = writer.get();
        ok = true;

        // The stimulus was playing before the recording started.
        const auto firstSweep = 0.37 * period - std::ceil ((blockSize + tailLength) / period + 1.0) * period;
        std::vector<Complex> block;

        for (juce::int64 k = 0;; ++k)
        {
            const auto sweepStart = firstSweep + static_cast<double> (k) * period;
            const auto arrival = sweepStart + directDelay;
            const auto blockStart = static_cast<juce::int64> (std::floor (arrival)) - kGuard;

            // Periods come in order, so once a block starts past the end, no later one can reach
            // the recording.
            if (blockStart >= total)
                break;

            // No later period's block or tail starts before blockStart, so every sample before it
            // is final and may be flushed.
            flushUpTo (std::min (blockStart, total), total);

            // One head pose serves the whole period: the pose at the middle of the sweep's
            // arrival, in recording seconds.
            const auto middle = (sweepStart + 0.5 * ReferenceSweep::kLength + directDelay) / kRateHz;
            renderPeriod (middle, arrival - std::floor (arrival), block);

            for (int n = 0; n < blockSize; ++n)
            {
                const auto at = blockStart + n;

                // Samples before written are already on disk, and those at or after total lie
                // outside the file; both are dropped.
                if (at >= written && at < total)
                {
                    // ringSize is a power of two, so masking wraps the index. The ring must span
                    // from the oldest unwritten sample to the end of the latest tail.
                    ring[0][static_cast<std::size_t> (at & ringMask)] += block[static_cast<std::size_t> (n)].real();
                    ring[1][static_cast<std::size_t> (at & ringMask)] += block[static_cast<std::size_t> (n)].imag();
                }
            }

            // The tail starts at the direct sound rounded to a whole sample; only the early block
            // carries the fraction.
            const auto tailStart = static_cast<juce::int64> (std::llround (arrival));

            for (int ear = 0; ear < 2; ++ear)
            {
                const auto& t = tail[static_cast<std::size_t> (ear)];
                auto& r = ring[static_cast<std::size_t> (ear)];
                // from skips the part of the tail already written, and to cuts it at the end of
                // the file.
                const auto from = std::max<juce::int64> (0, written - tailStart);
                const auto to = std::min<juce::int64> (tailLength, total - tailStart);

                for (auto n = from; n < to; ++n)
                    r[static_cast<std::size_t> ((tailStart + n) & ringMask)] += t[static_cast<std::size_t> (n)];
            }
        }

        // This writes what is left, including a last partial block. Destroying the writer then
        // finishes the file, and ok is false if any block failed to write.
        flushUpTo (total, total);
        writer.reset();
        return ok ? juce::Result::ok() : juce::Result::fail ("cannot write all of " + file.getFullPathName());
    }

private:
    // Without a head the block needs room for no pair, so one tap is counted.
    [[nodiscard]] int headLength() const { return settings.head != nullptr ? settings.head->length() : 1; }

    /** The reverberant tail at each ear through the chain: noise of its own
        per ear, fading in over 2 ms and falling 60 dB per RT60. */
    void makeTail()
    {
        const auto& room = settings.room;
        const auto start = static_cast<int> (room.tailStartSeconds * kRateHz);
        // The envelope falls three decades, 60 dB, over RT60·rate samples: 9600 samples for 0.2 s.
        const auto decayPerSample = std::pow (10.0, -3.0 / (room.tailRt60Seconds * kRateHz));
        const auto level = std::pow (10.0, room.tailLevelDb / 20.0);

        // Cut where it has fallen 100 dB below the direct sound.
        const auto length = start + static_cast<int> (std::ceil ((100.0 + room.tailLevelDb) / 60.0 * room.tailRt60Seconds * kRateHz));

        for (int ear = 0; ear < 2; ++ear)
        {
            // Each ear has its own seed, so the ears' tails are uncorrelated yet repeat for the
            // same settings.seed.
            std::mt19937 random (settings.seed * 31u + static_cast<std::uint32_t> (ear));
            std::normal_distribution<double> gaussian;
            // At least start + 1 samples, so the response is never empty even when length ends
            // before start.
            std::vector<double> response (static_cast<std::size_t> (std::max (length, start + 1)), 0.0);
            auto envelope = level;

            for (int n = start; n < length; ++n)
            {
                // 96 samples is the 2 ms fade-in at 48 kHz.
                const auto fadeIn = std::min (1.0, (n - start) / 96.0);
                response[static_cast<std::size_t> (n)] = fadeIn * envelope * gaussian (random);
                envelope *= decayPerSample;
            }

            // The tail is heard through the same sweep, loudspeaker and microphone as the early
            // sound.
            tail[static_cast<std::size_t> (ear)] = convolveLong (chain[static_cast<std::size_t> (ear)], response);
        }
    }

    /** One period's early sound at both ears (left real, right imaginary),
        blockSize samples from kGuard before its direct sound, which lies
        fraction of a sample after that. */
    void renderPeriod (double middleSeconds, double fraction, std::vector<Complex>& block)
    {
        const auto distance = settings.room.loudspeakerDistanceM;
        std::vector<double> ears[2] = { std::vector<double> (static_cast<std::size_t> (blockSize), 0.0),
                                        std::vector<double> (static_cast<std::size_t> (blockSize), 0.0) };
        const auto angles = headAt (settings.headPath, middleSeconds);
        pairLeft.resize (static_cast<std::size_t> (headLength()));
        pairRight.resize (pairLeft.size());

        for (const auto& source : sources)
        {
            const auto path = source.imageSource.norm();
            // Gain falls as 1/distance relative to the direct path, so the direct sound keeps its
            // own gain of 1.
            const auto gain = source.gain * distance / path;
            const auto lateBy = (path - distance) / kSpeedOfSound * kRateHz;

            if (head)
            {
                settings.head->pairFor (frame.seenFrom (angles, source.imageSource), pairLeft.data(), pairRight.data());
                // Each pair is placed in whole samples after kGuard. blockSize was chosen so that
                // the offset plus the pair's length stays inside the block.
                const auto offset = static_cast<std::size_t> (kGuard + std::lround (lateBy));

                for (std::size_t n = 0; n < pairLeft.size(); ++n)
                {
                    ears[0][offset + n] += gain * pairLeft[n];
                    ears[1][offset + n] += gain * pairRight[n];
                }
            }
            else
            {
                // The microphones held side by side where the head was, a
                // centimetre apart and one a little higher.
                static const Eigen::Vector3d microphones[2] { { 0.0, 0.005, 0.004 }, { 0.0, -0.005, -0.004 } };

                // The bare microphones get fractional-sample impulses at their own distances, so
                // their small offsets show as slightly different arrival times.
                for (std::size_t ear = 0; ear < 2; ++ear)
                {
                    const auto toMicrophone = (source.imageSource - microphones[ear]).norm();
                    addImpulse (ears[ear], kGuard + (toMicrophone - distance) / kSpeedOfSound * kRateHz, gain);
                }
            }
        }

        // Through each ear's chain, and late by the fraction of a sample.
        std::vector<Complex> packed (static_cast<std::size_t> (blockSize)), spectrum;

        // The two ears ride as the real and imaginary parts of one FFT.
        for (int n = 0; n < blockSize; ++n)
            packed[static_cast<std::size_t> (n)] = { ears[0][static_cast<std::size_t> (n)], ears[1][static_cast<std::size_t> (n)] };

        fft.fwd (spectrum, packed);
        prepareChainSpectra();

        for (int k = 0; k <= blockSize / 2; ++k)
        {
            const auto x = spectrum[static_cast<std::size_t> (k)];
            // At bin k, half of x plus the conjugate of bin N−k is the left ear's spectrum, and
            // −i/2 times their difference is the right's. At k = 0 the mirror is bin 0 itself.
            const auto mirrored = std::conj (spectrum[static_cast<std::size_t> ((blockSize - k) % blockSize)]);
            // The linear phase delays both ears by fraction of a sample. At the Nyquist bin only
            // its real part is used, which keeps that bin real.
            const auto turn = k == blockSize / 2 ? Complex (std::cos (kPi * fraction), 0.0)
                                                 : std::polar (1.0, -2.0 * kPi * k * fraction / blockSize);
            const auto left = 0.5 * (x + mirrored) * chainSpectra[0][static_cast<std::size_t> (k)] * turn;
            const auto right = Complex (0.0, -0.5) * (x - mirrored) * chainSpectra[1][static_cast<std::size_t> (k)] * turn;
            // Recombining as left + i·right, with conjugates in the upper bins, makes the inverse
            // carry the left ear in its real part and the right in its imaginary part.
            packed[static_cast<std::size_t> (k)] = left + Complex (0.0, 1.0) * right;

            if (k > 0 && k < blockSize / 2)
                packed[static_cast<std::size_t> (blockSize - k)] = std::conj (left) + Complex (0.0, 1.0) * std::conj (right);
        }

        fft.inv (block, packed);

        // The unscaled inverse needs 1/blockSize here, applied together with the level scale.
        const auto factor = scale / blockSize;

        for (auto& value : block)
            value *= factor;
    }

    // Computed once, on the first renderPeriod, after blockSize is final. The chain must fit in
    // blockSize, which the constructor's size sum ensures.
    void prepareChainSpectra()
    {
        if (! chainSpectra[0].empty())
            return;

        for (int ear = 0; ear < 2; ++ear)
        {
            std::vector<Complex> padded (static_cast<std::size_t> (blockSize));
            std::copy (chain[static_cast<std::size_t> (ear)].begin(), chain[static_cast<std::size_t> (ear)].end(), padded.begin());
            fft.fwd (chainSpectra[static_cast<std::size_t> (ear)], padded);
        }
    }

    /** Adds the noise to, and writes, every sample before `to`. */
    void flushUpTo (juce::int64 to, juce::int64 total)
    {
        std::normal_distribution<double> gaussian (0.0, settings.room.noiseRms);
        juce::AudioBuffer<float> buffer (2, kWriteBlock);

        while (written < to && ok)
        {
            const auto count = static_cast<int> (std::min<juce::int64> (kWriteBlock, to - written));

            // Only whole blocks, but the last: the noise then does not depend
            // on how the periods fall.
            if (count < kWriteBlock && to < total)
                return;

            for (int n = 0; n < count; ++n)
            {
                const auto at = static_cast<std::size_t> ((written + n) & ringMask);

                for (int ear = 0; ear < 2; ++ear)
                {
                    // swapMicrophones puts each ear's signal in the other channel, while the ring
                    // stays indexed by ear.
                    const auto channel = settings.swapMicrophones ? 1 - ear : ear;
                    buffer.setSample (channel, n, static_cast<float> (ring[static_cast<std::size_t> (ear)][at] + gaussian (noise)));
                    // Each slot is cleared once written, so the ring can reuse it for a later
                    // sample.
                    ring[static_cast<std::size_t> (ear)][at] = 0.0;
                }
            }

            // A failed write sets ok false, which ends this loop and every later flush.
            ok = out->writeFromAudioSampleBuffer (buffer, 0, count);
            written += count;
        }
    }

    const SimulatedMeasurementSettings& settings;
    const bool head;
    const RoomFrame frame;
    std::vector<SimulatedRoom::Reflection> sources;
    std::array<std::vector<double>, 2> chain, tail;
    std::array<std::vector<Complex>, 2> chainSpectra;
    std::vector<float> pairLeft, pairRight;
    Eigen::FFT<double> fft;
    // The constructor replaces this with the size it computes.
    int blockSize = 4096;
    double scale = 1.0;

    // 2^18 = 262144 samples, about 5.5 s at 48 kHz.
    static constexpr juce::int64 ringSize = 1 << 18;
    static constexpr juce::int64 ringMask = ringSize - 1;
    std::vector<std::vector<double>> ring;
    // Frames already written; every sample before this is final and its ring slot is free.
    juce::int64 written = 0;
    std::mt19937 noise;
    juce::AudioFormatWriter* out = nullptr;
    bool ok = true;
};

//==============================================================================
/** What the app's line parser logs of a sample: the framer's raw values,
    scaled to sensor units and smoothed by a median of three, the time stamp
    delayed with them (as TrackerLineParser::processSample does). */
class LoggedSampleMaker
{
public:
    [[nodiscard]] std::optional<TrackerSample> consume (std::string_view chunk)
    {
        // The framer gives a sample only once a line is complete; partial chunks give nothing.
        const auto raw = framer.frameChunk (chunk);

        if (! raw.has_value())
            return std::nullopt;

        current = *raw;
        // Each accelerometer and gyroscope axis is scaled, and some axes also have their sign
        // flipped; other fields keep their raw values.
        current[kAccelerometerField] *= -0.001f;
        current[kAccelerometerField + 1] *= 0.001f;
        current[kAccelerometerField + 2] *= 0.001f;
        current[kGyroscopeField] *= 0.017453292f;
        current[kGyroscopeField + 1] *= -0.017453292f;
        current[kGyroscopeField + 2] *= -0.017453292f;

        // The first sample seeds the history, so the first output is that sample itself.
        if (++count == 1)
            filtered = previous = current;

        for (auto field = kAccelerometerField; field < kTrackerFieldCount; ++field)
        {
            const auto a = filtered[field], b = previous[field], c = current[field];
            // The median of three: a = 1, b = 5, c = 3 gives max(1, min(5, 3)) = 3. The three here
            // are the previous output, the previous raw sample and the current one.
            filtered[field] = std::max (std::min (a, b), std::min (std::max (a, b), c));
        }

        // The output carries the previous sample's time stamp, one sample late like the filtered
        // values.
        filtered[kTimeStampField] = previous[kTimeStampField];
        previous = current;
        return filtered;
    }

private:
    TrackerLineFramer framer;
    TrackerSample current, previous, filtered;
    int count = 0;
};

[[nodiscard]] juce::Result writeLog (const SimulatedMeasurementSettings& s, const juce::File& file)
{
    auto stream = file.createOutputStream();

    // Positioning at 0 and truncating overwrites an existing log instead of appending to it.
    if (stream == nullptr || ! stream->setPosition (0) || ! stream->truncate().wasOk())
        return juce::Result::fail ("cannot create " + file.getFullPathName());

    LoggedSampleMaker parser;
    char text[kMaxMeasurementLogLineLength];

    for (const auto& read : simulatedTrackerReads (s))
    {
        // Every read, logged or not, goes through the parser, so its filter history matches what
        // the app would have when logging begins.
        const auto sample = parser.consume (read.bytes);

        if (! sample.has_value() || ! read.logging)
            continue;

        auto values = *sample;
        // The framer's time stamp is replaced by the log time of the host's read.
        values[kTimeStampField] = measurementLogTime (read.hostMilliseconds);
        const auto length = formatMeasurementLogLine (values.values.data(), text);

        if (! stream->write (text, length))
            return juce::Result::fail ("cannot write " + file.getFullPathName());
    }

    stream->flush();
    // The status reports any error the writes or the flush left on the stream.
    return stream->getStatus();
}
} // namespace

std::vector<SimulatedTrackerRead> simulatedTrackerReads (const SimulatedMeasurementSettings& s)
{
    // Times here are simulation seconds: 0 is where logging begins, and −settle is where the
    // tracker starts.
    const auto settle = s.settleSeconds;
    // +50 ppm gives a rate of 1.00005.
    const auto trackerRate = 1.0 + 1.0e-6 * s.trackerClockPpm;
    const auto hostRate = 1.0 + 1.0e-6 * s.hostClockPpm;

    SimulatedTracker::Magnetometer magnetometer;
    magnetometer.centre = s.fieldCentre.cast<double>();
    magnetometer.shape = s.fieldRadii.cast<double>().asDiagonal();

    // The tracker's device time starts at 1 s and runs at its own rate; its
    // head is the path's, held at the start before the measurement.
    const auto path = s.headPath;
    // Device time 1.0 maps to −settle and runs at trackerRate. headAt clamps negative times, so
    // the head keeps its start pose throughout the settling time.
    const SimulatedTracker tracker ([path, settle, trackerRate] (double device)
                                    { return headAt (path, (device - 1.0) / trackerRate - settle); },
                                    magnetometer);

    // One line every 10 ms of device time.
    const auto deviceTimeOfLine = [] (juce::int64 line)
    { return 1.0 + 0.01 * static_cast<double> (line); };
    const auto sentAt = [&] (juce::int64 line)
    { return (deviceTimeOfLine (line) - 1.0) / trackerRate - settle + 0.0005; };

    // 115200 baud: 11.52 bytes a millisecond.
    constexpr double secondsPerByte = 1.0 / 11520.0;

    std::mt19937 random (s.seed * 104729u + 3u);
    // Each poll is late by up to 2 ms, drawn uniformly from a seeded generator.
    std::uniform_real_distribution<double> timerLate (0.0, 0.002);

    std::vector<SimulatedTrackerRead> reads;
    std::string currentLine = tracker.lineAt (deviceTimeOfLine (0));
    juce::int64 line = 0;
    std::size_t delivered = 0;

    // The poller's timer ticks every 10 ms of the host's clock, a little late
    // each time, and not at all while the message thread stalls.
    for (juce::int64 tick = 1;; ++tick)
    {
        const auto poll = -settle + 0.01 * static_cast<double> (tick) / hostRate + timerLate (random);

        // Polls stop at the measurement's end, s.seconds.
        if (poll >= s.seconds)
            break;

        const auto stalled = std::any_of (s.stalls.begin(), s.stalls.end(),
                                          [poll] (const auto& stall)
                                          { return poll >= stall.first && poll < stall.first + stall.second; });

        // A stalled poll makes no read; its bytes wait for the next poll that runs.
        if (stalled)
            continue;

        // Everything the port has received since the last read.
        SimulatedTrackerRead read;
        // Host milliseconds count from hostStartMs at −settle and run at the host clock's rate.
        read.hostMilliseconds = s.hostStartMs + 1000.0 * (poll + settle) * hostRate;
        // Only polls at or after time 0 are logged.
        read.logging = poll >= 0.0;

        // Takes whatever part of the current line has arrived since its send time. After a
        // complete line it moves on, since the next line may already be partly in.
        for (;;)
        {
            // The current line has not started to arrive.
            if (poll < sentAt (line))
                break;

            const auto arrivedBytes = std::min (static_cast<std::size_t> (std::floor ((poll - sentAt (line)) / secondsPerByte)), currentLine.size());

            // No new bytes of this line since the last read.
            if (arrivedBytes <= delivered)
                break;

            read.bytes.append (currentLine, delivered, arrivedBytes - delivered);
            delivered = arrivedBytes;

            if (delivered < currentLine.size())
                break;

            currentLine = tracker.lineAt (deviceTimeOfLine (++line));
            delivered = 0;
        }

        // Polls that found no bytes are still recorded, as empty reads.
        reads.push_back (std::move (read));
    }

    return reads;
}

//==============================================================================
SimulatedRoom SimulatedRoom::dry()
{
    SimulatedRoom room;
    // Ears 1.2 m above a carpet, 1.6 m from the wall on the left, 2.2 m from
    // the one on the right, the loudspeaker 1 m from the wall behind it, a
    // ceiling at 2.5 m.
    room.reflections = { { { 1.5, 0.0, -2.4 }, 0.35f },
                         { { 1.5, 3.2, 0.0 }, 0.3f },
                         { { 1.5, -4.4, 0.0 }, 0.3f },
                         { { 3.5, 0.0, 0.0 }, 0.3f },
                         { { 1.5, 0.0, 2.6 }, 0.25f } };
    // The tail's level is relative to the direct sound, the same reference makeTail cuts against.
    room.tailLevelDb = -54.0;
    room.tailRt60Seconds = 0.2;
    room.noiseRms = 1.0e-4f;
    return room;
}

SimulatedRoom SimulatedRoom::furnished()
{
    // Keeps dry's other settings and replaces the reflections with louder ones, plus a wall behind
    // the listener and furniture.
    auto room = dry();
    room.reflections = { { { 1.5, 0.0, -2.4 }, 0.75f },
                         { { 1.5, 3.2, 0.0 }, 0.6f },
                         { { 1.5, -4.4, 0.0 }, 0.55f },
                         { { 3.5, 0.0, 0.0 }, 0.6f },
                         { { 1.5, 0.0, 2.6 }, 0.6f },
                         { { -5.5, 0.0, 0.0 }, 0.5f },
                         // a table to the right, shelves on the left, a sofa behind
                         { { 1.8, -2.2, -1.9 }, 0.45f },
                         { { 2.4, 3.6, 0.3 }, 0.4f },
                         { { -3.5, 0.8, -0.9 }, 0.35f } };
    room.tailLevelDb = -49.0;
    room.tailRt60Seconds = 0.4;
    room.noiseRms = 2.0e-4f;
    return room;
}

MagnetometerCalibration simulatedCalibration (const SimulatedMeasurementSettings& settings)
{
    MagnetometerCalibration calibration;
    // The calibration the simulated magnetometer's field calls for: its centre negated as the
    // offset, and its radii as given.
    calibration.offset = -settings.fieldCentre;
    calibration.radii = settings.fieldRadii;
    return calibration;
}

Eigen::Vector3d trueLoudspeakerDirection (const SimulatedTracker::Path& headPath, double seconds)
{
    const RoomFrame frame (headPath);
    // The loudspeaker lies along the room's x axis, and seenFrom uses only its direction.
    return frame.seenFrom (headAt (headPath, seconds), Eigen::Vector3d::UnitX());
}

juce::Result writeShortMeasurementOfAHead (const juce::File& folder, HrtfInputFiles& files, double seconds, double systemResponseSeconds)
{
    // The head is owned here and must outlive writeSimulatedMeasurement, which gets only a raw
    // pointer through settings.
    const auto head = makeSphericalHeadHrirSource();
    SimulatedMeasurementSettings settings;
    settings.head = head.get();
    settings.headPath = SimulatedHeadPaths::brisk;
    settings.seconds = seconds;
    settings.systemResponseSeconds = systemResponseSeconds;
    return writeSimulatedMeasurement (settings, folder, files);
}

juce::Result writeSimulatedRecording (const SimulatedMeasurementSettings& settings, const juce::File& file)
{
    if (settings.head == nullptr || ! settings.headPath)
        return juce::Result::fail ("the simulated measurement needs a head and a head path");

    RecordingRenderer renderer (settings, true);
    return renderer.write (file, settings.seconds);
}

juce::Result writeSimulatedMeasurement (const SimulatedMeasurementSettings& settings, const juce::File& folder, HrtfInputFiles& files)
{
    if (settings.head == nullptr || ! settings.headPath)
        return juce::Result::fail ("the simulated measurement needs a head and a head path");

    // files is filled in before anything is written, so after a failure it names files that may
    // not exist.
    files.measurementWav = folder.getChildFile ("PinnavoxMeasurement.wav");
    files.measurementLog = folder.getChildFile ("PinnavoxMeasurement.csv");
    files.systemResponseWav = folder.getChildFile ("PinnavoxCalibration.wav");
    files.trackerSettings = folder.getChildFile (kTrackerSettingsFileName);

    const auto settingsText = formatTrackerSettings (simulatedCalibration (settings));

    if (! files.trackerSettings.replaceWithData (settingsText.data(), settingsText.size()))
        return juce::Result::fail ("cannot write " + files.trackerSettings.getFullPathName());

    if (auto logged = writeLog (settings, files.measurementLog); logged.failed())
        return logged;

    // The measurement is built first; its scale keeps the bare recording at the same playback
    // level.
    RecordingRenderer measurement (settings, true);
    RecordingRenderer system (settings, false, measurement.levelScale());

    // The system response is written before the measurement.
    if (auto written = system.write (files.systemResponseWav, settings.systemResponseSeconds); written.failed())
        return written;

    return measurement.write (files.measurementWav, settings.seconds);
}

//==============================================================================
namespace
{
[[nodiscard]] double swing (double amplitudeDegrees, double periodSeconds, double seconds)
{
    // With an amplitude of 25 and a period of 17 s, 4.25 s gives 25 degrees.
    return amplitudeDegrees * std::sin (2.0 * kPi * seconds / periodSeconds);
}
} // namespace

SimulatedTracker::HeadAngles SimulatedHeadPaths::brisk (double seconds)
{
    // Periods with no common divisor, so the movements keep meeting anew.
    return { swing (25.0, 17.0, seconds), swing (45.0, 13.0, seconds), swing (160.0, 41.0, seconds) };
}

SimulatedTracker::HeadAngles SimulatedHeadPaths::briskWithAFastShake (double seconds)
{
    auto angles = brisk (seconds);

    if (seconds > kFastShakeFrom && seconds < kFastShakeTo)
    {
        // Three shakes a second, up to 25 degrees either way, swelling in and out.
        const auto within = (seconds - kFastShakeFrom) / (kFastShakeTo - kFastShakeFrom);
        // within runs from 0 to 1 across the window. sin(π·within) swells from 0 and back, so the
        // heading joins brisk's smoothly at both ends, and the shake makes three full cycles over
        // the window.
        angles.heading += 25.0 * std::sin (kPi * within) * std::sin (2.0 * kPi * 3.0 * within);
    }

    return angles;
}
