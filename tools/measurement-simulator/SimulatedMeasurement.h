#pragma once

#include "HrirSources.h"

#include "hrtf/HrtfExtraction.h"
#include "tracker-simulator/SimulatedTracker.h"
#include "tracker/SensorStores.h"

#include <juce_core/juce_core.h>

#include <Eigen/Core>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

/*  A whole HRTF measurement made up, end to end: the files the app writes
    when a user measures their head, for a head whose responses are known.

    A listener sits on a swivel chair 1.5 m from a loudspeaker that plays
    the reference sweep over and over from a music player, whose clock runs
    a little off the sound card's. The head follows a path; at every sweep
    the loudspeaker and each reflection of it off the room's surfaces reach
    the ears through the head's response for the direction it comes from
    then, followed by the room's reverberant tail and the microphones'
    noise, and the in-ear microphones (each of its own sensitivity and
    colour) record a 16-bit WAV. The head tracker on the forehead streams
    its lines as SimulatedTracker writes them for the same path, on a clock
    of its own; the app reads them every 10 ms (with the odd stall of its
    message thread), through its own line framer, and logs what its line
    parser logs, stamped with the host's clock as the app stamps them. The
    system response is the same loudspeaker, room and microphones without
    the head: the two microphones held side by side where it was. The
    tracker calibration in use goes into its settings file.

    Deterministic: the same settings give the same files. Pure apart from
    the files; one thread at a time per HrirSource.
*/

/** The room around the listener. Positions are in metres in the room's
    frame: x from the listener towards the loudspeaker, y to the listener's
    left as the head faced the loudspeaker at the start, z up; the centre
    of the head at the origin. */
struct SimulatedRoom
{
    /** A reflection, as the loudspeaker's mirror image behind the surface
        that reflects it, and the share of the sound the surface returns. */
    struct Reflection
    {
        Eigen::Vector3d imageSource;
        float gain = 0.0f;
    };

    double loudspeakerDistanceM = 1.5;
    std::vector<Reflection> reflections;

    /** The reverberant tail: noise, different at each ear, starting this
        long after the direct sound at this level (its RMS against the direct
        sound's amplitude) and falling by 60 dB in tailRt60Seconds. */
    double tailStartSeconds = 0.004;
    double tailLevelDb = -50.0;
    double tailRt60Seconds = 0.2;

    /** Each microphone's own noise, RMS against full scale. */
    float noiseRms = 1.0e-4f;

    /** A small room with a carpet, soft furnishings and little echo: the
        floor reflection (3.9 ms after the direct sound, as in the README's
        set-up), the walls, the ceiling, a short quiet tail. */
    [[nodiscard]] static SimulatedRoom dry();

    /** A living room: a hard floor, hard walls, a table and shelves, a
        longer, louder tail (RT60 0.4 s); still one the app's audio check
        accepts, as a room the measurement is made in must be. */
    [[nodiscard]] static SimulatedRoom furnished();
};

/** How the simulated measurement goes. */
struct SimulatedMeasurementSettings
{
    /** The listener's head; required. */
    HrirSource* head = nullptr;

    /** The head's angles over the measurement's time (0 at the start
        click), as the app shows them; held at its start before that. Level
        and facing the loudspeaker at 0, as the app asks. */
    SimulatedTracker::Path headPath;

    double seconds = 60.0;
    double systemResponseSeconds = 30.0;

    /** The stimulus's period in the player's samples: the reference sweep's
        1375 back to back, or more with silence between the sweeps. */
    int stimulusPeriodSamples = 1375;

    SimulatedRoom room = SimulatedRoom::dry();

    /** How far the player's, the tracker's and the host's clocks run fast
        against the sound card's, parts per million. */
    double playerClockPpm = 30.0;
    double trackerClockPpm = -45.0;
    double hostClockPpm = 15.0;

    /** The host's millisecond counter when the tracker starts streaming,
        settleSeconds before the start click: hours after the computer
        started, so the log's single-precision stamps keep only multiples of
        4 ms. */
    double hostStartMs = 52345678.9;
    double settleSeconds = 8.0;

    /** Moments the app's message thread stalls (start, length in seconds
        of measurement time): the tracker's lines pile up, and the first poll
        after keeps one sample of them, as the app does. */
    std::vector<std::pair<double, double>> stalls { { 23.4, 0.12 }, { 41.7, 0.2 } };

    /** The loudest the recording gets, against full scale, when facing the loudspeaker. */
    float peakLevel = 0.3f;

    /** The microphone of the left ear on the second input. */
    bool swapMicrophones = false;

    /** The magnetometer's hard-iron offset and axes, which the calibration
        in the settings file undoes. */
    Eigen::Vector3f fieldCentre { 120.0f, -80.0f, 40.0f };
    Eigen::Vector3f fieldRadii { 400.0f, 450.0f, 380.0f };

    std::uint32_t seed = 1;
};

/** Writes the four files into folder (which must exist), named as the app
    names them: PinnavoxMeasurement.wav and .csv, PinnavoxCalibration.wav,
    HeadTrackerSettings.csv. Returns them, or a failure when a file cannot
    be written or the settings are unusable. */
[[nodiscard]] juce::Result writeSimulatedMeasurement (const SimulatedMeasurementSettings& settings, const juce::File& folder,
                                                      HrtfInputFiles& files);

/** A short measurement of a spherical head turning briskly, in the dry
    room: an HRTF's worth of directions in seconds rather than a quarter of
    an hour, for the tests that need a good measurement but no particular
    one. Written as writeSimulatedMeasurement writes. */
[[nodiscard]] juce::Result writeShortMeasurementOfAHead (const juce::File& folder, HrtfInputFiles& files, double seconds = 12.0,
                                                         double systemResponseSeconds = 6.0);

/** Writes only the measurement's WAV, with the head and room of settings,
    to file; for tests that need a recording of their own. */
[[nodiscard]] juce::Result writeSimulatedRecording (const SimulatedMeasurementSettings& settings, const juce::File& file);

/** One read of the tracker's serial port by the app's poller: the host's
    clock when it happened, the bytes it returned (any part of a line), and
    whether the measurement log was on. */
struct SimulatedTrackerRead
{
    double hostMilliseconds = 0.0;
    std::string bytes;
    bool logging = false;
};

/** Every read the app makes from the moment the tracker streams (settleSeconds
    before the start click) to the stop, as writeSimulatedMeasurement's log
    comes from them. */
[[nodiscard]] std::vector<SimulatedTrackerRead> simulatedTrackerReads (const SimulatedMeasurementSettings& settings);

/** Where the loudspeaker truly was, seconds into the measurement: a unit
    vector in the listener's frame (x to the front, y to the left, z up). */
[[nodiscard]] Eigen::Vector3d trueLoudspeakerDirection (const SimulatedTracker::Path& headPath, double seconds);

/** The calibration that undoes the settings' magnetometer. */
[[nodiscard]] MagnetometerCalibration simulatedCalibration (const SimulatedMeasurementSettings& settings);

namespace SimulatedHeadPaths
{
/** The app's instructions followed briskly: turning on the chair from one
    side to the other and back within 41 s, nodding and tilting, so that a
    short measurement covers much of the sphere. Never faster than about
    35 degrees a second. */
[[nodiscard]] SimulatedTracker::HeadAngles brisk (double seconds);

/** brisk, with a quick shake of the head from 15 to 18 s (well over 100
    degrees a second): a stretch too fast to use. */
[[nodiscard]] SimulatedTracker::HeadAngles briskWithAFastShake (double seconds);

/** The start of the time when a path with a fast shake turns too fast, and its end. */
constexpr double kFastShakeFrom = 15.0;
constexpr double kFastShakeTo = 18.0;
} // namespace SimulatedHeadPaths
