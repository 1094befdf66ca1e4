#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <Eigen/Core>

#include <atomic>

/*  The audio subsystem's process-wide records: the one device manager, and the
    one-second capture through which the recorder's callback hands microphone
    signals to the audio check. Each has one instance of static lifetime,
    defined in AudioRecords.cpp, constructed before the application object and
    destroyed after it.
*/

/** Samples per channel in one capture: one second at 48 kHz. */
constexpr int kCaptureLength = 48000;

/** The one audio device manager of the process. Nothing else creates one;
    classes that need it take a reference. Message thread only, as JUCE's
    device manager is. */
extern juce::AudioDeviceManager deviceManager;

/** Row = input channel (0 or 1), column = sample index within the capture.
    Column-major, so the two channels' values of one sample are contiguous. */
using CaptureMatrix = Eigen::Matrix<double, 2, Eigen::Dynamic>;

/** The current one-second capture, zero-filled at start. The audio thread
    writes it only while captureComplete is clear; the message thread reads it
    only while captureComplete is set. */
extern CaptureMatrix captureBuffer;

/** Set by the audio thread (release) after the last sample of a capture has
    been stored; the message thread reads it (acquire) and clears it once it
    has finished reading captureBuffer, which starts the next capture. */
extern std::atomic<bool> captureComplete;
