#include "app/ProcessRecords.h"

#include "tracker/OrientationFilter.h"
#include "tracker/SensorStores.h"
#include "tracker/TrackerLineParser.h"

// Every process-wide record is defined in this one translation unit, so that
// their construction order is the order written here rather than an accident
// of the link order.

std::atomic<double> zipProgress { 0.0 };

juce::File latestMeasurementWav;
juce::File latestMeasurementCsv;
juce::File latestCalibrationWav;
juce::File zipFile;

// Head tracker: sensor records, filter state, the speed shown while measuring.
MagnetometerCapture magnetometerCapture;
SharedMagnetometerCalibration magnetometerCalibration;
MeasurementLog measurementLog;

Quaternion filterQuaternion { 1.0f, 0.0f, 0.0f, 0.0f };
float filterGain = 5.0f;
const float filterRateHz = 100.0f;

double rotationSpeed = 0.0;
