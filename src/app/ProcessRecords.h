#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/*  The process-wide records through which the wizard, the tracker, the
    calibration, the recorder and the packaging thread exchange data. They are
    constructed before the application object and destroyed after it; each
    record names who writes it and who reads it.
*/

/** Progress of the archive being written, 0 to 1. Written by the zip thread,
    read and reset to 0 by the panel's 50 ms timer. */
extern std::atomic<double> zipProgress;

/** The files the packaging step picked; written by the message thread before
    the zip thread starts, then only read by that thread. */
extern juce::File latestMeasurementWav;
extern juce::File latestMeasurementCsv;
extern juce::File latestCalibrationWav;
extern juce::File zipFile;
