#pragma once

#include "audio/AudioRecords.h"
#include "audio/ReferenceSweep.h"

#include <Eigen/Core>
#include <unsupported/Eigen/FFT>

#include <array>
#include <complex>
#include <vector>

/*  The audio check's analysis: what one-second captures of both in-ear
    microphones say about the level, the microphones' fit and the room.

    The loudspeaker plays a stimulus that repeats the reference sweep. Each
    pass takes a 4125-sample segment of the capture (three periods of the
    sweep), deconvolves it with the sweep's inverse and so recovers the
    impulse response of loudspeaker, room and microphone. The response's
    peak is the direct sound; comparing short spectra of the direct sound
    with those of the moment 6 to 11 ms before it (the tail of the previous
    period's reflections, and the background noise) gives the margin by
    which the direct sound stands out. A check is five passes; the wizard
    resets the running figures when a check starts and judges them once
    runCount reaches kPassesPerCheck.

    Message thread only: the panel's trigger button runs the passes. Hand
    it only a capture the audio thread is not writing: captureBuffer while
    captureComplete is set.
*/
class AudioCheckAnalysis final
{
public:
    /** Samples of the reference sweep and of its inverse at 48 kHz. */
    static constexpr int kSweepLength = ReferenceSweep::kLength;

    /** Length of the analysed segment and of every deconvolution transform:
        3 × 5³ × 11, so the transforms are mixed-radix. */
    static constexpr int kFftSize = 4125;

    /** Passes in one check. runCount starts here so that nothing runs until a check is started. */
    static constexpr int kPassesPerCheck = 5;

    /** Spectrum columns kept per channel: enough for the 5Q bins of any rate that can be analysed. */
    static constexpr int kSpectrumColumns = 1375;

    /** Row = input channel, column = frequency bin. */
    using SpectrumMatrix = Eigen::Matrix<float, 2, Eigen::Dynamic>;

    /** Where the last pass found things, for diagnosis and tests. */
    struct PassDetails
    {
        /** The capture column at which the analysed segment starts (a). */
        int segmentStart = 0;

        /** The input channel processed first (k = 0) and second. */
        std::array<int, 2> channelOrder { 0, 1 };

        /** The index of the impulse response's peak (P) for k = 0 and k = 1. */
        std::array<int, 2> peakIndex { 0, 0 };

        /** Direct-window level minus prior-window level as this pass counted it, dB. */
        float marginDb = 0.0f;

        /** False when the pass had nothing to normalise by (a silent first
            channel) or produced figures that are not finite; it then
            counted 0 dB, and the check it belongs to cannot pass. */
        bool usable = true;
    };

    /** Synthesises the reference sweep's inverse and prepares it for 48 kHz. */
    AudioCheckAnalysis();

    //==============================================================================
    // The check's figures. The wizard reads them, and writes them when a check
    // starts (zero, and runCount 0): through resetCheck() or field by field.

    /** Running mean over the passes of this check of the direct-window level
        minus the prior-window level, dB. */
    float directMarginDb = 0.0f;

    /** Passes since the last reset; a pass runs only while it is below kPassesPerCheck. */
    int runCount = kPassesPerCheck;

    /** Per input channel, the largest absolute sample of any capture of this check. */
    std::array<float, 2> capturePeak { 0.0f, 0.0f };

    /** Peak absolute value of the last pass's impulse response: [0] for the
        channel processed first, [1] for the other. */
    std::array<float, 2> impulsePeak { 0.0f, 0.0f };

    /** Starts a check: the six figures to zero. */
    void resetCheck() noexcept;

    /** Whether a pass of this check found nothing to analyse: a silent
        capture (a muted input, or a sound card that started delivering late),
        or one whose figures were not finite. The running margin then stays at
        or below 0 dB, which must not be read as a reverberant room. */
    [[nodiscard]] bool hadSilentPass() const noexcept { return checkHadUnusablePass; }

    //==============================================================================
    /** True when a pass can run at this rate: a millisecond holds at least one
        sample, and every window the pass reads lies inside the capture (rates
        up to 87 752 Hz). False for 0, negative rates and NaN. */
    [[nodiscard]] static bool canAnalyseAt (double sampleRateHz) noexcept;

    /** The largest absolute sample of each channel over the whole capture, 0
        for a silent one. Samples that are NaN are passed over. */
    [[nodiscard]] static std::array<double, 2> capturePeaks (const CaptureMatrix& capture) noexcept;

    /** Runs one pass over a complete capture taken at deviceRateHz, when a
        check is running (runCount below kPassesPerCheck) and the rate can be
        analysed; prepares the inverse filter for the rate first if it
        changed. Returns whether the pass ran; when it did not, nothing
        changed. */
    bool runPass (const CaptureMatrix& capture, double deviceRateHz);

    /** Counts one pass's margin into the check's running mean (in single
        precision) and increments runCount. A pass that is not usable, or a
        margin that is not finite, counts 0 dB; from then until the next check
        starts (runCount 0) the running margin stays at or below 0 dB, so the
        check cannot pass. */
    void addPassMargin (double marginDb, bool usable) noexcept;

    /** The figure the SNR meter of an input channel shows after a pass: the
        direct minus the prior level, dB, at column 2 for channel 0 and at
        column 3 for channel 1 (400 and 600 Hz at 48 kHz); never negative,
        0 when not finite. */
    [[nodiscard]] float snrMeterValue (int channel) const noexcept;

    //==============================================================================
    /** The rate the inverse filter is prepared for. */
    [[nodiscard]] double getAnalysisSampleRate() const noexcept { return analysisSampleRate; }

    /** The sweep's inverse resampled to the analysis rate, zero-padded to kFftSize. */
    [[nodiscard]] const std::vector<double>& getInverseFilter() const noexcept { return inverseFilter; }

    /** Per input channel (row), dB magnitudes of the last pass's direct
        window; columns 0 to 5Q − 1 used, the rest zero. */
    [[nodiscard]] const SpectrumMatrix& getDirectSpectrum() const noexcept { return directSpectrum; }

    /** The same for the prior window. */
    [[nodiscard]] const SpectrumMatrix& getPriorSpectrum() const noexcept { return priorSpectrum; }

    /** The last pass's impulse response for k = 0 or 1 (processing order),
        divided by the first one's peak (unless that peak was 0). */
    [[nodiscard]] const std::vector<double>& getImpulseResponse (int k) const noexcept { return impulseResponses[(size_t) k]; }

    [[nodiscard]] const PassDetails& getLastPass() const noexcept { return lastPass; }

private:
    void synthesiseSweep();
    void prepareInverseFilter();
    void analyse (const CaptureMatrix& capture);
    void windowSpectrum (const std::vector<double>& response, int first, int length, SpectrumMatrix& spectrum, int channel);

    double analysisSampleRate = 48000.0;
    std::vector<double> sweepInverse;
    std::vector<double> inverseFilter;
    SpectrumMatrix directSpectrum = SpectrumMatrix::Zero (2, kSpectrumColumns);
    SpectrumMatrix priorSpectrum = SpectrumMatrix::Zero (2, kSpectrumColumns);
    Eigen::FFT<double> fft;

    // Set by an unusable pass, cleared when a check starts.
    bool checkHadUnusablePass = false;

    // Work buffers, sized once, so that a pass does not allocate.
    std::vector<std::complex<double>> filterSpectrum, segmentSpectrum, windowBins;
    std::vector<double> segment, window;
    std::array<std::vector<double>, 2> impulseResponses;
    PassDetails lastPass;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioCheckAnalysis)
};
