#pragma once

#include "TrackerTestSupport.h"

#include "headview/HeadViewGeometry.h"
#include "tracker-simulator/SimulatedTracker.h"
#include "tracker/Bridge.h"
#include "tracker/HeadOrientation.h"

#include <functional>
#include <string>
#include <vector>

/*  A measurement as the app runs it, with a simulated tracker on the head:
    the lines go through the Bridge's own chain (parser, filter, head
    orientation), the heading is re-zeroed and the log switched on at the
    start, and after every logged sample the test keeps what the head view
    would draw for the head angles of that moment. Runs the parser and head
    orientation as the Bridge does, without a port, and lowers the gain 5 s
    after streaming began as the Bridge would. Uses the tracker's
    process-wide state, so run it inside a TrackerStateTest.
*/

struct MeasurementScript
{
    /** The head over the measurement's time (0 at its start); held at its
        value for 0 while the tracker streams before the start. */
    SimulatedTracker::Path path;

    double seconds = 10.0;

    /** How long the tracker streams before the measurement starts: 5 s at the
        start-up gain, the rest at the settled one, as after connecting. */
    double settleSeconds = 8.0;

    /** The host clock at the start of streaming. The logged time is a float,
        so hours after the computer started it keeps only whole multiples of
        several milliseconds. */
    double hostStartMs = 1000.0;

    /** The magnetometer's distortion; the app's calibration is set to undo it. */
    Eigen::Vector3f fieldCentre { 120.0f, -80.0f, 40.0f };
    Eigen::Vector3f fieldRadii { 400.0f, 450.0f, 380.0f };

    /** Lines the app never decodes (measurement time in seconds), as when the
        message thread stalls and a read's later lines are dropped. */
    std::function<bool (double)> lineLost;

    /** A chance to change a line before the app reads it. */
    std::function<std::string (double, std::string)> alterLine;
};

struct LiveMeasurement
{
    /** The log's columns for this measurement. */
    Eigen::Matrix<float, static_cast<int> (kTrackerFieldCount), Eigen::Dynamic> log;

    /** Per logged sample: the head view's coverage point (unit length) for
        the head angles after it, whether the filter kept its step, and the
        speed display's value. */
    std::vector<Eigen::Vector3f> headViewPoints;
    std::vector<bool> accepted;
    std::vector<double> rotationSpeeds;

    MagnetometerCalibration calibration;
};

inline Eigen::Vector3f headViewPoint (const EulerDegrees& angles)
{
    // The progress timer's hand-over: aboutY, -aboutX and 180 - heading.
    const auto model = modelMatrixFromAngles (angles.aboutY, -angles.aboutX, 180.0f - angles.heading);
    const auto point = makeCoveragePoint (model);
    return Eigen::Vector3f (point.position[0], point.position[1], point.position[2]).normalized();
}

inline LiveMeasurement recordLiveMeasurement (const MeasurementScript& script, ManualTrackerClock& clock)
{
    LiveMeasurement result;
    result.calibration.offset = -script.fieldCentre;
    result.calibration.radii = script.fieldRadii;
    magnetometerCalibration.store (result.calibration);

    SimulatedTracker::Magnetometer magnetometer;
    magnetometer.centre = script.fieldCentre.cast<double>();
    magnetometer.shape = script.fieldRadii.cast<double>().asDiagonal();

    const auto settle = script.settleSeconds;
    const auto path = script.path;
    const SimulatedTracker tracker ([path, settle] (double deviceSeconds)
                                    { return path (std::max (0.0, deviceSeconds - 1.0 - settle)); },
                                    magnetometer);

    filterQuaternion = {};
    filterGain = 5.0f;
    measurementLog.sampleCount = 0;
    measurementLog.active = false;

    // The Bridge's chain: parse, and follow an accepted step with the head.
    TrackerLineParser parser;
    HeadOrientation head;
    const auto lineCount = static_cast<int> (std::lround ((settle + script.seconds) / SimulatedTracker::kLineIntervalSeconds));

    for (int line = 0; line < lineCount; ++line)
    {
        const auto streamed = line * SimulatedTracker::kLineIntervalSeconds;
        const auto t = streamed - settle; // measurement time
        clock.setMilliseconds (script.hostStartMs + 1000.0 * streamed);

        if (streamed >= 5.0)
            filterGain = Bridge::kSettledFilterGain;

        if (line == static_cast<int> (std::lround (settle / SimulatedTracker::kLineIntervalSeconds)))
        {
            // The start button: heading re-zeroed, then the log switched on.
            head.resetHeading();
            measurementLog.active = true;
        }

        if (t >= 0.0 && script.lineLost && script.lineLost (t))
            continue;

        auto text = tracker.lineAt (1.0 + streamed);

        if (t >= 0.0 && script.alterLine)
            text = script.alterLine (t, text);

        const auto before = measurementLog.sampleCount;
        const auto accepted = parser.parseChunk (text);

        if (accepted)
            head.acceptFilterStep();

        if (measurementLog.sampleCount > before)
        {
            result.headViewPoints.push_back (headViewPoint (head.getAngles()));
            result.accepted.push_back (accepted);
            result.rotationSpeeds.push_back (rotationSpeed);
        }
    }

    measurementLog.active = false;
    result.log = measurementLog.samples.leftCols (static_cast<Eigen::Index> (measurementLog.sampleCount));
    return result;
}
