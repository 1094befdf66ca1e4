#pragma once

#include <Eigen/Geometry>

#include <functional>
#include <string>

/** The lines a head tracker sends while its wearer moves along a given path:
    readings derived from the true orientation, in the tracker's own units,
    signs and rounding, one line per 10 ms of device time.

    The path is given in the head angles the app shows (degrees): the head
    orientation is Rz (-heading) * Rx (aboutX) * Ry (aboutY), and the sensor
    sits on the forehead turned by the mount rotation the app undoes. So an app
    fed with these lines should, once its filter has settled, show the path's
    angles, which is what makes the simulator useful to tests.

    Pure and deterministic; any thread. */
class SimulatedTracker final
{
public:
    struct HeadAngles
    {
        double aboutY = 0.0, aboutX = 0.0, heading = 0.0;
    };

    using Path = std::function<HeadAngles (double seconds)>;

    /** How the magnetometer distorts the earth's field: a reading is
        centre + shape * (unit field direction in the sensor frame). */
    struct Magnetometer
    {
        Eigen::Vector3d centre = Eigen::Vector3d::Zero();
        Eigen::Matrix3d shape = Eigen::Matrix3d::Identity();
    };

    static constexpr double kLineIntervalSeconds = 0.01;

    /** A tracker whose magnetometer reads the field's direction undistorted. */
    explicit SimulatedTracker (Path path);
    SimulatedTracker (Path path, Magnetometer magnetometer);

    /** The line for the head at device time t (seconds since power-on),
        ten comma-terminated numbers and "\r\n". */
    [[nodiscard]] std::string lineAt (double seconds) const;

    /** The line after the previous one: device time advances 10 ms a line,
        starting at 1 s. */
    [[nodiscard]] std::string nextLine();

    /** The head orientation (body to world) that reads the given angles. */
    [[nodiscard]] static Eigen::Quaterniond headRotation (const HeadAngles& angles);

    /** The sensor's orientation when the head has the given angles. */
    [[nodiscard]] static Eigen::Quaterniond sensorRotation (const HeadAngles& angles);

    /** The simulator's usual head: slow sweeps with unrelated periods (15
        degrees about y every 17 s, 30 about x every 11 s, 70 of heading every
        23 s), so that over a few minutes it visits many directions, as during
        a measurement. Level and facing ahead at time 0. */
    static HeadAngles lookingAround (double seconds);

    /** The earth's field direction in the world frame (x north, z up):
        north and down, as at mid-northern latitudes. */
    static Eigen::Vector3d worldFieldDirection();

private:
    Path path;
    Magnetometer magnetometer;
    double nextSeconds = 1.0;
};
