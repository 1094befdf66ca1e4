#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/*  The packaging step's process-wide records, through which the message
    thread hands the zip thread its job and the zip thread reports back. Each
    has one instance of static lifetime, defined in PackagingRecords.cpp,
    constructed before the application object and destroyed after it.
*/

/** Progress of the archive being written, 0 to 1. Written by the zip thread
    (release), read (acquire) and reset to 0 by the panel's 50 ms timer; a new
    job also resets it before its thread starts. */
extern std::atomic<double> zipProgress;

/** The files the packaging step picked, and the archive to write. Written by
    the message thread only while no job runs, before it starts the zip
    thread; the zip thread only reads them. An empty file: not found. */
extern juce::File latestMeasurementWav;
extern juce::File latestMeasurementCsv;
extern juce::File latestCalibrationWav;
extern juce::File zipFile;
