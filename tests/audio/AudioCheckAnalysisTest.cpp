#include "CaptureSupport.h"

#include "audio/AudioCheckAnalysis.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <complex>
#include <limits>
#include <memory>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kPeriod = AudioCheckAnalysis::kSweepLength; // the stimulus period at 48 kHz
constexpr int kLead = 1440; // 30 ms at 48 kHz
constexpr int kQ = 48; // 1 ms at 48 kHz

[[nodiscard]] int positiveModulo (int value, int modulus)
{
    return ((value % modulus) + modulus) % modulus;
}

/** An analysis with a check started, as the wizard starts one. */
[[nodiscard]] std::unique_ptr<AudioCheckAnalysis> startedAnalysis()
{
    auto analysis = std::make_unique<AudioCheckAnalysis>();
    analysis->resetCheck();
    return analysis;
}

/** What the wizard's verdict makes of the figures: true when no rule objects. */
[[nodiscard]] bool checkPasses (const AudioCheckAnalysis& a)
{
    const auto tooLow = (double) a.capturePeak[0] < 0.005 && (double) a.capturePeak[1] < 0.005;
    const auto tooHigh = a.capturePeak[0] > 0.5f || a.capturePeak[1] > 0.5f;
    const auto lopsided = (double) a.impulsePeak[0] < 0.5 * (double) a.impulsePeak[1]
        || (double) a.impulsePeak[1] < 0.5 * (double) a.impulsePeak[0];
    return ! tooLow && ! tooHigh && ! lopsided && ! (a.directMarginDb < 20.0);
}

/** The dB magnitudes of a window's bins by a direct DFT, as the check defines them. */
[[nodiscard]] std::vector<double> referenceSpectrumDb (const std::vector<double>& response, int first, int length)
{
    std::vector<double> db ((size_t) length);

    for (int m = 0; m < length; ++m)
    {
        std::complex<long double> sum = 0.0L;

        for (int n = 0; n < length; ++n)
        {
            const auto angle = -2.0L * juce::MathConstants<long double>::pi * (long double) ((m * n) % length) / length;
            sum += (long double) response[(size_t) (first + n)] * std::polar (1.0L, angle);
        }

        db[(size_t) m] = 20.0 * std::log10 ((double) std::abs (sum) + (double) 1.0e-6f);
    }

    return db;
}
} // namespace

// At 48 kHz the inverse filter is the time-reversed sweep, falling by 6 dB an
// octave, rounded to floats and delayed by the interpolator's latency (which
// pushes its last samples past the 1375 the interpolator is asked for).
TEST (AudioCheckAnalysis, PreparesTheSweepsInverse)
{
    AudioCheckAnalysis analysis;
    const auto& filter = analysis.getInverseFilter();
    const auto latency = (int) juce::LagrangeInterpolator::getBaseLatency();
    const auto timeConstant = 1.0 / 150.0;

    for (int k = 0; k < AudioCheckAnalysis::kFftSize; ++k)
    {
        const auto j = k - latency;
        double expected = 0.0;

        if (j >= 0 && k < kPeriod)
        {
            const auto sweep = std::sin (timeConstant * 2.0 * juce::MathConstants<double>::pi * 300.0
                                         * (std::exp ((kPeriod - 1 - j) / kRate / timeConstant) - 1.0));
            expected = (double) (float) (300.0 / timeConstant * std::exp (-j / kRate / timeConstant) * sweep);
        }

        ASSERT_NEAR (filter[(size_t) k], expected, 1.2e-7 * std::abs (expected)) << k; // a float apart at most
    }
}

// The stimulus repeats the sweep every 1375 samples, so the deconvolved
// response repeats too: its peak must sit at the room's delay within a
// period, after the 1374 samples by which the inverse filter lags and the
// interpolator's own latency.
TEST (AudioCheckAnalysis, FindsTheDirectSoundAtTheRoomsDelay)
{
    struct Case
    {
        double delaySeconds;
        std::array<float, 2> gain;
        int skip; // where in the stimulus the capture starts
        int firstChannel;
    };

    const Case cases[] = {
        { 0.0005, { 0.2f, 0.16f }, 0, 0 },
        { 0.003, { 0.08f, 0.25f }, 777, 1 },
        { 0.0127, { 0.3f, 0.12f }, 5000, 0 },
        { 0.0211, { 0.15f, 0.3f }, 1374, 1 },
    };

    const auto latency = (int) juce::LagrangeInterpolator::getBaseLatency();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.delaySeconds * 1000.0) + " ms, skip " + juce::String (c.skip));
        SyntheticRoomSettings settings;
        settings.delaySeconds = c.delaySeconds;
        settings.directGain = c.gain;
        SyntheticRoom room (settings);
        room.prepare (kRate);
        skipSamples (room, c.skip);
        const auto capture = captureOf (room);

        auto analysis = startedAnalysis();
        ASSERT_TRUE (analysis->runPass (capture, kRate));
        const auto& pass = analysis->getLastPass();

        EXPECT_EQ (pass.channelOrder[0], c.firstChannel);
        EXPECT_TRUE (pass.usable);

        for (int k = 0; k < 2; ++k)
        {
            const auto arrival = pass.peakIndex[(size_t) k] + c.skip + pass.segmentStart - (kPeriod - 1) - latency;
            EXPECT_EQ (positiveModulo (arrival, kPeriod), room.getDelaySamples() % kPeriod) << "k = " << k;
        }

        // Both ears hear the same room; their impulse peaks differ as their gains do.
        const auto louder = std::max (c.gain[0], c.gain[1]);
        const auto quieter = std::min (c.gain[0], c.gain[1]);
        EXPECT_NEAR (analysis->impulsePeak[1] / analysis->impulsePeak[0], quieter / louder, 0.05 * quieter / louder);

        const auto peaks = AudioCheckAnalysis::capturePeaks (capture);
        EXPECT_EQ (analysis->capturePeak[0], (float) peaks[0]);
        EXPECT_EQ (analysis->capturePeak[1], (float) peaks[1]);
        EXPECT_EQ (peaks[0], capture.row (0).cwiseAbs().maxCoeff());
        EXPECT_EQ (analysis->runCount, 1);
    }
}

// The fast path (mixed-radix transforms of 4125 points, bins of 5Q points)
// against the definitions: a time-domain circular convolution and direct DFTs.
TEST (AudioCheckAnalysis, MatchesATimeDomainReference)
{
    SyntheticRoomSettings settings;
    settings.noiseLevel = 2.0e-3f;
    SyntheticRoom room (settings);
    room.prepare (kRate);
    skipSamples (room, 300);
    const auto capture = captureOf (room);

    auto analysis = startedAnalysis();
    ASSERT_TRUE (analysis->runPass (capture, kRate));
    const auto& pass = analysis->getLastPass();
    const auto& filter = analysis->getInverseFilter();
    constexpr int n = AudioCheckAnalysis::kFftSize;

    std::array<std::vector<double>, 2> reference;

    for (size_t k = 0; k < 2; ++k)
    {
        auto& h = reference[k];
        h.assign ((size_t) n, 0.0);

        for (int i = 0; i < n; ++i)
        {
            long double sum = 0.0L;

            for (int j = 0; j < n; ++j)
                sum += (long double) capture (pass.channelOrder[k], pass.segmentStart + j) * filter[(size_t) ((i - j + n) % n)];

            h[(size_t) i] = (double) sum;
        }
    }

    const auto peakOf = [] (const std::vector<double>& h, int index)
    { return std::abs (h[(size_t) index]); };
    const auto referencePeak = peakOf (reference[0], pass.peakIndex[0]);
    EXPECT_NEAR (analysis->impulsePeak[0], referencePeak, 1.0e-6 * referencePeak);
    EXPECT_NEAR (analysis->impulsePeak[1], peakOf (reference[1], pass.peakIndex[1]), 1.0e-6 * referencePeak);

    for (size_t k = 0; k < 2; ++k)
    {
        const auto& h = analysis->getImpulseResponse ((int) k);
        double worst = 0.0;

        for (int i = 0; i < n; ++i)
            worst = std::max (worst, std::abs (h[(size_t) i] - reference[k][(size_t) i] / referencePeak));

        EXPECT_LT (worst, 1.0e-10) << "k = " << k;

        // No larger magnitude anywhere in the search range.
        for (int i = 15 * kQ; i < n - 10 * kQ; ++i)
            ASSERT_LE (std::abs (reference[k][(size_t) i]), peakOf (reference[k], pass.peakIndex[k]) * (1.0 + 1.0e-12)) << i;
    }

    double directSum = 0.0, priorSum = 0.0;

    for (size_t k = 0; k < 2; ++k)
    {
        const auto channel = pass.channelOrder[k];
        std::vector<double> normalised (reference[k]);

        for (auto& v : normalised)
            v /= referencePeak;

        const auto direct = referenceSpectrumDb (normalised, pass.peakIndex[k] - kQ, 5 * kQ);
        const auto prior = referenceSpectrumDb (normalised, pass.peakIndex[k] - 11 * kQ, 5 * kQ);

        for (int m = 0; m < 5 * kQ; ++m)
        {
            EXPECT_NEAR (analysis->getDirectSpectrum() (channel, m), direct[(size_t) m], 1.0e-4) << "direct bin " << m;
            EXPECT_NEAR (analysis->getPriorSpectrum() (channel, m), prior[(size_t) m], 1.0e-4) << "prior bin " << m;
        }

        for (int m = 5 * kQ; m < AudioCheckAnalysis::kSpectrumColumns; ++m)
            ASSERT_EQ (analysis->getDirectSpectrum() (channel, m), 0.0f);

        for (int m = 1; m <= 4; ++m)
        {
            directSum += direct[(size_t) m];
            priorSum += prior[(size_t) m];
        }

        // Channel 0 is shown at 400 Hz, channel 1 at 600 Hz.
        const auto bin = channel == 0 ? 2 : 3;
        EXPECT_NEAR (analysis->snrMeterValue (channel), std::max (0.0, direct[(size_t) bin] - prior[(size_t) bin]), 1.0e-3);
    }

    EXPECT_NEAR (analysis->directMarginDb, (directSum - priorSum) / 8.0, 1.0e-4);
}

// The prior window lies 6 to 11 ms before the direct sound: in a steady
// stimulus, 17.6 to 22.6 ms after the previous period's direct sound, where a
// dry room has little left and a reverberant one a lot.
TEST (AudioCheckAnalysis, DryRoomPassesAndAReverberantOneFailsTheMargin)
{
    struct Case
    {
        const char* name;
        SyntheticRoomSettings settings;
        bool passes;
    };

    const Case cases[] = {
        { "small dry room", SyntheticRoomSettings {}, true },
        { "reverberant room", SyntheticRoomSettings::reverberantRoom(), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SyntheticRoom room (c.settings);
        room.prepare (kRate);
        auto analysis = startedAnalysis();

        for (int pass = 0; pass < AudioCheckAnalysis::kPassesPerCheck; ++pass)
        {
            ASSERT_TRUE (analysis->runPass (captureOf (room), kRate));
            EXPECT_EQ (analysis->runCount, pass + 1);
        }

        if (c.passes)
            EXPECT_GE (analysis->directMarginDb, 25.0f);
        else
            EXPECT_LT (analysis->directMarginDb, 15.0f);

        EXPECT_EQ (checkPasses (*analysis), c.passes) << "margin " << analysis->directMarginDb;

        // The check is over: a sixth capture changes none of its figures.
        const auto margin = analysis->directMarginDb;
        const auto impulse = analysis->impulsePeak;
        const auto snr = analysis->snrMeterValue (0);
        EXPECT_FALSE (analysis->runPass (captureOf (room), kRate));
        EXPECT_EQ (analysis->runCount, AudioCheckAnalysis::kPassesPerCheck);
        EXPECT_EQ (analysis->directMarginDb, margin);
        EXPECT_EQ (analysis->impulsePeak, impulse);
        EXPECT_EQ (analysis->snrMeterValue (0), snr);
    }
}

TEST (AudioCheckAnalysis, AveragesTheMarginOverTheCheck)
{
    AudioCheckAnalysis analysis;
    analysis.resetCheck();

    const float expected[] = { 30.0f, 25.0f, 20.0f };
    const double margins[] = { 30.0, 20.0, 10.0 };

    for (size_t i = 0; i < 3; ++i)
    {
        analysis.addPassMargin (margins[i], true);
        EXPECT_EQ (analysis.directMarginDb, expected[i]);
        EXPECT_EQ (analysis.runCount, (int) i + 1);
    }
}

// A silent capture leaves nothing to divide by: the design's arithmetic gives
// NaN, which no "below 20 dB" test catches. Whenever it comes, the check
// cannot pass, and nothing that is not a number reaches the wizard.
TEST (AudioCheckAnalysis, ASilentCaptureKeepsTheCheckFromPassing)
{
    for (const auto silentPass : { 0, 2, 4 })
    {
        SCOPED_TRACE ("silent pass " + juce::String (silentPass));
        SyntheticRoom room;
        room.prepare (kRate);
        auto analysis = startedAnalysis();
        const CaptureMatrix silence = CaptureMatrix::Zero (2, kCaptureLength);

        for (int pass = 0; pass < AudioCheckAnalysis::kPassesPerCheck; ++pass)
        {
            ASSERT_TRUE (analysis->runPass (pass == silentPass ? silence : captureOf (room), kRate));
            EXPECT_EQ (analysis->getLastPass().usable, pass != silentPass);
            EXPECT_TRUE (std::isfinite (analysis->directMarginDb));
            EXPECT_TRUE (std::isfinite (analysis->snrMeterValue (0)) && std::isfinite (analysis->snrMeterValue (1)));
        }

        EXPECT_LE (analysis->directMarginDb, 0.0f);
        EXPECT_FALSE (checkPasses (*analysis));

        // The next check starts afresh.
        analysis->resetCheck();

        for (int pass = 0; pass < AudioCheckAnalysis::kPassesPerCheck; ++pass)
            ASSERT_TRUE (analysis->runPass (captureOf (room), kRate));

        EXPECT_TRUE (checkPasses (*analysis)) << analysis->directMarginDb;
    }

    // The same for a margin that is not a number however it arose, also when
    // the wizard restarts the check by writing the figures itself.
    AudioCheckAnalysis analysis;
    analysis.resetCheck();
    analysis.addPassMargin (std::numeric_limits<double>::quiet_NaN(), true);
    analysis.addPassMargin (60.0, true);
    EXPECT_EQ (analysis.directMarginDb, 0.0f);

    analysis.directMarginDb = 0.0f;
    analysis.runCount = 0;
    analysis.addPassMargin (60.0, true);
    EXPECT_EQ (analysis.directMarginDb, 60.0f);
}

// The segment starts 30 ms before the loudest moment of both microphones
// within the half second after the first 30 ms; the earliest of equal
// moments wins, and the microphone louder there is processed first (the
// first one on a tie).
TEST (AudioCheckAnalysis, ChoosesTheSegmentAtTheLoudestMoment)
{
    struct Spike
    {
        int channel, column;
        double value;
    };

    struct Case
    {
        const char* name;
        std::vector<Spike> spikes;
        int segmentStart, firstChannel;
        float capturePeak0;
    };

    const Case cases[] = {
        { "a tie in time takes the earliest", { { 0, kLead + 100, 0.5 }, { 1, kLead + 200, -0.5 } }, 100, 0, 0.5f },
        { "equal microphones keep channel 0 first", { { 0, kLead + 300, -0.6 }, { 1, kLead + 300, 0.6 } }, 300, 0, 0.6f },
        { "the louder microphone goes first", { { 0, kLead + 50, 0.5 }, { 1, kLead + 50, -0.7 } }, 50, 1, 0.5f },
        { "louder moments outside the search count only as peaks",
          { { 0, 100, 0.95 }, { 0, kLead + 24000, 0.9 }, { 1, kLead + 400, 0.3 }, { 0, kLead + 23999, 0.25 } },
          400,
          1,
          0.95f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CaptureMatrix capture = CaptureMatrix::Zero (2, kCaptureLength);

        for (const auto& spike : c.spikes)
            capture (spike.channel, spike.column) = spike.value;

        auto analysis = startedAnalysis();
        ASSERT_TRUE (analysis->runPass (capture, kRate));
        EXPECT_EQ (analysis->getLastPass().segmentStart, c.segmentStart);
        EXPECT_EQ (analysis->getLastPass().channelOrder[0], c.firstChannel);
        EXPECT_EQ (analysis->capturePeak[0], c.capturePeak0);
    }
}

// A rate at which a window would reach past the capture, or no rate at all
// (no device), runs no pass and changes nothing.
TEST (AudioCheckAnalysis, RefusesRatesItCannotAnalyse)
{
    SyntheticRoom room;
    room.prepare (kRate);
    const auto capture = captureOf (room);

    const double refused[] = { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(), 400.0, 87753.0, 87752.5, 96000.0, 192000.0 };

    for (const auto rate : refused)
    {
        SCOPED_TRACE (rate);
        auto analysis = startedAnalysis();
        const auto filter = analysis->getInverseFilter();
        EXPECT_FALSE (AudioCheckAnalysis::canAnalyseAt (rate));
        EXPECT_FALSE (analysis->runPass (capture, rate));
        EXPECT_EQ (analysis->runCount, 0);
        EXPECT_EQ (analysis->capturePeak[0], 0.0f);
        EXPECT_EQ (analysis->impulsePeak[0], 0.0f);
        EXPECT_EQ (analysis->directMarginDb, 0.0f);
        EXPECT_EQ (analysis->getAnalysisSampleRate(), kRate);
        EXPECT_EQ (analysis->getInverseFilter(), filter);
        EXPECT_TRUE (analysis->getDirectSpectrum().isZero());
    }

    // The highest rate whose windows all fit: the segment ends in the capture's last column.
    for (const auto rate : { 500.0, 8000.0, 87752.0 })
    {
        SCOPED_TRACE (rate);
        SyntheticRoom fastRoom;
        fastRoom.prepare (rate);
        auto analysis = startedAnalysis();
        EXPECT_TRUE (analysis->runPass (captureOf (fastRoom), rate));
        EXPECT_EQ (analysis->getAnalysisSampleRate(), rate);
    }
}

// The inverse filter follows the device: resampled when the rate changes,
// and back to the 48 kHz one when it returns.
TEST (AudioCheckAnalysis, FollowsAChangeOfDeviceRate)
{
    constexpr double otherRate = 44100.0;
    SyntheticRoom room;
    room.prepare (otherRate);
    auto analysis = startedAnalysis();
    ASSERT_TRUE (analysis->runPass (captureOf (room), otherRate));

    const auto& filter = analysis->getInverseFilter();
    const auto length = (int) std::ceil (AudioCheckAnalysis::kSweepLength * otherRate / kRate);
    EXPECT_EQ (length, 1264);
    EXPECT_NE (filter[(size_t) length - 1], 0.0);
    EXPECT_TRUE (std::all_of (filter.begin() + length, filter.end(), [] (double v)
                              { return v == 0.0; }));

    // Still a sharp direct sound at the room's delay, within the interpolator's latency and the rounded period.
    const auto& pass = analysis->getLastPass();
    const auto period = room.getPeriodSamples();
    const auto arrival = positiveModulo (pass.peakIndex[0] + pass.segmentStart - (length - 1), period);
    EXPECT_NEAR (arrival, room.getDelaySamples(), 3);

    // Back at 48 kHz, the pass is the one a fresh analysis makes.
    SyntheticRoom room48;
    room48.prepare (kRate);
    const auto capture = captureOf (room48);
    ASSERT_TRUE (analysis->runPass (capture, kRate));

    auto fresh = startedAnalysis();
    ASSERT_TRUE (fresh->runPass (capture, kRate));
    EXPECT_EQ (analysis->getInverseFilter(), fresh->getInverseFilter());
    EXPECT_EQ (analysis->getImpulseResponse (0), fresh->getImpulseResponse (0));
    EXPECT_EQ (analysis->getLastPass().marginDb, fresh->getLastPass().marginDb);
}
