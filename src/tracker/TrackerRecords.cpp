#include "tracker/OrientationFilter.h"
#include "tracker/SensorStores.h"
#include "tracker/TrackerLineParser.h"

// The head tracker's process-wide records: the sensor stores, the orientation
// filter's state and the speed shown while measuring. Their order among
// themselves, and against the records of other subsystems (whose order the
// linker chooses), does not matter: each is built from constants and its own
// storage alone, and none reads another record while it is being built.

MagnetometerCapture magnetometerCapture;
SharedMagnetometerCalibration magnetometerCalibration;
MeasurementLog measurementLog;

Quaternion filterQuaternion { 1.0f, 0.0f, 0.0f, 0.0f };
float filterGain = 5.0f;
const float filterRateHz = 100.0f;

double rotationSpeed = 0.0;
