#include "HrirSources.h"

#include <unsupported/Eigen/FFT>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#if PINNAVOX_HAS_LIBMYSOFA
 #include <mysofa.h>
#endif

namespace
{
constexpr double kRateHz = 48000.0;
constexpr double kPi = 3.141592653589793;

#if PINNAVOX_HAS_LIBMYSOFA
class SofaHrirSource final : public HrirSource
{
public:
    SofaHrirSource (MYSOFA_EASY* openedSet, int taps, juce::String fileName)
        : set (openedSet)
        , filterLength (taps)
        , name (std::move (fileName))
    {
        // Look-ups are made at the set's own distance: libmysofa weighs the
        // neighbours it interpolates by their distance to the point asked for.
        const auto& positions = set->hrtf->SourcePosition;
        double sum = 0.0;

        for (unsigned int m = 0; m < set->hrtf->M; ++m)
        {
            const auto* p = positions.values + 3 * m;
            sum += std::sqrt (static_cast<double> (p[0] * p[0] + p[1] * p[1] + p[2] * p[2]));
        }

        radius = set->hrtf->M > 0 ? sum / set->hrtf->M : 1.0;

        // libmysofa scales a set to a loudness of its own. A head passes low
        // frequencies as if it were not there, so the set is scaled back to
        // unity gain between 200 and 800 Hz straight ahead: its responses
        // then stand beside the room's reflections and tail as in the room.
        std::vector<float> left (static_cast<std::size_t> (length())), right (left.size());
        pairFor (Eigen::Vector3d::UnitX(), left.data(), right.data());
        gain = 1.0f / static_cast<float> (lowFrequencyGain (left, right));
    }

    /** The mean magnitude of a pair between 200 and 800 Hz. */
    [[nodiscard]] static double lowFrequencyGain (const std::vector<float>& left, const std::vector<float>& right)
    {
        double sum = 0.0;
        int count = 0;

        for (double hz = 200.0; hz <= 800.0; hz += 50.0, ++count)
            for (const auto* taps : { &left, &right })
            {
                std::complex<double> value;

                for (std::size_t n = 0; n < taps->size(); ++n)
                    value += static_cast<double> ((*taps)[n]) * std::polar (1.0, -2.0 * kPi * hz * static_cast<double> (n) / kRateHz);

                sum += 0.5 * std::abs (value);
            }

        return count > 0 && sum > 0.0 ? sum / count : 1.0;
    }

    ~SofaHrirSource() override { mysofa_close (set); }

    [[nodiscard]] int length() const noexcept override { return filterLength + kDelayRoom; }

    void pairFor (const Eigen::Vector3d& direction, float* left, float* right) override
    {
        const Eigen::Vector3d at = radius * direction.normalized();
        std::vector<float> l (static_cast<std::size_t> (filterLength)), r (l.size());
        float delayLeft = 0.0f, delayRight = 0.0f;
        mysofa_getfilter_float (set, static_cast<float> (at.x()), static_cast<float> (at.y()), static_cast<float> (at.z()),
                                l.data(), r.data(), &delayLeft, &delayRight);

        // Sets that keep a broadband delay apart from their responses get it
        // back here, to the nearest sample.
        const auto place = [this] (const std::vector<float>& taps, float delaySeconds, float* dest)
        {
            const auto shift = std::clamp (static_cast<int> (std::lround (delaySeconds * kRateHz)), 0, kDelayRoom);
            std::fill (dest, dest + length(), 0.0f);

            for (std::size_t n = 0; n < taps.size(); ++n)
                dest[static_cast<std::size_t> (shift) + n] = gain * taps[n];
        };

        place (l, delayLeft, left);
        place (r, delayRight, right);
    }

    [[nodiscard]] juce::String describe() const override { return name; }

private:
    static constexpr int kDelayRoom = 64;
    MYSOFA_EASY* set;
    int filterLength;
    double radius = 1.0;
    float gain = 1.0f;
    juce::String name;
};
#endif

class SphericalHead final : public HrirSource
{
public:
    [[nodiscard]] int length() const noexcept override { return kTaps; }

    void pairFor (const Eigen::Vector3d& direction, float* left, float* right) override
    {
        const Eigen::Vector3d d = direction.normalized();
        earResponse (std::acos (std::clamp (d.y(), -1.0, 1.0)), left);
        earResponse (std::acos (std::clamp (-d.y(), -1.0, 1.0)), right);
    }

    [[nodiscard]] juce::String describe() const override { return "a spherical head"; }

private:
    static constexpr int kTaps = 256;
    static constexpr double kRadiusM = 0.0875;
    static constexpr double kSpeedOfSound = 343.0;
    static constexpr double kBulkDelaySamples = 32.0;

    /** One ear's response for a source at angle theta (radians) from the
        ear's own axis. */
    void earResponse (double theta, float* dest)
    {
        // Woodworth: straight to the ear on its side, around the sphere beyond.
        const auto delaySeconds = theta < 0.5 * kPi ? -kRadiusM / kSpeedOfSound * std::cos (theta)
                                                    : kRadiusM / kSpeedOfSound * (theta - 0.5 * kPi);
        const auto delay = kBulkDelaySamples + delaySeconds * kRateHz;

        // Brown and Duda's shadow: alpha from 2 (facing the ear, +6 dB at
        // high frequencies) down to 0.1 at 150 degrees.
        constexpr double alphaMin = 0.1, thetaMin = 150.0 / 180.0 * kPi;
        const auto alpha = (1.0 + 0.5 * alphaMin) + (1.0 - 0.5 * alphaMin) * std::cos (theta / thetaMin * kPi);
        const auto omega0 = kSpeedOfSound / kRadiusM;

        constexpr int size = 2 * kTaps;
        std::vector<std::complex<double>> spectrum (size), signal;

        for (int k = 0; k <= size / 2; ++k)
        {
            const auto omega = 2.0 * kPi * k * kRateHz / size;
            const std::complex<double> shadow = std::complex<double> (1.0, alpha * omega / (2.0 * omega0))
                / std::complex<double> (1.0, omega / (2.0 * omega0));
            // A gentle fall towards half the rate keeps the response short.
            const auto rollOff = 0.5 + 0.5 * std::cos (kPi * k / (size / 2));
            const auto value = shadow * rollOff * std::polar (1.0, -2.0 * kPi * k * delay / size);
            spectrum[static_cast<std::size_t> (k)] = value;

            if (k > 0 && k < size / 2)
                spectrum[static_cast<std::size_t> (size - k)] = std::conj (value);
        }

        spectrum[size / 2] = spectrum[size / 2].real();
        fft.inv (signal, spectrum);

        for (int n = 0; n < kTaps; ++n)
        {
            const auto fade = n < kTaps - 32 ? 1.0 : 0.5 + 0.5 * std::cos (kPi * (n - (kTaps - 32) + 0.5) / 32.0);
            dest[n] = static_cast<float> (fade * signal[static_cast<std::size_t> (n)].real());
        }
    }

    Eigen::FFT<double> fft;
};
} // namespace

bool canReadSofaHrirs() noexcept
{
#if PINNAVOX_HAS_LIBMYSOFA
    return true;
#else
    return false;
#endif
}

std::unique_ptr<HrirSource> openSofaHrirSource (const juce::File& sofaFile, juce::String& error)
{
#if PINNAVOX_HAS_LIBMYSOFA
    int taps = 0, status = 0;
    auto* set = mysofa_open (sofaFile.getFullPathName().toRawUTF8(), static_cast<float> (kRateHz), &taps, &status);

    if (set == nullptr || status != MYSOFA_OK)
    {
        error = "libmysofa cannot read " + sofaFile.getFullPathName() + " (error " + juce::String (status) + ")";

        if (set != nullptr)
            mysofa_close (set);

        return nullptr;
    }

    return std::make_unique<SofaHrirSource> (set, taps, sofaFile.getFileName());
#else
    error = "this build has no libmysofa, so it cannot read " + sofaFile.getFullPathName();
    return nullptr;
#endif
}

std::unique_ptr<HrirSource> openDefaultSofaHrirSource()
{
    const juce::File set ("/usr/share/libmysofa/MIT_KEMAR_normal_pinna.sofa");
    juce::String error;
    return set.existsAsFile() ? openSofaHrirSource (set, error) : nullptr;
}

std::unique_ptr<HrirSource> makeSphericalHeadHrirSource()
{
    return std::make_unique<SphericalHead>();
}
