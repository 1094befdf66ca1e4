#include "wizard/PackagingRecords.h"

// Built from constants alone: an empty juce::File needs nothing but JUCE's
// constant empty string, so these may be constructed before or after any
// other process-wide record.

std::atomic<double> zipProgress { 0.0 };

juce::File latestMeasurementWav;
juce::File latestMeasurementCsv;
juce::File latestCalibrationWav;
juce::File zipFile;
